/*
 * Serves the grid from one list of stored row numbers, m_rows, of which the view knows only the
 * first m_exposed. Until the index is complete, the list grows by pages read from the store in the
 * chosen order while a timer reads the index. After that, the list is worked out by filtering the
 * index. The records themselves are cached by stored row and read on demand when missing. Changes
 * go to the index first and then to the list, and contentChanged() follows once the view has been
 * told of the rows.
 */
#include "Features/Dictionary/DictionaryModel.h"

#include "Models/DictionaryEntry.h"

#include <algorithm>

namespace {

using E = DictionaryEntry;

// The entries of these stored rows, read a few hundred at a time (SQLite limits how many
// values one statement binds).
QList<std::shared_ptr<E>> fetchRows(ModelContext &context, const QList<qint64> &rows)
{
    // 1200 rows take three statements, of 500, 500 and 200 values; an empty list runs none. The
    // result comes in no promised order, so callers go by each record's own identifier.
    constexpr qsizetype chunk = 500;
    QList<std::shared_ptr<E>> result;
    for (qsizetype from = 0; from < rows.size(); from += chunk) {
        QStringList marks;
        QVariantList bindings;
        for (const qint64 row : rows.mid(from, chunk)) {
            marks.append(u"?"_qs);
            bindings.append(row);
        }
        result += context.fetch<E>(Predicate<E>(u"Z_PK IN ("_qs + marks.join(u',') + u')', bindings));
    }
    return result;
}

} // namespace

DictionaryModel::DictionaryModel(ModelContext &context, QObject *parent)
    : QAbstractListModel(parent)
    , m_context(context)
    , m_index(context)
{
    // The first page is read at once, so the grid has rows before the event loop turns. An
    // interval of 0 then runs an index slice whenever the loop has nothing else waiting.
    readStorePage();
    m_exposed = int(m_rows.size());
    m_indexTimer.setInterval(0);
    connect(&m_indexTimer, &QTimer::timeout, this, &DictionaryModel::readIndexSlice);
    m_indexTimer.start();
    m_saved = connect(&m_context, &ModelContext::didSaveRows, this, &DictionaryModel::onSaved);
}

DictionaryModel::~DictionaryModel()
{
    // Cut here because ~QObject would drop the connection only after the index and the rows are
    // destroyed.
    disconnect(m_saved);
}

int DictionaryModel::rowCount(const QModelIndex &parent) const
{
    // A list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : m_exposed;
}

QString DictionaryModel::secondLine(const DictionaryEntry &entry, bool *isPronunciation)
{
    // An empty pronunciation counts as none, so the notes take its place.
    const auto pronunciation = entry.pronunciation();
    const bool sounds = pronunciation && !pronunciation->isEmpty();
    if (isPronunciation)
        *isPronunciation = sounds;
    if (sounds)
        return u"Sounds like \""_qs + *pronunciation + u'"';
    return entry.notes().value_or(QString());
}

QVariant DictionaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_exposed)
        return {};
    // Answered from m_rows alone, before entry(), so asking for the stored row never reads a
    // record.
    if (role == StoreRowRole)
        return m_rows[size_t(index.row())];
    const auto record = entry(index.row());
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return record->word();
    case Qt::AccessibleTextRole: {
        const QString second = secondLine(*record);
        return second.isEmpty() ? record->word() : record->word() + u", "_qs + second;
    }
    case SecondLineRole:
        return secondLine(*record);
    case SecondLineIsPronunciationRole: {
        bool sounds = false;
        secondLine(*record, &sounds);
        return sounds;
    }
    default:
        return {};
    }
}

Qt::ItemFlags DictionaryModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool DictionaryModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid())
        return false;
    // More can come from two places: rows already in m_rows but not yet given to the view, or a
    // further store page. With a search and an incomplete index there is no store page to ask for.
    return size_t(m_exposed) < m_rows.size() || (fromStore() && !m_needle && !m_storeExhausted);
}

void DictionaryModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    // With 60 rows read and 60 exposed, 60 + 60 exceeds 60 and the next page is read first. With
    // 130 rows from a complete index the view goes from 60 to 120 to 130 without touching the
    // store.
    if (fromStore() && !m_needle && !m_storeExhausted && size_t(m_exposed) + pageSize > m_rows.size())
        readStorePage();
    const int more = std::min<int>(pageSize, int(m_rows.size()) - m_exposed);
    // Nothing came, because the store ended or could not be read. Inserting an empty range would
    // break the begin/end contract of the model.
    if (more <= 0)
        return;
    beginInsertRows({}, m_exposed, m_exposed + more - 1);
    m_exposed += more;
    endInsertRows();
}

void DictionaryModel::setSort(DictionarySort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    restart();
}

void DictionaryModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Kept as typed before either early return below, since query() gives back the spaces too.
    m_query = query;
    const QString trimmed = SessionSearch::trimmedQuery(query);
    std::optional<SessionSearch::Needle> needle;
    if (!trimmed.isEmpty())
        needle.emplace(SessionSearch::folded(trimmed));
    // Typing a space after "ab" gives the same folded needle, so the rows stay and the grid is not
    // reset.
    const bool same = needle.has_value() == m_needle.has_value() && (!needle || needle->text() == m_needle->text());
    m_needle = std::move(needle);
    if (same)
        return; // only the spaces around it changed
    // A search needs every entry, so the slices still due are read now. If that fails, the index
    // stays incomplete and restart() shows no rows.
    if (m_needle)
        m_index.readAll();
    restart();
}

std::shared_ptr<DictionaryEntry> DictionaryModel::entry(int row) const
{
    if (row < 0 || row >= m_exposed)
        return nullptr;
    const qint64 storeRow = m_rows[size_t(row)];
    // A miss loads the neighbouring rows as well, since a view draws many at once. If the record
    // is still absent, the row is drawn without content.
    auto found = m_records.constFind(storeRow);
    if (found == m_records.cend()) {
        loadAround(row);
        found = m_records.constFind(storeRow);
        if (found == m_records.cend())
            return nullptr;
    }
    return found.value();
}

int DictionaryModel::rowOf(const DictionaryEntry &entry) const
{
    // Only exposed rows are searched, so an entry further down gives -1 although it belongs to the
    // list.
    const auto end = m_rows.begin() + m_exposed;
    const auto at = std::find(m_rows.begin(), end, entry.persistentIdentifier());
    return at == end ? -1 : int(at - m_rows.begin());
}

qsizetype DictionaryModel::matchCount() const
{
    // Before the index is complete m_rows holds only the pages read, so the store is asked for the
    // full number. If it cannot answer, the rows read so far are counted.
    if (fromStore() && !m_needle) {
        try {
            return qsizetype(m_context.fetchCount<DictionaryEntry>());
        } catch (const StoreError &) { }
    }
    return qsizetype(m_rows.size());
}

QSet<QString> DictionaryModel::existingWords()
{
    // The rest of the index is read first. If that fails, the set holds just the words read so
    // far.
    completeIndex();
    return m_index.lowerCasedWords();
}

void DictionaryModel::completeIndex()
{
    if (m_index.isComplete())
        return;
    if (m_index.readAll())
        showFromIndex();
}

void DictionaryModel::forget(qint64 storeRow)
{
    m_index.remove(storeRow);
    m_records.remove(storeRow);
    const auto at = std::find(m_rows.begin(), m_rows.end(), storeRow);
    if (at == m_rows.end())
        return;
    // The position is taken before the erase. A row beyond m_exposed was never announced to the
    // view, so it is erased without signals.
    const int row = int(at - m_rows.begin());
    if (row < m_exposed) {
        beginRemoveRows({}, row, row);
        m_rows.erase(at);
        --m_exposed;
        endRemoveRows();
    } else {
        m_rows.erase(at);
    }
    Q_EMIT contentChanged();
}

