#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/PersistentModel.h"
#include "Models/TavroSchema.h"
#include "support/AtspiTree.h"
#include "support/ClipboardManager.h"
#include "support/FrontApplication.h"
#include "support/ProgramWindows.h"
#include "support/SpeechTestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

// Quitting the real program: it ends at once from every state (while it starts, after a session
// of use, from each place a user quits), a launch just after a quit shows the window, a signal
// ends it the way Quit does, and work that could not be saved is asked about first. The times
// are printed as figures; what is asserted is that the program ends and what it leaves.
class TestQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitEndsTheProcessAfterDictations();
    void quitWhileStartingEndsAtOnce();
    void quitJustAfterADictationEndsAtOnce();
    void quitAfterASessionOfUse_data();
    void quitAfterASessionOfUse();
    void launchJustAfterAQuitShowsTheWindow();
    void signalEndsTavroTheWayQuitDoes_data();
    void signalEndsTavroTheWayQuitDoes();
    void saveNoticeGoesWithTheNextSave();
    void quitWithAnUnsavedDictationAsksFirst_data();
    void quitWithAnUnsavedDictationAsksFirst();
};

namespace {
constexpr int kRuns = 3;
constexpr int kDictationsPerRun = 8;
// Long enough for any quit to end, short of a hang: the figures printed are what count.
constexpr int kEndsWithinMs = 5000;

const QString kSaveNotice = u"Couldn't save your last change. Tavro will try again with your next change."_qs;
const QString kQuestionTitle = u"Quit and lose unsaved changes?"_qs;
const QString kQuestionMessage = u"Your last dictation couldn't be saved. If you quit now, it will be lost."_qs;

// One held shortcut: long enough not to be a tap, then released. A press while the previous
// dictation is still being processed is refused; it is made again a moment later.
bool dictate(FrontApplication::Program &tavro)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        FrontApplication::pressRightAlt(true);
        if (tavro.lines.takeAny(
                { u"com.tavro.app.App: Dictation started"_qs, u"com.tavro.app.App: Cannot start dictation"_qs }, 2000)
            == 0) {
            QTest::qWait(700);
            FrontApplication::pressRightAlt(false);
            return !tavro.lines.take(u"com.tavro.app.App: Dictation stopped"_qs, 5000).isNull();
        }
        FrontApplication::pressRightAlt(false);
        QTest::qWait(300);
    }
    return false;
}

// Speaks the road's clip into the front application; the text it received, empty when none came.
QString speak(FrontApplication::Program &tavro, FrontApplication::Window &target)
{
    if (!target.activate())
        return {};
    QTest::qWait(300);
    if (!FrontApplication::speakWhileHolding(SpeechTestData::librivoxClips().first().path, 60000))
        return {};
    const QString text = target.nextText(15000);
    // The dictation is over once the user's clipboard is back.
    tavro.waitForClipboardRestored(10000);
    return text;
}

// How long the program took to end from the moment `timer` was started; -1 when it did not
// end within kEndsWithinMs.
qint64 timeToEnd(FrontApplication::Program &tavro, const QElapsedTimer &timer)
{
    return tavro.waitForExit(kEndsWithinMs) ? timer.elapsed() : -1;
}

void printFigure(const QString &what, qint64 ms)
{
    std::printf("%s: %lld ms\n", qPrintable(what), static_cast<long long>(ms));
    std::fflush(stdout);
}

bool shows(const FrontApplication::Program &tavro, const QString &text)
{
    return AtspiTree::showingNamed(AtspiTree::tree(tavro.process.processId()), text) != nullptr;
}

bool waitToShow(const FrontApplication::Program &tavro, const QString &text, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return shows(tavro, text); }, timeoutMs);
}

bool press(const FrontApplication::Program &tavro, const QString &name)
{
    return QTest::qWaitFor([&] { return AtspiTree::pressShowing(tavro.process.processId(), name); }, 5000);
}

// The program, ready to dictate into the application in front.
struct Dictating
{
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    bool start() { return target.start() && FrontApplication::startReadyToDictate(tavro, target); }
};

