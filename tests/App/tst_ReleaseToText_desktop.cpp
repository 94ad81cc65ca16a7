#include "App/AppState.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Logger.h"
#include "Platform/Clipboard.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QTest>

#include <algorithm>
#include <cstdio>

// Where the time between letting go of the shortcut and the words in another application goes,
// read from the program's time-stamped log lines and the front application's own clock, for ten
// dictations of the road's clip: each one's split, then the median and spread of the totals.
// The figures are printed; speed is the benchmarks' matter. (The target is a median of at most
// 0.30 s with none over 0.36 s, measured on two cores at rest: `taskset -c 0,1`.)
namespace {

// The stages as the program logs them ("<category>: Timing: <stage> at <seconds> s"), in the
// order they happen.
struct Stage
{
    const QLoggingCategory &(*category)();
    const char *name;
};
const Stage kStages[] { { Logger::app, DictationFlow::shortcutReleasedTiming },
    { Logger::audio, AudioCaptureManager::stoppedTiming },
    { Logger::transcription, SpeechTranscriptionService::heardTheEndTiming },
    { Logger::transcription, SpeechTranscriptionService::liveFinishedTiming },
    { Logger::app, DictationFlow::transcriptionCompleteTiming },
    { Logger::insertion, TextInsertionManager::beginsTiming },
    { Logger::insertion, TextInsertionManager::pasteKeysPostedTiming },
    { Logger::insertion, Clipboard::requestAnsweredTiming } };

double milliseconds(double from, double to)
{
    return from < 0 || to < 0 ? -1 : (to - from) * 1000;
}

} // namespace

class TestReleaseToText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void printsWhereTheTimeGoes();
};

void TestReleaseToText::printsWhereTheTimeGoes()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    // recognise: from the end of the capture to the text, of which "to end" until live recognition
    // has the end of the audio, "decode" its last decoding, and "hand" the way to the main thread.
    std::printf("%-12s %6s %9s %6s %6s %5s %7s %5s %7s %8s %6s\n", "dictation", "tail", "recognise", "to end", "decode",
        "hand", "compose", "paste", "deliver", "answered", "total");
    QList<double> totals;
    QString expected;
    for (int dictation = 1; dictation <= 10; ++dictation) {
        QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
        const QString text = target.nextText(15000);
        QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
        QVERIFY2(text.startsWith(expected), qPrintable(text));
        expected = text;
        const double arrived = target.nextChangeTime(1000);
        QList<double> times;
        for (const Stage &stage : kStages)
            times.append(tavro.takeTiming(stage.category(), stage.name, 3000));
        times.append(arrived);
        const double total = milliseconds(times[0], arrived);
        totals.append(total);
        std::printf("%-12d %6.0f %9.0f %6.0f %6.0f %5.0f %7.0f %5.0f %7.0f %8.0f %6.0f\n", dictation,
            milliseconds(times[0], times[1]), milliseconds(times[1], times[4]), milliseconds(times[1], times[2]),
            milliseconds(times[2], times[3]), milliseconds(times[3], times[4]), milliseconds(times[4], times[5]),
            milliseconds(times[5], times[6]), milliseconds(times[6], arrived), milliseconds(times[6], times[7]), total);
        // Each dictation starts from a quiet program: its last act is giving the clipboard back.
        QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    }
    std::sort(totals.begin(), totals.end());
    std::printf("Release to text, median of %lld: %.0f ms (fastest %.0f, slowest %.0f; middle half %.0f-%.0f)\n",
        static_cast<long long>(totals.size()), totals[totals.size() / 2], totals.first(), totals.last(),
        totals[totals.size() / 4], totals[totals.size() * 3 / 4]);
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    TestReleaseToText test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_ReleaseToText_desktop.moc"
