#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/HungClipboardOwner.h"
#include "support/SpeechTestData.h"

#include <QTest>

// The program that holds the user's clipboard hangs: it never answers a request for the
// clipboard's contents. A dictation still writes its words without waiting on it.

class TestHungClipboardOwner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wordsArriveWithoutWaitingForTheClipboard();
};

void TestHungClipboardOwner::wordsArriveWithoutWaitingForTheClipboard()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    HungClipboardOwner owner;
    QVERIFY(owner.take());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
    const QString text = target.nextText(20000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double arrived = target.nextChangeTime(1000);
    const double began = tavro.takeTiming(Logger::insertion(), TextInsertionManager::beginsTiming, 3000);
    QVERIFY(began > 0 && arrived > 0);
    // Waiting on the hung owner would have held the words back by 5 seconds or more; giving up
    // on it takes half a second at most.
    QVERIFY2(
        arrived - began < 2.0, qPrintable(u"%1 s from the insertion's start to the words"_qs.arg(arrived - began)));
    const QString unreadable = QString::fromLatin1(TextInsertionManager::unreadableLog).arg(u"clipboard"_qs);
    QVERIFY2(!tavro.takeLog(Logger::insertion(), qPrintable(unreadable), 0).isNull(), qPrintable(tavro.logText()));

    // Nothing comes back over the dictated text once the paste is done.
    QTest::qWait(2500);
    QCOMPARE(target.clipboard(), text);
}

int main(int argc, char *argv[])
{
    TestHungClipboardOwner test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_HungClipboardOwner_desktop.moc"
