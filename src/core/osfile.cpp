// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the file layers of every operating system share: the names of new files and of directories.
#include "core/osfile.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace core {

namespace {

constexpr std::string_view Letters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RandomLetters = 6;
constexpr std::string_view TemporarySuffix = ".tmp";

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/'; // a backslash is an ordinary character of a POSIX file name
#endif
}

} // namespace

std::string temporaryName(const std::string& directory, const std::string& prefix) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, Letters.size() - 1);
    std::string name = directory + prefix;
    for (std::size_t i = 0; i < RandomLetters; ++i)
        name += Letters[pick(random)];
    return name + std::string(TemporarySuffix);
}

bool isTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + RandomLetters + TemporarySuffix.size() ||
        !name.starts_with(prefix) || !name.ends_with(TemporarySuffix))
        return false;
    const std::string_view letters = std::string_view(name).substr(prefix.size(), RandomLetters);
    return std::all_of(letters.begin(), letters.end(),
                       [](char c) { return Letters.find(c) != std::string_view::npos; });
}

std::string directoryOf(const std::string& path) {
    const auto last = std::find_if(path.rbegin(), path.rend(), isSeparator);
    return std::string(path.begin(), last.base());
}

} // namespace core