// The program's store, to read, and to refuse its saves of dictations as a full disk would.
class Store
{
public:
    explicit Store(const FrontApplication::Program &tavro)
        : m_path(tavro.home.dataHome() + u"/Tavro/Tavro.store"_qs)
    { }
    bool refuseDictations(bool refuse)
    {
        const QByteArray table = storedName(u"DictationSession").toUtf8();
        return execute(refuse
                ? "CREATE TRIGGER refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"
                : QByteArray("DROP TRIGGER refuse;"));
    }
    qsizetype sessions() const
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(m_path));
        return store.mainContext().fetch<DictationSession>().size();
    }

private:
    bool execute(const QByteArray &sql)
    {
        sqlite3 *db = nullptr;
        bool done
            = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        done = done && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(db);
        return done;
    }
    QString m_path;
};
} // namespace

void TestQuit::quitEndsTheProcessAfterDictations()
{
    QVERIFY(QFile::exists(FrontApplication::Program::path()));
    for (int run = 1; run <= kRuns; ++run) {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
        // Presses during start-up's work can take seconds to start a dictation on a small machine,
        // and a press given up on and pressed again is a double tap, which locks the recording.
        QVERIFY2(tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
        for (int i = 0; i < kDictationsPerRun; ++i) {
            if (!dictate(tavro)) {
                std::printf("%s\n", qPrintable(tavro.logText()));
                QFAIL(qPrintable(u"run %1: dictation %2 did not run"_qs.arg(run).arg(i + 1)));
            }
        }

        // Ctrl+Q in the main window, as a user quits.
        QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        FrontApplication::pressControlQ();
        const qint64 took = timeToEnd(tavro, sinceQuit);
        printFigure(u"Run %1: quit after %2 dictations took"_qs.arg(run).arg(kDictationsPerRun), took);
        QVERIFY2(took >= 0, qPrintable(u"run %1 still running after Ctrl+Q"_qs.arg(run)));
        QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavro.process.exitCode(), 0);
    }
}

// Autostart followed by Quit: the models are still loading, and nothing waits for them.
void TestQuit::quitWhileStartingEndsAtOnce()
{
    for (int run = 1; run <= kRuns; ++run) {
        FrontApplication::Program tavro;
        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        tavro.launch();
        QVERIFY2(FrontApplication::activateMainWindow(tavro.process.processId()), qPrintable(tavro.logText()));
        const qint64 shown = sinceLaunch.elapsed();
        QTest::qWait(int(std::max<qint64>(0, 1000 - shown)));
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        FrontApplication::pressControlQ();
        const qint64 took = timeToEnd(tavro, sinceQuit);
        printFigure(u"Run %1: quit %2 ms after launch (window active at %3 ms) took"_qs.arg(run)
                        .arg(sinceLaunch.elapsed() - sinceQuit.elapsed())
                        .arg(shown),
            took);
        QVERIFY2(took >= 0, qPrintable(tavro.logText()));
        QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tavro.process.exitCode(), 0);
    }
}

// Quit as the shortcut is let go: the recognition of the dictation is still finishing.
void TestQuit::quitJustAfterADictationEndsAtOnce()
{
    for (int run = 1; run <= kRuns; ++run) {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start() && tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
        QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
        QVERIFY(FrontApplication::speakWhileHolding(SpeechTestData::librivoxClips().first().path, 60000));
        QTest::qWait(50);
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        FrontApplication::pressControlQ();
        const qint64 took = timeToEnd(tavro, sinceQuit);
        printFigure(u"Run %1: quit 50 ms after a dictation's release took"_qs.arg(run), took);
        QVERIFY2(took >= 0, qPrintable(tavro.logText()));
        QCOMPARE(tavro.process.exitCode(), 0);
    }
}

void TestQuit::quitAfterASessionOfUse_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Ctrl+Q") << u"key"_qs;
    QTest::newRow("the main window's menu") << u"menu"_qs;
    QTest::newRow("the tray panel") << u"tray"_qs;
}

