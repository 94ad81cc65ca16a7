/*
 * Splits text into user-visible characters, counts them, tests them for white space and folds
 * case. graphemes() and graphemeCount() take a quick path when each code unit stands alone and
 * otherwise walk Qt's boundary finder in the same way, so a change to one belongs in the other
 * too. The views handed out point into the caller's text, which must outlive them.
 */
#include "Foundation/TextSegments.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace TextSegments {

// Below U+0300 no character extends the one before it, so every code unit is a character of
// its own, except for a carriage return followed by a line feed.
bool isOneUnitPerCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x300 || (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
            return false;
    }
    return true;
}

QList<QStringView> graphemes(QStringView text)
{
    QList<QStringView> result;
    if (text.isEmpty())
        return result;
    result.reserve(text.size());
    if (isOneUnitPerCharacter(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            result.append(text.mid(i, 1));
        return result;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    // toNextBoundary() gives -1 past the end, which stops the loop. For "e", U+0301, "x" the
    // boundaries are 2 and 3, so the views hold 2 units and 1.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        result.append(text.mid(start, next - start));
        start = next;
    }
    if (start < text.size())
        result.append(text.mid(start));
    return result;
}

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (isOneUnitPerCharacter(text))
        return text.size();
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype last = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        ++count;
        last = next;
    }
    return last < text.size() ? count + 1 : count;
}

bool isWhitespace(QStringView character)
{
    if (character.isEmpty())
        return false;
    // Only the first code point decides, so "\r\n" counts as white space.
    return u_isUWhiteSpace(UChar32(firstCodePoint(character)));
}

QString caseFolded(QStringView text)
{
    icu::UnicodeString folded(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    // Folding can lengthen the text ("ß" becomes "ss"), so positions in the result need not match
    // the original.
    folded.foldCase();
    return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
}

char32_t firstCodePoint(QStringView character)
{
    if (character.isEmpty())
        return 0;
    const QChar first = character[0];
    // The pair D83D DE00 gives U+1F600; a lone surrogate is returned as its own value.
    if (first.isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, character[1]);
    return first.unicode();
}

} // namespace TextSegments
