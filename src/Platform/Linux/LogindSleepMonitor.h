#pragma once

#include "Platform/SleepMonitor.h"

#include <QDBusConnection>

// logind's PrepareForSleep signal: true before sleeping, false after waking.
class LogindSleepMonitor final : public SleepMonitor
{
    Q_OBJECT
public:
    explicit LogindSleepMonitor(QDBusConnection bus, QObject *parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
};
