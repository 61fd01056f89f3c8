// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order record: the cut at a UTF-8 character boundary, encoding and decoding one record.
#include "core/contacts.h"
#include "ordertables.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace {

using core::CONTACTS;

// Puts a character at an exact byte position: sizes count bytes, so repeat("a", 99) + "Ж" places
// the two-byte letter on bytes 100 and 101. Zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// ---- The cut ------------------------------------------------------------------------------

struct CutCase {
    // Used both as the printed value and, with punctuation replaced, as the test's name, so it
    // must stay unique within the suite after that replacement.
    const char* what;
    std::string text;
    std::size_t capacity;
    // The expected length in bytes, not in characters: 50 Cyrillic letters count as 100.
    std::size_t kept;
};
// googletest finds this overload through the argument's type; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.what;
}

class Utf8Cut : public testing::TestWithParam<CutCase> {};

TEST_P(Utf8Cut, KeepsTheLongestWholeBeginning) {
    EXPECT_EQ(core::utf8CutLength(GetParam().text, GetParam().capacity), GetParam().kept);
}

// The valid texts pin the cut before a character that would cross the capacity: 17 letters and a
// four-byte character make 21 bytes, so a capacity of 20 keeps 17. The malformed ones pin that the
// cut backs up only for a character it really splits: after 19 letters, two stray continuation
// bytes have no lead byte, so all 20 bytes are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Cut,
    testing::Values(
        CutCase{"empty", "", 100, 0}, CutCase{"100 ASCII bytes fit", repeat("a", 100), 100, 100},
        CutCase{"101 bytes ending in ASCII", repeat("a", 100) + "z", 100, 100},
        CutCase{"50 Cyrillic letters fit", repeat("Ж", 50), 100, 100},
        CutCase{"a Cyrillic letter as bytes 100 and 101", repeat("a", 99) + "Ж", 100, 99},
        CutCase{"a Cyrillic letter ending at byte 100", repeat("a", 98) + "Жz", 100, 100},
        CutCase{"three-byte character split after one byte", repeat("a", 19) + "€", 20, 19},
        CutCase{"three-byte character split after two bytes", repeat("a", 18) + "€", 20, 18},
        CutCase{"four-byte character split after three bytes", repeat("a", 17) + "😀", 20, 17},
        CutCase{"four-byte character ending at the capacity", repeat("a", 16) + "😀z", 20, 20},
        CutCase{"invalid bytes that fit are kept", "\xff\xfe\x80\xd0", 20, 4},
        CutCase{"a lone lead byte at the end that fits", repeat("a", 19) + "\xd0", 20, 20},
        CutCase{"stray continuation bytes at the cut", repeat("a", 19) + "\x80\x80", 20, 20},
        CutCase{"a character followed by a stray continuation byte", repeat("a", 18) + "Ж\x80", 20,
                20},
        CutCase{"continuation bytes after a non-lead byte", repeat("a", 19) + "\xff\x80\x80", 20,
                20},
        CutCase{"only continuation bytes", repeat("\x80", 30), 20, 20},
        CutCase{"nothing fits a zero capacity", "a", 0, 0}),
    [](const auto& info) {
        std::string name;
        // googletest accepts only letters, digits and underscores here, so "three-byte" becomes
        // "three_byte". The cast matters because isalnum is undefined for a negative char.
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- Encoding -----------------------------------------------------------------------------

TEST(EncodeRecord, PutsEachTextAfterItsLengthByteAndZeroesTheRest) {
    CONTACTS record;
    // The non-zero fill makes a byte that the encoder leaves untouched show up in the comparison
    // of the whole record.
    std::memset(&record, 0xAA, sizeof record);
    core::encodeRecord(record, "Иван", "7", "Чай");

    const std::string actual(reinterpret_cast<const char*>(&record), sizeof record);
    EXPECT_EQ(actual, ordertest::recordByHand("Иван", "7", "Чай"));
}

TEST(EncodeRecord, EmptyCellsGiveZeroLengthFields) {
    CONTACTS record;
    std::memset(&record, 0xAA, sizeof record);
    core::encodeRecord(record, "", "", "");
    const std::array<unsigned char, core::RecordSize> zero{};
    EXPECT_EQ(std::memcmp(&record, zero.data(), sizeof record), 0);
}

TEST(EncodeRecord, CutsEveryFieldToItsCapacity) {
    CONTACTS record;
    // Each text is over its field's limit in a different way: 101 bytes whose last letter is split
    // at 100, 25 plain digits for 20 bytes, and 11 two-byte letters, 22 bytes, of which 10 fit
    // exactly.
    core::encodeRecord(record, repeat("a", 99) + "Ж", repeat("1", 25), repeat("я", 11));
    const core::OrderTexts texts = core::decodeRecord(record);
    EXPECT_EQ(texts.name, repeat("a", 99));
    EXPECT_EQ(texts.nomer, repeat("1", 20));
    EXPECT_EQ(texts.zakaz, repeat("я", 10));
    EXPECT_EQ(record.NAME.text[99], 0); // the dropped lead byte is not left behind
}

// The dishes of the editor's list, saved and read back.
struct DishCase {
    const char* dish;
    // What remains of the dish in 20 bytes, where a Cyrillic letter takes two and a space one.
    // "Крепкий ко" is 19 bytes, as the next letter would end at byte 21.
    const char* back;
};
void PrintTo(const DishCase& c, std::ostream* out) {
    *out << c.dish;
}

class DishRoundTrip : public testing::TestWithParam<DishCase> {};

TEST_P(DishRoundTrip, ComesBackCutAtALetter) {
    CONTACTS record;
    core::encodeRecord(record, "", "", GetParam().dish);
    EXPECT_EQ(core::decodeRecord(record).zakaz, GetParam().back);
}

// Both "Бутерброд" dishes come back as the same text, with the trailing space kept: 18 bytes of
// letters and the space make 19, and the next letter no longer fits.
INSTANTIATE_TEST_SUITE_P(Dishes, DishRoundTrip,
                         testing::Values(DishCase{"Чизкейк", "Чизкейк"},
                                         DishCase{"Сендвич", "Сендвич"},
                                         DishCase{"Кофе с молоком", "Кофе с моло"},
                                         DishCase{"Чай с сахаром", "Чай с сахар"},
                                         DishCase{"Чай без сахара", "Чай без сах"},
                                         DishCase{"Десерт с мандарином", "Десерт с ма"},
                                         DishCase{"Крепкий кофе", "Крепкий ко"},
                                         DishCase{"Зелёный чай", "Зелёный ча"},
                                         DishCase{"Бутерброд с сыром", "Бутерброд "},
                                         DishCase{"Бутерброд с маслом", "Бутерброд "}));

TEST(EncodeRecord, InvalidUtf8ComesBackByteForByte) {
    // The explicit length is needed because the text holds a zero byte, at which a plain literal
    // would end.
    const std::string name("\xff\xfe\xd0 \xe2\x82 \x80\x00z", 10);
    const std::string nomer("\xc3(", 2);
    // Fills the field to its last byte with lead bytes that nothing follows; since the text fits,
    // none of them may be cut off.
    const std::string zakaz(20, '\xf0');
    CONTACTS record;
    core::encodeRecord(record, name, nomer, zakaz);
    const core::OrderTexts texts = core::decodeRecord(record);
    EXPECT_EQ(texts.name, name);
    EXPECT_EQ(texts.nomer, nomer);
    EXPECT_EQ(texts.zakaz, zakaz);
}

// ---- Decoding -----------------------------------------------------------------------------

// A record filled with junk, then given the three length bytes and texts of the case.
struct DecodeCase {
    const char* what;
    unsigned char nameLength, nomerLength, zakazLength;
    std::size_t nameRead, nomerRead, zakazRead;
};
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.what;
}

