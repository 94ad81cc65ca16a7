/*
 * Keeps a flat list of day headers and session keys, newest first, while the full records sit in a
 * separate cache keyed by stored row and are fetched when a row is asked for. Without a query,
 * pages are read onward from the last shown key. With one, scan() goes through earlier matches and
 * then the index, collecting matches, and showMatches() turns as many of them into rows as the
 * view has asked for. The timer carries on unfinished scanning and index reading in short slices.
 * Saves take rows out through drop() and put them back by key, adjusting the counters that point
 * into the match lists.
 */
#include "Features/History/SessionListModel.h"

#include "Models/SessionSupport/SessionGrouping.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// A bound above real keys: whatever is "older than" it starts at the newest session. As the last
// shown key of an empty list it means that no place has been reached yet.
constexpr SessionKey kNewest { std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() };

// Where `key` belongs in a newest-first list of index entries.
template <class List> auto placeOf(List &list, const SessionKey &key)
{
    // Needs a list sorted newest first. With entries at times 9, 7 and 4, a key at 5 gives
    // position 2, before the 4; a key already in the list gives the place of its own entry.
    return std::partition_point(list.begin(), list.end(),
        [&key](const SessionSearchIndex::Entry &entry) { return key.isOlderThan(entry.key); });
}

QString appOrDictation(const DictationSession &session)
{
    return session.appName().value_or(u"Dictation"_qs);
}

} // namespace

SessionListModel::SessionListModel(ModelContext &context, DatesProvider dates, QObject *parent)
    : QAbstractListModel(parent)
    , m_context(context)
    , m_datesProvider(std::move(dates))
    , m_dates(m_datesProvider())
    , m_index(context)
{
    m_saved = connect(&m_context, &ModelContext::didSaveRows, this, &SessionListModel::onSaved);
    // One shot per slice: work() arms it again through scheduleWork() while there is something
    // left to read or search.
    m_work.setSingleShot(true);
    connect(&m_work, &QTimer::timeout, this, &SessionListModel::work);
    readPage();
    // The search index is read in the background, after the first screen has been painted.
    m_work.start(100);
}

SessionListModel::~SessionListModel() = default;

int SessionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

SessionListModel::Kind SessionListModel::kind(int row) const
{
    // Checked access: a row out of range throws here, whereas data() answers it with an empty
    // value.
    return m_items.at(size_t(row)).header ? Kind::day : Kind::session;
}

QVariant SessionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const Item &item = m_items[size_t(index.row())];
    // Roles that the item itself can answer come first, so asking for the kind, the day or a
    // header's title never reaches the store.
    if (role == KindRole)
        return QVariant::fromValue(int(item.header ? Kind::day : Kind::session));
    if (role == DayRole)
        return item.day;
    if (item.header) {
        if (role == Qt::DisplayRole || role == LabelRole || role == Qt::AccessibleTextRole)
            return m_dates.dayLabel(item.day);
        return {};
    }
    if (role == StoreRowRole)
        return item.key.row;
    // This may run a query, as the record is loaded when it is first needed. A record that can't
    // be had leaves the role empty.
    const std::shared_ptr<DictationSession> record = session(index.row());
    if (!record)
        return {};
    const auto optionalText = [](const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
    case CleanTextRole:
        return record->cleanTranscript();
    case Qt::AccessibleTextRole:
        return appOrDictation(*record) + u", "_qs + record->cleanTranscript();
    case SessionIdRole:
        return record->id();
    case AppNameRole:
        return optionalText(record->appName());
    case BundleIDRole:
        return optionalText(record->appBundleID());
    case PersonaNameRole:
        return optionalText(record->personaName());
    case TimeRole:
        return m_dates.timeOfDay(record->timestamp());
    default:
        return {};
    }
}

