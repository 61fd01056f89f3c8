// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order record CONTACTS: its 143-byte layout, the field capacities and the record codec.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

inline constexpr std::size_t NameCapacity = 100;
inline constexpr std::size_t NomerCapacity = 20;
inline constexpr std::size_t ZakazCapacity = 20;

// A length-prefixed byte string of fixed capacity: one length byte, then the text area.
template <std::size_t Capacity> struct ShortString {
    unsigned char length;
    unsigned char text[Capacity];
};

// One order as stored in the order file: client name, table number, dish, in this order.
struct CONTACTS {
    ShortString<NameCapacity> NAME;
    ShortString<NomerCapacity> NOMER;
    ShortString<ZakazCapacity> ZAKAZ;
};

inline constexpr std::size_t RecordSize = 143;

// The record is written to and read from the file as it lies in memory, so its layout is fixed.
static_assert(sizeof(CONTACTS) == RecordSize);
static_assert(alignof(CONTACTS) == 1);
static_assert(offsetof(CONTACTS, NAME) == 0);
static_assert(offsetof(CONTACTS, NOMER) == 101);
static_assert(offsetof(CONTACTS, ZAKAZ) == 122);

// The number of bytes of `text` that a field of `capacity` bytes keeps: all of it when it fits,
// otherwise the longest beginning that fits and does not end inside a UTF-8 character. The bytes
// themselves are never checked for validity; only the place of the cut looks at them.
std::size_t utf8CutLength(std::string_view text, std::size_t capacity);

// The three texts of one order, as views into a record.
struct OrderTexts {
    std::string_view name;
    std::string_view nomer;
    std::string_view zakaz;
};

// Fills `record` with one order: all 143 bytes zeroed, then each text cut to its field.
void encodeRecord(CONTACTS& record, std::string_view name, std::string_view nomer,
                  std::string_view zakaz);

// The text of one field: the first L bytes of its area, L being its length byte or the field's
// capacity when the length byte is larger.
template <std::size_t Capacity> std::string_view fieldText(const ShortString<Capacity>& field) {
    const std::size_t length = field.length < Capacity ? field.length : Capacity;
    return {reinterpret_cast<const char*>(field.text), length};
}

// The texts of `record`, as fieldText() takes them; the rest of each area is ignored. Inline: a
// load decodes a million records in one loop.
inline OrderTexts decodeRecord(const CONTACTS& record) {
    return {fieldText(record.NAME), fieldText(record.NOMER), fieldText(record.ZAKAZ)};
}

} // namespace core
