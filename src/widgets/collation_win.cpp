// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The collation of texts on Windows: CompareStringEx and LCMapStringEx sort keys of one locale.
#include "widgets/collation.h"

#include "widgets/collation_utf16.h"

#include "core/win32.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace widgets {

namespace {

// Case is ignored; the word sort applies (no SORT_STRINGSORT), as the system's own lists do.
constexpr DWORD Flags = NORM_IGNORECASE;

// Without MB_ERR_INVALID_CHARS each ill-formed byte reads as U+FFFD.
int decodeUtf8(const char* bytes, int size, wchar_t* out, int capacity) {
    return MultiByteToWideChar(CP_UTF8, 0, bytes, size, out, capacity);
}
using Utf16 = collation::Utf16<wchar_t, decodeUtf8>;

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// LCMapStringEx counts a sort key's room in bytes, as an int.
int roomFor(std::size_t bytes) {
    return static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
}

// Writes the sort key of a decoded text into `out` (`capacity` bytes); returns its size in bytes,
// closing zero byte included, or 0 when it does not fit. With a capacity of 0 only the size is
// returned.
int sortKey(LPCWSTR locale, const Utf16& u, unsigned char* out, int capacity) {
    // A length of 0 is refused; -1 with the empty text asks for the empty text's key.
    const int length = u.length() > 0 ? u.length() : -1;
    const int n = LCMapStringEx(locale, LCMAP_SORTKEY | Flags, u.data(), length,
                                reinterpret_cast<LPWSTR>(out), capacity, nullptr, nullptr, 0);
    if (n <= 0 && !(capacity > 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER))
        throw std::runtime_error("Sort key not available");
    return std::max(n, 0);
}

} // namespace

struct Collator::Impl {
    bool userDefault = true; // LOCALE_NAME_USER_DEFAULT, read by the system at each call
    std::wstring locale;     // otherwise this locale name; empty is the invariant locale
    QString name;

    LPCWSTR localeName() const { return userDefault ? LOCALE_NAME_USER_DEFAULT : locale.c_str(); }
};

// The user's default locale, as the system's own sorted lists use it.
Collator::Collator() {
    auto d = std::make_shared<Impl>();
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> name{};
    if (GetUserDefaultLocaleName(name.data(), static_cast<int>(name.size())) > 0)
        d->name = QString::fromWCharArray(name.data());
    d_ = d;
}

// The C locale has no alphabet of its own: the invariant locale's collation serves for it.
Collator::Collator(const QLocale& locale) {
    auto d = std::make_shared<Impl>();
    d->userDefault = false;
    if (locale.language() != QLocale::C) {
        // "ru_RU" as the system spells it, "ru-RU" (bcp47Name() would drop a default region).
        const std::wstring tag = wide(locale.name().replace(u'_', u'-'));
        if (IsValidLocaleName(tag.c_str()))
            d->locale = tag;
    }
    d->name = QString::fromStdWString(d->locale);
    d_ = d;
}

int Collator::compare(std::string_view a, std::string_view b) const {
    const Utf16 ua(a);
    const Utf16 ub(b);
    const int result = CompareStringEx(d_->localeName(), Flags, ua.data(), ua.length(), ub.data(),
                                       ub.length(), nullptr, nullptr, 0);
    if (result == 0)
        throw std::runtime_error("Texts cannot be compared");
    return result - CSTR_EQUAL;
}

QByteArray Collator::key(std::string_view text) const {
    const Utf16 u(text);
    const int n = sortKey(d_->localeName(), u, nullptr, 0);
    QByteArray out(n, '\0');
    if (sortKey(d_->localeName(), u, reinterpret_cast<unsigned char*>(out.data()), n) != n)
        throw std::runtime_error("Sort key not available");
    return out;
}

QString Collator::name() const {
    return d_->name;
}

// LCMapStringEx keeps no state between calls: every thread may use the one locale name. Each key
// is written straight into the arena's spare room, so the heap is not asked for memory once per
// key (under Wine every allocation takes the heap's one lock, and a million of them on many
// threads took seconds).
void Collator::buildKeys(std::size_t first, std::size_t last,
                         const std::function<std::string_view(std::size_t)>& text,
                         std::vector<unsigned char>& arena, std::vector<KeyView>& views) const {
    constexpr std::size_t Spare = 512; // room for the key of most names; a longer one gets its own
    const LPCWSTR locale = d_->localeName();
    arena.resize(std::max<std::size_t>((last - first) * 48, Spare));
    std::size_t used = 0;
    for (std::size_t i = first; i < last; ++i) {
        const Utf16 u(text(i));
        if (arena.size() - used < Spare)
            arena.resize(std::max(arena.size() * 2, used + Spare));
        int n = sortKey(locale, u, arena.data() + used, roomFor(arena.size() - used));
        if (n == 0) { // a longer key than the spare room: ask its size, then make room for it
            n = sortKey(locale, u, nullptr, 0);
            arena.resize(std::max(arena.size() * 2, used + static_cast<std::size_t>(n)));
            if (sortKey(locale, u, arena.data() + used, n) != n)
                throw std::runtime_error("Sort key not available");
        }
        views[i] = {
            {0, 0}, reinterpret_cast<const unsigned char*>(used), static_cast<std::uint32_t>(n)};
        used += static_cast<std::size_t>(n);
    }
    arena.resize(used);
}

} // namespace widgets
