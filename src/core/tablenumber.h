// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The table-number rules: a text read as a whole number and clamped to the field's range.
#pragma once

#include <optional>
#include <string_view>

namespace core {

// `text` as a whole number, rounded to whole and clamped to min..max; nothing when the whole text
// is not a number. A number is an optional '+' or '-', ASCII digits, and optionally the
// `decimalPoint` (any text; empty: none) and more ASCII digits, with at least one digit in all.
// Halves round away from zero; numbers beyond any int only clamp. UTF-16, as a text field holds it.
std::optional<int> readNumber(std::u16string_view text, std::u16string_view decimalPoint, int min,
                              int max);

} // namespace core
