#pragma once

#include <QString>
#include <QStringMatcher>
#include <QStringView>

// How the history search compares text: letter case ignored by full case folding (ß finds
// "SS"), canonically equivalent spellings equal, accents significant (a query without an
// accent never finds the accented letter, also where the accent is a separate mark).
//
// Texts are compared in their folded form. A session's searched fields can be folded once and
// joined by `fieldSeparator`; a folded query never holds it, so no hit spans two fields.
namespace SessionSearch {

inline constexpr char16_t fieldSeparator = 0xFFFF;

// The query as the user meant it: spaces and tabs trimmed at both ends, nothing else.
QString trimmedQuery(QStringView query);

// The folded form of `text`. Any `fieldSeparator` in it is replaced, so only joins carry it.
QString folded(QStringView text);

// A folded query, ready to be looked for in folded texts.
class Needle
{
public:
    explicit Needle(const QString &foldedQuery);

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // Whether folded `haystack` holds the needle as whole characters: a hit followed by a
    // combining mark is part of another letter and does not count.
    bool isIn(QStringView haystack) const;

private:
    QString m_text;
    QStringMatcher m_matcher;
};

} // namespace SessionSearch
