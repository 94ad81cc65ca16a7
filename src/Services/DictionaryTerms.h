#pragma once

#include <QString>
#include <QStringList>

// The personal-dictionary spelling pass shared by the transcribers and the rewriters: every
// whole-word, case-insensitive occurrence of a term in the text is written in the term's own
// spelling. Longer terms go first, so "New York" wins over "York". The term is inserted as it
// is: "$1" or a backslash in a term is text, never replacement syntax. A dictionary is made
// ready for the pass once and kept while it is in use, so a pass costs about the same with ten
// thousand terms as with ten. Thread-safe.
QString applyDictionaryTerms(const QStringList &terms, const QString &text);

// The terms without duplicates, in ascending code-point order (canonically equivalent spellings
// count as one): what the recogniser is given as its hints.
QStringList contextualStrings(const QStringList &terms);

// Makes the dictionary ready for the two above ahead of its first use.
void prepareDictionaryTerms(const QStringList &terms);