void TestQuit::quitAfterASessionOfUse()
{
    QFETCH(QString, route);
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // A session of use: dictations, every tab, the voice editor and a sheet, the settings window.
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY(FrontApplication::activateMainWindow(pid));
    QVERIFY(press(tavro, u"Voices"_qs));
    QVERIFY(press(tavro, u"New Voice"_qs));
    QVERIFY2(waitToShow(tavro, u"Name your voice"_qs), qPrintable(tavro.logText()));
    QVERIFY(press(tavro, u"Cancel"_qs));
    QVERIFY(press(tavro, u"Dictionary"_qs));
    QVERIFY(press(tavro, u"Add Word"_qs));
    QVERIFY(press(tavro, u"Cancel"_qs));
    for (const QString &tab : { u"Collection"_qs, u"Account"_qs, u"Settings"_qs, u"History"_qs })
        QVERIFY2(press(tavro, tab), qPrintable(tab));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));

    QElapsedTimer sinceQuit;
    if (route == u"key") {
        QVERIFY(FrontApplication::activateMainWindow(pid));
        sinceQuit.start();
        FrontApplication::pressControlQ();
    } else if (route == u"menu") {
        QVERIFY(FrontApplication::activateMainWindow(pid));
        // The menu item as a screen reader reaches it, its menu closed.
        const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(pid);
        const AtspiTree::Node *quit = AtspiTree::find(nodes, u"menu item"_qs, u"Quit Tavro"_qs);
        QVERIFY(quit);
        sinceQuit.start();
        QVERIFY(AtspiTree::act(*quit, u"click"_qs) || AtspiTree::act(*quit));
    } else {
        QVERIFY2(ProgramWindows::openTrayPanel(pid), qPrintable(tavro.logText()));
        const std::optional<QRect> panel = ProgramWindows::waitForWindow(pid, ProgramWindows::isTrayPanel, 0);
        QVERIFY(panel);
        // The panel, a pop-up, is not on the accessibility bus: its "Quit" pill is clicked where it
        // stands, last in the bottom row, inside the panel's 10-point padding.
        const QPoint quit(panel->right() - 10 - 20, panel->bottom() - 10 - 12);
        sinceQuit.start();
        FrontApplication::sendButton(1, true, quit);
        FrontApplication::sendButton(1, false, quit);
    }
    const qint64 took = timeToEnd(tavro, sinceQuit);
    printFigure(u"Quit from %1 after a session of use took"_qs.arg(QTest::currentDataTag()), took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
    QCOMPARE(Store(tavro).sessions(), 3);
}

// A launch while the previous instance is ending waits for it and then is Tavro, window and all.
void TestQuit::launchJustAfterAQuitShowsTheWindow()
{
    FrontApplication::Program first;
    QVERIFY2(first.start(), qPrintable(first.logText()));
    QVERIFY(FrontApplication::activateMainWindow(first.process.processId()));
    // The same user's folders: the same runtime folder, settings and store.
    FrontApplication::Program second;
    QProcessEnvironment same;
    same.insert(u"XDG_RUNTIME_DIR"_qs, first.runtime.path());
    same.insert(u"XDG_CONFIG_HOME"_qs, first.home.configHome());
    same.insert(u"XDG_DATA_HOME"_qs, first.home.dataHome());

    FrontApplication::pressControlQ();
    QTest::qWait(300);
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    second.launch(same);
    QVERIFY2(ProgramWindows::waitForMainWindow(second.process.processId(), 20000), qPrintable(second.logText()));
    printFigure(u"Launch 0.3 s after a quit: its window shown after"_qs, sinceLaunch.elapsed());
    QVERIFY2(first.waitForExit(kEndsWithinMs), qPrintable(first.logText()));
    QCOMPARE(first.process.exitCode(), 0);
    QVERIFY2(!second.lines.take(u"com.tavro.app.Hotkeys: Hotkey registered"_qs, 20000).isNull(),
        qPrintable(second.logText()));
    QCOMPARE(second.process.state(), QProcess::Running);
}

