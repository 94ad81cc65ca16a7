#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <unordered_map>
#include <vector>

class DictionaryEntry;
class ModelContext;

// The two orders of the dictionary screen.
enum class DictionarySort { alphabetical, recent };

// What the dictionary screen needs of every entry, kept in memory in both orders: the search
// text folded once, the collation key of the word and the date added. It is read from the
// store a batch at a time, so that opening the screen never waits for it, and follows changes
// through update() and remove().
//
// A–Z is the collation's order of the words (capitals equal, accents significant), then their
// code units, then the stored row: the order the store itself gives. Recent is the newest date
// added first, with the same ties.
class DictionaryIndex
{
public:
    struct Item
    {
        qint64 row = 0;
        qint64 added = 0; // milliseconds since 1970
        QString word;
        QByteArray key; // LocalizedCollation::sortKey(word)
        QString text; // the folded word, pronunciation and notes, joined
    };

    explicit DictionaryIndex(ModelContext &context);

    bool isComplete() const { return m_complete; }
    // Reads up to `count` more entries, by stored row. False when the store could not be read.
    bool readMore(int count);
    bool readAll();
    // Forgets everything read, to read the store again from the start.
    void clear();

    size_t size() const { return m_items.size(); }
    // Every entry in `sort` order; complete once isComplete().
    const std::vector<const Item *> &order(DictionarySort sort) const;
    const Item *item(qint64 row) const;
    // The words of every entry read, lower-cased.
    QSet<QString> lowerCasedWords() const;

    // An entry added or changed since it was read (entries not read yet are left to their batch).
    void update(const DictionaryEntry &entry);
    void remove(qint64 row);

    static bool comesBefore(DictionarySort sort, const Item &a, const Item &b);

private:
    void take(const DictionaryEntry &entry);
    void sortAll();
    void place(const Item *item);
    void unplace(const Item *item);

    ModelContext &m_context;
    std::unordered_map<qint64, Item> m_items;
    std::vector<const Item *> m_alphabetical;
    std::vector<const Item *> m_recent;
    qint64 m_readUpTo = 0;
    bool m_complete = false;
};
