#pragma once

#include <QList>
#include <QStringView>

// User-perceived characters (grapheme clusters) of a text, the unit in which the cleaner and
// the mapper count and walk.
namespace TextSegments {

QList<QStringView> graphemes(QStringView text);
// Whether every code unit of the text is a character of its own (nothing from U+0300 up, no
// carriage return before a line feed), so that indices count characters.
bool isOneUnitPerCharacter(QStringView text);
qsizetype graphemeCount(QStringView text);
// Whether a character is white space (line breaks included), judged by its first code point.
bool isWhitespace(QStringView character);
// Full Unicode case folding, as case-insensitive matching compares texts.
QString caseFolded(QStringView text);
// The first code point of a character (0 for an empty one).
char32_t firstCodePoint(QStringView character);

} // namespace TextSegments
