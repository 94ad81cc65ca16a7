#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/SpeechTestData.h"
#include "support/Starvation.h"
#include "support/StarvedProgram.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <optional>

// The real program with a recogniser far behind the speech, as on a machine busy with other work
// (a test setting makes recognition take several times as long as the speech), or behind a cloud
// answer that is slow to come: presses made while earlier dictations are still recognised each
// record, none is taken for stuck, and every text arrives in order; the end of a run that comes
// before a dictation is written keeps its words, in the history at once or after the next launch.
// An application in front that answers nothing at a press holds the press up no more than a second.
// The times from each release to its text, and to the end, are printed.
class TestSlowIsNotStuck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void threeDictationsBehindASlowRecogniserAllArrive();
    void sixDictationsOnTwoStarvedCoresAllArrive();
    void programStoppedWhileWritingIsNotStuck();
    void frontApplicationStoppedAtThePressGetsItsWords();
    void wordsCutShortByTheEndAreInHistoryAfterTheNextLaunch_data();
    void wordsCutShortByTheEndAreInHistoryAfterTheNextLaunch();
};

namespace {
using namespace ProgramUse;

// Recognition takes four times as long as the speech lasts: a 7 s dictation is still being
// recognised 20 s after its release.
const QString kSlowdown = u"4"_qs;

QProcessEnvironment slowRecogniser()
{
    QProcessEnvironment environment;
    environment.insert(u"TAVRO_RECOGNITION_SLOWDOWN"_qs, kSlowdown);
    return environment;
}

} // namespace

void TestSlowIsNotStuck::threeDictationsBehindASlowRecogniserAllArrive()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(slowRecogniser()) && tavro.waitForReadyToDictate(60000) && target.activate(),
        qPrintable(tavro.logText()));

    QList<double> releases;
    for (int dictation = 0; dictation < 3; ++dictation) {
        // Each press 2 s after the last release, while the first is still being recognised: the
        // time is what is tested.
        if (dictation > 0)
            QTest::qWait(2000);
        QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000), qPrintable(tavro.logText()));
        releases.append(tavro.takeTiming(Logger::app(), DictationFlow::shortcutReleasedTiming, 5000));
    }

    // Each text adds to the field, in the order they were spoken.
    QString before;
    for (int dictation = 0; dictation < 3; ++dictation) {
        const QString text = target.nextText(120000);
        QVERIFY2(text.startsWith(before) && text.size() > before.size(),
            qPrintable(u"\"%1\" after \"%2\"\n%3"_qs.arg(text, before, tavro.logText())));
        const double arrived = target.nextChangeTime(1000);
        std::printf("Recognition slowed %s times: text %d arrived %.0f ms after its release\n", qPrintable(kSlowdown),
            dictation + 1, (arrived - releases.value(dictation, -1)) * 1000);
        std::fflush(stdout);
        const double shared = SpeechTestData::sharedWordFraction(clip.reference, text.mid(before.size()));
        QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));
        before = text;
    }
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::stalledLog), qPrintable(tavro.logText()));
    // The sound server never hangs here: a capture kept from the processor is not taken for one.
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::captureStalledLog), qPrintable(tavro.logText()));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::discardedLog), qPrintable(tavro.logText()));
}

// Tavro held to two cores that twelve busy loops share with it, as beside a parallel build: its
// recogniser gets the processor seldom and falls far behind, yet it is at work, never stuck. Six
// dictations over speech, each pressed 3 s after the last release: every text arrives, in the
// order spoken, and none is given up. The kernel's peak of its resident memory while they wait
// is printed against the memory it started with.
void TestSlowIsNotStuck::sixDictationsOnTwoStarvedCoresAllArrive()
{
    StarvedProgram starved;
    QVERIFY2(starved.start(), qPrintable(starved.tavro.logText()));
    const QList<SpeechTestData::Clip> &clips = starved.clips;
    FrontApplication::Window &target = starved.target;
    FrontApplication::Program &tavro = starved.tavro;
    const double rest = tavro.residentMegabytes();
    const bool peakCounted = tavro.restartPeakMegabytes();

    constexpr int dictations = 6;
    QList<double> releases;
    for (int dictation = 0; dictation < dictations; ++dictation) {
        // Each press 3 s after the last release, while earlier ones are still recognised: the time
        // is what is tested.
        if (dictation > 0)
            QTest::qWait(3000);
        const SpeechTestData::Clip &clip = clips.at(dictation % clips.size());
        QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000), qPrintable(tavro.logText()));
        releases.append(tavro.takeTiming(Logger::app(), DictationFlow::shortcutReleasedTiming, 30000));
    }

    QString before;
    for (int dictation = 0; dictation < dictations; ++dictation) {
        const QString text = target.nextText(180000);
        QVERIFY2(text.startsWith(before) && text.size() > before.size(),
            qPrintable(u"text %1: \"%2\" after \"%3\"\n%4"_qs.arg(dictation + 1).arg(text, before, tavro.logText())));
        const double arrived = target.nextChangeTime(1000);
        std::printf("Two cores shared with twelve busy loops: text %d arrived %.0f ms after its release\n",
            dictation + 1, (arrived - releases.value(dictation, -1)) * 1000);
        std::fflush(stdout);
        // Its own clip's words, as the microphone carried them: not another dictation's text.
        const SpeechTestData::Clip &clip = clips.at(dictation % clips.size());
        const double shared = SpeechTestData::sharedWordFraction(clip.reference, text.mid(before.size()));
        QVERIFY2(shared > 0.3, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));
        before = text;
    }
    if (peakCounted) {
        const double peak = tavro.peakMegabytes();
        std::printf("Two cores shared with twelve busy loops: resident memory %.0f MB at the first press, peak to the "
                    "last text %.0f MB as the kernel counts it, %+.0f MB (target: within +150 MB)\n",
            rest, peak, peak - rest);
        std::fflush(stdout);
    }
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::stalledLog), qPrintable(tavro.logText()));
    // The sound server never hangs here: a capture kept from the processor is not taken for one.
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::captureStalledLog), qPrintable(tavro.logText()));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::insertionFailedLog), qPrintable(tavro.logText()));
}

