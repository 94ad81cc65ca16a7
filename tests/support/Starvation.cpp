#include "support/Starvation.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <cerrno>

#include <sched.h>
#include <sys/resource.h>

namespace {

// The loops' and the starved program's priority: the lowest there is.
constexpr int kStarvedNice = 19;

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

// Gives every thread of `pid` the priority `nice` (on Linux each thread has its own; a thread
// made later takes its maker's). A thread made by one not yet changed is found by the next pass.
bool setProgramNice(qint64 pid, int nice)
{
    bool changed = false;
    for (int pass = 0; pass < 2; ++pass) {
        const QStringList threads = QDir(u"/proc/%1/task"_qs.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        changed = !threads.isEmpty();
        for (const QString &thread : threads) {
            const id_t id = id_t(thread.toInt());
            errno = 0;
            const int now = getpriority(PRIO_PROCESS, id);
            if (now == -1 && errno != 0)
                continue; // the thread ended meanwhile
            if (now != nice && setpriority(PRIO_PROCESS, id, nice) != 0 && errno != ESRCH)
                changed = false;
        }
    }
    return changed;
}

} // namespace

Starvation::Starvation(qint64 pid, int loops, int cores)
    : m_pid(pid)
{
    const QString held = lastAllowedCores(cores);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(pid));
    if (nice != -1 || errno == 0)
        m_nice = nice;
    QProcess pin;
    pin.setStandardOutputFile(QProcess::nullDevice());
    pin.start(u"taskset"_qs, { u"-a"_qs, u"-p"_qs, u"-c"_qs, held, QString::number(pid) });
    bool started = pin.waitForFinished(5000) && pin.exitStatus() == QProcess::NormalExit && pin.exitCode() == 0;
    started = setProgramNice(pid, kStarvedNice) && started;
    for (int i = 0; i < loops; ++i) {
        auto &loop = m_loops.emplace_back(std::make_unique<QProcess>());
        loop->start(u"nice"_qs,
            { u"-n"_qs, QString::number(kStarvedNice), u"taskset"_qs, u"-c"_qs, held, u"sh"_qs, u"-c"_qs,
                u"while :; do :; done"_qs });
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
    setProgramNice(m_pid, m_nice);
}
