#pragma once

#include "Models/OutputMode.h"
#include "Models/PersistentModel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One finished dictation in the history. Made once by the dictation pipeline and not changed
// after it is saved, but for one saved early as the desktop session ends, which its pipeline
// completes if it gets that far before the end. It names the voice it used by value (id and a copy of the name), so
// deleting that voice leaves the session as it is.
class DictationSession final : public PersistentModel
{
public:
    DictationSession(const QUuid &id, const QDateTime &timestamp, const QString &rawTranscript,
        const QString &cleanTranscript, const std::optional<QString> &structuredTranscript, OutputMode outputMode,
        const std::optional<QString> &appBundleID, const std::optional<QString> &appName, double durationSeconds,
        const std::optional<QUuid> &personaID, const std::optional<QString> &personaName);

    static const EntityDescription &entityDescription();
    const EntityDescription &entity() const override { return entityDescription(); }

    QUuid id() const { return m_id; }
    void setId(const QUuid &value) { assign(m_id, value); }
    // When the dictation was finished and saved.
    QDateTime timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime &value) { assign(m_timestamp, value); }
    QString rawTranscript() const { return m_rawTranscript; }
    void setRawTranscript(const QString &value) { assign(m_rawTranscript, value); }
    QString cleanTranscript() const { return m_cleanTranscript; }
    void setCleanTranscript(const QString &value) { assign(m_cleanTranscript, value); }
    std::optional<QString> structuredTranscript() const { return m_structuredTranscript; }
    void setStructuredTranscript(const std::optional<QString> &value) { assign(m_structuredTranscript, value); }
    // The raw value of the OutputMode in force; a stored text that is no raw value loads as it
    // is, and fromRawValue<OutputMode> then gives none.
    QString outputMode() const { return m_outputMode; }
    void setOutputMode(const QString &value) { assign(m_outputMode, value); }
    std::optional<QString> appBundleID() const { return m_appBundleID; }
    void setAppBundleID(const std::optional<QString> &value) { assign(m_appBundleID, value); }
    std::optional<QString> appName() const { return m_appName; }
    void setAppName(const std::optional<QString> &value) { assign(m_appName, value); }
    double durationSeconds() const { return m_durationSeconds; }
    void setDurationSeconds(double value) { assign(m_durationSeconds, value); }
    std::optional<QUuid> personaID() const { return m_personaID; }
    void setPersonaID(const std::optional<QUuid> &value) { assign(m_personaID, value); }
    std::optional<QString> personaName() const { return m_personaName; }
    void setPersonaName(const std::optional<QString> &value) { assign(m_personaName, value); }

private:
    DictationSession() = default;

    QUuid m_id;
    QDateTime m_timestamp;
    QString m_rawTranscript;
    QString m_cleanTranscript;
    std::optional<QString> m_structuredTranscript;
    QString m_outputMode;
    std::optional<QString> m_appBundleID;
    std::optional<QString> m_appName;
    double m_durationSeconds = 0;
    std::optional<QUuid> m_personaID;
    std::optional<QString> m_personaName;
};
