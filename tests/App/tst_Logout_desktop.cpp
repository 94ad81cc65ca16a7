#include "App/DictationFlow.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/SoundServer.h"
#include "support/SpeechTestData.h"
#include "support/XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <memory>

// A logout ends a session's programs together: SIGTERM reaches Tavro in the same instant as its X
// server and its sound server end. Tavro runs here on an X server and a sound server of the
// test's own, which the test ends that way; the test desktop the suite shares is left alone.
// Tavro's exit is no crash, and a dictation let go just before is in the history at the next
// login, on a new X server with the same home. The times are printed as figures.
class TestLogout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void logoutKeepsTheWordsAndEndsCleanly_data();
    void logoutKeepsTheWordsAndEndsCleanly();
    void xServerEndingFirstKeepsTheWords();
};

namespace {
using namespace ProgramUse;

// Right Alt, the default shortcut, on the display `display` through XTest.
void pressRightAlt(Display *display, bool down)
{
    constexpr unsigned kRightAltKeycode = 108;
    XTestFakeKeyEvent(display, kRightAltKeycode, down ? True : False, CurrentTime);
    XFlush(display);
}

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// The recordings kept in the program's data folder for the next launch.
QStringList keptRecordings(const FrontApplication::Program &tavro)
{
    const QString pattern = QString::fromLatin1(DictationFlow::keptRecordingPrefix) + u'*'
        + QString::fromLatin1(DictationFlow::keptRecordingSuffix);
    return QDir(tavro.home.dataHome() + u"/Tavro"_qs).entryList({ pattern }, QDir::Files);
}
// Waits up to `timeoutMs` until a window manager runs on `display`; false when none does in time.
bool waitForWindowManager(Display *display, int timeoutMs)
{
    const Atom selection = XInternAtom(display, "WM_S0", False);
    QElapsedTimer waited;
    waited.start();
    while (XGetSelectionOwner(display, selection) == None) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Holds right Alt on `display` until the program records, plays `path` into the microphone of
// `sound`, and lets go after the user's pause; false when it did not record or the clip did not play.
bool dictate(Display *display, FrontApplication::Program &tavro, SoundServer &sound, const QString &path)
{
    pressRightAlt(display, true);
    if (tavro.lines.takeAny(FrontApplication::recordingLines(), 10000) < 0)
        return false;
    QProcess player;
    sound.configure(player);
    player.start(u"paplay"_qs, { u"--device=feed"_qs, path });
    const bool played = player.waitForFinished(60000) && player.exitCode() == 0;
    QTest::qWait(300);
    pressRightAlt(display, false);
    return played;
}
} // namespace

void TestLogout::logoutKeepsTheWordsAndEndsCleanly_data()
{
    QTest::addColumn<bool>("dictating");
    QTest::newRow("0.1 s after a release") << true;
    QTest::newRow("at rest") << false;
}

void TestLogout::logoutKeepsTheWordsAndEndsCleanly()
{
    QFETCH(bool, dictating);
    XServer server;
    QVERIFY(server.start());
    SoundServer sound;
    QVERIFY(sound.start());
    FrontApplication::Program tavro;
    QProcessEnvironment session = sound.clientEnvironment();
    session.insert(u"DISPLAY"_qs, server.display());
    QVERIFY2(tavro.start(session) && tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));

    if (dictating) {
        const std::unique_ptr<Display, DisplayCloser> keys(XOpenDisplay(server.display().toLocal8Bit().constData()));
        QVERIFY(keys);
        pressRightAlt(keys.get(), true);
        QVERIFY2(tavro.lines.takeAny(FrontApplication::recordingLines(), 10000) >= 0, qPrintable(tavro.logText()));
        QProcess player;
        sound.configure(player);
        player.start(u"paplay"_qs, { u"--device=feed"_qs, SpeechTestData::librivoxClips().at(1).path });
        QVERIFY(player.waitForFinished(60000) && player.exitCode() == 0);
        // The user's pause between the last word and letting go, then the logout a set time after
        // the release: the times are the behaviour.
        QTest::qWait(300);
        pressRightAlt(keys.get(), false);
        QTest::qWait(100);
    }

    // The session manager's signal, and the session's X and sound servers ending with it.
    QElapsedTimer sinceLogout;
    sinceLogout.start();
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY(::kill(pid_t(server.pid()), SIGTERM) == 0);
    sound.terminate();
    const qint64 took = timeToEnd(tavro, sinceLogout);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    printFigure(u"%1: the logout ended Tavro (exit code %2) in"_qs.arg(QString::fromLatin1(QTest::currentDataTag()))
                    .arg(tavro.process.exitCode()),
        took);
    QVERIFY2(tavro.process.exitStatus() == QProcess::NormalExit, qPrintable(tavro.logText()));
    QVERIFY2(!tavro.logText().contains(QLatin1StringView(DictationFlow::lostAtQuitLog)), qPrintable(tavro.logText()));
    if (!dictating)
        return;