void DictionaryModel::noteChanged(const std::shared_ptr<DictionaryEntry> &entry)
{
    // While the index is incomplete the grid shows store pages, which this does not rearrange.
    if (!m_index.isComplete() || entry->persistentIdentifier() <= 0)
        return;
    // Looked up before update() adds the entry. A new entry raises the exposed count by one, so
    // that it does not push the last shown row out of view.
    const bool known = m_index.item(entry->persistentIdentifier()) != nullptr;
    m_index.update(*entry);
    remember(entry);
    applyRows(rowsFromIndex(), m_exposed + (known ? 0 : 1));
}

FetchDescriptor<DictionaryEntry> DictionaryModel::storeOrder() const
{
    // These keys have to agree with DictionaryIndex::comesBefore(); otherwise the rows on screen
    // would move when the index takes over from the store.
    FetchDescriptor<E> descriptor;
    if (m_sort == DictionarySort::recent)
        descriptor.sortBy.append(SortDescriptor<E>(&E::dateAdded, SortOrder::reverse));
    descriptor.sortBy.append(SortDescriptor<E>(&E::word, SortOrder::forward, TextComparison::localizedCaseInsensitive));
    descriptor.sortBy.append(SortDescriptor<E>(&E::word));
    return descriptor;
}

std::vector<qint64> DictionaryModel::rowsFromIndex() const
{
    std::vector<qint64> rows;
    const auto &order = m_index.order(m_sort);
    // An eighth is only a first guess at the matches: 8000 entries reserve room for 1000, and the
    // vector grows if more match.
    rows.reserve(m_needle ? order.size() / 8 : order.size());
    for (const DictionaryIndex::Item *item : order) {
        if (!m_needle || m_needle->isIn(item->text))
            rows.push_back(item->row);
    }
    return rows;
}

void DictionaryModel::readStorePage()
{
    FetchDescriptor<E> descriptor = storeOrder();
    // The rows already read give the offset, so m_rows must hold the store's first rows in the
    // present order. That is why restart() empties it. Callers announce the new rows themselves.
    descriptor.fetchOffset = qint64(m_rows.size());
    descriptor.fetchLimit = pageSize;
    QList<std::shared_ptr<E>> page;
    try {
        page = m_context.fetch<E>(descriptor);
    } catch (const StoreError &) {
        return; // shown as far as it could be read; scrolling tries again
    }
    for (const auto &record : page) {
        m_rows.push_back(record->persistentIdentifier());
        remember(record);
    }
    // A short page is the last one. With exactly 120 entries, two full pages leave this unset and
    // a third, empty page sets it.
    if (page.size() < pageSize)
        m_storeExhausted = true;
}

void DictionaryModel::loadAround(int row) const
{
    QList<qint64> wanted;
    // The window reaches further down than up: row 100 covers 70 to 159, within the exposed rows.
    // Only records not cached yet are fetched.
    const int from = std::max(0, row - pageSize / 2);
    const int to = std::min(m_exposed, row + pageSize);
    for (int i = from; i < to; ++i) {
        if (!m_records.contains(m_rows[size_t(i)]))
            wanted.append(m_rows[size_t(i)]);
    }
    if (wanted.isEmpty())
        return;
    try {
        for (const auto &record : fetchRows(m_context, wanted))
            remember(record);
    } catch (const StoreError &) {
        // Drawn empty until the store can be read again.
    }
}

void DictionaryModel::remember(const std::shared_ptr<DictionaryEntry> &entry) const
{
    m_records.insert(entry->persistentIdentifier(), entry);
}

