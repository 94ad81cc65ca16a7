/*
 * Keeps the dictionary in memory, keyed by row, with an A–Z list and a newest-first list of
 * pointers into that map. Batches are read until one comes back short; only then are both lists
 * built, and until then they are empty. After that, updates and removals keep map and lists in
 * step, which relies on the map leaving its elements in place.
 */
#include "Features/Dictionary/DictionaryIndex.h"

#include "Models/DictionaryEntry.h"
#include "Models/LocalizedCollation.h"
#include "Models/ModelContext.h"
#include "Models/SessionSupport/SessionSearch.h"

#include <algorithm>

namespace {

// The separator keeps the end of one field and the start of the next from reading as one run of
// text. An absent field leaves an empty part, so the others keep their places.
QString searchText(const DictionaryEntry &entry)
{
    const QChar separator(SessionSearch::fieldSeparator);
    return SessionSearch::folded(entry.word()) + separator
        + SessionSearch::folded(entry.pronunciation().value_or(QString())) + separator
        + SessionSearch::folded(entry.notes().value_or(QString()));
}

} // namespace

DictionaryIndex::DictionaryIndex(ModelContext &context)
    : m_context(context)
{ }

// The row decides last, so different entries never tie: two equal words in rows 3 and 7 sort 3
// first. Recent order puts the later date first and falls back to A–Z.
bool DictionaryIndex::comesBefore(DictionarySort sort, const Item &a, const Item &b)
{
    if (sort == DictionarySort::recent && a.added != b.added)
        return a.added > b.added;
    if (a.key != b.key)
        return a.key < b.key;
    if (a.word != b.word)
        return a.word < b.word;
    return a.row < b.row;
}

bool DictionaryIndex::readMore(int count)
{
    if (m_complete)
        return true;
    QList<std::shared_ptr<DictionaryEntry>> entries;
    try {
        entries = m_context.fetch<DictionaryEntry>(FetchDescriptor<DictionaryEntry> {
            .predicate = Predicate<DictionaryEntry>(u"Z_PK > ?"_qs, { m_readUpTo }),
            .fetchLimit = count,
        });
    } catch (const StoreError &) {
        // The store cannot be read now (a change it refused is still waiting); the next call
        // tries again.
        return false;
    }
    for (const auto &entry : entries) {
        take(*entry);
        m_readUpTo = std::max(m_readUpTo, entry->persistentIdentifier());
    }
    // A full batch may have more behind it: exactly 5000 entries read by 5000 need a second, empty
    // fetch to complete. The count must be above zero, since 0 < 0 would never end the reading.
    if (entries.size() < count) {
        m_complete = true;
        sortAll();
    }
    return true;
}

bool DictionaryIndex::readAll()
{
    // After a failure the rows already taken stay, and the next call resumes behind them.
    while (!m_complete) {
        if (!readMore(5000))
            return false;
    }
    return true;
}

void DictionaryIndex::clear()
{
    // The lists point into the map, so they are emptied with it; item pointers handed out earlier
    // become invalid.
    m_items.clear();
    m_alphabetical.clear();
    m_recent.clear();
    m_readUpTo = 0;
    m_complete = false;
}

const std::vector<const DictionaryIndex::Item *> &DictionaryIndex::order(DictionarySort sort) const
{
    return sort == DictionarySort::alphabetical ? m_alphabetical : m_recent;
}

const DictionaryIndex::Item *DictionaryIndex::item(qint64 row) const
{
    const auto found = m_items.find(row);
    return found == m_items.end() ? nullptr : &found->second;
}

QSet<QString> DictionaryIndex::lowerCasedWords() const
{
    QSet<QString> words;
    words.reserve(qsizetype(m_items.size()));
    for (const auto &[row, item] : m_items)
        words.insert(item.word.toLower());
    return words;
}

void DictionaryIndex::take(const DictionaryEntry &entry)
{
    Item &item = m_items[entry.persistentIdentifier()];
    item.row = entry.persistentIdentifier();
    item.added = entry.dateAdded().toMSecsSinceEpoch();
    // The sort key is rebuilt only for a changed word or an item without a key, so editing just
    // the notes keeps the old one.
    if (item.word != entry.word() || item.key.isEmpty()) {
        item.word = entry.word();
        item.key = LocalizedCollation::sortKey(item.word);
    }
    item.text = searchText(entry);
}

void DictionaryIndex::update(const DictionaryEntry &entry)
{
    const qint64 row = entry.persistentIdentifier();
    if (row <= 0 || (!m_complete && row > m_readUpTo))
        return; // read with its batch later
    const auto found = m_items.find(row);
    // The item leaves the lists before its word and date change. Left in, it would be listed twice
    // and could break the order that place searches by.
    if (m_complete && found != m_items.end())
        unplace(&found->second);
    take(entry);
    if (m_complete)
        place(&m_items[row]);
}

void DictionaryIndex::remove(qint64 row)
{
    const auto found = m_items.find(row);
    if (found == m_items.end())
        return;
    // Erasing first would leave dangling pointers in both lists.
    if (m_complete)
        unplace(&found->second);
    m_items.erase(found);
}

void DictionaryIndex::sortAll()
{
    m_alphabetical.clear();
    m_alphabetical.reserve(m_items.size());
    for (const auto &[row, item] : m_items)
        m_alphabetical.push_back(&item);
    std::sort(m_alphabetical.begin(), m_alphabetical.end(),
        [](const Item *a, const Item *b) { return comesBefore(DictionarySort::alphabetical, *a, *b); });
    // Recent breaks ties in A–Z order, which a stable sort of the A–Z list keeps.
    m_recent = m_alphabetical;
    std::stable_sort(
        m_recent.begin(), m_recent.end(), [](const Item *a, const Item *b) { return a->added > b->added; });
}

void DictionaryIndex::place(const Item *item)
{
    for (const DictionarySort sort : { DictionarySort::alphabetical, DictionarySort::recent }) {
        auto &list = sort == DictionarySort::alphabetical ? m_alphabetical : m_recent;
        // The binary search needs the list sorted by this same comparison; the item goes in before
        // the first one that does not precede it.
        list.insert(std::lower_bound(list.begin(), list.end(), item,
                        [sort](const Item *a, const Item *b) { return comesBefore(sort, *a, *b); }),
            item);
    }
}

void DictionaryIndex::unplace(const Item *item)
{
    for (auto *list : { &m_alphabetical, &m_recent }) {
        // Searches by address, so it finds the item whatever its sort fields hold, at the cost of
        // a linear scan.
        const auto at = std::find(list->begin(), list->end(), item);
        if (at != list->end())
            list->erase(at);
    }
}