    // The next login: a new X server, the same home. A recording kept at the logout is written into
    // the history now.
    QVERIFY(server.waitForEnd(10000));
    XServer next;
    QVERIFY(next.start());
    const bool kept = !keptRecordings(tavro).isEmpty();
    QVERIFY2(tavro.start(next.clientEnvironment()), qPrintable(tavro.logText()));
    if (kept) {
        QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::keptRecordingWrittenLog, 60000).isNull(),
            qPrintable(tavro.logText()));
    }
    std::printf("%s: %s\n", QTest::currentDataTag(),
        kept ? "its recording was kept, and written into the history at the next login"
             : "its words were saved in the history at the logout");
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY(tavro.waitForExit(10000));
    const ProgramStore store(tavro);
    QCOMPARE(store.sessions(), 1);
    QVERIFY(!store.transcripts().first().isEmpty());
    QCOMPARE(keptRecordings(tavro), QStringList());
}

// The X server ends before anything else tells Tavro that the session ends (a logout whose signal
// comes late, a server that crashed): Qt ends the process with exit() from inside the event loop.
// A first dictation was written into the application in front; a second waits for that
// application, stopped, to fetch its paste when the server goes. Tavro's exit is not a crash, and
// at the next login, on a new X server with the same home, both dictations are in the history.
void TestLogout::xServerEndingFirstKeepsTheWords()
{
    XServer server;
    QVERIFY(server.start());
    SoundServer sound;
    QVERIFY(sound.start());
    std::unique_ptr<Display, DisplayCloser> keys(XOpenDisplay(server.display().toLocal8Bit().constData()));
    QVERIFY(keys);
    QProcess windowManager;
    windowManager.setProcessEnvironment(server.clientEnvironment());
    windowManager.start(u"openbox"_qs, { u"--sm-disable"_qs });
    QVERIFY(windowManager.waitForStarted(10000) && waitForWindowManager(keys.get(), 10000));

    // The application in front, on this X server, and the program's windows and the active one
    // looked up there (the helpers open the display that DISPLAY names).
    const QByteArray desktopDisplay = qgetenv("DISPLAY");
    const auto restoreDisplay = qScopeGuard([&desktopDisplay] { qputenv("DISPLAY", desktopDisplay); });
    qputenv("DISPLAY", server.display().toLocal8Bit());
    FrontApplication::Window front;
    QVERIFY(front.start());

    FrontApplication::Program tavro;
    QProcessEnvironment session = sound.clientEnvironment();
    session.insert(u"DISPLAY"_qs, server.display());
    QVERIFY2(tavro.start(session) && tavro.waitForReadyToDictate(60000), qPrintable(tavro.logText()));
    QVERIFY(front.activate());

    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QVERIFY2(dictate(keys.get(), tavro, sound, clips.at(0).path), qPrintable(tavro.logText()));
    QVERIFY2(tavro.takeTiming(Logger::insertion(), TextInsertionManager::pasteKeysPostedTiming, 60000) >= 0,
        qPrintable(tavro.logText()));
    QVERIFY2(!front.nextText(60000).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(!tavro.takeLog(Logger::persistence(), DictationFlow::sessionSavedLog, 10000).isNull(),
        qPrintable(tavro.logText()));

    // The second dictation's paste waits for the stopped application to fetch it when the server
    // ends.
    QVERIFY(::kill(pid_t(front.pid()), SIGSTOP) == 0);
    QVERIFY2(dictate(keys.get(), tavro, sound, clips.at(1).path), qPrintable(tavro.logText()));
    QVERIFY2(tavro.takeTiming(Logger::insertion(), TextInsertionManager::pasteKeysPostedTiming, 60000) >= 0,
        qPrintable(tavro.logText()));
    keys.reset(); // Xlib would end the test with the server
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QVERIFY(::kill(pid_t(server.pid()), SIGKILL) == 0);
    const qint64 took = timeToEnd(tavro, sinceEnd);
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    printFigure(u"the X server's end ended Tavro (exit code %1) in"_qs.arg(tavro.process.exitCode()), took);
    QVERIFY2(tavro.process.exitStatus() == QProcess::NormalExit, qPrintable(tavro.logText()));
    QVERIFY2(!tavro.logText().contains(QLatin1StringView(DictationFlow::lostAtQuitLog)), qPrintable(tavro.logText()));
    ::kill(pid_t(front.pid()), SIGKILL);
    windowManager.kill();
    windowManager.waitForFinished(5000);
    QVERIFY(server.waitForEnd(10000));
    sound.terminate();

    // The next login: a new X server, the same home.
    XServer next;
    QVERIFY(next.start());
    const bool kept = !keptRecordings(tavro).isEmpty();
    QVERIFY2(tavro.start(next.clientEnvironment()), qPrintable(tavro.logText()));
    if (kept) {
        QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::keptRecordingWrittenLog, 60000).isNull(),
            qPrintable(tavro.logText()));
    }
    std::printf("%s\n",
        kept ? "the second dictation's recording was kept, and written into the history at the next login"
             : "the second dictation's words were saved in the history as the X server ended");
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY(tavro.waitForExit(10000));
    const ProgramStore store(tavro);
    QCOMPARE(store.sessions(), 2);
    QCOMPARE(keptRecordings(tavro), QStringList());
}

int main(int argc, char *argv[])
{
    TestLogout test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Logout_desktop.moc"
