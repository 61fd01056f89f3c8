// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzz target: texts of any bytes through the cut at a UTF-8 character boundary, into a record
// and back. Input: a capacity byte, two bytes that split the rest into the name, the table number
// and the dish. Nothing may crash or trip a sanitizer; a cut keeps all that fits, gives up at most
// a character's first bytes, never ends inside a character of valid UTF-8, and a record decodes to
// the cut texts and encodes again to the same bytes.
#include "core/contacts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "names fuzz: %s\n", what);
        std::abort();
    }
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = b(i);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = b(i + k);
            if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

void checkCut(std::string_view text, std::size_t capacity) {
    const std::size_t kept = core::utf8CutLength(text, capacity);
    if (text.size() <= capacity) {
        require(kept == text.size(), "a text that fits is cut");
        return;
    }
    require(kept <= capacity, "the cut keeps more than fits");
    require(kept + 3 >= capacity, "the cut gives up more than a character's first bytes");
    if (validUtf8(text))
        require(validUtf8(text.substr(0, kept)), "the cut ends inside a character");
}

template <std::size_t Capacity>
void checkField(const core::ShortString<Capacity>& field, std::string_view decoded,
                std::string_view text) {
    const std::size_t kept = core::utf8CutLength(text, Capacity);
    require(field.length == kept && decoded == text.substr(0, kept), "a field is not the cut text");
    for (std::size_t i = kept; i < Capacity; ++i)
        require(field.text[i] == 0, "a text area is not zero after its text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    checkCut(bytes, data[0]);

    const std::size_t a = data[1] % (bytes.size() + 1);
    const std::size_t b = a + data[2] % (bytes.size() - a + 1);
    const std::string_view name = bytes.substr(0, a), nomer = bytes.substr(a, b - a),
                           zakaz = bytes.substr(b);
    core::CONTACTS record;
    core::encodeRecord(record, name, nomer, zakaz);
    const core::OrderTexts texts = core::decodeRecord(record);
    checkField(record.NAME, texts.name, name);
    checkField(record.NOMER, texts.nomer, nomer);
    checkField(record.ZAKAZ, texts.zakaz, zakaz);

    core::CONTACTS again;
    core::encodeRecord(again, texts.name, texts.nomer, texts.zakaz);
    require(std::memcmp(&record, &again, sizeof record) == 0, "a record does not encode back");
    return 0;
}
