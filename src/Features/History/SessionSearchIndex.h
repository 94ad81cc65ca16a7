#pragma once

#include "Features/History/SessionKey.h"

#include <QSet>
#include <QString>

#include <limits>

#include <vector>

class ModelContext;

// The searched text of every session, folded once and kept in memory, newest first. It is read
// from the store a batch at a time, so that building it never holds up a screen, and follows
// the store's saves through add() and remove().
class SessionSearchIndex
{
public:
    struct Entry
    {
        SessionKey key;
        QString text; // SessionGrouping::searchText
    };

    explicit SessionSearchIndex(ModelContext &context);

    bool isComplete() const { return m_complete; }
    // Reads and folds up to `count` more sessions, older than those read so far.
    void readMore(int count);
    const std::vector<Entry> &entries() const { return m_entries; }
    // The position of the first entry that comes after `key` (older).
    size_t firstOlderThan(const SessionKey &key) const;
    // Whether the session of `key` has been read (or is older than everything read so far and
    // will be read later).
    bool covers(const SessionKey &key) const { return m_complete || !key.isOlderThan(m_readUpTo); }

    // A session saved since: taken in when its place has been read already.
    void add(const DictationSession &session);
    void remove(const QSet<qint64> &rows);

private:
    ModelContext &m_context;
    std::vector<Entry> m_entries;
    SessionKey m_readUpTo { std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() };
    bool m_complete = false;
};
