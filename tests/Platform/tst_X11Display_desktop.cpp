#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11HeldKeys.h"
#include "Platform/Linux/X11TriggerWatch.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr const char *kChildArgument = "--on-a-display-that-ends";

// In the child, on the display it was started on, as the program is: Qt connected, a lone
// modifier shortcut watched by the watching thread on its own connection, and the process's own
// connection in use on the main thread. Once told the X server is gone, the main thread keeps
// calling on its connection; the process must still be there to say so.
int onADisplayThatEnds(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    Display *display = X11Display::connection();
    if (!display)
        return 2;
    {
        X11TriggerWatch watch;
        // Right Alt, the default shortcut.
        X11TriggerWatch::Triggers triggers;
        triggers.modifierKeys = { { 108u } };
        watch.setTriggers(triggers);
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
        // The watching thread, which found its connection broken too, is joined here.
    }
    std::printf("still running\n");
    std::fflush(stdout);
    // Qt's own connection is broken as well: nothing of it is taken apart.
    std::_Exit(0);
}

// The errors that reached the handler the process had before any trap, and those of them of
// another kind than the requests made outside traps fail with.
std::atomic<int> g_untrapped = 0;
std::atomic<int> g_untrappedOfAnotherKind = 0;

int countUntrapped(Display *, XErrorEvent *event)
{
    ++g_untrapped;
    if (event->error_code != BadColor)
        ++g_untrappedOfAnotherKind;
    return 0;
}

// Requests that fail with an error of their own kind: each names a resource the server has never
// seen (an id of the connection's own, never used).
void failWithBadWindow(Display *display)
{
    XMapWindow(display, XAllocID(display));
}

void failWithBadPixmap(Display *display)
{
    XFreePixmap(display, XAllocID(display));
}

void failWithBadColor(Display *display)
{
    XFreeColormap(display, XAllocID(display));
}

// The key a test names "k" (a letter) or "s" (Left Shift).
KeyCode testKey(Display *display, char name)
{
    return XKeysymToKeycode(display, name == 'k' ? XK_k : XK_Shift_L);
}

} // namespace

// The X server can end under the program (a logout ends it together with every program of the
// session): the program's own connections to it then fail, from whichever thread notices, but
// never end the process, which still has the words of a dictation to keep. The X errors of
// requests made under a trap are that trap's alone, whichever threads trap errors at once.
class TestX11Display : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serverThatEndsLeavesTheProcessRunning();
    void trapsOnThreadsAtOnceSeeTheirOwnErrorsOnly();
    void innermostTrapOfTheConnectionTakesTheError();
    void keysHeldAreThoseAsTheEventsWereSelected_data();
    void keysHeldAreThoseAsTheEventsWereSelected();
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

void TestX11Display::trapsOnThreadsAtOnceSeeTheirOwnErrorsOnly()
{
    // Errors outside every trap go to the handler there was before.
    const XErrorHandler before = XSetErrorHandler(countUntrapped);
    g_untrapped = 0;
    g_untrappedOfAnotherKind = 0;
    constexpr int rounds = 3000;
    struct Outcome
    {
        int wrong = 0;
        int failed = 0;
        int untrapped = 0;
        bool connected = false;
    };
    // Each thread on a connection of its own, as the watching thread is: every third round makes
    // no error under its trap, which must then say so, the others one of the thread's own kind.
    // One thread also makes errors outside any trap.
    const auto work = [](void (*fail)(Display *), int code, bool alsoUntrapped, Outcome *outcome) {
        Display *display = X11Display::open();
        outcome->connected = display != nullptr;
        if (!display)
            return;
        for (int round = 0; round < rounds; ++round) {
            const bool failing = round % 3 != 0;
            {
                X11Display::ErrorTrap trap(display);
                if (failing) {
                    fail(display);
                    ++outcome->failed;
                } else {
                    XNoOp(display);
                }
                if (trap.lastError() != (failing ? code : 0))
                    ++outcome->wrong;
            }
            if (alsoUntrapped && round % 5 == 0) {
                failWithBadColor(display);
                XSync(display, False);
                ++outcome->untrapped;
            }
        }
        X11Display::close(display);
    };
    Outcome windows, pixmaps, colors;
    std::thread first(work, failWithBadWindow, int(BadWindow), false, &windows);
    std::thread second(work, failWithBadPixmap, int(BadPixmap), true, &pixmaps);
    std::thread third(work, failWithBadColor, int(BadColor), false, &colors);
    first.join();
    second.join();
    third.join();
    XSetErrorHandler(before);

    QVERIFY(windows.connected && pixmaps.connected && colors.connected);
    QCOMPARE(windows.wrong, 0);
    QCOMPARE(pixmaps.wrong, 0);
    QCOMPARE(colors.wrong, 0);
    QCOMPARE(windows.failed, 2000);
    QCOMPARE(g_untrapped.load(), pixmaps.untrapped);
    QCOMPARE(g_untrappedOfAnotherKind.load(), 0);
}

