#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the computer goes to sleep and when it wakes.
class SleepMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The monitor of this computer: logind on the system bus.
    static SleepMonitor &system();

Q_SIGNALS:
    void willSleep();
    void didWake();
};

// logind's PrepareForSleep signal: true before sleeping, false after waking.
class LogindSleepMonitor final : public SleepMonitor
{
    Q_OBJECT
public:
    explicit LogindSleepMonitor(QDBusConnection bus, QObject *parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};
