// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzz target: any text pasted into the table-number field, read by the table-number rules.
// Input: one byte choosing the decimal point, one choosing the range, then the text in UTF-16LE.
// Nothing may crash or trip a sanitizer, and the reading must keep its laws: within the range,
// the range only clamps, a sign only negates, the canonical text reads back the same, and a text
// with a stray letter is no number.
#include "core/tablenumber.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "table number fuzz: %s\n", what);
        std::abort();
    }
}

std::u16string utf16(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// A whole number written plainly (a sign, then ASCII digits, at most 18 of them after the leading
// zeros), as the standard library reads it; nothing for any other text.
std::optional<long long> plainWhole(const std::u16string& text) {
    std::size_t i = text.starts_with(u'+') || text.starts_with(u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    std::string ascii(1, text[0] == u'-' ? '-' : '+');
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        if (text[i] != u'0' || ascii.size() > 1)
            ascii += static_cast<char>(text[i]);
    }
    if (ascii.size() > 19)
        return std::nullopt;
    return ascii.size() == 1 ? 0 : std::stoll(ascii);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The decimal points of real locales: a full stop, a comma, the Arabic one; none; and a
    // separator of two characters.
    static const std::array<std::u16string, 5> Points = {u".", u",", u"\u066b", u"", u".."};
    static const std::array<std::pair<int, int>, 4> Ranges = {
        {{1, 10}, {INT_MIN, INT_MAX}, {0, 100}, {-5, 5}}};
    const std::u16string& point = Points[data[0] % Points.size()];
    const auto [min, max] = Ranges[data[1] % Ranges.size()];
    std::u16string text;
    for (std::size_t i = 2; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | data[i + 1] << 8);

    const std::optional<int> read = core::readNumber(text, point, min, max);
    const std::optional<int> unclamped = core::readNumber(text, point, INT_MIN, INT_MAX);
    require(read.has_value() == unclamped.has_value(), "the range decides whether it is a number");
    if (!read)
        return 0;
    require(*read >= min && *read <= max, "a number outside the range");
    require(*read == std::clamp(*unclamped, min, max), "the range does more than clamp");
    if (const auto whole = plainWhole(text))
        require(*unclamped == std::clamp<long long>(*whole, INT_MIN, INT_MAX),
                "a plain whole number is read as another");
    require(core::readNumber(utf16(std::to_string(*read)), point, min, max) == read,
            "the canonical text reads as another number");
    require(!core::readNumber(text + u"x", point, min, max), "a stray letter is read as a number");
    if (!text.empty() && text[0] >= u'0' && text[0] <= u'9' && *unclamped < INT_MAX) {
        require(core::readNumber(u"+" + text, point, INT_MIN, INT_MAX) == unclamped,
                "a plus sign changes the number");
        require(core::readNumber(u"-" + text, point, INT_MIN, INT_MAX) == -*unclamped,
                "a minus sign does not negate the number");
    }
    return 0;
}
