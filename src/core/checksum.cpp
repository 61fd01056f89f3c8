// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A 64-bit checksum of bytes, read a word at a time, and the checksum of an order file's records.
#include "core/checksum.h"

#include <bit>
#include <cstring>

namespace core {

namespace {

// Odd constants with well-spread bits; every step multiplies by one of them.
constexpr std::uint64_t K1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t K2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t K3 = 0x165667B19E3779F9ull;

constexpr std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Little-endian whatever the machine, so a checksum means the same on every system.
std::uint64_t word(const unsigned char* p) {
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, sizeof w);
    } else {
        for (int i = 7; i >= 0; --i)
            w = w << 8 | p[i];
    }
    return w;
}

constexpr std::uint64_t round(std::uint64_t lane, std::uint64_t w) {
    return rotl(lane + w * K2, 31) * K1;
}

// Spreads every bit of `h` over all of its bits.
constexpr std::uint64_t finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= K2;
    h ^= h >> 29;
    h *= K3;
    h ^= h >> 32;
    return h;
}

} // namespace

std::uint64_t checksum64(const void* data, std::size_t size, std::uint64_t seed) {
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    // Four lanes of 8 bytes each take every 32 bytes side by side: their multiplications do not
    // wait for one another, which keeps the loop at memory speed rather than at the latency of
    // one chain of multiplications.
    std::uint64_t a = seed + K1 + K2, b = seed + K2, c = seed, d = seed - K1;
    while (end - p >= 32) {
        a = round(a, word(p));
        b = round(b, word(p + 8));
        c = round(c, word(p + 16));
        d = round(d, word(p + 24));
        p += 32;
    }
    std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + size * K3;
    while (end - p >= 8) {
        h = rotl(h ^ round(0, word(p)), 27) * K1 + K3;
        p += 8;
    }
    if (p < end) {
        unsigned char last[8] = {};
        std::memcpy(last, p, static_cast<std::size_t>(end - p));
        h = rotl(h ^ round(0, word(last)), 27) * K1 + K2;
    }
    return finish(h);
}

void RecordChecksum::add(std::uint64_t firstIndex, const void* data, std::size_t count,
                         std::size_t recordSize) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t sum = sum_;
    for (std::size_t i = 0; i < count; ++i, p += recordSize)
        sum += checksum64(p, recordSize, firstIndex + i);
    sum_ = sum;
}

} // namespace core
