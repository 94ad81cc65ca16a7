/*
 * Relays logind's PrepareForSleep broadcasts as willSleep and didWake; without a connected bus the
 * monitor simply stays silent.
 */
#include "Platform/Linux/LogindSleepMonitor.h"

#include "Foundation/Logger.h"

#include <QDBusError>

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection bus, QObject *parent)
    : SleepMonitor(parent)
{
    if (!bus.isConnected())
        return;
    // SLOT is matched as text at run time: renaming prepareForSleep or changing its bool still
    // compiles but fails here.
    const bool connected = bus.connect(u"org.freedesktop.login1"_qs, u"/org/freedesktop/login1"_qs,
        u"org.freedesktop.login1.Manager"_qs, u"PrepareForSleep"_qs, this, SLOT(prepareForSleep(bool)));
    if (!connected)
        qCWarning(Logger::app) << "Cannot watch for sleep and wake:" << bus.lastError().message();
}

void LogindSleepMonitor::prepareForSleep(bool sleeping)
{
    if (sleeping)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}
