#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QTest>

// Pressing the shortcut again right after letting go, while the first dictation is still being
// written: the second one records from its press, and both texts arrive, in order, in another
// application.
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

    QVERIFY(FrontApplication::speakWhileHolding(first.path, 60000));
    QTest::qWait(pressAfterMs);
    // The second clip starts playing 0.4 s after the press.
    QVERIFY(FrontApplication::speakWhileHolding(second.path, 60000));

    // Generous waits: on a loaded machine the live recogniser falls behind the speech, and the
    // second dictation's recording is decoded only once the first is written. What is checked is
    // that nothing is lost and the order holds, not how fast.
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const QString firstText = target.nextText(60000);
    QVERIFY2(!firstText.isEmpty(), qPrintable(tavro.logText()));
    const qint64 firstAfter = sinceRelease.elapsed();
    const QString both = target.nextText(60000);
    qInfo("First text %lld ms, both %lld ms after the second release", firstAfter, sinceRelease.elapsed());
    QVERIFY2(!both.isEmpty(), qPrintable(tavro.logText()));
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
