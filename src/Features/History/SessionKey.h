#pragma once

#include "Models/DictationSession.h"
#include "Models/FetchDescriptor.h"

#include <QtGlobal>

#include <compare>

// Where a session stands in the history: by its time, and among sessions of the same time by
// its stored row, newest (largest) first. The order of the store's newest-first fetch.
struct SessionKey
{
    qint64 msecs = 0;
    qint64 row = 0;

    static SessionKey of(const DictationSession &session)
    {
        const QDateTime stamp = session.timestamp();
        return { stamp.isValid() ? stamp.toMSecsSinceEpoch() : 0, session.persistentIdentifier() };
    }
    friend auto operator<=>(const SessionKey &, const SessionKey &) = default;
    // Whether `this` comes after `other` in the newest-first list.
    bool isOlderThan(const SessionKey &other) const { return *this < other; }
};

namespace SessionFetch {

// The sessions that come after `key` in the newest-first list.
inline Predicate<DictationSession> olderThan(const SessionKey &key)
{
    const QString column = attributeFor(&DictationSession::timestamp).column;
    return Predicate<DictationSession>(u"("_qs + column + u", Z_PK) < (?, ?)"_qs, { key.msecs, key.row });
}

// The sessions that come before `key` in the newest-first list.
inline Predicate<DictationSession> newerThan(const SessionKey &key)
{
    const QString column = attributeFor(&DictationSession::timestamp).column;
    return Predicate<DictationSession>(u"("_qs + column + u", Z_PK) > (?, ?)"_qs, { key.msecs, key.row });
}

// The sessions of these stored rows.
inline Predicate<DictationSession> rows(const QList<qint64> &rows)
{
    QStringList marks;
    QVariantList bindings;
    for (const qint64 row : rows) {
        marks.append(u"?"_qs);
        bindings.append(row);
    }
    return Predicate<DictationSession>(u"Z_PK IN ("_qs + marks.join(u',') + u')', bindings);
}

inline FetchDescriptor<DictationSession> newestFirst(const Predicate<DictationSession> &predicate, qint64 limit)
{
    return FetchDescriptor<DictationSession> { .predicate = predicate,
        .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp, SortOrder::reverse) },
        .fetchLimit = limit };
}

} // namespace SessionFetch
