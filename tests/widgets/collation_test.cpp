// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The collation of client names: case ignored, alphabetical in every locale, keys agreeing.
#include "widgets/collation.h"

#include "core/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using widgets::Collator;

int sign(int v) {
    return (v > 0) - (v < 0);
}

// The collation the environment of this run should give ("root" for C, "ru" for ru_RU); unset
// when the tests run by hand.
const char* expectedCollation() {
    return std::getenv("VENTOLA_EXPECT_COLLATION");
}

// Checks one ordered pair both ways, by compare() and by keys.
void expectOrder(const Collator& c, std::string_view a, std::string_view b, int expected) {
    SCOPED_TRACE(std::string(a) + " vs " + std::string(b) + " under " + c.name().toStdString());
    EXPECT_EQ(sign(c.compare(a, b)), expected);
    EXPECT_EQ(sign(c.compare(b, a)), -expected);
    EXPECT_EQ(Collator::compareKeys(c.key(a), c.key(b)), expected);
}

std::vector<std::string> sortedBy(const Collator& c, std::vector<std::string> names, bool keys) {
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return keys ? Collator::compareKeys(c.key(a), c.key(b)) < 0 : c.compare(a, b) < 0;
    });
    return names;
}

TEST(Collation, DefaultFollowsTheEnvironment) {
    const Collator c;
    if (!expectedCollation())
        GTEST_SKIP() << "no expected collation given; in use: " << c.name().toStdString();
    EXPECT_EQ(c.name().toStdString(), expectedCollation());
}

// The names are the collation library's: ICU's on Linux, the system's locale names on Windows
// (where the C locale collates as the invariant locale, named "").
TEST(Collation, LocaleChoosesTheCollation) {
#ifdef _WIN32
    const char* const expected[] = {"", "ru-RU", "sv-SE"};
#else
    const char* const expected[] = {"root", "ru", "sv"};
#endif
    EXPECT_EQ(Collator(QLocale::c()).name().toStdString(), expected[0]);
    EXPECT_EQ(Collator(QLocale(QLocale::Russian, QLocale::Russia)).name().toStdString(),
              expected[1]);
    EXPECT_EQ(Collator(QLocale(QLocale::Swedish, QLocale::Sweden)).name().toStdString(),
              expected[2]);
}

// Orders that hold in every alphabetical collation, so also in the default one of this run.
TEST(Collation, AlphabeticalIgnoringCase) {
    struct Pair {
        std::string_view a, b;
        int order;
    };
    const Pair pairs[] = {
        {"анна", "Анна", 0},
        {"АННА", "анна", 0},
        {"Anna", "aNNA", 0},
        {"Ёлка", "ёлка", 0},
        {"е\u0308лка", "ёлка", 0}, // decomposed е + diaeresis is ё
        {"Иван Петров", "иван петров", 0},
        {"анна", "Борис", -1}, // code points would put every capital first
        {"Анна", "борис", -1},
        {"Борис", "борисов", -1},
        {"еда", "ёж", -1}, // ё is a kind of е, not a letter after я
        {"ёж", "жук", -1},
        {"ёж", "яма", -1},
        {"Ёлка", "ель", -1},
        {"anna", "Bob", -1},
        {"Zoe", "zoë", -1}, // accents still count
        {"zoë", "Zoo", -1},
        {"", "a", -1},
        {"10", "9", -1}, // digits are characters, not numbers
    };
    for (const Collator& c :
         {Collator(), Collator(QLocale::c()), Collator(QLocale(QLocale::Russian, QLocale::Russia))})
        for (const Pair& p : pairs)
            expectOrder(c, p.a, p.b, p.order);
}

// Ё and Е differ only by the diaeresis: a difference below that of letters, above that of case.
TEST(Collation, YoAsTheLocaleSays) {
    for (const Collator& c : {Collator(), Collator(QLocale::c()),
                              Collator(QLocale(QLocale::Russian, QLocale::Russia))}) {
        const int yo = sign(c.compare("Ёлка", "елка"));
        EXPECT_NE(yo, 0) << c.name().toStdString();
        expectOrder(c, "ёлка", "ЕЛКА", yo);
        expectOrder(c, "ЁЛКА", "Елка", yo);
    }
}

