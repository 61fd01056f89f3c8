// The collation of texts: locale-aware, ignoring case, the same whatever LANG the program starts
// in.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <memory>
#include <string_view>

namespace widgets {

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

    // Negative when a sorts before b, 0 when they are equal, positive otherwise.
    int compare(std::string_view a, std::string_view b) const;

    // The sort key of a text, ignoring case like compare(): comparing two keys as byte strings
    // (memcmp over the shorter length, then the shorter first; or QByteArray's comparison) gives
    // the sign of compare() on the texts, as the collation library guarantees for keys and
    // comparisons of one collator. Each key ends in one zero byte and has no other, so memcmp
    // over the shorter length alone decides unequal keys.
    QByteArray key(std::string_view text) const;

    // The collation actually in use, as the collation library names it: ICU's "ru", "root", ...;
    // on Windows the locale's name, "ru-RU", ..., or "" for the invariant locale.
    QString name() const;

    // The sign of comparing two keys as byte strings.
    static int compareKeys(const QByteArray& a, const QByteArray& b);

private:
    struct Impl;
    std::shared_ptr<const Impl> d_;
};

} // namespace widgets
