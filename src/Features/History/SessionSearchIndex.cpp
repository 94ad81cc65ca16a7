/*
 * Search texts are held in memory, newest first, filled from the store in batches and adjusted as
 * sessions are saved or removed. The oldest key read so far is where the next batch starts, and it
 * also tells add whether a session's place is loaded yet. Both binary searches depend on the order
 * of the entries.
 */
#include "Features/History/SessionSearchIndex.h"

#include "Models/ModelContext.h"
#include "Models/SessionSupport/SessionGrouping.h"

#include <algorithm>

namespace {

bool comesBefore(const SessionSearchIndex::Entry &entry, const SessionKey &key)
{
    return key.isOlderThan(entry.key);
}

} // namespace

SessionSearchIndex::SessionSearchIndex(ModelContext &context)
    : m_context(context)
{ }

void SessionSearchIndex::readMore(int count)
{
    if (m_complete)
        return;
    const auto sessions
        = m_context.fetch<DictationSession>(SessionFetch::newestFirst(SessionFetch::olderThan(m_readUpTo), count));
    for (const auto &session : sessions) {
        const SessionKey key = SessionKey::of(*session);
        m_entries.push_back({ key, SessionGrouping::searchText(*session) });
        m_readUpTo = key;
    }
    // A full batch leaves the end open; the next one, perhaps empty, settles it.
    if (sessions.size() < count)
        m_complete = true;
}

size_t SessionSearchIndex::firstOlderThan(const SessionKey &key) const
{
    // Entries are newest first: the first entry whose key is below `key`.
    return size_t(std::partition_point(m_entries.begin(), m_entries.end(), [&key](const Entry &entry) {
        // Steps past an equal key, where add stops at it: for 9, 7, 5 and key 7, this gives 2 and
        // add finds 1.
        return !entry.key.isOlderThan(key);
    }) - m_entries.begin());
}

void SessionSearchIndex::add(const DictationSession &session)
{
    const SessionKey key = SessionKey::of(session);
    if (!covers(key))
        return; // read with its batch later
    const auto at = std::partition_point(
        m_entries.begin(), m_entries.end(), [&key](const Entry &entry) { return comesBefore(entry, key); });
    if (at != m_entries.end() && at->key == key)
        at->text = SessionGrouping::searchText(session);
    else
        m_entries.insert(at, { key, SessionGrouping::searchText(session) });
}

void SessionSearchIndex::remove(const QSet<qint64> &rows)
{
    if (!rows.isEmpty())
        std::erase_if(m_entries, [&rows](const Entry &entry) { return rows.contains(entry.key.row); });
}
