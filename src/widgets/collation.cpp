// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The collation's parts common to every system: many sort keys built side by side, and comparing
// keys as byte strings.
#include "widgets/collation.h"

#include "core/parallel.h"

#include <algorithm>
#include <cstring>

namespace widgets {

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

SortKeys Collator::keys(std::size_t n, const std::function<std::string_view(std::size_t)>& text,
                        unsigned threads) const {
    SortKeys out;
    out.views_.resize(n);
    if (threads == 0)
        threads = core::usableProcessors();
    // Below some thousands of texts a thread costs more than it saves.
    const std::size_t parts =
        std::max<std::size_t>(1, std::min<std::size_t>({threads, n / 4096, 64}));
    out.arenas_.resize(parts);
    core::runSideBySide(parts, [&](std::size_t k) {
        buildKeys(n * k / parts, n * (k + 1) / parts, text, out.arenas_[k], out.views_);
    });
    // The arenas are final now: offsets become addresses.
    for (std::size_t k = 0; k < parts; ++k) {
        const unsigned char* base = out.arenas_[k].data();
        for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i) {
            KeyView& v = out.views_[i];
            v = KeyView::of(base + reinterpret_cast<std::uintptr_t>(v.data), v.size);
        }
    }
    return out;
}

KeyView KeyView::of(const unsigned char* data, std::uint32_t size) {
    KeyView v{{0, 0}, data, size};
    for (std::uint32_t i = 0; i < PrefixBytes; ++i)
        v.prefix[i / 8] = (v.prefix[i / 8] << 8) | (i < size ? data[i] : 0u);
    return v;
}

int KeyView::compareAfterPrefix(const KeyView& a, const KeyView& b) {
    const std::uint32_t n = std::min(a.size, b.size);
    if (n > PrefixBytes) {
        const int c = std::memcmp(a.data + PrefixBytes, b.data + PrefixBytes, n - PrefixBytes);
        if (c != 0)
            return sign(c);
    }
    return (a.size > b.size) - (a.size < b.size);
}

int Collator::compareKeys(const QByteArray& a, const QByteArray& b) {
    const std::size_t n = static_cast<std::size_t>(std::min(a.size(), b.size()));
    const int c = std::memcmp(a.constData(), b.constData(), n);
    if (c != 0)
        return sign(c);
    return (a.size() > b.size()) - (a.size() < b.size());
}

} // namespace widgets
