#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "Platform/Linux/PulseAudio.h"
#include "Platform/TerminationSignals.h"
#include "Services/Account/WordCounter.h"
#include "support/AtspiTree.h"
#include "support/ClipboardManager.h"
#include "support/FrontApplication.h"
#include "support/HungClipboardOwner.h"
#include "support/ProgramUse.h"
#include "support/SpeechTestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// How a run of the real program ends when Quit is not all there is: a signal (a logout, Ctrl+C in a
// terminal, the terminal gone) ends it the way Quit does, a dictation let go (or still held) at
// the end is finished and kept, the notice of a failed save goes with the next save that
// succeeds, and a quit with work that could not be saved asks first. The times are printed as
// figures; what is asserted is what the program leaves.
class TestEndOfRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signalEndsTavroTheWayQuitDoes_data();
    void signalEndsTavroTheWayQuitDoes();
    void signalWhileStartingEndsTavro_data();
    void signalWhileStartingEndsTavro();
    void signalIgnoredAtLaunchStaysIgnored_data();
    void signalIgnoredAtLaunchStaysIgnored();
    void dictationUnderWayAtTheEndIsKept_data();
    void dictationUnderWayAtTheEndIsKept();
    void pressAfterTheEndBeganStartsNothing();
    void saveNoticeGoesWithTheNextSave();
    void quitWithAnUnsavedDictationAsksFirst_data();
    void quitWithAnUnsavedDictationAsksFirst();
};