// The whole program stopped for 5 s (SIGSTOP, as a machine paging or a paused virtual machine
// holds it) one second after a release, its recogniser far behind: the time it could not run is
// no time its dictation stood still. A press during the stop, and one 50 ms after another, each
// record, nothing is cancelled, and the texts arrive in the order they were spoken.
void TestSlowIsNotStuck::programStoppedWhileWritingIsNotStuck()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(slowRecogniser()) && tavro.waitForReadyToDictate(60000) && target.activate(),
        qPrintable(tavro.logText()));
    const pid_t pid = pid_t(tavro.process.processId());
    // The times below are what is tested: a stop one second after the release, for 5 s.
    const auto stopOneSecondAfterTheRelease = [pid] {
        QTest::qWait(1000);
        return ::kill(pid, SIGSTOP) == 0;
    };

    QList<double> releases;
    const auto released
        = [&] { releases.append(tavro.takeTiming(Logger::app(), DictationFlow::shortcutReleasedTiming, 5000)); };
    QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000), qPrintable(tavro.logText()));
    released();
    QVERIFY(stopOneSecondAfterTheRelease());
    QTest::qWait(4000);
    // Pressed a second before the program runs again: it sees the press as it resumes.
    const QStringList recording = FrontApplication::recordingLines();
    const auto resumeThenRecording = [&](int timeoutMs) {
        QTest::qWait(1000);
        return ::kill(pid, SIGCONT) == 0 && tavro.lines.takeAny(recording, timeoutMs) >= 0;
    };
    QVERIFY2(FrontApplication::speakWhileHolding(resumeThenRecording, clip.path, 60000), qPrintable(tavro.logText()));
    released();

    QVERIFY(stopOneSecondAfterTheRelease());
    QTest::qWait(5000);
    QVERIFY(::kill(pid, SIGCONT) == 0);
    QTest::qWait(50);
    QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000), qPrintable(tavro.logText()));
    released();

    QString before;
    for (int dictation = 0; dictation < 3; ++dictation) {
        const QString text = target.nextText(120000);
        QVERIFY2(text.startsWith(before) && text.size() > before.size(),
            qPrintable(u"text %1: \"%2\" after \"%3\"\n%4"_qs.arg(dictation + 1).arg(text, before, tavro.logText())));
        const double arrived = target.nextChangeTime(1000);
        std::printf("Stopped 5 s after releases 1 and 2, recognition slowed %s times: text %d arrived %.0f ms after "
                    "its release\n",
            qPrintable(kSlowdown), dictation + 1, (arrived - releases.value(dictation, -1)) * 1000);
        std::fflush(stdout);
        before = text;
    }
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::stalledLog), qPrintable(tavro.logText()));
    // The sound server never hangs here: a capture kept from the processor is not taken for one.
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::captureStalledLog), qPrintable(tavro.logText()));
}

// The application in front stopped (SIGSTOP, as a debugger or a paused container holds it) when the
// shortcut is pressed, the first time the program looks into it for its focused field: the search
// gives up within its second, the press records, and the words arrive in the field once the
// application runs again. The time from the press to the program saying it records is printed.
void TestSlowIsNotStuck::frontApplicationStoppedAtThePressGetsItsWords()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    QVERIFY2(QTest::qWaitFor([&] { return AtspiTree::onDesktop(target.pid()); }, 10000),
        "the front application never joined the accessibility tree");
    const pid_t pid = pid_t(target.pid());
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

    const QStringList recording = FrontApplication::recordingLines();
    double pressedAt = 0;
    double recordingAfter = -1;
    const auto recordingSaid = [&](int timeoutMs) {
        const bool said = tavro.lines.takeAny(recording, timeoutMs) >= 0;
        recordingAfter = FrontApplication::monotonicSeconds() - pressedAt;
        return said;
    };
    // The press is the first thing the hold does.
    pressedAt = FrontApplication::monotonicSeconds();
    QVERIFY2(FrontApplication::speakWhileHolding(recordingSaid, clip.path, 60000), qPrintable(tavro.logText()));
    std::printf("Front application stopped at the press: the program said it records %.0f ms after the press\n",
        recordingAfter * 1000);
    std::fflush(stdout);
    QVERIFY(::kill(pid, SIGCONT) == 0);

    const QString text = target.nextText(120000);
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5,
        qPrintable(u"%1 of \"%2\" in \"%3\"\n%4"_qs.arg(shared).arg(clip.reference, text, tavro.logText())));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::insertionFailedLog), qPrintable(tavro.logText()));
}

