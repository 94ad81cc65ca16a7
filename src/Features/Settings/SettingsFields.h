#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class UserDefaults;

// The thirteen settings the settings window edits, read from and written to the user's settings
// under their keys. A missing key, or one holding a value of another type, reads as the
// setting's fallback; nothing is written until a setter runs. Every write anywhere (this object,
// AppState, a service, another window) is announced through changed(), so what the panes show
// follows at once.
class SettingsFields final : public QObject
{
    Q_OBJECT
public:
    static inline const QString launchAtLoginKey = QStringLiteral("launchAtLogin");
    static inline const QString soundFeedbackEnabledKey = QStringLiteral("soundFeedbackEnabled");
    static inline const QString removeFillerWordsKey = QStringLiteral("removeFillerWords");
    static inline const QString autoSuffixEnabledKey = QStringLiteral("autoSuffixEnabled");
    static inline const QString autoSuffixTextKey = QStringLiteral("autoSuffixText");
    static inline const QString autoSendEnterEnabledKey = QStringLiteral("autoSendEnterEnabled");
    static inline const QString retentionDaysKey = QStringLiteral("retentionDays");
    static inline const QString cloudAccuracyEnabledKey = QStringLiteral("cloudAccuracyEnabled");
    static inline const QString aiCleanupEnabledKey = QStringLiteral("aiCleanupEnabled");
    static inline const QString shareCountsKey = QStringLiteral("shareAnonymousCounts");
    static inline const QString sendCrashesKey = QStringLiteral("sendCrashReports");
    static inline const QString overlayStyleKey = QStringLiteral("overlayStyle");
    static inline const QString copyOnlyOutputKey = QStringLiteral("copyOnlyOutput");

    // The thirteen keys, in the order of the fields below.
    static const QStringList &keys();

    explicit SettingsFields(UserDefaults &defaults, QObject *parent = nullptr);

    UserDefaults &defaults() const { return m_defaults; }

    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool soundFeedbackEnabled() const;
    void setSoundFeedbackEnabled(bool value);
    bool removeFillerWords() const;
    void setRemoveFillerWords(bool value);
    bool autoSuffixEnabled() const;
    void setAutoSuffixEnabled(bool value);
    QString autoSuffixText() const;
    void setAutoSuffixText(const QString &value);
    bool autoSendEnterEnabled() const;
    void setAutoSendEnterEnabled(bool value);
    qint64 retentionDays() const;
    void setRetentionDays(qint64 value);
    bool cloudAccuracyEnabled() const;
    void setCloudAccuracyEnabled(bool value);
    bool aiCleanupEnabled() const;
    void setAiCleanupEnabled(bool value);
    bool shareCounts() const;
    bool sendCrashes() const;
    QString overlayStyle() const;
    void setOverlayStyle(const QString &value);
    bool copyOnlyOutput() const;
    void setCopyOnlyOutput(bool value);

Q_SIGNALS:
    // One of the thirteen keys was written or removed.
    void changed(const QString &key);

private:
    bool boolOr(const QString &key, bool fallback) const;

    UserDefaults &m_defaults;
};
