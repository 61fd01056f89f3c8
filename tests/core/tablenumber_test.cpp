// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The table-number rules: a text in, a number (or none) out.
#include "core/tablenumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

// One row of the parameter table: the two inputs of a read and the result expected from it.
struct NumberCase {
    std::u16string text;
    // Must match the text's own separator: "4,5" gives 5 with a comma here, but no number with a
    // full stop.
    std::u16string decimalPoint;
    // Empty means the text is refused; a number out of range is clamped instead, so "11" expects
    // 10.
    std::optional<int> number; // within 1..10
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in NumberCase's namespace.
// Each UTF-16 unit is narrowed to one char, so U+0663 shows as "c" (0x63) in a failure message.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << "\"" << std::string(c.text.begin(), c.text.end()) << "\"";
}

class TableNumber : public testing::TestWithParam<NumberCase> {};

// Halves round up, not to even: 4.5 expects 5, while 4.49 expects 4.
TEST_P(TableNumber, ReadsAndClamps) {
    EXPECT_EQ(core::readNumber(GetParam().text, GetParam().decimalPoint, 1, 10), GetParam().number);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, TableNumber, testing::Values(
    NumberCase{u"7", u".", 7},
    NumberCase{u"+3", u".", 3},
    NumberCase{u"007", u".", 7},
    NumberCase{u"0", u".", 1},
    NumberCase{u"-4", u".", 1},
    NumberCase{u"11", u".", 10},
    NumberCase{u"99999999999999999999999", u".", 10},
    NumberCase{u"-99999999999999999999999", u".", 1},
    NumberCase{u"4.5", u".", 5},
    NumberCase{u"4.49", u".", 4},
    NumberCase{u".5", u".", 1},
    NumberCase{u"5.", u".", 5},
    NumberCase{u"4,5", u",", 5},
    NumberCase{u"4,5", u".", std::nullopt},
    NumberCase{u"4.5", u"", std::nullopt},
    NumberCase{u"", u".", std::nullopt},
    NumberCase{u"-", u".", std::nullopt},
    NumberCase{u".", u".", std::nullopt},
    NumberCase{u"1-2", u".", std::nullopt},
    NumberCase{u" 5", u".", std::nullopt},
    NumberCase{u"5 ", u".", std::nullopt},
    NumberCase{u"++5", u".", std::nullopt},
    NumberCase{u"\uff15", u".", std::nullopt},   // a full-width digit
    NumberCase{u"\u0663", u".", std::nullopt},   // an Arabic-Indic digit
    NumberCase{u"3\u066b5", u"\u066b", 4}));     // the Arabic decimal separator
// clang-format on

TEST(TableNumberRange, ClampsToAnyIntRange) {
    // One above INT_MAX where int has 32 bits.
    EXPECT_EQ(core::readNumber(u"2147483648", u".", INT_MIN, INT_MAX), INT_MAX);
    EXPECT_EQ(core::readNumber(u"-2147483649", u".", INT_MIN, INT_MAX), INT_MIN);
    // Exactly INT_MIN, whose magnitude does not fit in a positive int.
    EXPECT_EQ(core::readNumber(u"-2147483648", u".", INT_MIN, INT_MAX), INT_MIN);
}

} // namespace
