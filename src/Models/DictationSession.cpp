/*
 * Builds the stored record of one dictation and describes it to the persistence layer. The
 * constructor with arguments fills the eleven fields that the description lists, while make gives
 * a blank record whose fields are reached through the listed getters and setters.
 */
#include "Models/DictationSession.h"

// The mode is converted from the enum here, so m_outputMode holds what rawValue gives. The other
// values are stored as passed; the voice's id and name are separate, and either may be absent
// without the other.
DictationSession::DictationSession(const QUuid &id, const QDateTime &timestamp, const QString &rawTranscript,
    const QString &cleanTranscript, const std::optional<QString> &structuredTranscript, OutputMode outputMode,
    const std::optional<QString> &appBundleID, const std::optional<QString> &appName, double durationSeconds,
    const std::optional<QUuid> &personaID, const std::optional<QString> &personaName)
    : m_id(id)
    , m_timestamp(timestamp)
    , m_rawTranscript(rawTranscript)
    , m_cleanTranscript(cleanTranscript)
    , m_structuredTranscript(structuredTranscript)
    , m_outputMode(rawValue(outputMode))
    , m_appBundleID(appBundleID)
    , m_appName(appName)
    , m_durationSeconds(durationSeconds)
    , m_personaID(personaID)
    , m_personaName(personaName)
{ }

const EntityDescription &DictationSession::entityDescription()
{
    using S = DictationSession;
    // One shared instance, built on the first call; C++ runs this initialisation once even when
    // several threads arrive together. It is never deleted, so references stay valid to the end of
    // the process. The designated initialisers must keep the member order of EntityDescription.
    static const EntityDescription &description = *new EntityDescription {
        .name = u"DictationSession"_qs,
        .table = storedName(u"DictationSession"),
        .attributes = {
            attribute(u"id"_qs, &S::id, &S::setId),
            attribute(u"timestamp"_qs, &S::timestamp, &S::setTimestamp),
            attribute(u"rawTranscript"_qs, &S::rawTranscript, &S::setRawTranscript),
            attribute(u"cleanTranscript"_qs, &S::cleanTranscript, &S::setCleanTranscript),
            attribute(u"structuredTranscript"_qs, &S::structuredTranscript, &S::setStructuredTranscript),
            attribute(u"outputMode"_qs, &S::outputMode, &S::setOutputMode),
            attribute(u"appBundleID"_qs, &S::appBundleID, &S::setAppBundleID),
            attribute(u"appName"_qs, &S::appName, &S::setAppName),
            attribute(u"durationSeconds"_qs, &S::durationSeconds, &S::setDurationSeconds),
            attribute(u"personaID"_qs, &S::personaID, &S::setPersonaID),
            attribute(u"personaName"_qs, &S::personaName, &S::setPersonaName),
        },
        // The history is ordered, grouped and purged by time.
        .indexedAttributes = { u"timestamp"_qs },
        .make = [] { return std::shared_ptr<PersistentModel>(new DictationSession()); },
    };
    return description;
}
