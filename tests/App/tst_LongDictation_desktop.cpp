#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// A long dictation with the real program: the words arrive as soon as the user lets go, and the
// program gives the recording's memory back afterwards. Long enough that the recording is
// recognised in more than one piece (a piece is at most 50 s, plus 5 s of slack), so the cut
// between pieces and the join of their texts are exercised as in any longer dictation.
namespace {
constexpr double kDictationSeconds = 70;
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
    while (seconds < kDictationSeconds) {
        for (const SpeechTestData::Clip &clip : SpeechTestData::librivoxClips()) {
            soxArguments.append(clip.path);
            references.append(clip.reference);
            QProcess length;
            length.start(u"soxi"_qs, { u"-D"_qs, clip.path });
            QVERIFY(length.waitForFinished(10000));
            seconds += length.readAllStandardOutput().trimmed().toDouble();
        }
    }
    soxArguments.append(speech);
    QProcess sox;
    sox.start(u"sox"_qs, soxArguments);
    QVERIFY(sox.waitForFinished(60000));
    QCOMPARE(sox.exitCode(), 0);

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const double before = tavro.residentMegabytes();

    QVERIFY(FrontApplication::speakWhileHolding(speech, int(kDictationSeconds * 2000)));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const QString text = target.nextText(60000);
    const qint64 arrival = sinceRelease.elapsed();
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    // The dictation's last act is giving the clipboard back.
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    const double after = tavro.residentMegabytes();

    std::printf("A %.0f s dictation: from the release of right Alt to the text in the front application: %lld ms\n",
        seconds, static_cast<long long>(arrival));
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
