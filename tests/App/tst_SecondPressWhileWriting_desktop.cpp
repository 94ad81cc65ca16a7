#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

// Pressing the shortcut again right after letting go, while the first dictation is still being
// written: the first text arrives in its own time, while the shortcut is held for the second
// (the paste lets go of the held key and presses it again, and the held recording goes on);
// the second records and is recognised from its own press; both texts arrive, in order, in
// another application. Each one's time from its own release to its text is printed. The same
// when the first one's answer is slow to come from the backend: a press 5 s after its release
// records the second, and neither is dropped as stuck.
namespace {

// The time of the program's next "shortcut released" log line, consumed; -1 when none came.
double nextRelease(FrontApplication::Program &tavro)
{
    return tavro.takeTiming(Logger::app(), DictationFlow::shortcutReleasedTiming, 5000);
}

// A text the application in front received, and when (monotonicSeconds(), -1 when none came).
struct Arrival
{
    QString text;
    double at = -1;
};

Arrival nextArrival(FrontApplication::Window &target, int timeoutMs)
{
    Arrival arrival;
    arrival.text = target.nextText(timeoutMs);
    if (!arrival.text.isEmpty())
        arrival.at = target.nextChangeTime(1000);
    return arrival;
}

// Speaks the clip `path` while holding the shortcut again, and lets go only once the first text
// has arrived in `target` (or after a generous bound, on a loaded machine): its arrival.
Arrival speakUntilTheFirstArrives(
    FrontApplication::Program &tavro, FrontApplication::Window &target, const QString &path, bool &spoken)
{
    Arrival first;
    spoken = FrontApplication::speakWhileHolding(tavro, path, 60000, [&] { first = nextArrival(target, 60000); });
    // Not in time: when it comes after the release, the order shows it.
    if (spoken && first.text.isEmpty())
        first = nextArrival(target, 60000);
    return first;
}

// Whether the first text came before the second release, by the clock the field's change and
// the X server's key event share; what does not is said in `failure`.
bool arrivedWhileHeld(const Arrival &first, double secondReleased, QString &failure)
{
    failure = u"first text at %1, second release at %2"_qs.arg(first.at, 0, 'f', 3).arg(secondReleased, 0, 'f', 3);
    return first.at >= 0 && secondReleased >= 0 && first.at < secondReleased;
}

} // namespace

class TestSecondPressWhileWriting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bothDictationsArriveInOrder_data();
    void bothDictationsArriveInOrder();
    void aPressDuringASlowCloudAnswerRecordsTheNext();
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
    // The second clip starts playing once the program records the press. Generous waits: on a
    // loaded machine the live recogniser falls behind the speech.
    bool spoken = false;
    const Arrival firstArrival = speakUntilTheFirstArrives(tavro, target, second.path, spoken);
    QVERIFY(spoken);
    const QString &firstText = firstArrival.text;
    QVERIFY2(!firstText.isEmpty(), qPrintable(tavro.logText()));
    const QString both = target.nextText(60000);
    QVERIFY2(!both.isEmpty(), qPrintable(tavro.logText()));
    const double secondArrived = target.nextChangeTime(1000);
    const double firstReleased = nextRelease(tavro);
    const double secondReleased = nextRelease(tavro);
    std::printf("Pressed again %d ms after the release: first text %.0f ms after its release (%s), "
                "second %.0f ms after its own\n",
        pressAfterMs, (firstArrival.at - firstReleased) * 1000,
        firstArrival.at < secondReleased ? "while the second was held" : "after the second release",
        (secondArrived - secondReleased) * 1000);
    std::fflush(stdout);

    // The first text is not held back until the second dictation is let go.
    QString failure;
    QVERIFY2(arrivedWhileHeld(firstArrival, secondReleased, failure), qPrintable(failure));
    QVERIFY2(both.startsWith(firstText), qPrintable(u"\"%1\" then \"%2\""_qs.arg(firstText, both)));
    const QString secondText = both.mid(firstText.size());
    const double firstShared = SpeechTestData::sharedWordFraction(first.reference, firstText);
    const double secondShared = SpeechTestData::sharedWordFraction(second.reference, secondText);
    QVERIFY2(
        firstShared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(firstShared).arg(first.reference, firstText)));
    QVERIFY2(secondShared > 0.5,
        qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(secondShared).arg(second.reference, secondText)));
}

void TestSecondPressWhileWriting::aPressDuringASlowCloudAnswerRecordsTheNext()
{
    const QString clip = SpeechTestData::librivoxClips().first().path;
    const QString email = u"ada@example.com"_qs;
    // The cloud's answers: the first 8 s after it is asked, the second at once. Rewriting is
    // refused, so the program rewrites on the device what the cloud heard.
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    int asked = 0;
    backend.setHandler(u"functions/v1/transcribe"_qs, [&asked](const BackendDouble::Request &) {
        ++asked;
        const QString text = asked == 1 ? u"The first thought"_qs : u"then the second one"_qs;
        return BackendDouble::json(
            { { u"text"_qs, text }, { u"quota"_qs, BackendDouble::quota() } }, 200, asked == 1 ? 8000 : 0);
    });
    backend.setReply(u"functions/v1/cleanup"_qs, BackendDouble::Reply { 503, "{}" });

    FrontApplication::Window target;
    QVERIFY(target.start());
    // Signed in, with cloud accuracy on.
    DesktopAccount account(backend, email);
    FrontApplication::Program tavro;
    QVERIFY(account.signInWithCloudAccuracy(tavro));
    QVERIFY2(tavro.start(account.environment()) && tavro.waitForReadyToDictate(30000) && target.activate(),
        qPrintable(tavro.logText()));

    QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip, 60000), qPrintable(tavro.logText()));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    QVERIFY2(backend.waitForRequests(u"functions/v1/transcribe"_qs, 1, 30000), qPrintable(tavro.logText()));
    // The press comes 5 s after the release, past the 4 s after which a stuck dictation would be
    // dropped: the time is what is tested.
    QTest::qWait(int(std::max<qint64>(0, 5000 - sinceRelease.elapsed())));
    bool spoken = false;
    const Arrival firstArrival = speakUntilTheFirstArrives(tavro, target, clip, spoken);
    QVERIFY2(spoken, qPrintable(tavro.logText()));
    const QString &firstText = firstArrival.text;
    const QString both = target.nextText(60000);
    const double secondArrived = target.nextChangeTime(1000);
    const double firstReleased = nextRelease(tavro);
    const double secondReleased = nextRelease(tavro);
    std::printf("A slow cloud answer, pressed again 5 s after the release: first text %.0f ms after its release, "
                "second %.0f ms after its own\n",
        (firstArrival.at - firstReleased) * 1000, (secondArrived - secondReleased) * 1000);
    std::fflush(stdout);
    // The first text arrives as soon as the cloud has answered, while the second is held.
    QString failure;
    QVERIFY2(arrivedWhileHeld(firstArrival, secondReleased, failure), qPrintable(failure));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::stalledLog), qPrintable(tavro.logText()));
    // The cloud's words, each rewritten on the device, in the order they were spoken.
    QVERIFY2(firstText.startsWith(u"The first thought"_qs), qPrintable(firstText));
    QVERIFY2(both.startsWith(firstText), qPrintable(u"\"%1\" then \"%2\""_qs.arg(firstText, both)));
    QVERIFY2(both.mid(firstText.size()).contains(u"the second one"_qs, Qt::CaseInsensitive), qPrintable(both));
}

int main(int argc, char *argv[])
{
    TestSecondPressWhileWriting test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SecondPressWhileWriting_desktop.moc"