namespace {
using namespace ProgramUse;

const QString kSaveNotice = u"Couldn't save your last change. Tavro will try again with your next change."_qs;
const QString kQuestionTitle = u"Quit and lose unsaved changes?"_qs;
const QString kQuestionMessage = u"Your last dictation couldn't be saved. If you quit now, it will be lost."_qs;

// Whether `signal` sent to process `pid` waits to be taken, as /proc has it.
bool signalPending(qint64 pid, int signal)
{
    QFile status(u"/proc/%1/status"_qs.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("ShdPnd:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}
} // namespace

void TestEndOfRun::signalEndsTavroTheWayQuitDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, as at logout") << int(SIGTERM);
    QTest::newRow("SIGINT, Ctrl+C in a terminal") << int(SIGINT);
    QTest::newRow("SIGHUP, the terminal gone") << int(SIGHUP);
}

void TestEndOfRun::signalEndsTavroTheWayQuitDoes()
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
    // Ready once its main window, which opens at launch, is on the screen: mapped later, it would
    // take the keyboard from the application the dictation is for.
    QVERIFY2(tavro.start(privateTemporary) && tavro.waitForReadyToDictate(30000), qPrintable(tavro.logText()));

    // A dictation whose session waits to be saved, and the user's clipboard back with Tavro.
    ProgramStore store(tavro);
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

    // Read before the store is opened where it lies, which would take in its write-ahead log.
    QCOMPARE(store.sessionsInStoreFileAlone(), 1);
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

// The same three ends of a session, now while the launch is still starting (a logout right after
// autostart).
void TestEndOfRun::signalWhileStartingEndsTavro_data()
{
    signalEndsTavroTheWayQuitDoes_data();
}

// A signal while the launch is still busy with its start-up (the sound server just connected, the
// recogniser loading) ends the run as Quit does, and leaves no temporary file behind.
void TestEndOfRun::signalWhileStartingEndsTavro()
{
    QFETCH(int, signal);
    QTemporaryDir temporary;
    QVERIFY(QFile::setPermissions(temporary.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    FrontApplication::Program tavro;
    QProcessEnvironment privateTemporary;
    privateTemporary.insert(u"TMPDIR"_qs, temporary.path());
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    tavro.launch(privateTemporary);
    QVERIFY2(!tavro.takeLog(Logger::audio(), PulseAudio::connectedLog, 20000).isNull(), qPrintable(tavro.logText()));
    const qint64 connectedAt = sinceLaunch.elapsed();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QVERIFY(::kill(pid_t(tavro.process.processId()), signal) == 0);
    const qint64 took = timeToEnd(tavro, sinceSignal);
    printFigure(u"%1 %2 ms after launch ended Tavro in"_qs.arg(QTest::currentDataTag()).arg(connectedAt), took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
    const QStringList left
        = QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_qs)));
    const QStringList kept = QDir(tavro.runtime.filePath(u"tavro"_qs))
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(kept.isEmpty(), qPrintable(kept.join(u", "_qs)));
}

void TestEndOfRun::signalIgnoredAtLaunchStaysIgnored_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP under nohup") << int(SIGHUP);
    QTest::newRow("SIGINT in a shell's background job") << int(SIGINT);
}

// Whoever started Tavro ignoring a signal meant it not to end Tavro: it does not.
void TestEndOfRun::signalIgnoredAtLaunchStaysIgnored()
{
    QFETCH(int, signal);
    FrontApplication::Program tavro;
    tavro.process.setChildProcessModifier([signal] { ::signal(signal, SIG_IGN); });
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QVERIFY(::kill(pid_t(pid), signal) == 0);
    // Taken (dropped, or handed to a handler) before SIGTERM is sent, so that a handler would have
    // had it first.
    QVERIFY(QTest::qWaitFor([&] { return !signalPending(pid, signal); }, 5000));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    QVERIFY2(timeToEnd(tavro, sinceSignal) >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
    // SIGTERM alone ended the run: the ignored signal neither ended it nor asked it to end.
    QStringList asked = tavro.lines.all();
    asked.removeIf(
        [](const QString &line) { return !line.contains(QLatin1StringView(TerminationSignals::askedToEndLog)); });
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().endsWith(u"signal %1"_qs.arg(SIGTERM)), qPrintable(asked.first()));
}

void TestEndOfRun::dictationUnderWayAtTheEndIsKept_data()
{
    QTest::addColumn<QString>("end"); // "Ctrl+Q", or the signal's name
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("held"); // the shortcut still held when the end comes
    // Without a clipboard manager, a copy would go with Tavro, and the user's clipboard with it.
    QTest::newRow("Ctrl+Q just after the release, no clipboard manager") << u"Ctrl+Q"_qs << 0 << false;
    QTest::newRow("SIGTERM just after the release, as at logout") << u"SIGTERM"_qs << int(SIGTERM) << false;
    QTest::newRow("SIGHUP just after the release") << u"SIGHUP"_qs << int(SIGHUP) << false;
    QTest::newRow("SIGINT while the shortcut is held") << u"SIGINT"_qs << int(SIGINT) << true;
}

void TestEndOfRun::dictationUnderWayAtTheEndIsKept()
{
    QFETCH(QString, end);
    QFETCH(int, signal);
    QFETCH(bool, held);
    ClipboardManager manager;
    if (signal != 0)
        QVERIFY(manager.start());
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    const QString clip = SpeechTestData::librivoxClips().first().path;
    // Ctrl+Q reaches Tavro's own window, which the words are then dictated into: they would go on
    // the clipboard for the user to paste. A signal comes while another application is in front.
    if (signal == 0)
        QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));

    QElapsedTimer sinceEnd;
    double endedAt = 0;
    if (held) {
        FrontApplication::pressRightAlt(true);
        QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::dictationStartedLog, 10000).isNull(),
            qPrintable(tavro.logText()));
        QProcess player;
        player.start(u"paplay"_qs, { u"--device=feed"_qs, clip });
        QVERIFY(player.waitForFinished(60000) && player.exitCode() == 0);
        // A held shortcut counts as let go at the end.
        endedAt = FrontApplication::monotonicSeconds();
        sinceEnd.start();
        QVERIFY(::kill(pid_t(tavro.process.processId()), signal) == 0);
    } else {
        QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip, 60000), qPrintable(tavro.logText()));
        endedAt = FrontApplication::monotonicSeconds();
        sinceEnd.start();
        if (signal == 0)
            FrontApplication::pressControlQ();
        else
            QVERIFY(::kill(pid_t(tavro.process.processId()), signal) == 0);
    }
    const qint64 took = timeToEnd(tavro, sinceEnd);
    if (held)
        FrontApplication::pressRightAlt(false);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    const double released = held ? endedAt : tavro.takeTiming(Logger::app(), DictationFlow::shortcutReleasedTiming, 0);
    printFigure(u"%1: ended after"_qs.arg(QTest::currentDataTag()), took);
    // The release's own time, where its log line was read before the process ended.
    if (released >= 0)
        printFigure(u"%1: from the release to the end"_qs.arg(QTest::currentDataTag()),
            qint64((endedAt - released) * 1000) + took);
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);

    // Finished and kept, and not named as lost.
    QVERIFY2(!tavro.logText().contains(QString::fromLatin1(DictationFlow::lostAtQuitLog)), qPrintable(tavro.logText()));
    // On a computer too busy to recognise it within the quit's bound, the dictation is saved with
    // what its live recognition heard, or its recording is kept and the next launch writes it into
    // the history: kept all the same, only not delivered. (At a signal the recording is kept at
    // once, and let go once the dictation is saved after all.)
    const QString pattern = QString::fromLatin1(DictationFlow::keptRecordingPrefix) + u'*'
        + QString::fromLatin1(DictationFlow::keptRecordingSuffix);
    const bool keptAtQuit = !QDir(tavro.home.dataHome() + u"/Tavro"_qs).entryList({ pattern }, QDir::Files).isEmpty();
    if (keptAtQuit)
        qInfo("%s: not written within the quit's bound, its recording kept", QTest::currentDataTag());
    const int saveRequests = manager.saveRequests();
    if (keptAtQuit) {
        QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
        QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::keptRecordingWrittenLog, 60000).isNull(),
            qPrintable(tavro.logText()));
        QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
        QVERIFY(tavro.waitForExit(30000));
    }
    const ProgramStore store(tavro);
    QVERIFY2(store.sessions() == 1, qPrintable(tavro.logText()));
    // Counted once, as any dictation's words are, however the run ended.
    QCOMPARE(store.wordsThisWeek(), WordCounter::wordCount(store.cleanTranscripts().first()));
    // The words are in the history, and the user's clipboard stays theirs: a copy left for a
    // manual paste would have gone with Tavro (Ctrl+Q into its own window), and at a signal the
    // words go to the history only.
    if (signal != 0)
        QCOMPARE(saveRequests, 0);
    QCOMPARE(target.clipboard(), FrontApplication::earlierClipboard);
}

