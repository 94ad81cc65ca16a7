#include "App/DictationFlow.h"
#include "Foundation/KeyCombo.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/HeldThread.h"
#include "support/SpeechTestData.h"
#include "support/Starvation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

// A shortcut of modifier keys alone, dictating into an application whose menu bar a lone Alt
// tap puts into keyboard navigation: every dictation's words arrive in its field, the menu bar
// never takes the keyboard, and what the user types afterwards lands in the field.
namespace {

// X key codes of the test desktop's keyboard (evdev).
constexpr unsigned kLeftControl = 37;
constexpr unsigned kLeftAlt = 64;
constexpr unsigned kRightAlt = 108;
constexpr unsigned kRightSuper = 134;

enum class Style {
    hold, // held while speaking
    doubleTapLock, // tapped, pressed again at once to lock, pressed once more to stop
    handsFree, // one press starts, the next stops
};

void forgetEarlierPresses(FrontApplication::Program &tavro)
{
    while (tavro.lines.takeAny(FrontApplication::recordingLines(), 0) >= 0) { }
}

// Waits for `presses` more presses to say that they record.
bool recorded(FrontApplication::Program &tavro, int presses = 1)
{
    for (int i = 0; i < presses; ++i) {
        if (tavro.lines.takeAny(FrontApplication::recordingLines(), 10000) < 0)
            return false;
    }
    return true;
}

bool play(const QString &path)
{
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, path });
    const bool played = player.waitForFinished(30000) && player.exitCode() == 0;
    // The user ends a moment after the last word, a pause no event marks.
    QTest::qWait(300);
    return played;
}

// One dictation of `path` with the shortcut `keys` in `style`: what went wrong, empty when it
// recorded and the speech was played.
QString dictate(FrontApplication::Program &tavro, const QList<unsigned> &keys, Style style, const QString &path)
{
    forgetEarlierPresses(tavro);
    QString failure;
    switch (style) {
    case Style::hold:
        FrontApplication::sendKeys(keys, true);
        if (!recorded(tavro))
            failure = u"the press did not record"_qs;
        break;
    case Style::doubleTapLock:
        // The locking press comes as soon after the tap as a user's second press of a double tap.
        FrontApplication::tapThenPress(keys);
        if (!recorded(tavro, 2))
            failure = u"the tap and the locking press did not both record"_qs;
        FrontApplication::sendKeys(keys, false);
        break;
    case Style::handsFree:
        FrontApplication::tapKeys(keys);
        if (!recorded(tavro))
            failure = u"the press did not record"_qs;
        break;
    }
    if (failure.isEmpty() && !play(path))
        failure = u"the speech was not played"_qs;
    if (style == Style::hold)
        FrontApplication::sendKeys(keys, false);
    else
        FrontApplication::tapKeys(keys);
    return failure;
}

// Types `keysyms` into the window that has the keyboard, each with `modifier` held (0 for none).
void typeKeys(const QList<KeySym> &keysyms, unsigned modifier = 0)
{
    Display *display = XOpenDisplay(nullptr);
    QList<unsigned> codes;
    for (const KeySym keysym : keysyms)
        codes.append(XKeysymToKeycode(display, keysym));
    XCloseDisplay(display);
    for (const unsigned code : codes) {
        if (modifier)
            FrontApplication::sendKey(modifier, true);
        FrontApplication::sendKey(code, true);
        FrontApplication::sendKey(code, false);
        if (modifier)
            FrontApplication::sendKey(modifier, false);
    }
}

// The process at the other end of a local socket; 0 when it cannot be told.
pid_t peerOf(int socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid;
}

// The X server of the test desktop.
pid_t xServer()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const pid_t pid = peerOf(ConnectionNumber(display));
    XCloseDisplay(display);
    return pid;
}

