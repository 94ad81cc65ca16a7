#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QTest>

#include <cstdio>

// Pressing the shortcut again right after letting go, while the first dictation is still being
// written: the first text arrives in its own time, while the shortcut is held for the second
// (the paste lets go of the held key and presses it again, and the held recording goes on);
// the second records and is recognised from its own press; both texts arrive, in order, in
// another application. Each one's time from its own release to its text is printed.
namespace {

// The time of the program's next "shortcut released" log line, consumed; -1 when none came.
double nextRelease(FrontApplication::Program &tavro)
{
    return tavro.takeTiming(Logger::app(), AppState::shortcutReleasedTiming, 5000);
}

} // namespace

class TestSecondPressWhileWriting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bothDictationsArriveInOrder_data();
    void bothDictationsArriveInOrder();
};

void TestSecondPressWhileWriting::bothDictationsArriveInOrder_data()
{
    QTest::addColumn<int>("pressAfterMs");
    QTest::newRow("0.5 s after the release") << 500;
    QTest::newRow("0.3 s after the release") << 300;
    QTest::newRow("within the first one's tail") << 150;
}

void TestSecondPressWhileWriting::bothDictationsArriveInOrder()
{
    QFETCH(int, pressAfterMs);
    // The road's clip both times: the shorter clips are recognised too poorly on a loaded machine
    // to tell a lost beginning from a misheard one.
    const SpeechTestData::Clip first = SpeechTestData::librivoxClips().first();
    const SpeechTestData::Clip &second = first;

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::speakWhileHolding(tavro, first.path, 60000));
    QTest::qWait(pressAfterMs);
    // The second clip starts playing once the program records the press.
    QVERIFY(FrontApplication::speakWhileHolding(tavro, second.path, 60000));

    // Generous waits: on a loaded machine the live recogniser falls behind the speech. What is
    // checked is that nothing is lost and the order holds; the times are printed.
    const QString firstText = target.nextText(60000);
    QVERIFY2(!firstText.isEmpty(), qPrintable(tavro.logText()));
    const double firstArrived = target.nextChangeTime(1000);
    const QString both = target.nextText(60000);
    QVERIFY2(!both.isEmpty(), qPrintable(tavro.logText()));
    const double secondArrived = target.nextChangeTime(1000);
    const double firstReleased = nextRelease(tavro);
    const double secondReleased = nextRelease(tavro);
    std::printf("Pressed again %d ms after the release: first text %.0f ms after its release (%s), "
                "second %.0f ms after its own\n",
        pressAfterMs, (firstArrived - firstReleased) * 1000,
        firstArrived < secondReleased ? "while the second was held" : "after the second release",
        (secondArrived - secondReleased) * 1000);
    std::fflush(stdout);

    QVERIFY2(both.startsWith(firstText), qPrintable(u"\"%1\" then \"%2\""_qs.arg(firstText, both)));
    const QString secondText = both.mid(firstText.size());
    const double firstShared = SpeechTestData::sharedWordFraction(first.reference, firstText);
    const double secondShared = SpeechTestData::sharedWordFraction(second.reference, secondText);
    QVERIFY2(
        firstShared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(firstShared).arg(first.reference, firstText)));
    QVERIFY2(secondShared > 0.5,
        qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(secondShared).arg(second.reference, secondText)));
}

int main(int argc, char *argv[])
{
    TestSecondPressWhileWriting test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SecondPressWhileWriting_desktop.moc"