Qt::ItemFlags SessionListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return Qt::NoItemFlags;
    if (m_items[size_t(index.row())].header)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool SessionListModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid())
        return false;
    // While the scan is unfinished there may be more rows even if every match known so far is
    // shown.
    if (searching())
        return m_shown < m_matches.size() || !m_scanDone;
    return !m_storeExhausted;
}

void SessionListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    if (!searching()) {
        readPage();
        return;
    }
    // Asks for one page beyond what is shown: with 60 shown the limit becomes 120. Asking again
    // before new rows appear leaves it at 120, so repeated calls from the view don't pile up.
    m_limit = std::max(m_limit, m_shown + pageSize);
    // One slice at most, to keep scrolling smooth; scheduleWork() below leaves the remainder to
    // the timer.
    if (m_matches.size() < m_limit && !m_scanDone)
        scan(sliceMilliseconds, m_limit);
    showMatches();
    scheduleWork();
}

bool SessionListModel::isSearching() const
{
    return searching() && !m_scanDone;
}

bool SessionListModel::hasNoResults() const
{
    return searching() && m_scanDone && m_matches.empty();
}

// --- Rows ---

std::vector<SessionKey> SessionListModel::shownKeys() const
{
    std::vector<SessionKey> keys;
    keys.reserve(m_items.size());
    for (const Item &item : m_items) {
        if (!item.header)
            keys.push_back(item.key);
    }
    return keys;
}