// The sound server of the test desktop (PULSE_SERVER names its socket).
pid_t soundServer()
{
    const QByteArray path = qgetenv("PULSE_SERVER").mid(int(std::strlen("unix:")));
    sockaddr_un address {};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return 0;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    pid_t pid = 0;
    if (socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        pid = peerOf(socket);
    if (socket >= 0)
        ::close(socket);
    return pid;
}

// Every process a dictation passes through but the program itself (the X server, which every key
// and paste goes through, the sound server, this test, which types the keys and plays the speech,
// and the application in front) kept off the cores the starved program is held to, each thread
// given back its own cores when this object goes. The program alone is then starved, as on a
// computer whose other programs keep the processor busy. Starved with it, the X server could take
// a tap's release before the key the program sends to keep the menus closed, however soon the
// program sent it: the race the program declares lost on a very busy computer.
class KeptOffStarvedCores
{
public:
    KeptOffStarvedCores(qint64 starved, const QList<pid_t> &others)
    {
        cpu_set_t starvedCores;
        if (others.contains(0) || sched_getaffinity(pid_t(starved), sizeof starvedCores, &starvedCores) != 0)
            return;
        bool kept = true;
        for (const pid_t process : others) {
            const QStringList threads
                = QDir(u"/proc/%1/task"_qs.arg(process)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            kept = kept && !threads.isEmpty();
            for (const QString &thread : threads) {
                const pid_t id = pid_t(thread.toInt());
                cpu_set_t cores;
                if (sched_getaffinity(id, sizeof cores, &cores) != 0)
                    continue; // the thread ended meanwhile
                m_threads.push_back({ process, id, cores });
                CPU_XOR(&cores, &cores, &starvedCores);
                CPU_AND(&cores, &cores, &m_threads.back().cores);
                kept = kept && CPU_COUNT(&cores) > 0 && sched_setaffinity(id, sizeof cores, &cores) == 0;
            }
        }
        m_kept = kept;
    }

    ~KeptOffStarvedCores()
    {
        for (const Thread &thread : m_threads)
            sched_setaffinity(thread.id, sizeof thread.cores, &thread.cores);
        // Threads made meanwhile have their maker's cores: the process's first thread's again.
        for (const Thread &first : m_threads) {
            if (first.id != first.process)
                continue;
            const QStringList threads
                = QDir(u"/proc/%1/task"_qs.arg(first.process)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &thread : threads) {
                const pid_t id = pid_t(thread.toInt());
                const bool known = std::any_of(
                    m_threads.cbegin(), m_threads.cend(), [id](const Thread &other) { return other.id == id; });
                if (!known)
                    sched_setaffinity(id, sizeof first.cores, &first.cores);
            }
        }
    }

    KeptOffStarvedCores(const KeptOffStarvedCores &) = delete;
    KeptOffStarvedCores &operator=(const KeptOffStarvedCores &) = delete;

    // Whether every thread of every process now runs on other cores than the starved program.
    bool kept() const { return m_kept; }

private:
    struct Thread
    {
        pid_t process;
        pid_t id;
        cpu_set_t cores;
    };
    std::vector<Thread> m_threads;
    bool m_kept = false;
};

QString menuBarReports(const FrontApplication::Window &target)
{
    QStringList reports = target.lines.all();
    reports.removeIf([](const QString &line) { return !line.startsWith(u"keyboard left the field"_qs); });
    return reports.join(u'\n');
}

} // namespace

Q_DECLARE_METATYPE(Style)

class TestLoneModifierShortcutDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyDictationArrivesWithTheMenuBarLeftAlone_data();
    void everyDictationArrivesWithTheMenuBarLeftAlone();
    void shortcutHeldThroughThePasteLeavesTheMenuBarAlone();
    void keysReadLateByAMainThreadHeldStillStillDictate_data();
    void keysReadLateByAMainThreadHeldStillStillDictate();
};

void TestLoneModifierShortcutDesktop::everyDictationArrivesWithTheMenuBarLeftAlone_data()
{
    QTest::addColumn<KeyCombo>("shortcut");
    QTest::addColumn<QList<unsigned>>("keys");
    QTest::addColumn<Style>("style");
    QTest::addColumn<int>("dictations");
    QTest::addColumn<bool>("starved");

    const KeyCombo rightAlt { 61, 0 };
    const KeyCombo rightSuper { 54, 0 };
    const KeyCombo controlAlt { KeyCombo::modifierSetKeyCode, 0x1 | 0x20 };
    QTest::newRow("right Alt held") << rightAlt << QList<unsigned> { kRightAlt } << Style::hold << 10 << false;
    QTest::newRow("Super held") << rightSuper << QList<unsigned> { kRightSuper } << Style::hold << 10 << false;
    QTest::newRow("left Ctrl + left Alt held")
        << controlAlt << QList<unsigned> { kLeftControl, kLeftAlt } << Style::hold << 10 << false;
    QTest::newRow("right Alt locked by a double tap")
        << rightAlt << QList<unsigned> { kRightAlt } << Style::doubleTapLock << 4 << false;
    QTest::newRow("right Alt hands-free")
        << rightAlt << QList<unsigned> { kRightAlt } << Style::handsFree << 4 << false;
    QTest::newRow("right Alt hands-free, the program starved of CPU")
        << rightAlt << QList<unsigned> { kRightAlt } << Style::handsFree << 4 << true;
}

