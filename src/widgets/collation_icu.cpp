// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The collation of texts on ICU: compare and sort keys from one collator, agreeing by design.
#include "widgets/collation.h"

#include "widgets/collation_utf16.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace widgets {

namespace {

// Closes the ICU collator wherever its CollatorPtr goes out of scope, on the early `continue` and
// the throws included.
struct CloseCollator {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CloseCollator>;

// ICU's decoder in the form Utf16 calls it.
int32_t decodeUtf8(const char* bytes, int32_t size, UChar* out, int32_t capacity) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out, capacity, &length, bytes, size, 0xFFFD, nullptr, &status);
    // An ASCII text fills the buffer exactly (5 bytes give 5 units in a capacity of 5), which ICU
    // reports as a missing terminator: a warning, not a failure, so it passes here. The -1 makes
    // Utf16 throw.
    return U_FAILURE(status) ? -1 : length;
}
using Utf16 = collation::Utf16<UChar, decodeUtf8>;

// The collation library's name for the collation of a locale.
std::string collationId(const QLocale& locale) {
    // The C locale's own rule is code-point order, which is neither alphabetical nor blind to
    // case outside ASCII; the root collation is the alphabetical order of every script.
    if (locale.language() == QLocale::C)
        return "root";
    const QByteArray tag = locale.bcp47Name().toLatin1();
    std::array<char, ULOC_FULLNAME_CAPACITY> id{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.constData(), id.data(), static_cast<int32_t>(id.size()), nullptr,
                        &status);
    // An unterminated id is only a warning to ICU, so U_FAILURE alone would let it through to be
    // read past its end as a C string.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return locale.name().toStdString();
    return id.data();
}

CollatorPtr openCollator(const std::string& id) {
    // The status starts afresh for each name, since ICU calls do nothing once it holds a failure.
    // That is also why one check after both attributes is enough.
    for (const char* name : {id.c_str(), "root"}) {
        UErrorCode status = U_ZERO_ERROR;
        CollatorPtr c(ucol_open(name, &status));
        if (U_FAILURE(status))
            continue;
        // Secondary strength: letters and accents count, case does not.
        ucol_setAttribute(c.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
        // Composed and decomposed forms of the same letter are equal.
        ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        if (U_SUCCESS(status))
            return c;
    }
    throw std::runtime_error("No collation available");
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

// Filled in by a constructor, then shared as const by all copies of the Collator; the last one to
// go closes the ICU collator.
struct Collator::Impl {
    CollatorPtr collator;
    QString name;
};

Collator::Collator() : Collator(QLocale::system().collation()) {}

Collator::Collator(const QLocale& locale) {
    auto d = std::make_shared<Impl>();
    d->collator = openCollator(collationId(locale));
    UErrorCode status = U_ZERO_ERROR;
    // The locale whose rules ICU really loaded, which may be more general than the id asked for.
    const char* actual = ucol_getLocaleByType(d->collator.get(), ULOC_ACTUAL_LOCALE, &status);
    d->name = QString::fromLatin1(U_SUCCESS(status) && actual ? actual : "");
    d_ = d;
}

int Collator::compare(std::string_view a, std::string_view b) const {
    const Utf16 ua(a);
    const Utf16 ub(b);
    // Explicit lengths let a zero character inside a text count as part of it rather than end it.
    return sign(ucol_strcoll(d_->collator.get(), ua.data(), ua.length(), ub.data(), ub.length()));
}

QByteArray Collator::key(std::string_view text) const {
    const Utf16 u(text);
    std::array<uint8_t, 256> local;
    const int32_t n = ucol_getSortKey(d_->collator.get(), u.data(), u.length(), local.data(),
                                      static_cast<int32_t>(local.size()));
    // ICU returns the key's full size, closing zero byte included, even when it exceeds the room.
    // A 300-byte key thus gives n = 300 here, and the second call below writes it whole into an
    // array of that size.
    if (n <= 0)
        throw std::runtime_error("Sort key not available");
    if (static_cast<std::size_t>(n) <= local.size())
        return QByteArray(reinterpret_cast<const char*>(local.data()), n);
    QByteArray out(n, '\0');
    ucol_getSortKey(d_->collator.get(), u.data(), u.length(),
                    reinterpret_cast<uint8_t*>(out.data()), n);
    return out;
}

QString Collator::name() const {
    return d_->name;
}

void Collator::buildKeys(std::size_t first, std::size_t last,
                         const std::function<std::string_view(std::size_t)>& text,
                         std::vector<unsigned char>& arena, std::vector<KeyView>& views) const {
    UErrorCode status = U_ZERO_ERROR;
    // The clone carries over strength and normalization, so its keys equal those of key().
    const CollatorPtr collator(ucol_clone(d_->collator.get(), &status));
    if (U_FAILURE(status))
        throw std::runtime_error("Collator cannot be copied");
    constexpr std::size_t Spare = 512;
    // Reserves capacity only: the size is still 0, so the first round grows the arena to 512
    // bytes.
    arena.reserve((last - first) * 48);
    std::size_t used = 0;
    for (std::size_t i = first; i < last; ++i) {
        const Utf16 u(text(i));
        // Doubling keeps regrowth rare: with 40 bytes used of 512, the arena becomes 1024.
        if (arena.size() < used + Spare)
            arena.resize(std::max(arena.size() * 2, used + Spare));
        int32_t n = ucol_getSortKey(collator.get(), u.data(), u.length(), arena.data() + used,
                                    static_cast<int32_t>(arena.size() - used));
        if (n <= 0)
            throw std::runtime_error("Sort key not available");
        // The key was cut short, so it is written again at the same offset: with 40 bytes used of
        // 1024 and n = 1500, the arena becomes 1540. The next round then finds no spare room and
        // doubles it.
        if (static_cast<std::size_t>(n) > arena.size() - used) {
            arena.resize(used + static_cast<std::size_t>(n));
            n = ucol_getSortKey(collator.get(), u.data(), u.length(), arena.data() + used, n);
        }
        // Threads write disjoint ranges of `views`, sized beforehand by keys(), so no lock is
        // needed. The prefix stays zero until keys() rebuilds the view from the real address.
        views[i] = {{0, 0}, reinterpret_cast<const unsigned char*>(used), static_cast<uint32_t>(n)};
        used += static_cast<std::size_t>(n);
    }
    arena.resize(used);
}

} // namespace widgets
