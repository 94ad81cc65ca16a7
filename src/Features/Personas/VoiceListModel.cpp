/*
 * Keeps a sorted, partly loaded list of voices in step with the store. The constructor subscribes
 * to saves and reads the first page; readMore adds pages of 40 until a short page or a failed read
 * sets m_exhausted. Each row caches the sort order and store row it was placed by, and that pair
 * is both the cursor for the next page and the means of telling a moved voice from an edited one.
 * Saves then remove, redraw or insert single rows.
 */
#include "Features/Personas/VoiceListModel.h"

#include "Foundation/Logger.h"

#include <algorithm>

namespace {

FetchDescriptor<Persona> inGalleryOrder(const Predicate<Persona> &predicate, std::optional<qint64> limit)
{
    // Equal sort orders must come back by ascending store row: after() and Row::before break ties
    // that way, and a page could otherwise skip or repeat a voice.
    return FetchDescriptor<Persona> {
        .predicate = predicate, .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) }, .fetchLimit = limit
    };
}

// The voices after (sortOrder, store row) in gallery order.
Predicate<Persona> after(qint64 sortOrder, qint64 storeRow)
{
    // After a last row of (20, 7), a voice at (20, 8) or (30, 3) is taken and one at (20, 5) is
    // not. The three bindings match the question marks from left to right.
    const QString column = key(&Persona::sortOrder).attribute().column;
    // Written as a range of the sort order first, so that the store walks its index from there.
    return Predicate<Persona>(u"%1 >= ? AND (%1 > ? OR Z_PK > ?)"_qs.arg(column), { sortOrder, sortOrder, storeRow });
}

Predicate<Persona> storeRows(const QSet<qint64> &rows)
{
    // One mark per row, added together with its binding. The set must not be empty; onSaved
    // returns before the call when it is.
    QStringList marks;
    QVariantList bindings;
    for (const qint64 row : rows) {
        marks.append(u"?"_qs);
        bindings.append(row);
    }
    return Predicate<Persona>(u"Z_PK IN ("_qs + marks.join(u',') + u')', bindings);
}

} // namespace

VoiceListModel::VoiceListModel(ModelContext &context, QObject *parent)
    : QAbstractListModel(parent)
    , m_context(context)
{
    connect(&m_context, &ModelContext::didSaveRows, this, &VoiceListModel::onSaved);
    readPage();
}

VoiceListModel::Row VoiceListModel::rowFor(const std::shared_ptr<Persona> &voice)
{
    return Row { voice->sortOrder(), voice->persistentIdentifier(), voice };
}

int VoiceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VoiceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Persona &voice = *m_rows[size_t(index.row())].voice;
    switch (role) {
    case Qt::DisplayRole:
        return voice.name();
    case VoiceIdRole:
        return voice.id();
    default:
        return {};
    }
}

Qt::ItemFlags VoiceListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren) : Qt::NoItemFlags;
}

void VoiceListModel::readMore()
{
    if (!m_exhausted)
        readPage();
}

void VoiceListModel::readPage()
{
    QList<std::shared_ptr<Persona>> page;
    try {
        const Predicate<Persona> rest
            = m_rows.empty() ? Predicate<Persona>() : after(m_rows.back().sortOrder, m_rows.back().storeRow);
        page = m_context.fetch(inGalleryOrder(rest, pageSize));
    } catch (const StoreError &error) {
        // Nothing more is shown rather than asking again on every scroll.
        qCWarning(Logger::persistence, "Voices could not be read: %s", qUtf8Printable(error.description()));
        m_exhausted = true;
        return;
    }
    // With exactly 40 voices stored the first page is full, so the end is found only by the next
    // read, which comes back empty.
    if (page.size() < pageSize)
        m_exhausted = true;
    if (page.isEmpty())
        return;
    // The last index is inclusive: 40 rows read onto 40 give 40 to 79. An empty page has to return
    // before this, as its range would end before it starts.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size()) - 1);
    for (const std::shared_ptr<Persona> &voice : std::as_const(page))
        m_rows.push_back(rowFor(voice));
    endInsertRows();
}

std::shared_ptr<Persona> VoiceListModel::voice(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].voice : nullptr;
}

int VoiceListModel::rowOf(const QUuid &id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].voice->id() == id)
            return int(i);
    }
    return -1;
}

void VoiceListModel::insertSorted(const std::shared_ptr<Persona> &voice)
{
    const Row row = rowFor(voice);
    // Past the last page read, it comes with a later page.
    if (!m_exhausted && (m_rows.empty() || !row.before(m_rows.back().sortOrder, m_rows.back().storeRow)))
        return;
    // The search relies on m_rows being sorted by the cached pair, not by the voices' live sort
    // orders, which may already have changed.
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), row,
        [](const Row &a, const Row &b) { return a.before(b.sortOrder, b.storeRow); });
    const int position = int(at - m_rows.begin());
    beginInsertRows({}, position, position);
    m_rows.insert(at, row);
    endInsertRows();
}

void VoiceListModel::onSaved(const ModelContext::SavedRows &rows)
{
    const ModelContext::RowChanges &changes = rows.of(Persona::entityDescription());
    if (changes.isEmpty())
        return;
    QSet<qint64> moved;
    // From the last row to the first, so that erasing row i leaves the indexes still to be visited
    // as they were.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        Row &row = m_rows[size_t(i)];
        const bool lost = changes.lost.contains(row.storeRow);
        const bool changed = !lost && changes.changed.contains(row.storeRow);
        // The cached order is compared with the live one: 30 against 30 is a redraw in place, 30
        // against 50 takes the row out and hands the voice to insertSorted.
        if (changed && row.voice->sortOrder() == row.sortOrder) {
            Q_EMIT dataChanged(index(i), index(i));
            continue;
        }
        if (!lost && !changed)
            continue;
        // Gone, or moved to another place: out here, and back in where it now belongs.
        if (changed)
            moved.insert(row.storeRow);
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        endRemoveRows();
    }
    const QSet<qint64> arrived = changes.gained + moved;
    if (arrived.isEmpty())
        return;
    QList<std::shared_ptr<Persona>> voices;
    try {
        voices = m_context.fetch(inGalleryOrder(storeRows(arrived), std::nullopt));
    } catch (const StoreError &error) {
        qCWarning(Logger::persistence, "Voices could not be read: %s", qUtf8Printable(error.description()));
        return;
    }
    for (const std::shared_ptr<Persona> &voice : std::as_const(voices))
        insertSorted(voice);
}

qint64 VoiceListModel::nextSortOrder(ModelContext &context)
{
    const QList<std::shared_ptr<Persona>> last = context.fetch(FetchDescriptor<Persona> {
        .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder, SortOrder::reverse) }, .fetchLimit = 1 });
    return last.isEmpty() ? 10 : last.first()->sortOrder() + 10;
}

std::shared_ptr<Persona> VoiceListModel::firstBuiltIn(ModelContext &context)
{
    // value(0) gives a null pointer when the result is empty.
    return context.fetch(inGalleryOrder(key(&Persona::isBuiltIn) == true, 1)).value(0);
}
