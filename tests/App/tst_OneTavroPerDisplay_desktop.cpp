#include "Core/Hotkeys/HotkeyManager.h"
#include "Foundation/Logger.h"
#include "Platform/SingleInstance.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/ProgramWindows.h"
#include "support/SpeechTestData.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "support/X11Bystander.h"

#include <X11/Xutil.h>

#include <optional>

// The real program, twice on one display: the later launch hands over to the running one,
// whichever runtime folder it uses, and a minimized main window comes back when asked for.
namespace {
// The top-level window titled "Tavro" of the process `pid`, or 0.
Window mainWindowOf(const X11Bystander &x, qint64 pid)
{
    return x.managed("Tavro", pid).value_or(0);
}

bool isIconic(const X11Bystander &x, Window window)
{
    const std::vector<unsigned long> state
        = x.property(window, "WM_STATE", XInternAtom(x.display, "WM_STATE", False), 1);
    return !state.empty() && state.front() == IconicState;
}

// Another Tavro on this display as a later launch sees it: the owner of the display's selection,
// naming a socket nobody listens on, and, when `ending`, saying that it is ending. Gone with its
// own connection to the display.
class DisplayHolder
{
public:
    explicit DisplayHolder(bool ending)
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        const QByteArray selection = "_TAVRO_S" + QByteArray::number(DefaultScreen(m_display));
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -1, -1, 1, 1, 0, 0, 0);
        const QByteArray path = "/nonexistent/com.tavro.app.instance";
        XChangeProperty(m_display, window, XInternAtom(m_display, "_TAVRO_INSTANCE_SOCKET", False),
            XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
            reinterpret_cast<const unsigned char *>(path.constData()), int(path.size()));
        if (ending) {
            const long one = 1;
            XChangeProperty(m_display, window, XInternAtom(m_display, "_TAVRO_INSTANCE_ENDING", False), XA_CARDINAL, 32,
                PropModeReplace, reinterpret_cast<const unsigned char *>(&one), 1);
        }
        const Atom atom = XInternAtom(m_display, selection.constData(), False);
        XSetSelectionOwner(m_display, atom, window, CurrentTime);
        XSync(m_display, False);
        m_held = XGetSelectionOwner(m_display, atom) == window;
    }
    ~DisplayHolder() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_display)
            XCloseDisplay(std::exchange(m_display, nullptr));
    }

private:
    Display *m_display;
    bool m_held = false;
};

} // namespace

class TestOneTavroPerDisplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondRuntimeFolderOnTheSameDisplayHandsOver();
    void minimizedMainWindowComesBackNormalAndRaised();
    void launchWaitsForATavroThatIsEnding();
    void launchThatCannotReachTheRunningTavroSaysSo();

private:
    std::optional<X11Bystander> m_x;
};

void TestOneTavroPerDisplay::initTestCase()
{
    QVERIFY2(QFile::exists(FrontApplication::Program::path()), qPrintable(FrontApplication::Program::path()));
    m_x.emplace();
    QVERIFY(m_x->display);
}

void TestOneTavroPerDisplay::cleanupTestCase()
{
    m_x.reset();
}