void TestLoneModifierShortcutDesktop::everyDictationArrivesWithTheMenuBarLeftAlone()
{
    QFETCH(KeyCombo, shortcut);
    QFETCH(QList<unsigned>, keys);
    QFETCH(Style, style);
    QFETCH(int, dictations);
    QFETCH(bool, starved);
    // The shortest clip: what is tested is that the words arrive, not how well they are heard.
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);

    FrontApplication::Window target(FrontApplication::Window::Kind::withMenuBar);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(shortcut, style == Style::handsFree)));
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    // Held to one core with two busy loops, the program has a third of it; the rest of the desktop
    // runs on the others.
    std::optional<Starvation> starvation;
    std::optional<KeptOffStarvedCores> rest;
    if (starved) {
        starvation.emplace(tavro.process.processId(), 2);
        QVERIFY(starvation->started());
        rest.emplace(
            tavro.process.processId(), QList<pid_t> { xServer(), soundServer(), getpid(), pid_t(target.pid()) });
        QVERIFY2(rest->kept(),
            "the X server, the sound server, the test and the application in front need a core "
            "the starved program is not held to");
    }

    QString field;
    QList<qint64> arrivals;
    for (int i = 0; i < dictations; ++i) {
        // Presses in the half second after a stop are ignored (taken for the key's bounce): the
        // user's next dictation comes later than that.
        if (i > 0)
            QTest::qWait(600);
        const QString failure = dictate(tavro, keys, style, clip.path);
        QVERIFY2(failure.isEmpty(), qPrintable(u"dictation %1: %2\n%3"_qs.arg(i + 1).arg(failure, tavro.logText())));
        QElapsedTimer sinceStop;
        sinceStop.start();
        const QString text = target.nextText(30000);
        arrivals.append(sinceStop.elapsed());
        QVERIFY2(text.size() > field.size() && text.startsWith(field),
            qPrintable(u"dictation %1: \"%2\" after \"%3\"\n%4\n%5"_qs.arg(i + 1).arg(
                text, field, menuBarReports(target), tavro.logText())));
        // The words alone: the shortcut's keys and what was sent with them typed nothing.
        const QString added = text.mid(field.size());
        QVERIFY2(added.front().isLetter() || added.front().isSpace(), qPrintable(added));
        field = text;
        QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
    }
    std::sort(arrivals.begin(), arrivals.end());
    std::printf("%d of %d dictations arrived; from the shortcut's last release to the text: median %lld ms, "
                "longest %lld ms\n",
        int(arrivals.size()), dictations, static_cast<long long>(arrivals.at(arrivals.size() / 2)),
        static_cast<long long>(arrivals.last()));
    std::fflush(stdout);

    // The field still has the keyboard: what the user types next is typed there.
    typeKeys({ XK_o, XK_k });
    QCOMPARE(target.nextText(5000), field + u"o"_qs);
    QCOMPARE(target.nextText(5000), field + u"ok"_qs);
    QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::insertionFailedLog), qPrintable(tavro.logText()));
}

// The shortcut is pressed again while the last text is still being written: the paste lets go
// of the held right Alt and presses it again, and neither that nor the user's own release later
// leaves the menu bar with the keyboard.
void TestLoneModifierShortcutDesktop::shortcutHeldThroughThePasteLeavesTheMenuBarAlone()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);
    FrontApplication::Window target(FrontApplication::Window::Kind::withMenuBar);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QVERIFY2(dictate(tavro, { kRightAlt }, Style::hold, clip.path).isEmpty(), qPrintable(tavro.logText()));
    // The user presses again half a second after letting go, while the words are being written.
    QTest::qWait(500);
    QString first;
    QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000, [&] { first = target.nextText(30000); }),
        qPrintable(tavro.logText()));
    QVERIFY2(!first.isEmpty(), qPrintable(tavro.logText()));
    const QString both = target.nextText(30000);
    QVERIFY2(both.size() > first.size() && both.startsWith(first), qPrintable(both));

    typeKeys({ XK_o, XK_k });
    QCOMPARE(target.nextText(5000), both + u"o"_qs);
    QCOMPARE(target.nextText(5000), both + u"ok"_qs);
    QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
}