QDate SessionListModel::dayOf(qint64 msecs) const
{
    // Rows come in time order, so the day of the row before nearly always serves.
    if (m_cachedDay.isValid() && msecs >= m_dayStart && msecs < m_dayEnd)
        return m_cachedDay;
    const QDate day = m_dates.day(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    const Calendar &calendar = m_dates.calendar();
    const QDateTime start = calendar.date(day.year(), day.month(), day.day());
    const QDate next = day.addDays(1);
    // The end is the next day's start rather than 24 hours later, so days of 23 or 25 hours at a
    // clock change keep their right bounds.
    const QDateTime end = calendar.date(next.year(), next.month(), next.day());
    // Only a range that really contains the time is cached. Otherwise the day is still returned,
    // and the next call works it out afresh.
    if (start.isValid() && end.isValid() && start.toMSecsSinceEpoch() <= msecs && msecs < end.toMSecsSinceEpoch()) {
        m_cachedDay = day;
        m_dayStart = start.toMSecsSinceEpoch();
        m_dayEnd = end.toMSecsSinceEpoch();
    }
    return day;
}

// The keys must be sorted newest first and come after everything already shown, since only the
// last item is compared to decide whether a header is needed.
void SessionListModel::appendSessions(const std::vector<SessionKey> &keys)
{
    if (keys.empty())
        return;
    std::vector<Item> added;
    added.reserve(keys.size() * 2);
    QDate last = m_items.empty() ? QDate() : m_items.back().day;
    for (const SessionKey &key : keys) {
        const QDate day = dayOf(key.msecs);
        // If the list ends in 3 May and the keys fall on 3, 2 and 2 May, this adds a session, a
        // header and two sessions. The second condition gives an empty list its first header even
        // when the day is a null date, which would equal `last`.
        if (day != last || (m_items.empty() && added.empty()))
            added.push_back({ key, day, true });
        added.push_back({ key, day, false });
        last = day;
    }
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    m_items.insert(m_items.end(), added.begin(), added.end());
    endInsertRows();
}

void SessionListModel::resetItems(const std::vector<SessionKey> &sessions)
{
    // Only the rows are rebuilt; the records in m_records stay, so sessions shown again need no
    // new fetch.
    beginResetModel();
    m_items.clear();
    QDate last;
    for (const SessionKey &key : sessions) {
        const QDate day = dayOf(key.msecs);
        if (m_items.empty() || day != last)
            m_items.push_back({ key, day, true });
        m_items.push_back({ key, day, false });
        last = day;
    }
    endResetModel();
}

void SessionListModel::insertSession(const SessionKey &key)
{
    const QDate day = dayOf(key.msecs);
    // The first session that comes after the new one.
    size_t at = 0;
    // Headers are skipped because they carry the key of the session that was first in their
    // section when they were made, which says nothing reliable about order later.
    while (at < m_items.size() && (m_items[at].header || !m_items[at].key.isOlderThan(key)))
        ++at;
    if (at < m_items.size() && m_items[at].day == day) {
        // Into that day's section, which already has its header above `at`.
        beginInsertRows({}, int(at), int(at));
        m_items.insert(m_items.begin() + qsizetype(at), Item { key, day, false });
        endInsertRows();
        return;
    }
    // The header of the next day stays below the new session.
    if (at > 0 && m_items[at - 1].header)
        --at;
    // The new session is the oldest of its day, so it goes at the end of the section above.
    if (at > 0 && !m_items[at - 1].header && m_items[at - 1].day == day) {
        beginInsertRows({}, int(at), int(at));
        m_items.insert(m_items.begin() + qsizetype(at), Item { key, day, false });
        endInsertRows();
        return;
    }
    // No neighbour shares the day, so a header comes along. With a section for 3 May at rows 0-1
    // and one for 1 May at rows 2-3, a session of 2 May finds `at` = 3, steps back to 2 and takes
    // rows 2 and 3.
    beginInsertRows({}, int(at), int(at) + 1);
    m_items.insert(m_items.begin() + qsizetype(at), { Item { key, day, true }, Item { key, day, false } });
    endInsertRows();
}

void SessionListModel::removeSessions(const QSet<qint64> &rows)
{
    if (rows.isEmpty() || m_items.empty())
        return;
    std::vector<bool> drop(m_items.size(), false);
    bool any = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].header && rows.contains(m_items[i].key.row))
            drop[i] = any = true;
    }
    if (!any)
        return;
    // A header goes with the last session of its day.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].header)
            continue;
        // Looks at the sessions up to the next header; one that stays is enough to keep this
        // header.
        size_t j = i + 1;
        bool keep = false;
        for (; j < m_items.size() && !m_items[j].header; ++j)
            keep = keep || !drop[j];
        drop[i] = !keep;
        // The loop's own increment then lands on the next header.
        i = j - 1;
    }
    // Whole runs, from the end, so the rows above keep their numbers.
    size_t end = m_items.size();
    while (end > 0) {
        if (!drop[end - 1]) {
            --end;
            continue;
        }
        // With rows 1, 2 and 5 marked, row 5 goes first and then 1-2 as a single removal, so each
        // signal carries numbers that are still right.
        size_t start = end - 1;
        while (start > 0 && drop[start - 1])
            --start;
        beginRemoveRows({}, int(start), int(end) - 1);
        m_items.erase(m_items.begin() + qsizetype(start), m_items.begin() + qsizetype(end));
        endRemoveRows();
        end = start;
    }
}

void SessionListModel::remember(const std::shared_ptr<DictationSession> &session) const
{
    m_records.insert(session->persistentIdentifier(), session);
}

void SessionListModel::loadAround(int row) const
{
    // Collects up to 64 missing records from this row downwards, so that painting a screen from
    // the top takes one query rather than one for each row.
    QList<qint64> wanted;
    for (size_t i = size_t(row); i < m_items.size() && wanted.size() < 64; ++i) {
        if (!m_items[i].header && !m_records.contains(m_items[i].key.row))
            wanted.append(m_items[i].key.row);
    }
    if (wanted.isEmpty())
        return;
    try {
        for (const auto &session : m_context.fetch<DictationSession>(SessionFetch::rows(wanted)))
            remember(session);
    } catch (const StoreError &) {
        // The row stays empty; the next paint asks again.
    }
}

