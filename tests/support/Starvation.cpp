#include "support/Starvation.h"

#include <QProcess>
#include <QStringList>

#include <sched.h>

namespace {

// The last `count` cores this process may run on, as a list for taskset.
QString lastAllowedCores(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return u"0"_qs;
    QStringList cores;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cores.size() < count; --cpu) {
        if (CPU_ISSET(cpu, &allowed))
            cores.prepend(QString::number(cpu));
    }
    return cores.isEmpty() ? u"0"_qs : cores.join(u',');
}

} // namespace

Starvation::Starvation(qint64 pid, int loops, int cores)
{
    const QString held = lastAllowedCores(cores);
    QProcess pin;
    pin.setStandardOutputFile(QProcess::nullDevice());
    pin.start(u"taskset"_qs, { u"-a"_qs, u"-p"_qs, u"-c"_qs, held, QString::number(pid) });
    bool started = pin.waitForFinished(5000) && pin.exitStatus() == QProcess::NormalExit && pin.exitCode() == 0;
    for (int i = 0; i < loops; ++i) {
        auto &loop = m_loops.emplace_back(std::make_unique<QProcess>());
        loop->start(u"taskset"_qs, { u"-c"_qs, held, u"sh"_qs, u"-c"_qs, u"while :; do :; done"_qs });
        started = loop->waitForStarted() && started;
    }
    m_started = started;
}

Starvation::~Starvation()
{
    for (const auto &loop : m_loops) {
        loop->kill();
        loop->waitForFinished(5000);
    }
}
