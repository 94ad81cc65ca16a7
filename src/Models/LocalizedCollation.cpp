#include "Models/LocalizedCollation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <string_view>

namespace {

// The collator of the user's language at secondary strength: letters and accents count, letter
// case does not. Falls back to the language-neutral order when the language has no collator.
// The C locale names no language: ICU's POSIX order puts every capital before every small
// letter, which is no language's order of words, so it takes the neutral order too.
UCollator *openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    const char *language = uloc_getDefault();
    if (std::string_view(language).ends_with("_POSIX"))
        language = "";
    UCollator *collator = ucol_open(language, &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
        if (U_FAILURE(status))
            return nullptr;
    }
    ucol_setStrength(collator, UCOL_SECONDARY);
    return collator;
}

// Set up once and never changed afterwards, so any thread may compare with it.
const UCollator *collator()
{
    static const UCollator *shared = openCollator();
    return shared;
}

const UChar *chars(QStringView text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

} // namespace

int LocalizedCollation::compare(QStringView a, QStringView b)
{
    if (const UCollator *c = collator())
        return int(ucol_strcoll(c, chars(a), int32_t(a.size()), chars(b), int32_t(b.size())));
    // No collator at all: code units, so the order is at least stable and total.
    return a.compare(b, Qt::CaseSensitive);
}

QByteArray LocalizedCollation::sortKey(QStringView text)
{
    const UCollator *c = collator();
    if (!c) {
        // Big-endian code units keep the order of compare()'s fallback.
        QByteArray key;
        key.reserve(text.size() * 2);
        for (QChar ch : text) {
            key.append(char(ch.unicode() >> 8));
            key.append(char(ch.unicode() & 0xff));
        }
        return key;
    }
    QByteArray key(std::max<qsizetype>(32, text.size() * 4), Qt::Uninitialized);
    int32_t needed = ucol_getSortKey(
        c, chars(text), int32_t(text.size()), reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(
            c, chars(text), int32_t(text.size()), reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    // The key ends in a zero byte, which adds nothing to the order.
    key.truncate(std::max<int32_t>(0, needed - 1));
    return key;
}