// A press once the end has begun starts nothing: no cue, no recording, however long the end still
// takes (here a clipboard manager that never answers keeps it waiting 2 s).
void TestEndOfRun::pressAfterTheEndBeganStartsNothing()
{
    HungClipboardOwner manager;
    QVERIFY(manager.take("CLIPBOARD_MANAGER"));
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    // After a dictation Tavro holds the user's clipboard, given back: the end asks the manager to
    // take it over.
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY2(
        !tavro.takeLog(Logger::app(), TerminationSignals::askedToEndLog, 5000).isNull(), qPrintable(tavro.logText()));
    // A press a set time into the end, held until the program has seen it.
    QTest::qWait(400);
    FrontApplication::pressRightAlt(true);
    const bool seen = !tavro.takeLog(Logger::hotkeys(), HotkeyManager::notAcceptedLog, 5000).isNull();
    FrontApplication::pressRightAlt(false);
    QVERIFY2(seen, qPrintable(tavro.logText()));
    QVERIFY2(tavro.waitForExit(endsWithinMs), qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
    QVERIFY2(tavro.lines.takeAny(FrontApplication::recordingLines(), 0) < 0, qPrintable(tavro.logText()));
    QCOMPARE(ProgramStore(tavro).sessions(), 1);
}

void TestEndOfRun::saveNoticeGoesWithTheNextSave()
{
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    ProgramStore store(tavro);
    QVERIFY(store.refuseDictations(true));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(waitToShow(tavro, kSaveNotice), qPrintable(tavro.logText()));

    // Room again: the next dictation's save writes both, and the notice goes.
    QVERIFY(store.refuseDictations(false));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY(QTest::qWaitFor([&] { return !shows(tavro, kSaveNotice); }, 10000));
    QCOMPARE(store.sessions(), 2);
}

void TestEndOfRun::quitWithAnUnsavedDictationAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("tried again once there is room") << u"Try Again"_qs;
    QTest::newRow("quit anyway") << u"Quit Anyway"_qs;
}

void TestEndOfRun::quitWithAnUnsavedDictationAsksFirst()
{
    QFETCH(QString, answer);
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    ProgramStore store(tavro);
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
    TestEndOfRun test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_EndOfRun_desktop.moc"