void TestX11Display::innermostTrapOfTheConnectionTakesTheError()
{
    const XErrorHandler before = XSetErrorHandler(countUntrapped);
    g_untrapped = 0;
    Display *display = X11Display::open();
    Display *other = X11Display::open();
    const auto restore = qScopeGuard([&] {
        X11Display::close(other);
        X11Display::close(display);
        XSetErrorHandler(before);
    });
    QVERIFY(display && other);
    {
        X11Display::ErrorTrap outer(display);
        failWithBadWindow(display);
        {
            X11Display::ErrorTrap inner(display);
            QCOMPARE(inner.lastError(), 0);
            failWithBadPixmap(display);
            QCOMPARE(inner.lastError(), int(BadPixmap));
            // Another connection's error is not this trap's.
            failWithBadColor(other);
            XSync(other, False);
            QCOMPARE(g_untrapped.load(), 1);
            QCOMPARE(inner.lastError(), int(BadPixmap));
        }
        QCOMPARE(outer.lastError(), int(BadWindow));
        QVERIFY(outer.failed());
    }
    {
        X11Display::ErrorTrap clean(display);
        XNoOp(display);
        QVERIFY(!clean.failed());
    }
    QCOMPARE(g_untrapped.load(), 1);
}

// A key pressed or let go as the keyboard's events begin to be followed (between their selection
// and the keymap's answer) is one press or release, seen once: held as the events were selected,
// and its event handled after.
void TestX11Display::keysHeldAreThoseAsTheEventsWereSelected_data()
{
    // Keys as "k" (a letter) and "s" (Left Shift): pressed before the selection, changed between
    // the selection and the keymap's answer, and changed after the answer.
    QTest::addColumn<QByteArray>("heldBefore");
    QTest::addColumn<QByteArray>("between");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("heldAtSelection");
    QTest::addColumn<QByteArray>("eventsBefore");
    QTest::newRow("pressed in between") << QByteArray() << QByteArray("+k") << QByteArray() << QByteArray()
                                        << QByteArray("+k");
    QTest::newRow("let go in between") << QByteArray("ks") << QByteArray("-k") << QByteArray() << QByteArray("ks")
                                       << QByteArray("-k");
    QTest::newRow("pressed and let go in between")
        << QByteArray("s") << QByteArray("+k-k") << QByteArray() << QByteArray("s") << QByteArray("+k-k");
    QTest::newRow("let go and pressed again in between")
        << QByteArray("s") << QByteArray("-s+s") << QByteArray() << QByteArray("s") << QByteArray("-s+s");
    QTest::newRow("held throughout") << QByteArray("ks") << QByteArray() << QByteArray() << QByteArray("ks")
                                     << QByteArray();
    QTest::newRow("pressed after the answer") << QByteArray() << QByteArray() << QByteArray("+k") << QByteArray()
                                              << QByteArray();
}

void TestX11Display::keysHeldAreThoseAsTheEventsWereSelected()
{
    QFETCH(QByteArray, heldBefore);
    QFETCH(QByteArray, between);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, heldAtSelection);
    QFETCH(QByteArray, eventsBefore);

    Display *watching = XOpenDisplay(nullptr);
    Display *typing = XOpenDisplay(nullptr);
    std::vector<XEvent> taken;
    const auto close = qScopeGuard([&] {
        if (watching) {
            X11HeldKeys::free(watching, taken);
            XCloseDisplay(watching);
        }
        if (typing) {
            for (const char key : { 'k', 's' })
                XTestFakeKeyEvent(typing, testKey(typing, key), False, 0);
            XCloseDisplay(typing);
        }
    });
    QVERIFY(watching && typing);
    int xiOpcode = 0, event = 0, error = 0;
    QVERIFY(XQueryExtension(watching, "XInputExtension", &xiOpcode, &event, &error));
    int major = 2, minor = 2;
    QCOMPARE(XIQueryVersion(watching, &major, &minor), Success);
    const auto keycode = [&](char key) { return testKey(typing, key); };
    const auto type = [&](const QByteArray &keys) {
        for (qsizetype i = 0; i + 1 < keys.size(); i += 2)
            XTestFakeKeyEvent(typing, keycode(keys[i + 1]), keys[i] == '+', 0);
        XSync(typing, False);
    };
    QVERIFY(keycode('k') && keycode('s'));
    for (const char key : heldBefore)
        XTestFakeKeyEvent(typing, keycode(key), True, 0);
    XSync(typing, False);

    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask eventMask { XIAllMasterDevices, int(sizeof(mask)), mask };
    XISelectEvents(watching, DefaultRootWindow(watching), &eventMask, 1);
    XSync(watching, False);
    type(between);
    X11HeldKeys keys = X11HeldKeys::read(watching, xiOpcode);
    taken = keys.before;
    type(after);

    for (const char key : { 'k', 's' })
        QCOMPARE(keys.held.test(keycode(key)), heldAtSelection.contains(key));
    QByteArray seen;
    for (const XEvent &taken : keys.before) {
        QCOMPARE(taken.type, GenericEvent);
        QVERIFY(taken.xcookie.data);
        const auto *raw = static_cast<const XIRawEvent *>(taken.xcookie.data);
        seen += taken.xcookie.evtype == XI_RawKeyPress ? '+' : '-';
        seen += KeyCode(raw->detail) == keycode('k') ? 'k' : 's';
    }
    QCOMPARE(seen, eventsBefore);
    // What came after the answer is still queued, for the reader's next turn.
    XSync(watching, False);
    QCOMPARE(XEventsQueued(watching, QueuedAlready), after.size() / 2);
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