void DictionaryModel::readIndexSlice()
{
    // A search or completeIndex() may have read the rest since the last turn, so there is nothing
    // left to do but stop.
    if (m_index.isComplete()) {
        m_indexTimer.stop();
        return;
    }
    // A store that cannot be read now is tried again a second later, not at every turn.
    m_indexTimer.setInterval(m_index.readMore(indexBatch) ? 0 : 1000);
    if (m_index.isComplete())
        showFromIndex();
}

void DictionaryModel::showFromIndex()
{
    m_indexTimer.stop();
    // The rows read from the store are the first of the index's, in the same order.
    applyRows(rowsFromIndex(), m_exposed);
}

void DictionaryModel::restart()
{
    // The cached records survive a reset because they are keyed by stored row, not by position.
    beginResetModel();
    m_rows.clear();
    m_exposed = 0;
    m_storeExhausted = false;
    if (!fromStore())
        m_rows = rowsFromIndex();
    else if (!m_needle)
        readStorePage();
    // else: the store cannot be read to search it now; nothing matches.
    m_exposed = std::min<int>(pageSize, int(m_rows.size()));
    endResetModel();
    Q_EMIT contentChanged();
}

void DictionaryModel::applyRows(std::vector<qint64> rows, int exposed)
{
    const int oldShown = m_exposed;
    // The wanted count is held between one page, or all rows if fewer, and the whole list. With
    // 200 rows, 55 becomes 60 and 61 stays 61.
    const int newShown = std::clamp(exposed, std::min<int>(pageSize, int(rows.size())), int(rows.size()));
    int prefix = 0;
    while (prefix < oldShown && prefix < newShown && m_rows[size_t(prefix)] == rows[size_t(prefix)])
        ++prefix;
    // The suffix stops short of the prefix, so neither count below turns negative. Going from 1 2
    // 3 4 to 1 3 4 gives prefix 1 and suffix 2: one row removed, none inserted. Moving 2 to the
    // end gives prefix 1 and suffix 0: three removed, three inserted.
    int suffix = 0;
    while (suffix < oldShown - prefix && suffix < newShown - prefix
        && m_rows[size_t(oldShown - 1 - suffix)] == rows[size_t(newShown - 1 - suffix)])
        ++suffix;
    const int removed = oldShown - prefix - suffix;
    const int inserted = newShown - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows({}, prefix, prefix + removed - 1);
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + prefix + removed);
        m_exposed = oldShown - removed;
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, prefix, prefix + inserted - 1);
        // After the removal the shown rows are the common prefix and suffix, so the whole new list
        // can be put in place within this one insertion.
        m_rows = std::move(rows);
        m_exposed = newShown;
        endInsertRows();
    } else {
        // The shown rows already equal the new ones; only the tail the view has not been given can
        // differ.
        m_rows = std::move(rows);
        m_exposed = newShown;
    }
    // Entries edited in place keep their row; their chips are drawn again.
    if (m_exposed > 0)
        Q_EMIT dataChanged(index(0), index(m_exposed - 1));
    Q_EMIT contentChanged();
}

void DictionaryModel::onSaved(const ModelContext::SavedRows &saved)
{
    const ModelContext::RowChanges &changes = saved.of(E::entityDescription());
    if (changes.isEmpty())
        return;
    for (const qint64 row : changes.lost) {
        m_index.remove(row);
        m_records.remove(row);
    }
    const QList<qint64> touched = (changes.gained + changes.changed).values();
    if (!touched.isEmpty()) {
        try {
            for (const auto &record : fetchRows(m_context, touched))
                m_index.update(*record);
        } catch (const StoreError &) {
            // Read with the next save.
        }
    }
    // update() leaves entries not read yet to their batch, so the rest is read before the rows are
    // worked out from the index.
    m_index.readAll();
    m_indexTimer.stop();
    // Three gained and one lost turn 60 exposed rows into 62; applyRows() brings the number within
    // its bounds.
    const int grown = int(changes.gained.size()) - int(changes.lost.size());
    applyRows(rowsFromIndex(), m_exposed + grown);
}