class DecodeRecord : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeRecord, ReadsLengthBytesAboveTheCapacityAsTheCapacity) {
    const DecodeCase& c = GetParam();
    CONTACTS record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    // The pattern has no zero bytes and covers the length bytes too, so those are set afterwards.
    // Reading too far would bring in visible letters.
    for (std::size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>('A' + i % 26);
    record.NAME.length = c.nameLength;
    record.NOMER.length = c.nomerLength;
    record.ZAKAZ.length = c.zakazLength;

    const core::OrderTexts texts = core::decodeRecord(record);
    // Views the record's own memory, so the expected text is whatever the fill left there. The
    // offsets skip one length byte per field: 1, then 1 + 100 + 1 = 102, then 102 + 20 + 1 = 123.
    const auto area = [&](std::size_t offset, std::size_t size) {
        return std::string_view(reinterpret_cast<const char*>(bytes) + offset, size);
    };
    EXPECT_EQ(texts.name, area(1, c.nameRead));
    EXPECT_EQ(texts.nomer, area(102, c.nomerRead));
    EXPECT_EQ(texts.zakaz, area(123, c.zakazRead));
}

// A length of 255 for the name must read as 100; taken literally, it would run on into the two
// fields behind it.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeRecord,
                         testing::Values(DecodeCase{"all zero", 0, 0, 0, 0, 0, 0},
                                         DecodeCase{"name 255", 255, 3, 4, 100, 3, 4},
                                         DecodeCase{"at the capacities", 100, 20, 20, 100, 20, 20},
                                         DecodeCase{"one above", 101, 21, 21, 100, 20, 20},
                                         DecodeCase{"all 255", 255, 255, 255, 100, 20, 20},
                                         DecodeCase{"junk after short texts", 5, 1, 2, 5, 1, 2}),
                         [](const auto& info) {
                             std::string name;
                             // Replacing spaces is enough only while the descriptions hold nothing
                             // but letters, digits and spaces; a hyphen would give a name
                             // googletest rejects.
                             for (const char c : std::string(info.param.what))
                                 name += c == ' ' ? '_' : c;
                             return name;
                         });

} // namespace
