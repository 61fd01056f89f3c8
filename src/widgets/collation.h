// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The collation of texts: locale-aware, ignoring case, the same whatever LANG the program starts
// in.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace widgets {

// One sort key as a sort moves it: its first sixteen bytes as two numbers (big-endian,
// zero-padded) and where the whole key lies. compare() gives exactly the sign of comparing the
// whole keys as byte strings (memcmp over the shorter length, then the shorter first), mostly
// from the numbers alone: names that share their first letters share the first bytes of keys.
struct KeyView {
    std::uint64_t prefix[2];
    const unsigned char* data;
    std::uint32_t size;

    static constexpr std::uint32_t PrefixBytes = 16;

    // The view of a key's bytes.
    static KeyView of(const unsigned char* data, std::uint32_t size);

    static int compare(const KeyView& a, const KeyView& b) {
        if (a.prefix[0] != b.prefix[0])
            return a.prefix[0] < b.prefix[0] ? -1 : 1;
        if (a.prefix[1] != b.prefix[1])
            return a.prefix[1] < b.prefix[1] ? -1 : 1;
        return compareAfterPrefix(a, b);
    }

private:
    // Equal prefixes: the keys' bytes up to the shorter length agree as far as the prefix goes.
    static int compareAfterPrefix(const KeyView& a, const KeyView& b);
};

// The sort keys of many texts, as Collator::keys() builds them: view(i) is the key of text i.
class SortKeys {
public:
    std::size_t size() const { return views_.size(); }
    const KeyView& view(std::size_t i) const { return views_[i]; }
    std::string_view key(std::size_t i) const {
        return {reinterpret_cast<const char*>(views_[i].data), views_[i].size};
    }
    // The views, for a sort to move along with its rows; the keys' bytes stay where they are.
    std::vector<KeyView>& views() { return views_; }

private:
    friend class Collator;
    std::vector<std::vector<unsigned char>> arenas_; // the keys' bytes, one arena per thread
    std::vector<KeyView> views_;
};

// Compares UTF-8 texts under the collation of a locale, ignoring case (letters that differ only
// in case are equal; accents still count). Ill-formed UTF-8 bytes count as U+FFFD.
// Copies share one collator; all members are const and safe to call from several threads.
class Collator {
public:
    // The user's collation locale (LC_ALL, LC_COLLATE, LANG). Under the C/POSIX locale, which has
    // no collation of its own (it would compare code points, "Борис" before "анна"), the Unicode
    // root collation serves instead.
    Collator();
    explicit Collator(const QLocale& locale);

    // Negative when a sorts before b, 0 when they are equal, positive otherwise: the collation
    // library's own comparison of two texts. The program sorts by keys instead (key(), keys());
    // this is the reference the tests hold the keys to.
    int compare(std::string_view a, std::string_view b) const;

    // The sort key of a text, ignoring case like compare(): comparing two keys as byte strings
    // (memcmp over the shorter length, then the shorter first; or QByteArray's comparison) gives
    // the sign of compare() on the texts, as the collation library guarantees for keys and
    // comparisons of one collator. Each key ends in one zero byte and has no other, so memcmp
    // over the shorter length alone decides unequal keys.
    QByteArray key(std::string_view text) const;

    // The keys of texts 0 .. n-1, byte for byte those of key(): built on up to `threads` threads
    // (0: as many as this process may run on), each with its own copy of the collator. `text`
    // is called from those threads, once per index, and must be safe to call so.
    SortKeys keys(std::size_t n, const std::function<std::string_view(std::size_t)>& text,
                  unsigned threads = 0) const;

    // The collation actually in use, as the collation library names it: ICU's "ru", "root", ...;
    // on Windows the locale's name, "ru-RU", ..., or "" for the invariant locale.
    QString name() const;

    // The sign of comparing two keys as byte strings.
    static int compareKeys(const QByteArray& a, const QByteArray& b);

private:
    // The keys of texts first .. last-1 into one arena, on the calling thread with a collator of
    // its own; each view gets its key's offset in the arena for now (the arena still moves while
    // it grows). The one part of keys() that each system's collation gives.
    void buildKeys(std::size_t first, std::size_t last,
                   const std::function<std::string_view(std::size_t)>& text,
                   std::vector<unsigned char>& arena, std::vector<KeyView>& views) const;

    struct Impl;
    std::shared_ptr<const Impl> d_;
};

} // namespace widgets
