// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order record CONTACTS: the cut at a UTF-8 character boundary and the record codec.
#include "core/contacts.h"

#include <cstring>

namespace core {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the character a lead byte starts, or 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char byte) {
    if (byte >= 0xC0 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF7)
        return 4;
    return 0;
}

template <std::size_t Capacity> void put(ShortString<Capacity>& field, std::string_view text) {
    const std::size_t kept = utf8CutLength(text, Capacity);
    field.length = static_cast<unsigned char>(kept);
    if (kept > 0) // an empty view may have no data at all
        std::memcpy(field.text, text.data(), kept);
}

} // namespace

std::size_t utf8CutLength(std::string_view text, std::size_t capacity) {
    if (text.size() <= capacity)
        return text.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The cut lies inside a character only when the first byte dropped continues one whose lead
    // byte, at most three bytes back, is kept. Stray continuation bytes are no character: a cut
    // between them is as good as any, and invalid bytes are kept as they are.
    if (!isContinuation(byte(capacity)))
        return capacity;
    for (std::size_t back = 1; back <= 3 && back <= capacity; ++back) {
        const std::size_t lead = capacity - back;
        if (!isContinuation(byte(lead)))
            return lead + sequenceLength(byte(lead)) > capacity ? lead : capacity;
    }
    return capacity;
}

void encodeRecord(CONTACTS& record, std::string_view name, std::string_view nomer,
                  std::string_view zakaz) {
    std::memset(&record, 0, sizeof record);
    put(record.NAME, name);
    put(record.NOMER, nomer);
    put(record.ZAKAZ, zakaz);
}

} // namespace core