// ICU's Russian collation puts Cyrillic before Latin; its root collation puts Latin first, and so
// does Windows in every locale, Russian included.
TEST(Collation, LatinAndCyrillicAsTheLocaleSays) {
    const std::vector<std::string> names = {"борис", "Anna", "жанна", "анна", "bob",
                                            "Ёлка",  "Zoe",  "елка",  "Борис"};
    const std::vector<std::string> latinFirst = {"Anna",  "bob",  "Zoe",  "анна", "борис",
                                                 "Борис", "елка", "Ёлка", "жанна"};
    const std::vector<std::string> cyrillicFirst = {"анна",  "борис", "Борис", "елка", "Ёлка",
                                                    "жанна", "Anna",  "bob",   "Zoe"};
    struct Case {
        Collator collator;
        const std::vector<std::string>& order;
    };
#ifdef _WIN32
    const std::vector<std::string>& russian = latinFirst;
#else
    const std::vector<std::string>& russian = cyrillicFirst;
#endif
    std::vector<Case> cases = {{Collator(QLocale::c()), latinFirst},
                               {Collator(QLocale(QLocale::English)), latinFirst},
                               {Collator(QLocale(QLocale::Russian, QLocale::Russia)), russian}};
    if (const char* e = expectedCollation())
        cases.push_back({Collator(), std::string_view(e).starts_with("ru") ? russian : latinFirst});
    for (const Case& c : cases) {
        EXPECT_EQ(sortedBy(c.collator, names, false), c.order) << c.collator.name().toStdString();
        EXPECT_EQ(sortedBy(c.collator, names, true), c.order) << c.collator.name().toStdString();
    }
}

TEST(Collation, KeysIgnoreCase) {
    const Collator c;
    EXPECT_EQ(c.key("анна"), c.key("АННА"));
    EXPECT_EQ(c.key("Zoë Ёлкина"), c.key("zoË ёЛКИНА"));
    EXPECT_NE(c.key("ёлка"), c.key("елка"));
    EXPECT_TRUE(c.key("анна").endsWith('\0'));
}

// Bytes that are not UTF-8 read as U+FFFD, the same in compare() and in keys, at any length.
TEST(Collation, IllFormedAndLongTexts) {
    const Collator c;
    expectOrder(c, "\xff", "\xef\xbf\xbd", 0);
    expectOrder(c, "a\xd0", "a\xef\xbf\xbd", 0);
    expectOrder(c, "a\0b"sv, "ab"sv, 0); // U+0000 is ignorable
    std::string longA(3000, 'x');
    std::string longB = longA;
    longA += "анна";
    longB += "Борис";
    expectOrder(c, longA, longB, -1);
    std::string upper;
    for (int i = 0; i < 500; ++i)
        upper += "Ж";
    std::string lower;
    for (int i = 0; i < 500; ++i)
        lower += "ж";
    expectOrder(c, upper, lower, 0);
}

// Every pair of the texts where a key could go wrong (case, accents, decomposed letters,
// ignorable and ill-formed bytes, prefixes, digits, ligatures): keys agree with compare() in
// both directions, in the collation of this run, the root one and the Russian one. The sort
// relies on it and has no comparison-based path of its own.
TEST(Collation, KeysAgreeWithCompareOnTrickySamples) {
    static constexpr std::string_view samples[] = {
        ""sv,
        "a"sv,
        "A"sv,
        "b"sv,
        "ab"sv,
        "a b"sv,
        "a-b"sv,
        "ä"sv,
        "Ä"sv,
        "анна"sv,
        "Анна"sv,
        "АННА"sv,
        "аннА"sv,
        "Борис"sv,
        "борис"sv,
        "Ёлка"sv,
        "ёлка"sv,
        "Елка"sv,
        "елка"sv,
        "е\u0308лка"sv,
        "ель"sv,
        "Anna"sv,
        "anna"sv,
        "Zoe"sv,
        "zoë"sv,
        "ß"sv,
        "ss"sv,
        "SS"sv,
        "ǅ"sv,
        "ǆ"sv,
        "Ǆ"sv,
        "ﬁ"sv,
        "fi"sv,
        "İ"sv,
        "i"sv,
        "ı"sv,
        "9"sv,
        "10"sv,
        "\xff"sv,
        "\xd0"sv,
        "a\0b"sv,
        "a\0"sv,
        "\xef\xbf\xbd"sv,
        "日本"sv,
        "😀"sv,
        "Иван Петров"sv,
        "иван-петров"sv,
    };
    for (const Collator& c : {Collator(), Collator(QLocale::c()),
                              Collator(QLocale(QLocale::Russian, QLocale::Russia))}) {
        std::vector<QByteArray> keys;
        for (std::string_view s : samples)
            keys.push_back(c.key(s));
        for (std::size_t i = 0; i < std::size(samples); ++i)
            for (std::size_t j = 0; j < std::size(samples); ++j)
                ASSERT_EQ(Collator::compareKeys(keys[i], keys[j]),
                          sign(c.compare(samples[i], samples[j])))
                    << samples[i] << " vs " << samples[j] << " under " << c.name().toStdString();
    }
}

