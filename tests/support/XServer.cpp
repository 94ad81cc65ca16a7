/*
 * Runs Xvfb as a child process and takes the display it chose from its standard output. The
 * display stays empty until start() has read a number, so clients get their environment after
 * that.
 */
#include "support/XServer.h"

#include <QDeadlineTimer>

XServer::~XServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished(5000);
}

bool XServer::start()
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    // It picks a free display and writes its number on its standard output once it listens.
    m_server.start(u"Xvfb"_qs,
        { u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"1280x800x24"_qs, u"-nolisten"_qs, u"tcp"_qs, u"-ac"_qs,
            u"+extension"_qs, u"XInputExtension"_qs, u"+extension"_qs, u"XTEST"_qs });
    const QDeadlineTimer deadline(20000);
    QByteArray said;
    // Output can arrive in pieces, so only the newline shows that the number is complete: "99\n"
    // becomes ":99".
    while (!said.contains('\n') && m_server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (m_server.waitForReadyRead(int(deadline.remainingTime())))
            said += m_server.readAllStandardOutput();
    }
    const QByteArray number = said.trimmed();
    if (number.isEmpty())
        return false;
    m_display = u":"_qs + QString::fromLatin1(number);
    return true;
}

QProcessEnvironment XServer::clientEnvironment() const
{
    // Holds DISPLAY alone; nothing is inherited from the test's own environment.
    QProcessEnvironment environment;
    environment.insert(u"DISPLAY"_qs, m_display);
    return environment;
}

bool XServer::waitForEnd(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so the state is
    // checked first.
    return m_server.state() == QProcess::NotRunning || m_server.waitForFinished(timeoutMs);
}
