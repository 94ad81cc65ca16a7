#pragma once

#include <QChar>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/types.h>
#include <utility>

// The test desktop's keyring daemon held still (SIGSTOP), as a keyring still unlocking after
// login, waiting for its password, or starved of CPU: every request to it waits until it is let go.
namespace HeldKeyringSupport {

// The state letter of a process (R, S, T, ...) from /proc; none when it cannot be read.
inline QChar processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // "pid (name) S ...": the name may hold spaces, the state follows its closing parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? QChar::fromLatin1(line.at(end + 2)) : QChar();
}

// The test desktop's keyring daemon: the one named in the environment, else the owner of the
// Secret Service on this desktop's session bus (never another desktop's); 0 when none.
inline qint64 keyringDaemon()
{
    if (const qint64 named = qEnvironmentVariableIntValue("GNOME_KEYRING_PID"); named > 0)
        return named;
    const QDBusReply<uint> owner
        = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    return owner.isValid() ? qint64(owner.value()) : 0;
}

} // namespace HeldKeyringSupport

// Holds the test desktop's keyring daemon still while it lives: stopped when made, and let go
// when it goes, however the test ends.
class HeldKeyring
{
public:
    HeldKeyring()
        : m_pid(HeldKeyringSupport::keyringDaemon())
    {
        m_held = m_pid > 0 && ::kill(pid_t(m_pid), SIGSTOP) == 0;
    }
    ~HeldKeyring() { letGo(); }
    HeldKeyring(const HeldKeyring &) = delete;
    HeldKeyring &operator=(const HeldKeyring &) = delete;

    qint64 pid() const { return m_pid; }
    bool isHeld() const { return m_held; }
    // Whether the daemon is stopped now, as /proc tells.
    bool isStopped() const { return HeldKeyringSupport::processState(m_pid) == u'T'; }
    void letGo()
    {
        if (std::exchange(m_held, false))
            ::kill(pid_t(m_pid), SIGCONT);
    }

private:
    qint64 m_pid;
    bool m_held = false;
};
