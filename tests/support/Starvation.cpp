#include "support/Starvation.h"

#include <QProcess>

#include <sched.h>

namespace {

// The last core this process may run on.
int lastAllowedCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    int core = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            core = cpu;
    }
    return core;
}

} // namespace

Starvation::Starvation(qint64 pid, int loops)
{
    const QString core = QString::number(lastAllowedCore());
    QProcess pin;
    pin.setStandardOutputFile(QProcess::nullDevice());
    pin.start(u"taskset"_qs, { u"-a"_qs, u"-p"_qs, u"-c"_qs, core, QString::number(pid) });
    bool started = pin.waitForFinished(5000) && pin.exitStatus() == QProcess::NormalExit && pin.exitCode() == 0;
    for (int i = 0; i < loops; ++i) {
        auto &loop = m_loops.emplace_back(std::make_unique<QProcess>());
        loop->start(u"taskset"_qs, { u"-c"_qs, core, u"sh"_qs, u"-c"_qs, u"while :; do :; done"_qs });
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
