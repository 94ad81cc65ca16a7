#include "App/DictationFlow.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"
#include "support/StarvedProgram.h"

#include <QTest>

#include <cstdio>

// A recording is bounded by the user's own press and release, never by when the program's main
// thread got round to them, also on a machine whose processor is taken by others. (The main
// thread held still across a press or a release: tst_RecordingBoundsHeld_desktop.cpp.)
class TestRecordingBoundsDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dictationsOnStarvedCoresEachHoldTheirOwnSpeech();
};

// Tavro held to two cores that twelve busy loops share with it, as beside a parallel build, and 24
// dictations over speech 1.5 to 5 s apart, the speech played at the press as a user speaks, not
// once the program says it records: every text arrives once, in order, each with its own speech
// only. Prints, for each, how long after the press its capture had audio and how long after the
// release its recording was handed over, and how its length compares with press to release and
// the tail.
void TestRecordingBoundsDesktop::dictationsOnStarvedCoresEachHoldTheirOwnSpeech()
{
    StarvedProgram starved;
    QVERIFY2(starved.start(), qPrintable(starved.tavro.logText()));
    const QList<SpeechTestData::Clip> &clips = starved.clips;
    FrontApplication::Window &target = starved.target;
    FrontApplication::Program &tavro = starved.tavro;

    constexpr int dictations = 24;
    QList<double> presses;
    QList<double> releases;
    for (int dictation = 0; dictation < dictations; ++dictation) {
        if (dictation > 0)
            QTest::qWait(1500 + (dictation * 7 % 8) * 500);
        presses.append(FrontApplication::monotonicSeconds());
        FrontApplication::pressRightAlt(true);
        QVERIFY(FrontApplication::playIntoMicrophone(clips.at(dictation % clips.size()).path));
        QTest::qWait(300);
        // The latest the X server can have timed the release: on starved cores this process may
        // be kept from sending it for a while after deciding to.
        FrontApplication::pressRightAlt(false);
        FrontApplication::waitUntilInputTaken();
        releases.append(FrontApplication::monotonicSeconds());
    }

    QString before;
    for (int dictation = 0; dictation < dictations; ++dictation) {
        const QString text = target.nextText(600000);
        QVERIFY2(text.startsWith(before) && text.size() > before.size(),
            qPrintable(u"text %1: \"%2\" after %3 characters; the log ends:\n%4"_qs.arg(dictation + 1)
                           .arg(text)
                           .arg(before.size())
                           .arg(tavro.logTail())));
        const double started = tavro.takeTiming(Logger::audio(), AudioCaptureManager::startedTiming, 10000);
        const double stopped = tavro.takeTiming(Logger::audio(), AudioCaptureManager::stoppedTiming, 10000);
        const QString length = tavro.takeLog(Logger::audio(), AudioCaptureManager::recordedLog, 10000);
        const double recorded = length.section(u' ', 0, 0).toDouble();
        const double expected = releases.at(dictation) - presses.at(dictation) + 0.25;
        std::printf("Starved, dictation %2d: press -> capture %5.0f ms, release -> recording handed over %6.0f ms; "
                    "recording %.3f s for press to release and the tail %.3f s\n",
            dictation + 1, (started - presses.at(dictation)) * 1000, (stopped - releases.at(dictation)) * 1000,
            recorded, expected);
        std::fflush(stdout);
        // Its own clip's words, as the microphone carried them: not another dictation's text.
        const SpeechTestData::Clip &clip = clips.at(dictation % clips.size());
        const double shared = SpeechTestData::sharedWordFraction(clip.reference, text.mid(before.size()));
        QVERIFY2(shared > 0.3,
            qPrintable(u"text %1: %2 of \"%3\" in \"%4\"; what went wrong in the log:\n%5"_qs.arg(dictation + 1)
                           .arg(shared)
                           .arg(clip.reference, text, tavro.logTrouble())));
        QVERIFY2(recorded <= expected + 0.05, qPrintable(u"%1 s recorded for %2 s"_qs.arg(recorded).arg(expected)));
        before = text;
    }
    // Once each.
    QVERIFY(target.nextText(3000).isEmpty());
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::stalledLog), qPrintable(tavro.logText()));
    // The sound server never hangs here: a capture kept from the processor is not taken for one.
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::captureStalledLog), qPrintable(tavro.logText()));
}
int main(int argc, char *argv[])
{
    // The starved run speaks for minutes and is written for minutes more.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    TestRecordingBoundsDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_RecordingBounds_desktop.moc"