std::shared_ptr<DictationSession> SessionListModel::session(int row) const
{
    if (row < 0 || row >= int(m_items.size()) || m_items[size_t(row)].header)
        return nullptr;
    const qint64 storeRow = m_items[size_t(row)].key.row;
    // A miss loads a batch and looks again; the result is still null if the fetch failed or the
    // store no longer has the row.
    auto found = m_records.constFind(storeRow);
    if (found == m_records.constEnd()) {
        loadAround(row);
        found = m_records.constFind(storeRow);
        if (found == m_records.constEnd())
            return nullptr;
    }
    return *found;
}

int SessionListModel::rowOfStoreRow(qint64 storeRow) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].header && m_items[i].key.row == storeRow)
            return int(i);
    }
    return -1;
}

QList<int> SessionListModel::rowsWithId(const QUuid &id) const
{
    QList<int> rows;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].header)
            continue;
        // The id is only in the record, not in the item, so this can fetch records for shown rows
        // that haven't been painted yet.
        if (const auto record = session(int(i)); record && record->id() == id)
            rows.append(int(i));
    }
    return rows;
}

// --- The store ---

void SessionListModel::readPage()
{
    // Pages continue from the key of the last session instead of from a count, so sessions added
    // or removed further up neither repeat nor skip any.
    SessionKey after = kNewest;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (!it->header) {
            after = it->key;
            break;
        }
    }
    QList<std::shared_ptr<DictationSession>> page;
    try {
        page = m_context.fetch<DictationSession>(SessionFetch::newestFirst(SessionFetch::olderThan(after), pageSize));
    } catch (const StoreError &) {
        // canFetchMore() now answers no, which keeps the view from asking again at once.
        m_storeExhausted = true;
        return;
    }
    std::vector<SessionKey> keys;
    keys.reserve(size_t(page.size()));
    for (const auto &session : page) {
        remember(session);
        keys.push_back(SessionKey::of(*session));
    }
    // A short page is the last one. With exactly 120 sessions, two full pages are read and a
    // third, empty one sets the flag.
    m_storeExhausted = page.size() < pageSize;
    appendSessions(keys);
}

void SessionListModel::drop(const QSet<qint64> &rows)
{
    if (rows.isEmpty())
        return;
    for (const qint64 row : rows)
        m_records.remove(row);
    m_index.remove(rows);
    if (searching()) {
        const auto isGone = [&rows](const SessionSearchIndex::Entry &entry) { return rows.contains(entry.key.row); };
        // Counted before the entries are erased, because m_shown is the length of the shown front
        // part of m_matches. If 60 are shown and three sessions go, two of them within the first
        // 60, m_shown becomes 58.
        const size_t shownGone = size_t(std::count_if(
            m_matches.begin(), m_matches.begin() + qsizetype(std::min(m_shown, m_matches.size())), isGone));
        std::erase_if(m_matches, isGone);
        m_shown -= shownGone;
        // The same for the part of m_head already looked at; otherwise the scan would skip entries
        // it hasn't tested.
        const size_t headGone = size_t(
            std::count_if(m_head.begin(), m_head.begin() + qsizetype(std::min(m_headPos, m_head.size())), isGone));
        std::erase_if(m_head, isGone);
        m_headPos -= headGone;
    }
    removeSessions(rows);
}

