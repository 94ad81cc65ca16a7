#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"
#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <optional>

// The whole road with the real program: a held right Alt, speech into the microphone, and the
// words written into another application's text field.
class TestRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heldShortcutWritesTheSpokenWordsIntoTheFrontApplication();
    void wordsDictatedWithTheTrayPanelOpenReachTheFrontApplication();
};

namespace {

// The first viewable window of process `pid` under `window` (depth first) that `wanted` accepts,
// with its frame on the screen.
std::optional<QRect> findWindow(
    Display *display, Window window, qint64 pid, const std::function<bool(const QRect &, bool)> &wanted)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
            &format, &count, &after, &data)
            == Success
        && data && count == 1)
        ours = qint64(*reinterpret_cast<unsigned long *>(data)) == pid;
    if (data)
        XFree(data);
    if (ours) {
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const QRect frame(x, y, attributes.width, attributes.height);
        if (wanted(frame, attributes.override_redirect))
            return frame;
    }
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned childCount = 0;
    std::optional<QRect> found;
    if (XQueryTree(display, window, &root, &parent, &children, &childCount)) {
        for (unsigned i = childCount; i > 0 && !found; --i)
            found = findWindow(display, children[i - 1], pid, wanted);
    }
    if (children)
        XFree(children);
    return found;
}

// The process of the window the window manager names active; 0 when there is none.
qint64 activeWindowProcess()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const auto cardinal = [display](Window window, const char *name, Atom type) -> unsigned long {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
                &count, &after, &data)
                == Success
            && data && count == 1)
            value = *reinterpret_cast<unsigned long *>(data);
        if (data)
            XFree(data);
        return value;
    };
    const Window active = Window(cardinal(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW));
    const qint64 pid = active == None ? 0 : qint64(cardinal(active, "_NET_WM_PID", XA_CARDINAL));
    XCloseDisplay(display);
    return pid;
}

std::optional<QRect> waitForWindow(qint64 pid, const std::function<bool(const QRect &, bool)> &wanted, int timeoutMs)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    std::optional<QRect> found;
    while (!(found = findWindow(display, DefaultRootWindow(display), pid, wanted)) && timer.elapsed() < timeoutMs)
        QTest::qWait(50);
    XCloseDisplay(display);
    return found;
}

} // namespace

// The tray panel is open (it holds the keyboard while it is) when the shortcut is held: the words
// still reach the application in front, and the panel is gone.
void TestRoad::wordsDictatedWithTheTrayPanelOpenReachTheFrontApplication()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // The main window, which opens at launch, then the icon the tray embedded along the top edge.
    QVERIFY2(waitForWindow(
                 pid, [](const QRect &frame, bool unmanaged) { return !unmanaged && frame.width() >= 600; }, 15000),
        qPrintable(tavro.logText()));
    const auto isIcon = [](const QRect &frame, bool) { return frame.width() <= 64 && frame.bottom() < 40; };
    QVERIFY2(waitForWindow(pid, isIcon, 15000), qPrintable(tavro.logText()));
    QVERIFY(target.activate());
    QTRY_COMPARE(activeWindowProcess(), target.process.processId());
    // Where the tray has settled the icon.
    const std::optional<QRect> icon = waitForWindow(pid, isIcon, 0);
    QVERIFY(icon);

    const auto isPanel = [](const QRect &frame, bool unmanaged) { return unmanaged && frame.width() == 340; };
    // A click on the icon opens the panel. (Now and then the tray drops a click made the moment
    // the icon settles: the user clicks again.)
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        FrontApplication::sendButton(1, true, icon->center());
        FrontApplication::sendButton(1, false, icon->center());
        opened = waitForWindow(pid, isPanel, 4000).has_value();
    }
    QVERIFY2(opened, qPrintable(tavro.logText()));
    // The panel does not take the application in front's place.
    QCOMPARE(activeWindowProcess(), target.process.processId());

    QVERIFY(FrontApplication::speakWhileHolding(clip.path, 60000));
    const QString text = target.nextText(15000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));
    QVERIFY(!waitForWindow(pid, isPanel, 0));
}

void TestRoad::heldShortcutWritesTheSpokenWordsIntoTheFrontApplication()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();

    FrontApplication::Window target;
    QVERIFY(target.start());

    FrontApplication::Program tavro;
    const TemporaryHome &home = tavro.home;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::speakWhileHolding(clip.path, 60000));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const QString text = target.nextText(15000);
    const qint64 arrival = sinceRelease.elapsed();
    std::printf("From the release of right Alt to the text in the front application: %lld ms\n",
        static_cast<long long>(arrival));
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));

    // The session is in the store, with the delivered text.
    QTest::qWait(300);
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(home.dataHome() + u"/Tavro/Tavro.store"_qs));
        const auto sessions = store.mainContext().fetch<DictationSession>();
        QCOMPARE(sessions.size(), 1);
        QVERIFY(text.contains(sessions.first()->cleanTranscript().trimmed())
            || sessions.first()->cleanTranscript().contains(text.trimmed()));
    }

    // The user's clipboard is back once the paste is done.
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    QCOMPARE(target.clipboard(), FrontApplication::earlierClipboard);
}

int main(int argc, char *argv[])
{
    TestRoad test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Road_desktop.moc"
