#pragma once

#include "Features/History/SessionSearchIndex.h"
#include "Models/ModelContext.h"
#include "Models/SessionSupport/SessionDates.h"
#include "Models/SessionSupport/SessionSearch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The history as a list of day headers and sessions, newest first, for a QListView.
//
// Without a search it reads the store a page at a time as the view scrolls. With one it
// searches the folded text of every session (SessionSearchIndex): a keystroke finds the first
// screenful at once and the rest in later turns of the event loop, and a query that extends the
// previous one looks only through that one's matches. It follows the store's saves row by row,
// never by a reset, so a new dictation or a purge leaves the list where it was.
class SessionListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // Kind
        DayRole, // QDate
        LabelRole, // the day header's title
        SessionIdRole, // QUuid
        StoreRowRole, // qint64
        AppNameRole, // QString, absent when the session has none
        BundleIDRole,
        PersonaNameRole,
        CleanTextRole,
        TimeRole, // the time of day
    };
    enum class Kind { day, session };
    using DatesProvider = std::function<SessionDates()>;

    SessionListModel(ModelContext &context, DatesProvider dates = &SessionDates::current, QObject *parent = nullptr);
    ~SessionListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    // A search is still looking through the history.
    bool isSearching() const;
    // A search has looked through everything and found nothing.
    bool hasNoResults() const;
    // Every session's search text has been read.
    bool isIndexComplete() const { return m_index.isComplete(); }

    Kind kind(int row) const;
    // The session of a row (read from the store when needed); null for a day header.
    std::shared_ptr<DictationSession> session(int row) const;
    // The row showing this stored session, -1 when none does (yet).
    int rowOfStoreRow(qint64 storeRow) const;
    QList<int> rowsWithId(const QUuid &id) const;

    // The session to show once `target` is deleted: the visible one after it, else the one
    // before it, else none (also when the search hides the target). Looks further through the
    // store or the search when the target is the last one shown so far.
    std::shared_ptr<DictationSession> neighbourOf(const DictationSession &target);
    // The session has been deleted in the context: its row goes at once, without waiting for
    // the save.
    void forget(qint64 storeRow);

    // Reads the calendar and the time again: the day titles follow a new day, and the sections
    // a new time zone.
    void refreshDates();
    const SessionDates &dates() const { return m_dates; }

    // How many sessions a page holds, and how much work one turn of the event loop may do.
    static constexpr int pageSize = 60;
    static constexpr int indexBatch = 400;
    static constexpr qint64 sliceMilliseconds = 8;

Q_SIGNALS:
    // isSearching() or hasNoResults() may have changed.
    void searchStateChanged();

private:
    struct Item
    {
        SessionKey key;
        QDate day;
        bool header = false;
    };

    void onSaved(const ModelContext::SavedRows &rows);
    void readPage();
    void resetItems(const std::vector<SessionKey> &sessions);
    void appendSessions(const std::vector<SessionKey> &keys);
    void insertSession(const SessionKey &key);
    void removeSessions(const QSet<qint64> &rows);
    // Sessions gone from the store: out of the rows, the index and the search.
    void drop(const QSet<qint64> &rows);
    void remember(const std::shared_ptr<DictationSession> &session) const;
    void loadAround(int row) const;
    QDate dayOf(qint64 msecs) const;
    std::vector<SessionKey> shownKeys() const;

    // Searching.
    bool searching() const { return m_needle.has_value(); }
    void startSearch(const QString &folded);
    // Looks further until `enough` matches are known, the search is done, or the time is up.
    void scan(qint64 budgetMs, size_t enough);
    void showMatches();
    void scheduleWork();
    void work();

    ModelContext &m_context;
    DatesProvider m_datesProvider;
    SessionDates m_dates;
    std::vector<Item> m_items;
    mutable QHash<qint64, std::shared_ptr<DictationSession>> m_records;
    mutable qint64 m_dayStart = 0;
    mutable qint64 m_dayEnd = 0;
    mutable QDate m_cachedDay;

    // Without a search: everything after the last shown session is still in the store only.
    bool m_storeExhausted = false;

    // With a search.
    QString m_query;
    QString m_folded;
    std::optional<SessionSearch::Needle> m_needle;
    SessionSearchIndex m_index;
    std::vector<SessionSearchIndex::Entry> m_matches;
    size_t m_shown = 0; // matches shown as rows
    size_t m_limit = 0; // matches the view has asked for
    // Still to look through: the previous search's matches (when this query extends it), then
    // the index after `m_tailFrom`.
    std::vector<SessionSearchIndex::Entry> m_head;
    size_t m_headPos = 0;
    SessionKey m_tailFrom;
    bool m_tailDone = false;
    SessionKey m_scannedTo; // everything newer has been looked at
    bool m_scanDone = true;
    QTimer m_work;

    QMetaObject::Connection m_saved;
};