void SessionListModel::onSaved(const ModelContext::SavedRows &rows)
{
    const ModelContext::RowChanges &changes = rows.of(DictationSession::entityDescription());
    if (changes.isEmpty())
        return;
    // A changed session is taken out and put back where its time now places it.
    const QSet<qint64> lost = changes.lost + changes.changed;
    const QSet<qint64> gained = changes.gained + changes.changed;
    drop(lost);
    if (gained.isEmpty()) {
        // Losing the last match can turn hasNoResults() true.
        Q_EMIT searchStateChanged();
        return;
    }
    QList<std::shared_ptr<DictationSession>> added;
    try {
        added = m_context.fetch<DictationSession>(SessionFetch::rows(QList<qint64>(gained.begin(), gained.end())));
    } catch (const StoreError &) {
        return;
    }
    // Ends up as the oldest session shown, the border between the rows read so far and those still
    // only in the store.
    SessionKey lastShown = kNewest;
    for (const Item &item : m_items) {
        if (!item.header)
            lastShown = item.key;
    }
    for (const auto &session : added) {
        const SessionKey key = SessionKey::of(*session);
        m_index.add(*session);
        if (!searching()) {
            // Beyond the last page read, it comes with a later page.
            if (m_storeExhausted || !key.isOlderThan(lastShown)) {
                remember(session);
                insertSession(key);
            }
            continue;
        }
        const SessionSearchIndex::Entry entry { key, SessionGrouping::searchText(*session) };
        if (!key.isOlderThan(m_scannedTo) || m_scanDone) {
            // Already looked past its place: it joins the matches there.
            if (!m_needle->isIn(entry.text))
                continue;
            const auto at = placeOf(m_matches, key);
            const size_t position = size_t(at - m_matches.begin());
            m_matches.insert(at, entry);
            // Rows stand for exactly the first m_shown matches. With 60 shown, a match at position
            // 59 gets its row here, while one at position 60 waits for showMatches() and its
            // limit.
            if (position < m_shown) {
                ++m_shown;
                remember(session);
                insertSession(key);
            }
        } else if (!m_head.empty() && !key.isOlderThan(m_tailFrom)) {
            // Among the previous search's matches still to be looked at.
            const auto at = placeOf(m_head, key);
            // Only into the part not yet looked at: an entry placed before m_headPos would shift
            // the one due next. Its text isn't tested here, as scan() will do that.
            if (size_t(at - m_head.begin()) >= m_headPos)
                m_head.insert(at, entry);
        }
        // Otherwise the index holds it, or reads it later, and the search gets to it there.
    }
    showMatches();
    Q_EMIT searchStateChanged();
}

void SessionListModel::forget(qint64 storeRow)
{
    // The row is gone before any save reports it; if a save then names it as lost,
    // removeSessions() finds nothing to remove.
    drop({ storeRow });
    Q_EMIT searchStateChanged();
}

std::shared_ptr<DictationSession> SessionListModel::neighbourOf(const DictationSession &target)
{
    const SessionKey key = SessionKey::of(target);
    const auto fetchOne = [this](const FetchDescriptor<DictationSession> &descriptor) {
        try {
            return m_context.fetch<DictationSession>(descriptor).value(0);
        } catch (const StoreError &) {
            return std::shared_ptr<DictationSession>();
        }
    };
    if (!searching()) {
        // Every session is visible: the next older one, else the next newer one.
        if (auto older = fetchOne(SessionFetch::newestFirst(SessionFetch::olderThan(key), 1)))
            return older;
        // Without the reversed order, since a newest-first fetch of one would give the top of the
        // whole list instead of the nearest newer session.
        return fetchOne(FetchDescriptor<DictationSession> { .predicate = SessionFetch::newerThan(key),
            .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp) },
            .fetchLimit = 1 });
    }
    const auto find = [this, &key] {
        for (size_t i = 0; i < m_matches.size(); ++i) {
            if (m_matches[i].key == key)
                return std::optional<size_t>(i);
        }
        return std::optional<size_t>();
    };
    std::optional<size_t> at = find();
    // Scans without a time limit until the target and one match after it are known. A target at
    // index 59 of 60 matches asks for 61. While the target isn't found, the scan runs to its end.
    // Matches found here become rows at a later showMatches().
    while (!m_scanDone && (!at || *at + 1 >= m_matches.size())) {
        scan(-1, at ? *at + 2 : std::numeric_limits<size_t>::max());
        at = find();
    }
    if (!at)
        return nullptr; // the search hides it
    std::optional<SessionKey> next;
    if (*at + 1 < m_matches.size())
        next = m_matches[*at + 1].key;
    else if (*at > 0)
        next = m_matches[*at - 1].key;
    if (!next)
        return nullptr;
    // The neighbour may be a match that was never shown, so its record may have to be fetched.
    if (const auto known = m_records.value(next->row))
        return known;
    return fetchOne(FetchDescriptor<DictationSession> { .predicate = SessionFetch::rows({ next->row }) });
}

