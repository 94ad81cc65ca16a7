#pragma once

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