void TestOneTavroPerDisplay::secondRuntimeFolderOnTheSameDisplayHandsOver()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());

    FrontApplication::Program first;
    QVERIFY2(first.start(), qPrintable(first.logText()));

    // Another runtime folder, so only the display tells the two apart.
    FrontApplication::Program second;
    second.launch();
    QVERIFY(second.process.waitForFinished(15000));
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY2(second.logText().contains(QLatin1StringView(SingleInstance::handedOverLog)), qPrintable(second.logText()));
    QVERIFY(!second.logText().contains(QLatin1StringView(HotkeyManager::registeredLog)));
    QCOMPARE(first.process.state(), QProcess::Running);

    // One dictation arrives once. The hand-over brings the first's window to the front: only
    // once it has may the application be brought in front of it, or it would take the keyboard.
    QVERIFY2(first.waitForReadyToDictate(30000), qPrintable(first.logText()));
    QVERIFY(QTest::qWaitFor(
        [&] { return ProgramWindows::activeWindowProcess() == first.process.processId(); }, 10000));
    QVERIFY(target.activate());
    QVERIFY(FrontApplication::speakWhileHolding(first, clip.path, 60000));

    const QString text = target.nextText(15000);
    QVERIFY2(!text.isEmpty(), qPrintable(first.logText()));
    // Nothing more once the dictation is over, which its giving the clipboard back ends.
    QVERIFY2(first.waitForClipboardRestored(10000), qPrintable(first.logText()));
    // No event marks that a second text does not come: a moment for its lines to arrive.
    QTest::qWait(100);
    const QStringList later = target.lines.all().filter(QRegularExpression(u"^text "_qs));
    QVERIFY2(later.isEmpty(), qPrintable(later.join(u'\n')));
}

void TestOneTavroPerDisplay::minimizedMainWindowComesBackNormalAndRaised()
{
    FrontApplication::Program running;
    running.launch();
    Window main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = mainWindowOf(*m_x, running.process.processId())) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_x->activeWindow() == main, 10000);
    XIconifyWindow(m_x->display, main, DefaultScreen(m_x->display));
    XFlush(m_x->display);
    QTRY_VERIFY_WITH_TIMEOUT(isIconic(*m_x, main), 5000);

    FrontApplication::Program later;
    QProcessEnvironment sameRuntime;
    sameRuntime.insert(u"XDG_RUNTIME_DIR"_qs, running.runtime.path());
    later.launch(sameRuntime);
    QVERIFY(later.process.waitForFinished(15000));
    QCOMPARE(later.process.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isIconic(*m_x, main), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_x->activeWindow(), main, 5000);
}

void TestOneTavroPerDisplay::launchWaitsForATavroThatIsEnding()
{
    DisplayHolder ending(true);
    QVERIFY(ending.held());
    FrontApplication::Program tavro;
    tavro.launch();
    QVERIFY2(!tavro.takeLog(Logger::app(), SingleInstance::waitingLog, 10000).isNull(), qPrintable(tavro.logText()));
    // Still waiting a second later: it neither ends nor shows a window meanwhile.
    QTest::qWait(1000);
    QCOMPARE(tavro.process.state(), QProcess::Running);
    QCOMPARE(mainWindowOf(*m_x, tavro.process.processId()), Window(0));

    // The other one has ended: this launch is Tavro now, its window shown.
    ending.release();
    QVERIFY2(
        !tavro.takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 20000).isNull(), qPrintable(tavro.logText()));
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(*m_x, tavro.process.processId()) != 0, 10000);
}

void TestOneTavroPerDisplay::launchThatCannotReachTheRunningTavroSaysSo()
{
    DisplayHolder unreachable(false);
    QVERIFY(unreachable.held());
    FrontApplication::Program tavro;
    tavro.launch();
    const qint64 pid = tavro.process.processId();
    const QString message = u"The Tavro running on this display could not be reached. Quit it from its tray icon or "
                            u"its window, then open Tavro again."_qs;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const std::vector<AtspiTree::Node> &nodes) {
                     return AtspiTree::showingNamed(nodes, u"Tavro is already running"_qs)
                         && AtspiTree::showingNamed(nodes, message);
                 },
                 15000),
        qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.state(), QProcess::Running);
    QVERIFY(AtspiTree::pressShowing(pid, u"OK"_qs));
    QVERIFY(tavro.process.waitForFinished(5000));
    QCOMPARE(tavro.process.exitCode(), 1);
    QVERIFY(!tavro.logText().contains(QLatin1StringView(HotkeyManager::registeredLog)));
    QVERIFY(!QFile::exists(tavro.home.dataHome() + u"/Tavro/Tavro.store"_qs));
}

int main(int argc, char *argv[])
{
    TestOneTavroPerDisplay test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_OneTavroPerDisplay_desktop.moc"