void SessionListModel::refreshDates()
{
    SessionDates fresh = m_datesProvider();
    // Both comparisons need the old dates, so they come before m_dates is replaced.
    const bool zoneChanged = fresh.calendar().timeZone() != m_dates.calendar().timeZone();
    const bool dayChanged = fresh.today() != m_dates.today();
    m_dates = fresh;
    // The cached bounds were worked out with the old calendar.
    m_cachedDay = QDate();
    if (zoneChanged) {
        // Sessions may fall on other days now: the sections are drawn again.
        resetItems(shownKeys());
        return;
    }
    // The items hold dates, not titles, so a new day only needs the headers painted again.
    if (dayChanged && !m_items.empty())
        Q_EMIT dataChanged(
            index(0), index(int(m_items.size()) - 1), { Qt::DisplayRole, LabelRole, Qt::AccessibleTextRole });
}

// --- Searching ---

void SessionListModel::setQuery(const QString &query)
{
    m_query = query;
    const QString folded = SessionSearch::folded(SessionSearch::trimmedQuery(query));
    // A query that folds to the same text keeps the running search and its rows; only the text
    // returned by query() changes.
    if (folded == m_folded)
        return;
    if (folded.isEmpty()) {
        m_folded.clear();
        m_needle.reset();
        m_matches.clear();
        m_head.clear();
        m_headPos = 0;
        m_scanDone = true;
        QList<std::shared_ptr<DictationSession>> page;
        try {
            // Starts from the newest session again. readPage() would not do, as it continues after
            // the last row, which here is a match of the old search.
            page = m_context.fetch<DictationSession>(SessionFetch::newestFirst({}, pageSize));
        } catch (const StoreError &) { }
        std::vector<SessionKey> keys;
        for (const auto &session : page) {
            remember(session);
            keys.push_back(SessionKey::of(*session));
        }
        m_storeExhausted = page.size() < pageSize;
        resetItems(keys);
        // Takes up reading the index again if it isn't complete.
        scheduleWork();
        Q_EMIT searchStateChanged();
        return;
    }
    startSearch(folded);
}

void SessionListModel::startSearch(const QString &folded)
{
    // Must be worked out before m_folded is replaced. Going from "app" to "apple" extends, since a
    // text with the longer query also has the shorter one; going back from "apple" to "app" starts
    // afresh.
    const bool extends = searching() && SessionSearch::Needle(m_folded).isIn(folded);
    if (extends) {
        // Whatever the longer query finds, the shorter one found or has still to look at.
        std::vector<SessionSearchIndex::Entry> head = std::move(m_matches);
        // The old matches, then what the old search had not yet looked at. With 100 entries in
        // m_head, 40 of them read and 5 matching, the new one holds 5 + 60 = 65, still newest
        // first.
        head.insert(head.end(), m_head.begin() + qsizetype(std::min(m_headPos, m_head.size())), m_head.end());
        m_head = std::move(head);
        if (m_tailDone || m_scanDone)
            m_tailDone = true;
        // m_tailFrom keeps the place the previous search had reached in the index.
    } else {
        m_head.clear();
        m_tailFrom = kNewest;
        m_tailDone = false;
    }
    m_headPos = 0;
    m_matches.clear();
    m_folded = folded;
    m_needle.emplace(folded);
    // Nothing has been looked at yet, so onSaved() must not take a new session's place for one
    // already passed.
    m_scannedTo = kNewest;
    m_scanDone = false;
    beginResetModel();
    m_items.clear();
    m_shown = 0;
    m_limit = pageSize;
    endResetModel();
    // One slice runs within the keystroke itself, so the first matches usually show without
    // waiting for the timer.
    scan(sliceMilliseconds, pageSize);
    showMatches();
    scheduleWork();
    Q_EMIT searchStateChanged();
}

