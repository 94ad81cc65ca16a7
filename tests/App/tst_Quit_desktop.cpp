#include "App/AppState.h"
#include "App/DictationFlow.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Foundation/Logger.h"
#include "Platform/ClipboardHandOver.h"
#include "support/AtspiTree.h"
#include "support/Clipman.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/ProgramWindows.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>

// Quitting the real program: it ends at once from every state (while it starts, after a session
// of use, from each place a user quits, with the desktop's clipboard manager running) but one: a
// dictation let go just before is finished first. A launch just after a quit shows the window. The
// times are printed as figures; what is asserted is that the program ends and what it leaves.
// (tst_EndOfRun_desktop: signals, and work that could not be saved.)
class TestQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitEndsTheProcessAfterDictations();
    void quitWhileStartingEndsAtOnce();
    void quitJustAfterADictationFinishesItFirst();
    void quitAfterASessionOfUse_data();
    void quitAfterASessionOfUse();
    void launchJustAfterAQuitShowsTheWindow_data();
    void launchJustAfterAQuitShowsTheWindow();
    void quitWithAClipboardManagerKeepsTheClipboard();
};

namespace {
using namespace ProgramUse;

constexpr int kRuns = 3;
constexpr int kDictationsPerRun = 8;

// One held shortcut: long enough not to be a tap, then released. The press comes once the
// program's cooldown after the last release is over (it takes a press in the half second after a
// stop for the key's bounce), as a user's next dictation does; a press while the last dictation is
// still being written records all the same, queued behind it.
bool dictate(FrontApplication::Program &tavro, QElapsedTimer &sinceRelease)
{
    if (sinceRelease.isValid())
        QTest::qWait(int(std::max<qint64>(0, 600 - sinceRelease.elapsed())));
    const QStringList recording = FrontApplication::recordingLines();
    while (tavro.lines.takeAny(recording, 0) >= 0) { }
    FrontApplication::pressRightAlt(true);
    const bool recorded = tavro.lines.takeAny(recording, 10000) >= 0;
    // Held past the time a tap may take, so that the release stops a recording.
    QTest::qWait(700);
    FrontApplication::pressRightAlt(false);
    sinceRelease.start();
    return recorded && !tavro.takeLog(Logger::app(), DictationFlow::dictationStoppedLog, 5000).isNull();
}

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
        QElapsedTimer sinceRelease;
        for (int i = 0; i < kDictationsPerRun; ++i) {
            if (!dictate(tavro, sinceRelease)) {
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

// Quit as the shortcut is let go: the recognition of the dictation is still finishing, and the
// dictation is finished and saved before the program ends.
void TestQuit::quitJustAfterADictationFinishesItFirst()
{
    for (int run = 1; run <= kRuns; ++run) {
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start() && tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
        QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
        QVERIFY(FrontApplication::speakWhileHolding(tavro, SpeechTestData::librivoxClips().first().path, 60000));
        QTest::qWait(50);
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        FrontApplication::pressControlQ();
        const qint64 took = timeToEnd(tavro, sinceQuit);
        printFigure(u"Run %1: quit 50 ms after a dictation's release took"_qs.arg(run), took);
        QVERIFY2(took >= 0, qPrintable(tavro.logText()));
        QCOMPARE(tavro.process.exitCode(), 0);
        QCOMPARE(ProgramStore(tavro).sessions(), 1);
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
        // Whether it ran is seen in the program's end below: the answer may not come before it.
        QVERIFY(AtspiTree::actToEnd(*quit, u"click"_qs) || AtspiTree::actToEnd(*quit));
    } else {
        QVERIFY2(ProgramWindows::openTrayPanel(pid), qPrintable(tavro.logText()));
        // The panel's "Quit" pill as a screen reader reaches it while the panel shows.
        const AtspiTree::Node *quit = nullptr;
        std::vector<AtspiTree::Node> nodes;
        QVERIFY(QTest::qWaitFor(
            [&] {
                nodes = AtspiTree::tree(pid);
                quit = AtspiTree::showingNamed(nodes, u"Quit"_qs);
                return quit != nullptr;
            },
            5000));
        sinceQuit.start();
        QVERIFY(AtspiTree::actToEnd(*quit));
    }
    const qint64 took = timeToEnd(tavro, sinceQuit);
    printFigure(u"Quit from %1 after a session of use took"_qs.arg(QTest::currentDataTag()), took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
    // The store file alone holds both, read before the store is opened where it lies (which
    // would take in its write-ahead log).
    QCOMPARE(ProgramStore(tavro).sessionsInStoreFileAlone(), 2);
    QCOMPARE(ProgramStore(tavro).sessions(), 2);
}

void TestQuit::launchJustAfterAQuitShowsTheWindow_data()
{
    QTest::addColumn<bool>("dictation"); // a dictation let go just before the quit
    QTest::addColumn<int>("launchAfterMs");
    QTest::newRow("0.3 s after a quit") << false << 300;
    QTest::newRow("0.1 s after a quit just after a release") << true << 100;
}

// A launch while the previous instance is ending (also while it still finishes a dictation, which
// it does not hand the launch to) waits for it and then is Tavro, window and all.
void TestQuit::launchJustAfterAQuitShowsTheWindow()
{
    QFETCH(bool, dictation);
    QFETCH(int, launchAfterMs);
    FrontApplication::Program first;
    QVERIFY2(first.start(), qPrintable(first.logText()));
    if (dictation)
        QVERIFY2(first.waitForRecognizer(30000), qPrintable(first.logText()));
    QVERIFY(FrontApplication::activateMainWindow(first.process.processId()));
    // The same user's folders: the same runtime folder, settings and store.
    FrontApplication::Program second;
    QProcessEnvironment same;
    same.insert(u"XDG_RUNTIME_DIR"_qs, first.runtime.path());
    same.insert(u"XDG_CONFIG_HOME"_qs, first.home.configHome());
    same.insert(u"XDG_DATA_HOME"_qs, first.home.dataHome());

    if (dictation) {
        QVERIFY(FrontApplication::speakWhileHolding(first, SpeechTestData::librivoxClips().first().path, 60000));
        QTest::qWait(50); // the quit a moment after the release, as a user quits
    }
    FrontApplication::pressControlQ();
    // The launch a set time after the quit: the time is what is tested.
    QTest::qWait(launchAfterMs);
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    second.launch(same);
    QVERIFY2(ProgramWindows::waitForMainWindow(second.process.processId(), 20000),
        qPrintable(first.logText() + u"\n---\n"_qs + second.logText()));
    printFigure(u"Launch %1: its window shown after"_qs.arg(QTest::currentDataTag()), sinceLaunch.elapsed());
    QVERIFY2(first.waitForExit(endsWithinMs), qPrintable(first.logText()));
    QCOMPARE(first.process.exitCode(), 0);
    QVERIFY2(
        !second.takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 20000).isNull(), qPrintable(second.logText()));
    QCOMPARE(second.process.state(), QProcess::Running);
    if (dictation) {
        // Written by the quit, or, where the quit could not wait for its recognition (a loaded
        // machine), kept and written by this launch once its recogniser runs.
        const bool kept = first.logged(Logger::app(), DictationFlow::keptAtQuitLog);
        std::printf("The dictation let go just before the quit: %s\n",
            kept ? "kept at the quit, written by the next launch" : "written by the quit");
        if (kept) {
            QVERIFY2(!second.takeLog(Logger::app(), DictationFlow::keptRecordingWrittenLog, 90000).isNull(),
                qPrintable(second.logText()));
        }
        QCOMPARE(ProgramStore(first).sessions(), 1);
    }
}

// The desktop's own clipboard manager runs (xfce4-clipman, which copies each new clipboard at once
// and never answers a request to save it): the quit does not wait for an answer, and the user's
// clipboard, given back after the dictation, outlives Tavro.
void TestQuit::quitWithAClipboardManagerKeepsTheClipboard()
{
    Clipman clipman;
    QVERIFY2(clipman.start(), qPrintable(clipman.output()));
    Dictating session;
    auto &[target, tavro] = session;
    QVERIFY2(session.start(), qPrintable(tavro.logText()));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::activateMainWindow(tavro.process.processId()));
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    FrontApplication::pressControlQ();
    const qint64 took = timeToEnd(tavro, sinceQuit);
    printFigure(u"Quit after a dictation, xfce4-clipman running, took"_qs, took);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    QVERIFY2(
        !tavro.takeLog(Logger::app(), ClipboardHandOver::handedOverLog, 1000).isNull(), qPrintable(tavro.logText()));
    // Another program reads it from the manager now that Tavro is gone.
    QTRY_COMPARE_WITH_TIMEOUT(target.clipboard(), FrontApplication::earlierClipboard, 5000);
}

int main(int argc, char *argv[])
{
    TestQuit test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Quit_desktop.moc"
