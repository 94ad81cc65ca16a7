/*
 * Takes the calling thread's kernel id and processor clock once, so that later readings need only
 * these: running time comes from the clock, waiting time from the scheduler's figures in /proc.
 */
#include "Platform/ThreadTimes.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <pthread.h>
#include <unistd.h>

ThreadTimes ThreadTimes::ofThisThread()
{
    ThreadTimes times;
    times.m_tid = ::gettid();
    clockid_t clock;
    // On failure the clock stays unset: ranSeconds() then gives none, while waitedSeconds() needs
    // only the id.
    if (::pthread_getcpuclockid(::pthread_self(), &clock) == 0)
        times.m_clock = clock;
    return times;
}

std::optional<double> ThreadTimes::ranSeconds() const
{
    timespec ran {};
    if (!m_clock || ::clock_gettime(*m_clock, &ran) != 0)
        return std::nullopt;
    return double(ran.tv_sec) + double(ran.tv_nsec) / 1e9;
}

std::optional<double> ThreadTimes::waitedSeconds() const
{
    // "<ran> <waited on a run queue> <time slices>", in nanoseconds.
    QFile stats(QStringLiteral("/proc/self/task/%1/schedstat").arg(m_tid));
    if (m_tid <= 0 || !stats.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = stats.readLine(128).simplified().split(' ');
    bool ok = false;
    // A second field of 250000000 gives 0.25 seconds; a missing one is empty and fails to parse.
    const qulonglong waited = fields.value(1).toULongLong(&ok);
    return ok ? std::optional<double>(double(waited) / 1e9) : std::nullopt;
}