void SessionListModel::scan(qint64 budgetMs, size_t enough)
{
    if (!searching())
        return;
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    // The clock is read at every 32nd entry only, to keep the loop cheap. A negative budget means
    // no time limit.
    const auto timeUp = [&] { return budgetMs >= 0 && (++steps & 31) == 0 && clock.elapsed() >= budgetMs; };
    const SessionSearch::Needle &needle = *m_needle;
    while (!m_scanDone && m_matches.size() < enough) {
        if (m_headPos < m_head.size()) {
            const SessionSearchIndex::Entry &entry = m_head[m_headPos++];
            // Moves on for entries that don't match too: it marks how far the search has looked,
            // not what it found.
            m_scannedTo = entry.key;
            if (needle.isIn(entry.text))
                m_matches.push_back(entry);
            if (timeUp())
                return;
            continue;
        }
        if (m_tailDone) {
            m_scanDone = true;
            break;
        }
        const std::vector<SessionSearchIndex::Entry> &entries = m_index.entries();
        // Looked up again from the key, because entries may have been added or removed since the
        // last slice and a stored position would then be off.
        size_t position = m_index.firstOlderThan(m_tailFrom);
        if (position >= entries.size()) {
            if (m_index.isComplete()) {
                m_tailDone = true;
                continue;
            }
            try {
                m_index.readMore(indexBatch);
            } catch (const StoreError &) {
                m_tailDone = true;
            }
            // Reading a batch isn't counted in steps, so the clock is checked directly after it.
            if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
                return;
            continue;
        }
        for (; position < entries.size() && m_matches.size() < enough; ++position) {
            const SessionSearchIndex::Entry &entry = entries[position];
            // Recorded before the entry is tested, so that stopping at any point lets the next
            // scan resume right after it.
            m_tailFrom = entry.key;
            m_scannedTo = entry.key;
            if (needle.isIn(entry.text))
                m_matches.push_back(entry);
            if (timeUp())
                return;
        }
    }
}

void SessionListModel::showMatches()
{
    if (!searching())
        return;
    // With 200 matches, 60 shown and a limit of 120, this adds the 60 matches from index 60 to
    // 119.
    const size_t until = std::min(m_matches.size(), m_limit);
    if (m_shown >= until)
        return;
    std::vector<SessionKey> keys;
    keys.reserve(until - m_shown);
    for (size_t i = m_shown; i < until; ++i)
        keys.push_back(m_matches[i].key);
    m_shown = until;
    appendSessions(keys);
}

void SessionListModel::scheduleWork()
{
    if ((searching() && !m_scanDone) || !m_index.isComplete()) {
        // A timer already running is left alone, as starting it again would cut short a longer
        // wait such as the constructor's.
        if (!m_work.isActive())
            m_work.start(0);
    }
}

void SessionListModel::work()
{
    const bool wasSearching = isSearching();
    if (searching() && !m_scanDone) {
        // Collects matches without a limit, so that the search gets to its end and hasNoResults()
        // can answer; showMatches() still adds rows only up to m_limit.
        scan(sliceMilliseconds, std::numeric_limits<size_t>::max());
        showMatches();
    } else if (!m_index.isComplete()) {
        QElapsedTimer clock;
        clock.start();
        try {
            // At least one batch is read in each turn, so the index advances even when a batch
            // takes longer than a slice.
            do
                m_index.readMore(indexBatch);
            while (!m_index.isComplete() && clock.elapsed() < sliceMilliseconds);
        } catch (const StoreError &) {
            return; // the search reads it when it needs it
        }
    }
    scheduleWork();
    if (wasSearching != isSearching())
        Q_EMIT searchStateChanged();
}