void TestLoneModifierShortcutDesktop::keysReadLateByAMainThreadHeldStillStillDictate_data()
{
    QTest::addColumn<KeyCombo>("shortcut");
    QTest::addColumn<QList<unsigned>>("keys");
    QTest::addColumn<int>("heldMs");
    QTest::newRow("right Alt") << KeyCombo { 61, 0 } << QList<unsigned> { kRightAlt } << 1500;
    QTest::newRow("left Ctrl + left Alt")
        << KeyCombo { KeyCombo::modifierSetKeyCode, 0x1 | 0x20 } << QList<unsigned> { kLeftControl, kLeftAlt } << 1500;
    // Long enough that the keys are read seconds after they were pressed: their own times still
    // tell the hold, the double tap and the stopping tap apart.
    QTest::newRow("right Alt, held 3 s") << KeyCombo { 61, 0 } << QList<unsigned> { kRightAlt } << 3000;
}

// The program's main thread is held still (a slow call, a loaded machine) as the shortcut's keys
// go down, the other threads running: the key sent to keep the menus closed is read long after the
// user's, and is still known for the program's own. A held press records, and a tap to stop a
// locked dictation stops it.
void TestLoneModifierShortcutDesktop::keysReadLateByAMainThreadHeldStillStillDictate()
{
    QFETCH(KeyCombo, shortcut);
    QFETCH(QList<unsigned>, keys);
    QFETCH(int, heldMs);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);
    FrontApplication::Window target(FrontApplication::Window::Kind::withMenuBar);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(shortcut, false)));
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const pid_t mainThread = pid_t(tavro.process.processId());
    // Longer than any made-up key's way back to the program, on any machine.
    const auto heldFor = std::chrono::milliseconds(heldMs);

    // Held through the press.
    forgetEarlierPresses(tavro);
    {
        HeldThread held(mainThread, heldFor);
        QVERIFY(held.held());
        FrontApplication::sendKeys(keys, true);
        QVERIFY(held.waitForRelease(10000));
    }
    QVERIFY2(recorded(tavro), qPrintable(tavro.logText()));
    QVERIFY(play(clip.path));
    FrontApplication::sendKeys(keys, false);
    QElapsedTimer sinceStop;
    sinceStop.start();
    const QString first = target.nextText(30000);
    const qint64 heldPressToText = sinceStop.elapsed();
    QVERIFY2(!first.isEmpty(), qPrintable(tavro.logText()));

    // Locked by a double tap, and stopped by a tap, held through both.
    QTest::qWait(600);
    forgetEarlierPresses(tavro);
    {
        HeldThread held(mainThread, heldFor);
        QVERIFY(held.held());
        FrontApplication::tapThenPress(keys);
        QVERIFY(held.waitForRelease(10000));
    }
    QVERIFY2(recorded(tavro, 2), qPrintable(tavro.logText()));
    FrontApplication::sendKeys(keys, false);
    QVERIFY(play(clip.path));
    {
        HeldThread held(mainThread, heldFor);
        QVERIFY(held.held());
        FrontApplication::tapKeys(keys);
        QVERIFY(held.waitForRelease(10000));
        sinceStop.start();
    }
    const QString both = target.nextText(30000);
    std::printf("%s, the main thread held %.1f s: held at the press, the text %lld ms after the release; held at "
                "the stopping tap, %lld ms after the thread ran again\n",
        QTest::currentDataTag(), heldMs / 1000.0, static_cast<long long>(heldPressToText),
        static_cast<long long>(sinceStop.elapsed()));
    std::fflush(stdout);
    QVERIFY2(both.size() > first.size() && both.startsWith(first),
        qPrintable(u"\"%1\" after \"%2\"\n%3"_qs.arg(both, first, tavro.logText())));
    QVERIFY2(menuBarReports(target).isEmpty(), qPrintable(menuBarReports(target)));
}

int main(int argc, char *argv[])
{
    // Forty-two dictations in one function: on a busy computer they outlast QTest's five minutes
    // while every one of them still arrives. The test's own bound is ctest's.
    qputenv("QTEST_FUNCTION_TIMEOUT", "600000");
    TestLoneModifierShortcutDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_LoneModifierShortcut_desktop.moc"
