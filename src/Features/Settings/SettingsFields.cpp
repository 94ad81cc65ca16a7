/*
 * Gives typed access to a fixed set of keys in the shared settings store, with a fallback for
 * each. Nothing is cached here: a getter asks the store each time, and a setter writes straight to
 * it. The store's change signal is filtered by the key list and passed on, so a write from
 * elsewhere reaches listeners the same way as one made here.
 */
#include "Features/Settings/SettingsFields.h"

#include "Foundation/UserDefaults.h"

const QStringList &SettingsFields::keys()
{
    // Allocated on the first call and kept for good, so the list stays valid even while other
    // static objects are being destroyed. A key left out here could still be read and written, but
    // changed() would not report it.
    static const QStringList &all = *new QStringList { launchAtLoginKey, soundFeedbackEnabledKey, removeFillerWordsKey,
        autoSuffixEnabledKey, autoSuffixTextKey, autoSendEnterEnabledKey, retentionDaysKey, cloudAccuracyEnabledKey,
        aiCleanupEnabledKey, shareCountsKey, sendCrashesKey, overlayStyleKey, copyOnlyOutputKey };
    return all;
}

// The store is held by reference and not owned, so it must outlive this object.
SettingsFields::SettingsFields(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (keys().contains(key))
            Q_EMIT changed(key);
    });
}

bool SettingsFields::boolOr(const QString &key, bool fallback) const
{
    // The fallback applies when the store has no bool to give; a stored false is returned as false
    // even where the fallback is true.
    return m_defaults.boolValue(key).value_or(fallback);
}

bool SettingsFields::launchAtLogin() const
{
    return boolOr(launchAtLoginKey, false);
}

void SettingsFields::setLaunchAtLogin(bool value)
{
    m_defaults.setValue(launchAtLoginKey, value);
}

bool SettingsFields::soundFeedbackEnabled() const
{
    return boolOr(soundFeedbackEnabledKey, true);
}

void SettingsFields::setSoundFeedbackEnabled(bool value)
{
    m_defaults.setValue(soundFeedbackEnabledKey, value);
}

bool SettingsFields::removeFillerWords() const
{
    return boolOr(removeFillerWordsKey, false);
}

void SettingsFields::setRemoveFillerWords(bool value)
{
    m_defaults.setValue(removeFillerWordsKey, value);
}

bool SettingsFields::autoSuffixEnabled() const
{
    return boolOr(autoSuffixEnabledKey, false);
}

void SettingsFields::setAutoSuffixEnabled(bool value)
{
    m_defaults.setValue(autoSuffixEnabledKey, value);
}

QString SettingsFields::autoSuffixText() const
{
    return m_defaults.stringValue(autoSuffixTextKey).value_or(QString());
}

void SettingsFields::setAutoSuffixText(const QString &value)
{
    m_defaults.setValue(autoSuffixTextKey, value);
}

bool SettingsFields::autoSendEnterEnabled() const
{
    return boolOr(autoSendEnterEnabledKey, false);
}

void SettingsFields::setAutoSendEnterEnabled(bool value)
{
    m_defaults.setValue(autoSendEnterEnabledKey, value);
}

qint64 SettingsFields::retentionDays() const
{
    // A stored 0 is returned as 0, which the retention picker shows as forever; 30 stands in for a
    // missing value.
    return m_defaults.integerValue(retentionDaysKey).value_or(30);
}

void SettingsFields::setRetentionDays(qint64 value)
{
    m_defaults.setValue(retentionDaysKey, value);
}

bool SettingsFields::cloudAccuracyEnabled() const
{
    return boolOr(cloudAccuracyEnabledKey, false);
}

void SettingsFields::setCloudAccuracyEnabled(bool value)
{
    m_defaults.setValue(cloudAccuracyEnabledKey, value);
}

bool SettingsFields::aiCleanupEnabled() const
{
    return boolOr(aiCleanupEnabledKey, false);
}

void SettingsFields::setAiCleanupEnabled(bool value)
{
    m_defaults.setValue(aiCleanupEnabledKey, value);
}

bool SettingsFields::shareCounts() const
{
    return boolOr(shareCountsKey, false);
}

bool SettingsFields::sendCrashes() const
{
    return boolOr(sendCrashesKey, false);
}

QString SettingsFields::overlayStyle() const
{
    return m_defaults.stringValue(overlayStyleKey).value_or(QStringLiteral("mini"));
}

void SettingsFields::setOverlayStyle(const QString &value)
{
    m_defaults.setValue(overlayStyleKey, value);
}

bool SettingsFields::copyOnlyOutput() const
{
    return boolOr(copyOnlyOutputKey, false);
}

void SettingsFields::setCopyOnlyOutput(bool value)
{
    m_defaults.setValue(copyOnlyOutputKey, value);
}
