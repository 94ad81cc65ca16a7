#include "App/DictationFlow.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Logger.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Platform/Resampler.h"
#include "Platform/WavFile.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/ProgramWindows.h"
#include "support/SpeechTestData.h"
#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdio>

// The whole road with the real program: a held right Alt, speech into the microphone, and the
// words written into another application's text field.
class TestRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heldShortcutWritesTheSpokenWordsIntoTheFrontApplication();
    void wordsDictatedWithTheTrayPanelOpenReachTheFrontApplication();
    void wordsTheFrontApplicationNeverFetchesAreNotReportedInserted();
    void frozenApplicationNeverReceivesATextTwice();
    void theFirstDictationAfterAPauseIsHeard_data();
    void theFirstDictationAfterAPauseIsHeard();
};

namespace {

QList<std::shared_ptr<DictationSession>> storedSessions(const TemporaryHome &home)
{
    ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(home.dataHome() + u"/Tavro/Tavro.store"_qs));
    return store.mainContext().fetch<DictationSession>();
}

} // namespace

// The application in front takes Ctrl+V and never asks for the clipboard: the words did not
// arrive, and the program says so instead of counting them inserted; they wait on the clipboard
// and in History.
void TestRoad::wordsTheFrontApplicationNeverFetchesAreNotReportedInserted()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    QVERIFY(target.ignorePastes());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
    QVERIFY2(!tavro.takeLog(Logger::insertion(), TextInsertionManager::notFetchedLog, 20000).isNull(),
        qPrintable(tavro.logText()));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessions(tavro.home).size(), 1, 10000);
    const QString saved = storedSessions(tavro.home).first()->cleanTranscript().trimmed();
    QVERIFY(!saved.isEmpty());
    QVERIFY2(target.clipboard().contains(saved), qPrintable(target.clipboard()));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::insertedLog), qPrintable(tavro.logText()));
    QVERIFY2(tavro.logged(Logger::app(), DictationFlow::insertionFailedLog), qPrintable(tavro.logText()));
}

// The tray panel is open (it holds the keyboard while it is) when the shortcut is held: the words
// still reach the application in front, and the panel is gone.
void TestRoad::wordsDictatedWithTheTrayPanelOpenReachTheFrontApplication()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // The main window, which opens at launch and comes to the front: only once it has may the
    // application be brought in front of it, or it would take the keyboard back. Then a click on
    // the icon the tray embedded.
    QVERIFY2(ProgramWindows::waitForMainWindow(pid, 15000), qPrintable(tavro.logText()));
    QVERIFY(QTest::qWaitFor([&] { return ProgramWindows::activeWindowProcess() == pid; }, 10000));
    QVERIFY(target.activate());
    QTRY_COMPARE(ProgramWindows::activeWindowProcess(), target.process.processId());
    QVERIFY2(ProgramWindows::openTrayPanel(pid), qPrintable(tavro.logText()));
    // The panel does not take the application in front's place.
    QCOMPARE(ProgramWindows::activeWindowProcess(), target.process.processId());

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
    const QString text = target.nextText(15000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));
    QVERIFY(!ProgramWindows::waitForWindow(pid, ProgramWindows::isTrayPanel, 0));
}

void TestRoad::heldShortcutWritesTheSpokenWordsIntoTheFrontApplication()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();

    FrontApplication::Window target;
    QVERIFY(target.start());

    FrontApplication::Program tavro;
    const TemporaryHome &home = tavro.home;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const QString text = target.nextText(15000);
    const qint64 arrival = sinceRelease.elapsed();
    std::printf("From the release of right Alt to the text in the front application: %lld ms\n",
        static_cast<long long>(arrival));
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));

    // The user's clipboard is back once the paste is done, the last act of the dictation.
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    QCOMPARE(target.clipboard(), FrontApplication::earlierClipboard);

    // The session is in the store, with the delivered text.
    const auto sessions = storedSessions(home);
    QCOMPARE(sessions.size(), 1);
    QVERIFY(text.contains(sessions.first()->cleanTranscript().trimmed())
        || sessions.first()->cleanTranscript().contains(text.trimmed()));
}