void TestQuit::signalEndsTavroTheWayQuitDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, as at logout") << int(SIGTERM);
    QTest::newRow("SIGINT, Ctrl+C in a terminal") << int(SIGINT);
    QTest::newRow("SIGHUP, the terminal gone") << int(SIGHUP);
}

void TestQuit::signalEndsTavroTheWayQuitDoes()
{
    QFETCH(int, signal);
    ClipboardManager manager;
    QVERIFY(manager.start());
    FrontApplication::Window target;
    QVERIFY(target.start());
    QTemporaryDir temporary;
    QVERIFY(QFile::setPermissions(temporary.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    FrontApplication::Program tavro;
    QProcessEnvironment privateTemporary;
    privateTemporary.insert(u"TMPDIR"_qs, temporary.path());
    QVERIFY2(tavro.start(privateTemporary) && tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));

    // A dictation whose session waits to be saved, and the user's clipboard back with Tavro.
    Store store(tavro);
    QVERIFY(store.refuseDictations(true));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY(store.refuseDictations(false));
    QCOMPARE(store.sessions(), 0);

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QVERIFY(::kill(pid_t(tavro.process.processId()), signal) == 0);
    const qint64 took = timeToEnd(tavro, sinceSignal);
    printFigure(u"%1 ended Tavro in"_qs.arg(QTest::currentDataTag()), took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);

    QCOMPARE(store.sessions(), 1);
    QCOMPARE(manager.saveRequests(), 1);
    QCOMPARE(manager.saved(), FrontApplication::earlierClipboard);
    QCOMPARE(target.clipboard(), FrontApplication::earlierClipboard);
    const QStringList left
        = QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_qs)));
    // Nor in the private folder that holds its temporary files, under the runtime folder.
    const QStringList kept = QDir(tavro.runtime.filePath(u"tavro"_qs))
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(kept.isEmpty(), qPrintable(kept.join(u", "_qs)));
}

void TestQuit::saveNoticeGoesWithTheNextSave()
{
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    Store store(tavro);
    QVERIFY(store.refuseDictations(true));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(waitToShow(tavro, kSaveNotice), qPrintable(tavro.logText()));

    // Room again: the next dictation's save writes both, and the notice goes.
    QVERIFY(store.refuseDictations(false));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY(QTest::qWaitFor([&] { return !shows(tavro, kSaveNotice); }, 10000));
    QCOMPARE(store.sessions(), 2);
}

void TestQuit::quitWithAnUnsavedDictationAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("tried again once there is room") << u"Try Again"_qs;
    QTest::newRow("quit anyway") << u"Quit Anyway"_qs;
}

void TestQuit::quitWithAnUnsavedDictationAsksFirst()
{
    QFETCH(QString, answer);
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    Store store(tavro);
    QVERIFY(store.refuseDictations(true));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(waitToShow(tavro, kSaveNotice), qPrintable(tavro.logText()));

    // Ctrl+Q: the question, and Tavro still running while it is asked.
    QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
    FrontApplication::pressControlQ();
    QVERIFY2(waitToShow(tavro, kQuestionTitle), qPrintable(tavro.logText()));
    QVERIFY(shows(tavro, kQuestionMessage));
    QVERIFY(!tavro.waitForExit(500));

    if (answer == u"Try Again") {
        // Still no room: asked again.
        QVERIFY(press(tavro, u"Try Again"_qs));
        QVERIFY(!tavro.waitForExit(1000));
        QVERIFY2(waitToShow(tavro, kQuestionTitle), qPrintable(tavro.logText()));
        QVERIFY(store.refuseDictations(false));
    }
    // Found first, so that the time is the program's own.
    const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(tavro.process.processId());
    const AtspiTree::Node *button = AtspiTree::showingNamed(nodes, answer);
    QVERIFY(button);
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    QVERIFY(AtspiTree::act(*button));
    const qint64 took = timeToEnd(tavro, sinceAnswer);
    printFigure(u"Quit after answering \"%1\" took"_qs.arg(answer), took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    QCOMPARE(store.sessions(), answer == u"Try Again" ? 1 : 0);
}

int main(int argc, char *argv[])
{
    TestQuit test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Quit_desktop.moc"