// Random texts from the pieces where keys could disagree: case, accents, combining marks,
// punctuation, ill-formed bytes, NUL.
TEST(Collation, KeysAgreeWithCompareOnRandomTexts) {
    const std::string_view pieces[] = {
        "а", "А", "б", "Б",      "е",    "Е",    "ё",    "Ё", "ж", "я", "Я", "a", "A", "b",
        "B", "z", "Z", "ä",      "Ä",    "ß",    "i",    "I", "ı", "İ", " ", "-", "'", "0",
        "1", "9", ".", "\u0308", "\xff", "\xd0", "\0"sv, "ﬁ", "Ǆ", "ǅ", "😀", "日"};
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 7);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        for (int n = length(rng); n > 0; --n)
            t += pieces[pick(rng)];
        texts.push_back(t);
    }
    for (const Collator& c : {Collator(), Collator(QLocale::c()),
                              Collator(QLocale(QLocale::Russian, QLocale::Russia))}) {
        std::vector<QByteArray> keys;
        for (const auto& t : texts)
            keys.push_back(c.key(t));
        std::uniform_int_distribution<std::size_t> any(0, texts.size() - 1);
        for (int i = 0; i < 30000; ++i) {
            const std::size_t a = any(rng);
            const std::size_t b = any(rng);
            ASSERT_EQ(Collator::compareKeys(keys[a], keys[b]), sign(c.compare(texts[a], texts[b])))
                << texts[a] << " vs " << texts[b];
        }
        // Neighbours after sorting are the pairs that differ least.
        const auto sorted = sortedBy(c, texts, true);
        for (std::size_t i = 1; i < sorted.size(); ++i)
            ASSERT_LE(c.compare(sorted[i - 1], sorted[i]), 0)
                << sorted[i - 1] << " vs " << sorted[i];
    }
}

// Keys built in bulk on several threads are the keys of each text, byte for byte, also where no
// thread can be started (all are then built on the calling thread); the short comparison of key
// views gives the sign of comparing the whole keys.
TEST(Collation, KeysOfManyTextsOnThreadsAreEachTextsKey) {
    const std::string_view pieces[] = {"Иванов", "иванова", "Пётр", "ПЕТР", "Ёлкин", "елкин",
                                       " ", "-", "a", "Ä", "\xff", "\0"sv, "ж", "Ж", "日"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 4);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        for (int n = length(rng); n > 0; --n)
            t += pieces[pick(rng)];
        if (i % 997 == 0)
            t = std::string(400, 'x') + t; // a key longer than any buffer kept at hand
        texts.push_back(t);
    }
    const Collator c;
    for (const unsigned threads : {1u, 3u, 0u, 4u}) {
        SCOPED_TRACE(threads);
        // The last run: four parts, and no thread to be had for any of them.
        std::optional<core::NoThreadsForTests> noThreads;
        if (threads == 4)
            noThreads.emplace();
        const widgets::SortKeys keys = c.keys(
            texts.size(), [&](std::size_t i) { return std::string_view(texts[i]); }, threads);
        ASSERT_EQ(keys.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const QByteArray one = c.key(texts[i]);
            ASSERT_EQ(keys.key(i), std::string_view(one.constData(), one.size())) << texts[i];
        }
        std::uniform_int_distribution<std::size_t> any(0, texts.size() - 1);
        for (int i = 0; i < 50000; ++i) {
            const std::size_t a = i % 2 ? any(rng) : i / 2 % texts.size();
            const std::size_t b = i % 2 ? any(rng) : (a + 1) % texts.size();
            ASSERT_EQ(widgets::KeyView::compare(keys.view(a), keys.view(b)),
                      Collator::compareKeys(c.key(texts[a]), c.key(texts[b])))
                << texts[a] << " vs " << texts[b];
        }
    }
}

// Any bytes, also zero bytes, keys of sixteen bytes or fewer and keys that differ only after them: the same order as memcmp over
// the shorter length, then the shorter first.
TEST(Collation, KeyViewsCompareAsByteStrings) {
    const std::string_view bytes[] = {""sv,         "\0"sv,       "\0\0"sv,     "a"sv,
                                      "a\0"sv,      "ab"sv,       "ab\0"sv,     "abcdefgh"sv,
                                      "abcdefgh\0"sv, "abcdefghi"sv, "abcdefgi"sv,
                                      "abcdefgh\xff"sv, "\xff"sv,    "\xff\xff\xff\xff\xff\xff\xff\xff\x01"sv,
                                      "0123456789abcdef"sv, "0123456789abcdef\0"sv,
                                      "0123456789abcdefg"sv, "0123456789abcdefh"sv,
                                      "0123456789abcdeg"sv, "0123456789abcde"sv};
    auto view = [](std::string_view b) {
        return widgets::KeyView::of(reinterpret_cast<const unsigned char*>(b.data()),
                                    static_cast<std::uint32_t>(b.size()));
    };
    for (std::string_view a : bytes)
        for (std::string_view b : bytes)
            EXPECT_EQ(widgets::KeyView::compare(view(a), view(b)), sign(a.compare(b)))
                << testing::PrintToString(std::string(a)) << " vs "
                << testing::PrintToString(std::string(b));
}

} // namespace
