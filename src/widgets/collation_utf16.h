// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// UTF-8 texts decoded into UTF-16 for the system's collation (ICU's and Windows' alike).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace widgets::collation {

// A text's length as the collation calls take it, a 32-bit count; a longer text is refused.
inline std::int32_t checkedLength(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("Text too long to compare");
    return static_cast<std::int32_t>(n);
}

// A text decoded from UTF-8 into UTF-16 units; short texts need no allocation. Both compare()
// and key() decode through here, so ill-formed bytes read the same in both. `Decode(bytes, size,
// out, capacity)` is the system's decoder: it writes each ill-formed byte as U+FFFD and returns
// the number of units written, or 0 or less when it fails. The empty text is not decoded: it
// reads as an empty text that is also zero-terminated, as some calls want it.
template <class Unit, auto Decode> class Utf16 {
public:
    explicit Utf16(std::string_view text) {
        const std::int32_t size = checkedLength(text.size());
        if (size == 0)
            return;
        // Never more UTF-16 units than UTF-8 bytes, ill-formed bytes included.
        Unit* out = local_.data();
        if (text.size() > local_.size()) {
            heap_.resize(text.size());
            out = heap_.data();
        }
        length_ = Decode(text.data(), size, out, size);
        if (length_ <= 0)
            throw std::runtime_error("Text cannot be decoded for comparison");
        data_ = out;
    }
    Utf16(const Utf16&) = delete;
    Utf16& operator=(const Utf16&) = delete;

    const Unit* data() const { return data_; }
    std::int32_t length() const { return length_; }

private:
    std::array<Unit, 128> local_{};
    std::vector<Unit> heap_;
    const Unit* data_ = local_.data();
    std::int32_t length_ = 0;
};

} // namespace widgets::collation
