#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// A long dictation with the real program: the words arrive as soon as the user lets go, and the
// program gives the recording's memory back afterwards. Long enough that the recording is
// recognised in two pieces (a piece is cut after its 44th second), so the cut between pieces and
// the join of their texts are exercised as in any longer dictation; let go at 58 s, some seconds
// after the cut, where recognising the first piece again would once have kept the answer waiting.
namespace {
// The speech played; the shortcut is held 0.4 s before it and 0.3 s after it.
constexpr double kSpeechSeconds = 57.3;
} // namespace

class TestLongDictation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void longDictationArrivesRightAfterTheRelease();
};

void TestLongDictation::longDictationArrivesRightAfterTheRelease()
{
    // The LibriVox clips joined with sox, again and again, until the length is reached.
    QTemporaryDir work;
    const QString speech = work.filePath(u"speech.wav"_qs);
    QStringList soxArguments;
    QStringList references;
    double seconds = 0;
    while (seconds < kSpeechSeconds) {
        for (const SpeechTestData::Clip &clip : SpeechTestData::librivoxClips()) {
            if (seconds >= kSpeechSeconds)
                break;
            soxArguments.append(clip.path);
            references.append(clip.reference);
            QProcess length;
            length.start(u"soxi"_qs, { u"-D"_qs, clip.path });
            QVERIFY(length.waitForFinished(10000));
            seconds += length.readAllStandardOutput().trimmed().toDouble();
        }
    }
    soxArguments.append({ speech, u"trim"_qs, u"0"_qs, QString::number(kSpeechSeconds) });
    QProcess sox;
    sox.start(u"sox"_qs, soxArguments);
    QVERIFY(sox.waitForFinished(60000));
    QCOMPARE(sox.exitCode(), 0);

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const double before = tavro.residentMegabytes();

    QVERIFY(FrontApplication::speakWhileHolding(tavro, speech, int(kSpeechSeconds * 2000)));
    const QString text = target.nextText(60000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double arrived = target.nextChangeTime(1000);
    const double released = tavro.takeTiming(Logger::app(), DictationFlow::shortcutReleasedTiming, 5000);
    // The dictation's last act is giving the clipboard back.
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    const double after = tavro.residentMegabytes();

    std::printf("A %.1f s dictation: from the release of right Alt to the text in the front application: %.0f ms\n",
        kSpeechSeconds + 0.7, (arrived - released) * 1000);
    std::printf("Resident memory: %.0f MB before the dictation, %.0f MB after it\n", before, after);
    const double shared = SpeechTestData::sharedWordFraction(references.join(u' '), text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of the words in \"%2\""_qs.arg(shared).arg(text)));
}

int main(int argc, char *argv[])
{
    TestLongDictation test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_LongDictation_desktop.moc"
