#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"
#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

// The whole road with the real program: a held right Alt, speech into the microphone, and the
// words written into another application's text field.
class TestRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heldShortcutWritesTheSpokenWordsIntoTheFrontApplication();
};

void TestRoad::heldShortcutWritesTheSpokenWordsIntoTheFrontApplication()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();

    FrontApplication::Window target;
    QVERIFY(target.start());

    FrontApplication::Program tavro;
    const TemporaryHome &home = tavro.home;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    QTest::qWait(500);
    QVERIFY(target.activate());
    QTest::qWait(300);

    QVERIFY(FrontApplication::speakWhileHolding(clip.path, 60000));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const QString text = target.nextText(15000);
    const qint64 arrival = sinceRelease.elapsed();
    std::printf("From the release of right Alt to the text in the front application: %lld ms\n",
        static_cast<long long>(arrival));
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));

    // The session is in the store, with the delivered text.
    QTest::qWait(300);
    {
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(home.dataHome() + u"/Tavro/Tavro.store"_qs));
        const auto sessions = store.mainContext().fetch<DictationSession>();
        QCOMPARE(sessions.size(), 1);
        QVERIFY(text.contains(sessions.first()->cleanTranscript().trimmed())
            || sessions.first()->cleanTranscript().contains(text.trimmed()));
    }

    // The user's clipboard is back once the paste is done.
    QTest::qWait(2000);
    QCOMPARE(target.clipboard(), FrontApplication::earlierClipboard);
}

int main(int argc, char *argv[])
{
    TestRoad test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Road_desktop.moc"