// The application in front stops (SIGSTOP) as the first dictation is let go, the second is
// dictated a second later, and the application runs again once both pastes have been given up: it
// then reads both Ctrl+V at once. Each gets the text it was sent, once, in the order spoken; never
// the later text in the place of the earlier. What did not arrive in time is said, and stays in
// History and on the clipboard.
void TestRoad::frozenApplicationNeverReceivesATextTwice()
{
    // Two clips of different words, so that a text received twice cannot pass for both.
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const pid_t front = pid_t(target.process.processId());

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clips.at(1).path, 60000, [front] { ::kill(front, SIGSTOP); }));
    // The second dictation a second after the first: the time is the behaviour.
    QTest::qWait(1000);
    QVERIFY(FrontApplication::speakWhileHolding(tavro, clips.at(4).path, 60000));
    // Neither is fetched in time: each is said, and in History.
    for (int paste = 0; paste < 2; ++paste) {
        QVERIFY2(!tavro.takeLog(Logger::insertion(), TextInsertionManager::notFetchedLog, 30000).isNull(),
            qPrintable(tavro.logText()));
        QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::insertionFailedLog, 10000).isNull(),
            qPrintable(tavro.logText()));
    }
    QVERIFY2(ProgramUse::waitToShow(tavro, DictationFlow::insertionFailedMessage), qPrintable(tavro.logText()));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessions(tavro.home).size(), 2, 10000);
    QStringList said;
    for (const auto &session : storedSessions(tavro.home))
        said.append(session->cleanTranscript().trimmed());
    QVERIFY(::kill(front, SIGCONT) == 0);

    // Running again, it fetches both pastes: each has the text it was sent, in the order spoken.
    QString field;
    for (QString text; field.size() < said.join(QString()).size() && !(text = target.nextText(10000)).isEmpty();)
        field = text;
    std::printf("The application frozen across two dictations received: \"%s\"\n", qPrintable(field));
    std::fflush(stdout);
    QCOMPARE(field, said.join(QString()));
    // Nothing more comes once a paste twice would have (a duration: nothing marks a paste that
    // does not happen).
    QCOMPARE(target.nextText(2000), QString());
    // The last text is on the clipboard.
    QCOMPARE(target.clipboard(), said.last());
}

void TestRoad::theFirstDictationAfterAPauseIsHeard_data()
{
    QTest::addColumn<double>("noise");

    // A microphone that gives nothing between words (a noise gate, a noise filter) and one in a
    // quiet room.
    QTest::newRow("digital silence") << 0.0;
    QTest::newRow("room noise at -50 dBFS") << std::pow(10.0, -50.0 / 20.0);
}

// A new user's first dictation: the program just launched, the shortcut held, and a pause of close
// to two seconds before the words (on top of the player's own start). The words are heard as well
// as a user who starts at once is.
void TestRoad::theFirstDictationAfterAPauseIsHeard()
{
    QFETCH(double, noise);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);
    const std::optional<WavAudio> speech = WavFile::read(clip.path);
    QVERIFY(speech && speech->format.channelCount == 1);
    const double rate = speech->format.sampleRate;
    std::vector<float> samples(size_t(1.8 * rate), 0.0f);
    const auto *words = reinterpret_cast<const float *>(speech->samples.constData());
    samples.insert(samples.end(), words, words + speech->frameCount());
    // Uniform noise of this amplitude has the RMS asked for.
    const float amplitude = float(noise * std::sqrt(3.0));
    quint32 state = 0x2545F491u;
    for (float &sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample += amplitude * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(u"pause-then-speech.wav"_qs);
    QVERIFY(WavFile::write(path, speech->format, {},
        QByteArrayView(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)))));

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    QVERIFY(FrontApplication::speakWhileHolding(tavro, path, 60000));
    const QString text = target.nextText(20000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text);
    std::printf("The first dictation after a pause: \"%s\" (%.2f of the words)\n", qPrintable(text), shared);
    std::fflush(stdout);
    QVERIFY2(shared > 0.5, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, text)));
}

int main(int argc, char *argv[])
{
    TestRoad test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_Road_desktop.moc"
