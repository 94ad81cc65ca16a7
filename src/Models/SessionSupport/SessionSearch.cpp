/*
 * Prepares queries and texts for the history search and finds one in the other. Both sides must go
 * through the same folding before they meet, because the needle itself compares characters
 * exactly. Folding has a quick route for ASCII and an ICU route for the rest, with Qt's case
 * folding as the fallback.
 */
#include "Models/SessionSupport/SessionSearch.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace {

// Separator_Space includes the no-break space; line breaks are not in it and stay in the query.
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isMark(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

QString SessionSearch::trimmedQuery(QStringView query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isSpaceOrTab(query[start]))
        ++start;
    // For an all-blank query start has already reached end, so this loop does not run and the
    // result is empty.
    while (end > start && isSpaceOrTab(query[end - 1]))
        --end;
    return query.mid(start, end - start).toString();
}

QString SessionSearch::folded(QStringView text)
{
    // Plain ASCII needs neither normalisation nor more than lower-casing; most dictations are.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // The characters start out undefined; the loop below writes each one.
        QString result(text.size(), Qt::Uninitialized);
        QChar *out = result.data();
        for (QChar c : text) {
            const char16_t u = c.unicode();
            *out++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        }
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString().toCaseFolded();
    QString input = text.toString();
    input.replace(QChar(fieldSeparator), QChar(0xFFFD));
    // This wraps input's buffer without copying it, so input must outlive source and stay
    // unchanged while it is in use.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar *>(input.utf16()), int32_t(input.size()));
    // Canonical caseless matching: decompose, fold, and compose again so that an accented
    // letter stays one character that an unaccented query cannot match.
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString composed = nfc->normalize(decomposed, status);
    if (U_FAILURE(status))
        return input.toCaseFolded();
    return QString(reinterpret_cast<const QChar *>(composed.getBuffer()), composed.length());
}

SessionSearch::Needle::Needle(const QString &foldedQuery)
    : m_text(foldedQuery)
    , m_matcher(m_text)
{ }

bool SessionSearch::Needle::isIn(QStringView haystack) const
{
    if (m_text.isEmpty())
        return true;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = m_matcher.indexIn(haystack, from);
        if (at < 0)
            return false;
        const qsizetype end = at + m_text.size();
        if (end >= haystack.size())
            return true;
        // A mark outside the basic plane takes two code units, so the pair is joined before its
        // category is looked up.
        char32_t next = haystack[end].unicode();
        if (QChar::isHighSurrogate(next) && end + 1 < haystack.size())
            next = QChar::surrogateToUcs4(haystack[end], haystack[end + 1]);
        if (!isMark(next))
            return true;
        // Moves on by one unit, not by the needle's length, so overlapping hits are tried too. For
        // the needle x in x, U+0301, x, the hit at 0 is refused because of the mark, and the
        // search from 1 finds the x at 2, which ends the text and counts.
        from = at + 1;
    }
}
