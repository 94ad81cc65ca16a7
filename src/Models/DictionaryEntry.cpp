/*
 * Sets up a dictionary entry from its parts and describes the type as an entity: its name, its
 * table, and the getter and setter behind each attribute.
 */
#include "Models/DictionaryEntry.h"

DictionaryEntry::DictionaryEntry(const QUuid &id, const QString &word, const std::optional<QString> &pronunciation,
    const std::optional<QString> &notes, const QDateTime &dateAdded)
    : m_id(id)
    , m_word(word)
    , m_pronunciation(pronunciation)
    , m_notes(notes)
    , m_dateAdded(dateAdded)
{ }

const EntityDescription &DictionaryEntry::entityDescription()
{
    using E = DictionaryEntry;
    // Never freed, so the reference stays valid while the process ends. `make` uses plain new
    // because std::make_shared could not reach the private constructor.
    static const EntityDescription &description = *new EntityDescription {
        .name = u"DictionaryEntry"_qs,
        .table = storedName(u"DictionaryEntry"),
        .attributes = {
            attribute(u"id"_qs, &E::id, &E::setId),
            attribute(u"word"_qs, &E::word, &E::setWord),
            attribute(u"pronunciation"_qs, &E::pronunciation, &E::setPronunciation),
            attribute(u"notes"_qs, &E::notes, &E::setNotes),
            attribute(u"dateAdded"_qs, &E::dateAdded, &E::setDateAdded),
        },
        .indexedAttributes = {},
        .make = [] { return std::shared_ptr<PersistentModel>(new DictionaryEntry()); },
    };
    return description;
}
