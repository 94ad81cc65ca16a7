/*
 * Starts a detached second copy of the program and lets that copy wait for the first to end. The
 * two processes share only an environment variable: the old one puts its id in the child's
 * environment, and the new one reads it, clears it and polls that id.
 */
#include "Platform/AppRelauncher.h"

#include "Platform/Linux/LinuxBackends.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace {
// Names the process that started this one, so that the new instance can wait for it.
constexpr const char *kPredecessorVariable = "TAVRO_RELAUNCHED_FROM_PID";
} // namespace

namespace {

class ProcessRelauncher final : public AppRelauncher
{
public:
    std::optional<QString> launchNewInstance() override
    {
        QProcess process;
        process.setProgram(QCoreApplication::applicationFilePath());
        // The first argument is the program's own path, which setProgram() already supplies.
        process.setArguments(QCoreApplication::arguments().mid(1));
        process.setWorkingDirectory(QDir::currentPath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QString::fromLatin1(kPredecessorVariable), QString::number(QCoreApplication::applicationPid()));
        process.setProcessEnvironment(environment);
        // An empty result means success; otherwise the error text is returned.
        if (process.startDetached())
            return std::nullopt;
        return process.errorString();
    }

    void terminate() override { QCoreApplication::quit(); }
};

} // namespace

std::unique_ptr<AppRelauncher> LinuxBackends::processRelauncher()
{
    return std::make_unique<ProcessRelauncher>();
}

void AppRelauncher::waitForPredecessor(int timeoutMs)
{
    if (!qEnvironmentVariableIsSet(kPredecessorVariable))
        return;
    bool valid = false;
    const qint64 pid = qEnvironmentVariableIntValue(kPredecessorVariable, &valid);
    // Not passed on to whatever this instance starts later.
    qunsetenv(kPredecessorVariable);
    // kill() takes 0 and negative ids as process groups, so they must not reach it.
    if (!valid || pid <= 1)
        return;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Signal 0 delivers nothing and only tests existence; a failure such as EPERM still means
        // the process is there.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return;
        QThread::msleep(50);
    }
}
