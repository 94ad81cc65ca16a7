#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QIODevice;

// A binary trie language model as the recogniser's library stores it (the "Trie Language Model"
// file of Debian's en-us model), read far enough to write a copy with more words.
//
// The library can add words to a loaded model, but its trie search was sized for the words the
// file holds: a word added that way gets a number beyond that size, and when such a word ends up
// as the history of a word with many continuations the search reads outside its tables and
// crashes, after a handful of added words with this model. A word written into the file is an
// ordinary word of the model instead. The copy keeps the file's packing of n-grams, which
// bounds how many words fit: `capacity()`.
class PocketSphinxLanguageModel
{
public:
    // Nothing when the file is not a trie model laid out as expected.
    static std::optional<PocketSphinxLanguageModel> read(const QString &path);

    // How many words a copy can add: the word numbers must keep the width the n-gram tables were
    // packed with, and the library's search multiplies them by the widest continuation list in
    // 32 bits.
    qsizetype capacity() const { return m_capacity; }
    qsizetype wordCount() const { return qsizetype(m_unigramCount); }

    // The model's words as its file lists them; empty when the file cannot be read again.
    QList<QByteArray> words() const;

    // Writes the model with `words` (lower case, UTF-8, none of them already in the model, at
    // most `capacity()`) as words of their own, each as likely as a word the library adds, with
    // no n-grams. False when the file cannot be read again or `out` cannot be written.
    bool writeWith(QIODevice &out, const QList<QByteArray> &words) const;

private:
    QString m_path;
    quint32 m_unigramCount = 0;
    qint64 m_countOffset = 0;
    qint64 m_unigramOffset = 0;
    qint64 m_wordsOffset = 0;
    qint64 m_size = 0;
    qsizetype m_capacity = 0;
};
