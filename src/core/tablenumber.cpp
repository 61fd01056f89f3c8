// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The table-number rules: a text read as a whole number and clamped to the field's range.
#include "core/tablenumber.h"

#include <algorithm>

namespace core {

namespace {

bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<int> readNumber(std::u16string_view text, std::u16string_view decimalPoint, int min,
                              int max) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const std::size_t intStart = i;
    while (i < n && isAsciiDigit(text[i]))
        ++i;
    const std::u16string_view whole = text.substr(intStart, i - intStart);
    std::u16string_view fraction;
    if (!decimalPoint.empty() && text.substr(i).starts_with(decimalPoint)) {
        i += decimalPoint.size();
        const std::size_t fracStart = i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        fraction = text.substr(fracStart, i - fracStart);
    }
    if (i != n || (whole.empty() && fraction.empty()))
        return std::nullopt;

    // Whole numbers far outside any int range only need to clamp, so saturate instead of
    // overflowing.
    const std::size_t first = std::min(whole.find_first_not_of(u'0'), whole.size());
    const std::u16string_view digits = whole.substr(first);
    long long magnitude = 0;
    if (digits.size() > 12) {
        magnitude = 1'000'000'000'000LL;
    } else {
        for (const char16_t c : digits)
            magnitude = magnitude * 10 + (c - u'0');
        // Halves round away from zero.
        if (!fraction.empty() && fraction[0] >= u'5')
            ++magnitude;
    }
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(value, min, max));
}

} // namespace core
