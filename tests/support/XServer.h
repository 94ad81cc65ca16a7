#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// An X server of a test's own (Xvfb, with XInput 2 and XTEST as on the test desktop), which the
// test may end as a logout ends it, without touching the test desktop that the rest of the suite
// shares. Ended when the object goes.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts it; false when it did not say which display it is within 20 s.
    bool start();
    // Its display (":<number>"), once started.
    QString display() const { return m_display; }
    qint64 pid() const { return m_server.processId(); }
    // DISPLAY for a client of this server.
    QProcessEnvironment clientEnvironment() const;
    // Waits up to `timeoutMs` for it to end (after a signal); false when it still runs.
    bool waitForEnd(int timeoutMs);

private:
    QProcess m_server;
    QString m_display;
};
