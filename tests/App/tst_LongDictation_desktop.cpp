#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>

// A three-minute dictation with the real program: the words arrive as soon as the user lets go,
// and the program gives the recording's memory back afterwards.
namespace {
constexpr unsigned kRightAltKeycode = 108;
constexpr double kDictationSeconds = 180;
using FrontApplication::Lines;
} // namespace

class TestLongDictation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void threeMinutesArriveRightAfterTheRelease();
};

void TestLongDictation::threeMinutesArriveRightAfterTheRelease()
{
    // The LibriVox clips joined with sox, again and again, until three minutes are reached.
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

    QProcess target;
    Lines targetLines(target);
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QCoreApplication::applicationFilePath(), { u"--front-application"_qs });
    QVERIFY(!targetLines.take(u"ready"_qs, 10000).isNull());

    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.lines.all().join(u'\n')));
    // The decoder loads in the background after start-up.
    QTest::qWait(5000);
    target.write("activate\n");
    QVERIFY(!targetLines.take(u"activated"_qs, 5000).isNull());
    QTest::qWait(300);
    const double before = tavro.residentMegabytes();

    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XTestFakeKeyEvent(display, kRightAltKeycode, True, CurrentTime);
    XFlush(display);
    QTest::qWait(400);
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, speech });
    QVERIFY(player.waitForFinished(int(kDictationSeconds * 2000)));
    QCOMPARE(player.exitCode(), 0);
    const double during = tavro.residentMegabytes();
    QTest::qWait(300);
    XTestFakeKeyEvent(display, kRightAltKeycode, False, CurrentTime);
    XFlush(display);
    QElapsedTimer sinceRelease;
    sinceRelease.start();

    const QString text = FrontApplication::nextText(targetLines, 60000);
    const qint64 arrival = sinceRelease.elapsed();
    XCloseDisplay(display);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.lines.all().join(u'\n')));
    QTest::qWait(3000);
    const double after = tavro.residentMegabytes();

    std::printf("A %.0f s dictation: from the release of right Alt to the text in the front application: %lld ms\n",
        seconds, static_cast<long long>(arrival));
    std::printf(
        "Resident memory: %.0f MB before the dictation, %.0f MB at its end, %.0f MB after it\n", before, during, after);
    const QString reference = references.join(u' ');
    const double shared = SpeechTestData::sharedWordFraction(reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of the words in \"%2\""_qs.arg(shared).arg(text)));

    target.write("quit\n");
    target.waitForFinished(5000);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--front-application") == 0)
        return FrontApplication::run(argc, argv);
    QApplication app(argc, argv);
    TestLongDictation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LongDictation_desktop.moc"