void TestSlowIsNotStuck::wordsCutShortByTheEndAreInHistoryAfterTheNextLaunch_data()
{
    QTest::addColumn<QString>("slow"); // "recogniser", "cloud" (its answer held 8 s) or "starved"
    QTest::newRow("SIGTERM 0.1 s after the release, the recogniser slowed") << u"recogniser"_qs;
    QTest::newRow("SIGTERM 0.1 s after the release, the cloud's answer held 8 s") << u"cloud"_qs;
    QTest::newRow("SIGTERM 0.1 s after the release, busy loops on Tavro's one core") << u"starved"_qs;
}

void TestSlowIsNotStuck::wordsCutShortByTheEndAreInHistoryAfterTheNextLaunch()
{
    QFETCH(QString, slow);
    const bool cloud = slow == u"cloud";
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    const QString email = u"ada@example.com"_qs;
    // The cloud hears words of its own, 8 s after it is asked; rewriting is refused, so the
    // program rewrites on the device.
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    backend.setHandler(u"functions/v1/transcribe"_qs, [](const BackendDouble::Request &) {
        return BackendDouble::json(
            { { u"text"_qs, u"What the cloud heard"_qs }, { u"quota"_qs, BackendDouble::quota() } }, 200, 8000);
    });
    backend.setReply(u"functions/v1/cleanup"_qs, BackendDouble::Reply { 503, "{}" });
    DesktopAccount account(backend, email);

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QProcessEnvironment environment;
    if (cloud) {
        QVERIFY(account.signInWithCloudAccuracy(tavro));
        environment = account.environment();
    } else if (slow == u"recogniser") {
        environment = slowRecogniser();
    }
    QVERIFY2(tavro.start(environment) && tavro.waitForReadyToDictate(60000) && target.activate(),
        qPrintable(tavro.logText()));
    // Every thread of Tavro on one core, which four busy loops share with it.
    std::optional<Starvation> starvation;
    if (slow == u"starved") {
        starvation.emplace(tavro.process.processId(), 4);
        QVERIFY(starvation->started());
    }

    QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000), qPrintable(tavro.logText()));
    // The end comes 0.1 s after the release, long before the words are written: the time is
    // what is tested.
    QTest::qWait(100);
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    // Starved, the program takes longer than usual to carry out its own 2 s bound.
    const qint64 took = tavro.waitForExit(starvation ? 30000 : endsWithinMs) ? sinceEnd.elapsed() : -1;
    printFigure(u"%1: ended after"_qs.arg(QTest::currentDataTag()), took);
    starvation.reset();
    QVERIFY2(took >= 0, qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    QVERIFY2(!tavro.logText().contains(QString::fromLatin1(DictationFlow::lostAtQuitLog)), qPrintable(tavro.logText()));

    // Slowed, the recogniser is far behind at the end: the recording is kept for the next launch.
    // The cloud's answer late, the words its live recognition heard are saved (a recording kept
    // the moment the signal came, before they were heard, goes once they are stored). Starved, it
    // may be either.
    const QDir dataFolder(tavro.home.dataHome() + u"/Tavro"_qs);
    const QString keptFiles = QString::fromLatin1(DictationFlow::keptRecordingPrefix) + u'*';
    const bool kept = !dataFolder.entryList({ keptFiles }).isEmpty();
    QVERIFY2(kept == (slow == u"recogniser") || slow == u"starved", qPrintable(tavro.logText()));
    if (cloud)
        QVERIFY2(
            tavro.logText().contains(QString::fromLatin1(DictationFlow::savedAtQuitLog)), qPrintable(tavro.logText()));
    // The next launch (the recogniser at its own pace) writes a kept recording into the history.
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    QVERIFY2(tavro.start(cloud ? environment : QProcessEnvironment()), qPrintable(tavro.logText()));
    if (kept) {
        QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::keptRecordingWrittenLog, 60000).isNull(),
            qPrintable(tavro.logText()));
        // The user is told.
        QVERIFY2(waitToShow(tavro, DictationFlow::keptRecordingMessage), qPrintable(tavro.logText()));
        printFigure(u"%1: in the history after the launch"_qs.arg(QTest::currentDataTag()), sinceLaunch.elapsed());
    }
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY(tavro.waitForExit(endsWithinMs));

    // The words the device heard, once.
    const QStringList said = ProgramStore(tavro).transcripts();
    QCOMPARE(said.size(), 1);
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, said.first());
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, said.first())));
    // Nothing is left to write at a later launch.
    const QStringList left = dataFolder.entryList({ keptFiles });
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_qs)));
}

int main(int argc, char *argv[])
{
    TestSlowIsNotStuck test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SlowIsNotStuck_desktop.moc"
