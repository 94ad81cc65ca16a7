#pragma once

#include <QObject>

// The software-update controller behind "Check for Updates…". Linux packages are updated by
// the system's package manager, so no check can start from here: `canCheckForUpdates` stays
// false and the command stays disabled.
class AppUpdater final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit AppUpdater(QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isStarted() const { return m_started; }
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged();

private:
    bool m_started = false;
    bool m_canCheckForUpdates = false;
};
