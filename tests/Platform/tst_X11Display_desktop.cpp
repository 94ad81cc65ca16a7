#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11LoneModifierMask.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kChildArgument = "--on-a-display-that-ends";

// In the child, on the display it was started on, as the program is: Qt connected, a lone
// modifier shortcut watched by the masking thread on its own connection, and the process's own
// connection in use on the main thread. Once told the X server is gone, the main thread keeps
// calling on its connection; the process must still be there to say so.
int onADisplayThatEnds(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    Display *display = X11Display::connection();
    if (!display)
        return 2;
    {
        X11LoneModifierMask mask;
        // Right Alt, the default shortcut.
        mask.setTriggers({ { 108u } });
        std::printf("ready\n");
        std::fflush(stdout);
        char line[32] = {};
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        const QDeadlineTimer deadline(10000);
        while (!X11Display::isBroken(display) && !deadline.hasExpired())
            XInternAtom(display, "_TAVRO_PROBE", False);
        std::printf("broken %d\n", int(X11Display::isBroken(display)));
        std::fflush(stdout);
        // The masking thread, which found its connection broken too, is joined here.
    }
    std::printf("still running\n");
    std::fflush(stdout);
    // Qt's own connection is broken as well: nothing of it is taken apart.
    std::_Exit(0);
}

} // namespace

// The X server can end under the program (a logout ends it together with every program of the
// session): the program's own connections to it then fail, from whichever thread notices, but
// never end the process, which still has the words of a dictation to keep.
class TestX11Display : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serverThatEndsLeavesTheProcessRunning();
};

void TestX11Display::serverThatEndsLeavesTheProcessRunning()
{
    XServer server;
    QVERIFY(server.start());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_qs, server.display());
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kChildArgument) });
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("ready\n"), 20000);

    QVERIFY(::kill(pid_t(server.pid()), SIGTERM) == 0);
    QVERIFY(server.waitForEnd(10000));
    child.write("gone\n");
    QVERIFY(child.waitForFinished(20000));
    said += child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(said.contains("broken 1\n"), said.constData());
    QVERIFY2(said.contains("still running\n"), said.constData());
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], kChildArgument) == 0)
        return onADisplayThatEnds(argc, argv);
    QCoreApplication application(argc, argv);
    TestX11Display test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_X11Display_desktop.moc"
