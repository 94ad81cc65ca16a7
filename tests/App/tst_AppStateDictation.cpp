#include "App/AppState.h"
#include "App/AppStateKeys.h"
#include "Foundation/PrivateFiles.h"
#include "Models/ModelContext.h"
#include "Platform/WavFile.h"
#include "Services/Account/WordCounter.h"
#include "Services/Transcription/SpeechError.h"
#include "support/DefaultShortcut.h"
#include "support/DictationRig.h"
#include "support/FakeCompositionProvider.h"
#include "support/FakeTranslationService.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/SpeechTestData.h"
#include "support/StoreSql.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Runs the events and lets the rig's clock go on, 100 ms at a time, until `done` or a minute of
// that clock has passed (a kept recording is recognised, then composed, which takes the clock's
// time); whether it is done.
bool runUntil(DictationRig &rig, const std::function<bool()> &done)
{
    for (int step = 0; step < 600 && !done(); ++step) {
        QCoreApplication::processEvents();
        rig.clock.advance(100ms);
    }
    return done();
}

// A recording as a quit keeps it for the dictation `id`: a second of tone, 16-bit, in `folder`.
QString writeKeptRecording(const QString &folder, const QUuid &id)
{
    QDir().mkpath(folder);
    const AudioFormat format { 48000, 1 };
    const QByteArray floats = SpeechTestData::tone(1.0, format);
    const qsizetype samples = floats.size() / qsizetype(sizeof(float));
    QByteArray wav = *WavFile::pcm16Header(format, samples * qsizetype(sizeof(qint16)));
    WavFile::appendPcm16(wav, floats);
    const QString path = QDir(folder).filePath(QString::fromLatin1(DictationFlow::keptRecordingPrefix)
        + id.toString(QUuid::WithoutBraces) + QString::fromLatin1(DictationFlow::keptRecordingSuffix));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size())
        return {};
    return path;
}

const QString kStart = u"start"_qs;
const QString kStop = u"stop"_qs;
const QString kError = u"error"_qs;

} // namespace

class TestAppStateDictation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void holdRecordsATailAndDelivers();
    void recordingIsBoundedByThePressAndTheRelease_data();
    void recordingIsBoundedByThePressAndTheRelease();
    void pressReadLateSaysWhenItsStartIsNoLongerKept_data();
    void pressReadLateSaysWhenItsStartIsNoLongerKept();
    void tapPlaysNoCueAndSavesNothing();
    void lockedDictationCuesAtOnceAndCountsAsLocked();
    void pressWhileProcessing_data();
    void pressWhileProcessing();
    void pressWhileTheLastIsWrittenRecordsTheNext_data();
    void pressWhileTheLastIsWrittenRecordsTheNext();
    void everyPressRecordsWhileEarlierOnesAreWritten_data();
    void everyPressRecordsWhileEarlierOnesAreWritten();
    void aPressJustAsATextIsWrittenWaitsForTheOnesRecordedBeforeIt();
    void workAfterAPasteWaitsForTheTargetToHaveTheText_data();
    void workAfterAPasteWaitsForTheTargetToHaveTheText();
    void quitFinishesTheDictationsUnderWay_data();
    void quitFinishesTheDictationsUnderWay();
    void keptRecordingGoesOnlyOnceStored_data();
    void keptRecordingGoesOnlyOnceStored();
    void aSaveRefusedAtAQuitIsNeitherCountedNorCalledSaved_data();
    void aSaveRefusedAtAQuitIsNeitherCountedNorCalledSaved();
    void keptRecordingWithAnImpossibleHeaderIsMovedAside_data();
    void keptRecordingWithAnImpossibleHeaderIsMovedAside();
    void keptRecordingOfAnEarlierVersionIsTranslatedAsLive_data();
    void keptRecordingOfAnEarlierVersionIsTranslatedAsLive();
    void cancelDuringTheTail_data();
    void cancelDuringTheTail();
    void failedStart_data();
    void failedStart();
    void interruption_data();
    void interruption();
    void aCaptureStalledByTheSoundServerSaysSo_data();
    void aCaptureStalledByTheSoundServerSaysSo();
    void aRecordingThatCannotStartIsNeverShownAsRecording_data();
    void aRecordingThatCannotStartIsNeverShownAsRecording();
    void pressFindsAMicrophoneThatCameBack();
    void partialTextOnlyWhileTheDictationRuns();
    void registrationConfirmsAccessibility();
};

void TestAppStateDictation::holdRecordsATailAndDelivers()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    rig.transcriber->result.text = u"hello there"_qs;

    pressRightAlt(rig.input, true);
    QCOMPARE(state.dictationState(), DictationState::listening());
    QCOMPARE(state.activeAppContext()->appName, std::optional<QString>(u"Text Editor"_qs));
    // The press can still turn out to be a tap: the cue waits until the tap window is over.
    rig.clock.advance(360ms);
    QCOMPARE(rig.sounds.played, QStringList());
    rig.clock.advance(20ms);
    QCOMPARE(rig.sounds.played, QStringList { kStart });

    rig.deliverChunk();
    QVERIFY(state.currentAudioLevel() > 0);
    rig.clock.advance(620ms);
    pressRightAlt(rig.input, false);
    QCOMPARE(state.dictationState(), DictationState::processing());
    QCOMPARE(state.currentAudioLevel(), 0.0);
    QCOMPARE(rig.sounds.played, (QStringList { kStart, kStop }));

    // The last quarter second after the release is still recorded.
    rig.clock.advance(249ms);
    QVERIFY(rig.audioInput->isRunning());
    QVERIFY(rig.transcriber->transcribed.isEmpty());
    rig.clock.advance(1ms);
    QVERIFY(!rig.audioInput->isRunning());
    QCOMPARE(rig.transcriber->transcribed.size(), 1);
    QCOMPARE(rig.transcriber->transcribed.first().size(), qsizetype(4096 * sizeof(float)));
    QCOMPARE(rig.transcriber->capturedFormat(), std::optional<AudioFormat>(AudioFormat { 48000, 1 }));
    QCOMPARE(rig.transcriber->liveCalls, (QStringList { u"begin"_qs, u"append"_qs, u"end"_qs }));
    QCOMPARE(rig.transcriber->dictionaries.first(), QStringList { u"Tavro"_qs });

    QVERIFY(rig.finishProcessing());
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.field->value, u"Hello there."_qs);
    const auto sessions = rig.sessions();
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.first()->rawTranscript(), u"hello there"_qs);
    QCOMPARE(sessions.first()->appName(), std::optional<QString>(u"Text Editor"_qs));
    QCOMPARE(sessions.first()->durationSeconds(), 1.25);
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 2);

    rig.clock.advance(1200ms);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(rig.sounds.played, (QStringList { kStart, kStop }));
}

void TestAppStateDictation::recordingIsBoundedByThePressAndTheRelease_data()
{
    // Where the capture thread is when the main thread hears of the release, in reads of a tenth
    // of a second: at the clock, behind it, or ahead of a main thread that heard late. Then, how
    // many seconds of the clock pass between reads while it catches up.
    QTest::addColumn<int>("readsAtRelease");
    QTest::addColumn<double>("releaseHeardLate");
    QTest::addColumn<double>("secondsPerRead");
    QTest::newRow("capture keeps up") << 10 << 0.0 << 0.1;
    QTest::newRow("capture behind") << 4 << 0.0 << 0.1;
    // Kept from the processor: one read a second, for long after the release.
    QTest::newRow("capture starved") << 2 << 0.0 << 1.0;
    QTest::newRow("main thread held past the release") << 40 << 3.0 << 0.1;
    QTest::newRow("main thread held 90 s past the release") << 910 << 90.0 << 0.1;
    QTest::newRow("main thread held 4 minutes past the release") << 2410 << 240.0 << 0.1;
}

void TestAppStateDictation::recordingIsBoundedByThePressAndTheRelease()
{
    QFETCH(int, readsAtRelease);
    QFETCH(double, releaseHeardLate);
    QFETCH(double, secondsPerRead);
    DictationRig rig;
    rig.audioInput->format = { 1000, 1 };
    rig.audioInput->stamps = true;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    rig.transcriber->result.text = u"hello there"_qs;
    const quint64 bit = KeyCombo::modifierKeys()[4].bit;
    const KeyCombo key { 61, 0 };
    // Read k holds the audio of [0.1 k, 0.1 k + 0.1) after the press, each sample its frame number.
    const double pressedAt = rig.clock.monotonicSeconds();
    int reads = 0;
    const auto readTo = [&](int count) {
        for (; reads < count; ++reads) {
            std::vector<float> samples;
            for (int f = 0; f < 100; ++f)
                samples.push_back(float(reads * 100 + f));
            rig.audioInput->deliver(samples, pressedAt + 0.1 * reads);
        }
        QCoreApplication::sendPostedEvents();
    };

    rig.input.physicallyDown.insert(key);
    rig.input.modifierKey(61, bit, pressedAt);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.dictationState(), DictationState::listening());
    // Held for a second; the main thread hears of the release at once, or seconds late.
    rig.clock.advance(std::chrono::milliseconds(qint64((1.0 + releaseHeardLate) * 1000)));
    readTo(readsAtRelease);
    rig.input.physicallyDown.remove(key);
    rig.input.modifierKey(61, 0, pressedAt + 1.0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.dictationState(), DictationState::processing());

    // Whatever the capture thread's lag, the main thread goes on: the dictation is written once
    // the capture has read as far as the release and the tail, and it moves on while it reads.
    for (int step = 0; step < 2000 && rig.transcriber->transcribed.isEmpty(); ++step) {
        rig.clock.advance(std::chrono::milliseconds(qint64(secondsPerRead * 1000)));
        readTo(reads + 1);
    }
    QCOMPARE(rig.transcriber->transcribed.size(), 1);
    // The audio from the press to the release and the quarter second after it, not a sample more.
    const QByteArray &recording = rig.transcriber->transcribed.first();
    const auto *samples = reinterpret_cast<const float *>(recording.constData());
    QCOMPARE(recording.size(), qsizetype(1250 * sizeof(float)));
    QCOMPARE(samples[0], 0.0f);
    QCOMPARE(samples[1249], 1249.0f);
    QVERIFY(rig.finishProcessing());
    QCOMPARE(state.dictationState().kind(), DictationState::Kind::inserted);
    QCOMPARE(rig.sessions().size(), 1);
    QCOMPARE(rig.sessions().first()->durationSeconds(), 1.25);
    // The microphone closes with the recording.
    QVERIFY(!rig.audioInput->isRunning());
}

void TestAppStateDictation::pressReadLateSaysWhenItsStartIsNoLongerKept_data()
{
    // How long after the press the main thread read it (the audio since the press is kept for
    // five minutes).
    QTest::addColumn<double>("readLate");
    // How the notice begins.
    QTest::addColumn<QString>("told");
    // The microphone opened only as the press was read: what came before is not in the recording.
    QTest::newRow("90 s late") << 90.0 << DictationFlow::partLostMessage.arg(u"1 minute 30 seconds"_qs);
    QTest::newRow("4 minutes late") << 240.0 << DictationFlow::partLostMessage.arg(u"4 minutes"_qs);
    QTest::newRow("6 minutes late") << 360.0
                                    << DictationFlow::startLostMessage.section(u"%1"_qs, 0, 0) + u"6 minutes"_qs;
}

// A press read late still records from the press's own time, as far as the input has it; what it
// lacks of its press-to-end is told, and past the audio kept for it, that its start was lost.
void TestAppStateDictation::pressReadLateSaysWhenItsStartIsNoLongerKept()
{
    QFETCH(double, readLate);
    QFETCH(QString, told);
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    const quint64 bit = KeyCombo::modifierKeys()[4].bit;
    const KeyCombo key { 61, 0 };
    const double pressedAt = rig.clock.monotonicSeconds();
    rig.clock.advance(std::chrono::milliseconds(qint64(readLate * 1000)));
    rig.input.physicallyDown.insert(key);
    rig.input.modifierKey(61, bit, pressedAt);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.dictationState(), DictationState::listening());
    // Nothing is told at the press: a tap's recording, dropped, would lose nothing the user misses.
    QCOMPARE(state.notice(), std::nullopt);

    rig.clock.advance(1s);
    pressRightAlt(rig.input, false);
    rig.clock.advance(250ms);
    QVERIFY(rig.finishProcessing());
    // Told once the recording is kept, with how much of it is gone: the input was not open at the
    // press, so all that came before the press was read.
    const QString notice = state.notice().value_or(QString());
    QVERIFY2(notice.startsWith(told), qPrintable(notice));
    QCOMPARE(state.noticeKind(), AppState::NoticeKind::loss);
}

void TestAppStateDictation::tapPlaysNoCueAndSavesNothing()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();

    pressRightAlt(rig.input, true);
    rig.deliverChunk();
    rig.clock.advance(200ms);
    pressRightAlt(rig.input, false);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QVERIFY(!rig.audioInput->isRunning());

    rig.clock.advance(3s);
    QCOMPARE(rig.sounds.played, QStringList());
    QCOMPARE(rig.transcriber->liveCalls, (QStringList { u"begin"_qs, u"append"_qs, u"cancel"_qs }));
    QVERIFY(rig.transcriber->transcribed.isEmpty());
    QVERIFY(rig.sessions().isEmpty());
    QCOMPARE(state.dictationState(), DictationState::idle());
}

void TestAppStateDictation::lockedDictationCuesAtOnceAndCountsAsLocked()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();

    // A tap and a second press soon after lock recording on.
    pressRightAlt(rig.input, true);
    rig.clock.advance(150ms);
    pressRightAlt(rig.input, false);
    rig.clock.advance(150ms);
    pressRightAlt(rig.input, true);
    QCOMPARE(state.dictationState(), DictationState::listening());
    QCOMPARE(rig.sounds.played, QStringList { kStart });
    QVERIFY(state.lockedThisDictation());
    rig.deliverChunk();

    // Letting go keeps it on; the next press stops it.
    pressRightAlt(rig.input, false);
    rig.clock.advance(2s);
    QCOMPARE(state.dictationState(), DictationState::listening());
    pressRightAlt(rig.input, true);
    QCOMPARE(state.dictationState(), DictationState::processing());
    QVERIFY(state.usageFacts(2).locked);
}

void TestAppStateDictation::pressWhileProcessing_data()
{
    QTest::addColumn<QString>("slowStep"); // the step that takes 100 s: "recognition" or "rewrite"
    // What keeps moving: "", "live text", "decoding" (reported every second) or "processor" (the
    // recogniser's processor time grows, with nothing reported)
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("pressAtMs"); // after the release, in the time the program ran
    QTest::addColumn<int>("stoppedAtMs"); // when the program is stopped for 5 s (-1: never)
    QTest::addColumn<bool>("cancels");
    QTest::newRow("nothing moved for 3.9 s: records the next dictation")
        << u"recognition"_qs << QString() << 3900 << -1 << false;
    QTest::newRow("nothing moved for 4.0 s: stuck, cancelled") << u"recognition"_qs << QString() << 4000 << -1 << true;
    QTest::newRow("live recognition still reporting at 10 s: records the next")
        << u"recognition"_qs << u"live text"_qs << 10000 << -1 << false;
    QTest::newRow("live recognition silent since 6 s, at 10 s: stuck, cancelled")
        << u"recognition"_qs << u"live text"_qs << 10000 << -1 << true;
    QTest::newRow("the recogniser still working through the audio at 14 s: records the next")
        << u"recognition"_qs << u"decoding"_qs << 14000 << -1 << false;
    QTest::newRow("the recogniser still since 6 s, at 14 s: stuck, cancelled")
        << u"recognition"_qs << u"decoding"_qs << 14000 << -1 << true;
    QTest::newRow("the recogniser using the processor at 14 s, starved and reporting nothing: records the next")
        << u"recognition"_qs << u"processor"_qs << 14000 << -1 << false;
    QTest::newRow("the recogniser off the processor since 6 s, at 14 s: stuck, cancelled")
        << u"recognition"_qs << u"processor"_qs << 14000 << -1 << true;
    QTest::newRow("a rewrite waiting for the backend at 10 s: records the next")
        << u"rewrite"_qs << QString() << 10000 << -1 << false;
    QTest::newRow("a rewrite past its request's time limit: stuck, cancelled")
        << u"rewrite"_qs << QString() << 95000 << -1 << true;
    QTest::newRow("the program stopped 5 s at 1 s, pressed 0.1 s after: records the next")
        << u"recognition"_qs << u"decoding"_qs << 1100 << 1000 << false;
    QTest::newRow("the program stopped 5 s at 1 s, then the recogniser still from 6 s to 10 s: stuck, cancelled")
        << u"recognition"_qs << u"decoding"_qs << 10000 << 1000 << true;
}

void TestAppStateDictation::pressWhileProcessing()
{
    QFETCH(QString, slowStep);
    QFETCH(QString, moves);
    QFETCH(int, pressAtMs);
    QFETCH(int, stoppedAtMs);
    QFETCH(bool, cancels);
    DictationRig rig;
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    auto composer = std::make_shared<FakeCompositionProvider>();
    composer->clock = &rig.clock;
    rig.composer = composer;
    AppState &state = rig.makeReady();
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    state.takeUpKeptRecordings(folder);
    const auto slow = std::chrono::milliseconds(100s);
    if (slowStep == u"rewrite")
        composer->delay = slow;
    else
        rig.transcriber->delay = slow;
    // The third, should its recording be kept, is recognised again.
    rig.transcriber->answers = QStringList { u"slow to come"_qs, u"then this"_qs, u"slow to come"_qs };
    if (moves == u"processor")
        rig.transcriber->workSeconds = 0.0;
    rig.speak(u"slow to come"_qs);
    // Its live recognition keeps reporting while the recogniser works: new text, or that it works
    // through the audio; in the stuck case it stops at 6 s.
    const LiveTranscriptionCapable::PartialHandler report = rig.transcriber->onPartial;
    QCOMPARE(rig.transcriber->progressHandlers.size(), 1);
    const std::function<void()> decoding = rig.transcriber->progressHandlers.first();
    QVERIFY(decoding);
    const int movesUntilMs = cancels ? 6000 : pressAtMs;
    QString heard;
    for (int elapsed = 100; elapsed <= pressAtMs; elapsed += 100) {
        rig.clock.advance(100ms);
        if (!moves.isEmpty() && elapsed % 1000 == 0 && elapsed <= movesUntilMs) {
            if (moves == u"live text") {
                heard += u"slow "_qs;
                report({ heard, false });
            } else if (moves == u"processor") {
                // A twentieth of a second of the processor now and then, as on a machine busy
                // with other work.
                *rig.transcriber->workSeconds += 0.05;
            } else {
                decoding();
            }
            QCoreApplication::sendPostedEvents();
        }
        if (elapsed == stoppedAtMs)
            rig.clock.passWithoutRunning(5s);
    }
    QCOMPARE(state.dictationState(), DictationState::processing());

    LogCapture log("com.tavro.app.App");
    // Every thread of the pool held: a recording kept by the press is written there, never by the
    // main thread in the press.
    QSemaphore poolHeld;
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    for (int i = 0; i < poolThreads; ++i)
        QThreadPool::globalInstance()->start([&poolHeld] { poolHeld.acquire(); });
    auto releasePool = qScopeGuard([&] { poolHeld.release(poolThreads); });
    // The shortcut's start records the next dictation either way; a stuck dictation is given up
    // first, one whose work still moves goes on.
    QVERIFY(state.hotkeyManager().onStartDictation({}));
    QCOMPARE(log.count(LogCapture::line(QtCriticalMsg, DictationFlow::stalledLog)), cancels ? 1 : 0);
    const QString cannotStart = LogCapture::line(QtCriticalMsg, DictationFlow::cannotStartLog);
    QVERIFY2(!log.lines().join(u'\n').contains(cannotStart), qPrintable(log.lines().join(u'\n')));
    QCOMPARE(state.dictationState(), cancels ? DictationState::listening() : DictationState::processing());
    QVERIFY(rig.audioInput->isRunning());
    // The recording that began is announced at once, after the error cue of a dictation given up.
    QCOMPARE(rig.sounds.played,
        cancels ? (QStringList { kStart, kStop, kError, kStart }) : (QStringList { kStart, kStop, kStart }));
    // Given up, its words are kept and the user reads where: recognised already (the rewrite was
    // stuck), they are in History; not yet, its recording is kept to be recognised again. Its own
    // recognition stops.
    const bool recognised = slowStep == u"rewrite";
    const bool keepsRecording = cancels && !recognised;
    if (keepsRecording) {
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QCOMPARE(state.notice(), std::nullopt);
    }
    releasePool.dismiss();
    poolHeld.release(poolThreads);
    if (keepsRecording)
        QTRY_VERIFY(state.notice().has_value());
    const QStringList kept = QDir(folder).entryList(QDir::Files);
    QCOMPARE(kept.size(), keepsRecording ? 1 : 0);
    QCOMPARE(state.notice(),
        !cancels         ? std::nullopt
            : recognised ? std::optional(DictationFlow::stuckMessage)
                         : std::optional(DictationFlow::stuckKeptMessage));
    // A dictation given up failed, but its words are kept: a failure, not a loss. The user reads
    // it and closes it.
    if (cancels)
        QCOMPARE(state.noticeKind(), AppState::NoticeKind::failure);
    state.dismissNotice();
    QCOMPARE(rig.transcriber->liveCalls.count(u"cancel"_qs), cancels ? 1 : 0);

    // The texts arrive in the order they were spoken: the one given up is written nowhere, but
    // is in the history, once, and counted once.
    rig.deliverChunk();
    rig.clock.advance(1s);
    state.hotkeyManager().onStopDictation(rig.clock.monotonicSeconds());
    for (int step = 0; step < 600 && (rig.sessions().size() < 2 || !QDir(folder).isEmpty(QDir::Files)); ++step)
        rig.clock.advance(1s);
    // Recognised again, it is in History, and the user reads so.
    if (cancels && !recognised)
        QCOMPARE(state.notice(), std::optional(DictationFlow::stuckWrittenMessage));
    rig.clock.advance(slow);
    // (This rewriter gives back the cleaned text as it is.)
    QCOMPARE(rig.field->value, cancels ? u"Then this"_qs : u"Slow to comeThen this"_qs);
    QStringList saved;
    for (const std::shared_ptr<DictationSession> &session : rig.sessions())
        saved.append(session->rawTranscript());
    saved.sort();
    QCOMPARE(saved, (QStringList { u"slow to come"_qs, u"then this"_qs }));
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 5);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestAppStateDictation::pressWhileTheLastIsWrittenRecordsTheNext_data()
{
    QTest::addColumn<int>("pressAfterMs"); // after the first release
    QTest::addColumn<int>("holdMs"); // of the second press
    QTest::addColumn<int>("firstChunks"); // in the first recording
    QTest::addColumn<int>("secondChunks"); // in the second
    // Chunks come at 0 ms (each press), 100 ms after the release (in the tail) and every 100 ms
    // of the second hold.
    QTest::newRow("while the first is recognised, held past its recognition") << 300 << 1000 << 2 << 10;
    QTest::newRow("while the first is recognised, let go before it is recognised") << 300 << 500 << 2 << 5;
    QTest::newRow("in the first one's tail") << 150 << 1000 << 2 << 10;
    QTest::newRow("a tap") << 300 << 150 << 2 << 0;
}

void TestAppStateDictation::pressWhileTheLastIsWrittenRecordsTheNext()
{
    QFETCH(int, pressAfterMs);
    QFETCH(int, holdMs);
    QFETCH(int, firstChunks);
    QFETCH(int, secondChunks);
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    rig.transcriber->delay = 700ms;
    rig.transcriber->answers = QStringList { u"first words"_qs, u"second words"_qs };
    LogCapture log("com.tavro.app.Hotkeys");

    pressRightAlt(rig.input, true);
    rig.deliverChunk();
    rig.clock.advance(1s);
    pressRightAlt(rig.input, false);
    const auto firstRelease = rig.clock.monotonic();
    // When the first text reached the field, counted from its release.
    std::optional<std::chrono::milliseconds> firstArrived;
    const auto advance = [&](std::chrono::milliseconds duration) {
        for (auto step = 0ms; step < duration; step += 10ms) {
            rig.clock.advance(10ms);
            if (!firstArrived && rig.field->value == u"First words."_qs)
                firstArrived
                    = std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.monotonic() - firstRelease);
        }
    };
    advance(100ms);
    rig.deliverChunk();
    advance(std::chrono::milliseconds(pressAfterMs - 100));

    // The press records at once while the first dictation is still being written.
    pressRightAlt(rig.input, true);
    QCOMPARE(state.dictationState(), DictationState::processing());
    QVERIFY(rig.audioInput->isRunning());
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, HotkeyManager::notAcceptedLog)), 0);
    QCOMPARE(rig.field->value, QString());
    for (int elapsed = 0; elapsed < holdMs; elapsed += 100) {
        rig.deliverChunk();
        if (elapsed + 100 >= holdMs)
            break;
        advance(100ms);
        // The start cue sounds once the tap window is over, while the first is still written.
        if (elapsed == 400)
            QCOMPARE(rig.sounds.played.count(kStart), 2);
    }
    advance(std::chrono::milliseconds(holdMs % 100 ? holdMs % 100 : 100));
    pressRightAlt(rig.input, false);
    advance(5s);

    // The first text comes in its own time (tail, recognition, rewriting), whether or not the
    // second press is still held then: the shortcut held for the next does not hold it back.
    QVERIFY(firstArrived);
    QVERIFY2(*firstArrived <= 1200ms, qPrintable(QString::number(firstArrived->count())));
    // Both arrive, the second after the first, each with its own audio.
    const QString expected = secondChunks > 0 ? u"First words.Second words."_qs : u"First words."_qs;
    QCOMPARE(rig.field->value, expected);
    const auto sessions = rig.sessions();
    QCOMPARE(sessions.size(), secondChunks > 0 ? 2 : 1);
    QCOMPARE(sessions.first()->rawTranscript(), u"first words"_qs);
    if (secondChunks > 0)
        QCOMPARE(sessions.last()->rawTranscript(), u"second words"_qs);
    const qsizetype chunkBytes = 4096 * sizeof(float);
    QCOMPARE(rig.transcriber->transcribed.size(), secondChunks > 0 ? 2 : 1);
    QCOMPARE(rig.transcriber->transcribed.first().size(), firstChunks * chunkBytes);
    if (secondChunks > 0) {
        QCOMPARE(rig.transcriber->transcribed.last().size(), secondChunks * chunkBytes);
        // Live recognition of the second dictation heard everything since its press.
        const QStringList live = rig.transcriber->liveCalls;
        const qsizetype secondBegin = live.lastIndexOf(u"begin"_qs);
        QCOMPARE(live.mid(secondBegin).count(u"append"_qs), secondChunks);
    }
    QVERIFY(!rig.audioInput->isRunning());
    QCOMPARE(state.dictationState(), DictationState::idle());
    // Each recording was announced once: the second at its press, not when it began to be written.
    QCOMPARE(rig.sounds.played.count(kStart), secondChunks > 0 ? 2 : 1);
}

void TestAppStateDictation::everyPressRecordsWhileEarlierOnesAreWritten_data()
{
    QTest::addColumn<bool>("keyCombo"); // the shortcut is Ctrl+Shift+K rather than right Alt
    QTest::addColumn<int>("recognitionMs"); // of each dictation
    QTest::addColumn<int>("decodingMs"); // the first one's recogniser says it works through its audio
    QTest::addColumn<int>("secondAfterMs"); // the second press, after the first release
    QTest::addColumn<int>("secondHeldMs");
    QTest::addColumn<int>("thirdAfterMs"); // the third press, after the second release
    QTest::addColumn<int>("thirdHeldMs");
    QTest::addColumn<int>("fetchAfterMs"); // the application fetches a paste this long after its keys
    // The third is held while the first is done and the second comes to the front.
    QTest::newRow("the first one's recogniser working through its audio for 14 s, each press 2 s after the last")
        << false << 14000 << 14000 << 2000 << 1000 << 2000 << 12000 << 0;
    QTest::newRow("Ctrl+Shift+K: the second held 5 s while the first one's paste waits, the third 0.1 s after")
        << true << 500 << 0 << 300 << 5000 << 100 << 1000 << 300;
}

void TestAppStateDictation::everyPressRecordsWhileEarlierOnesAreWritten()
{
    QFETCH(bool, keyCombo);
    QFETCH(int, recognitionMs);
    QFETCH(int, decodingMs);
    QFETCH(int, secondAfterMs);
    QFETCH(int, secondHeldMs);
    QFETCH(int, thirdAfterMs);
    QFETCH(int, thirdHeldMs);
    QFETCH(int, fetchAfterMs);
    DictationRig rig;
    std::optional<std::chrono::nanoseconds> fetchAt;
    if (fetchAfterMs > 0) {
        rig.clipboard.deliveries = 0;
        rig.keys.onSend
            = [&](KeySynthesizer::Key) { fetchAt = rig.clock.monotonic() + std::chrono::milliseconds(fetchAfterMs); };
    }
    const KeyCombo ctrlShiftK { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag };
    if (keyCombo) {
        rig.defaults.setValue(u"hotkeyKeyCode"_qs, ctrlShiftK.keyCode);
        rig.defaults.setValue(u"hotkeyModifiers"_qs, ctrlShiftK.modifiers);
        rig.defaults.setValue(u"hotkeyDefaultsMigratedV2"_qs, true);
        // The field takes no text directly: the paste waits for the shortcut to be let go.
        rig.field->settable = false;
    }
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    rig.transcriber->delay = std::chrono::milliseconds(recognitionMs);
    rig.transcriber->answers = QStringList { u"first words"_qs, u"second words"_qs, u"third words"_qs };
    const auto hold = [&](bool down) {
        if (!keyCombo) {
            pressRightAlt(rig.input, down);
            return;
        }
        if (down)
            rig.input.physicallyDown.insert(ctrlShiftK);
        else
            rig.input.physicallyDown.remove(ctrlShiftK);
        rig.input.hotKey(ctrlShiftK, down);
        QCoreApplication::sendPostedEvents();
    };
    std::chrono::milliseconds sinceFirstRelease { -1 };
    const auto advance = [&](std::chrono::milliseconds duration) {
        for (auto step = 0ms; step < duration; step += 100ms) {
            rig.clock.advance(100ms);
            if (fetchAt && rig.clock.monotonic() >= *fetchAt) {
                fetchAt.reset();
                rig.field->value += rig.clipboard.text();
                *rig.clipboard.deliveries += 1;
            }
            if (sinceFirstRelease >= 0ms)
                sinceFirstRelease += 100ms;
            if (sinceFirstRelease.count() % 1000 == 0 && sinceFirstRelease.count() <= decodingMs
                && rig.transcriber->progressHandlers.first())
                rig.transcriber->progressHandlers.first()();
            QCoreApplication::sendPostedEvents();
        }
    };
    LogCapture log("com.tavro.app.App");
    LogCapture hotkeys("com.tavro.app.Hotkeys");

    hold(true);
    rig.deliverChunk();
    advance(1s);
    hold(false);
    sinceFirstRelease = 0ms;
    advance(std::chrono::milliseconds(secondAfterMs));
    hold(true);
    QVERIFY(rig.audioInput->isRunning());
    rig.deliverChunk();
    advance(std::chrono::milliseconds(secondHeldMs));
    hold(false);
    advance(std::chrono::milliseconds(thirdAfterMs));
    QCOMPARE(state.dictationState(), DictationState::processing());
    hold(true);
    QVERIFY(rig.audioInput->isRunning());
    rig.deliverChunk();
    advance(std::chrono::milliseconds(thirdHeldMs));
    hold(false);
    advance(60s);

    // Nothing was taken for stuck, every press recorded, and the three texts arrived in order.
    QCOMPARE(log.count(LogCapture::line(QtCriticalMsg, DictationFlow::stalledLog)), 0);
    QCOMPARE(hotkeys.count(LogCapture::line(QtInfoMsg, HotkeyManager::notAcceptedLog)), 0);
    QCOMPARE(rig.field->value, u"First words.Second words.Third words."_qs);
    QStringList saved;
    for (const std::shared_ptr<DictationSession> &session : rig.sessions())
        saved.append(session->rawTranscript());
    QCOMPARE(saved, (QStringList { u"first words"_qs, u"second words"_qs, u"third words"_qs }));
    QCOMPARE(state.dictationState(), DictationState::idle());
}

// A press read just as the dictation in front is written, before the one recorded behind it comes
// to the front, records behind that one: it neither jumps the queue nor leaves it waiting for good.
void TestAppStateDictation::aPressJustAsATextIsWrittenWaitsForTheOnesRecordedBeforeIt()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    rig.transcriber->delay = 3s;
    rig.transcriber->answers = QStringList { u"first words"_qs, u"second words"_qs, u"third words"_qs };
    const auto advance = [&](std::chrono::milliseconds duration) {
        for (auto step = 0ms; step < duration; step += 100ms) {
            rig.clock.advance(100ms);
            QCoreApplication::sendPostedEvents();
        }
    };
    LogCapture log("com.tavro.app.App");

    pressRightAlt(rig.input, true);
    rig.deliverChunk();
    advance(1s);
    pressRightAlt(rig.input, false);
    advance(300ms);
    pressRightAlt(rig.input, true);
    rig.deliverChunk();
    advance(1s);
    pressRightAlt(rig.input, false);
    QCOMPARE(state.dictationState(), DictationState::processing());
    QCOMPARE(rig.field->value, QString());

    // The third press is read as the first text is written, before the second comes to the front.
    bool pressed = false;
    QObject::connect(&state, &AppState::dictationStateChanged, &state, [&] {
        if (pressed || !state.dictationState().is(DictationState::Kind::inserted))
            return;
        pressed = true;
        QCOMPARE(rig.field->value, u"First words."_qs);
        // Read before the second one's turn is posted: its step runs first.
        const KeyCombo rightAlt { 61, 0 };
        rig.input.physicallyDown.insert(rightAlt);
        rig.input.modifierKey(rightAlt.keyCode, KeyCombo::modifierKeys()[4].bit);
    });
    advance(20s);
    QVERIFY(pressed);
    rig.deliverChunk();
    advance(1s);
    pressRightAlt(rig.input, false);
    advance(60s);

    QCOMPARE(rig.field->value, u"First words.Second words.Third words."_qs);
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, DictationFlow::recordingNextLog)), 2);
    QCOMPARE(state.dictationState(), DictationState::idle());
}

void TestAppStateDictation::workAfterAPasteWaitsForTheTargetToHaveTheText_data()
{
    QTest::addColumn<int>("fetchAfterMs"); // -1: the target never fetches it
    QTest::addColumn<bool>("seen"); // whether the clipboard tells of fetches at all
    QTest::addColumn<int>("doneAfterMs");
    QTest::newRow("fetched 60 ms after the keys") << 60 << true << 60;
    QTest::newRow("never fetched: not inserted after 2 s") << -1 << true << 2000;
    QTest::newRow("fetches cannot be seen") << -1 << false << 0;
}

void TestAppStateDictation::workAfterAPasteWaitsForTheTargetToHaveTheText()
{
    QFETCH(int, fetchAfterMs);
    QFETCH(bool, seen);
    QFETCH(int, doneAfterMs);
    DictationRig rig;
    if (seen)
        rig.clipboard.deliveries = 0;
    // The target asks for the text a while after the keys.
    rig.keys.onSend = [](KeySynthesizer::Key) {};
    AppState &state = rig.makeReady();
    rig.speak(u"hello there"_qs);
    for (int step = 0; step < 2000 && rig.keys.sent.isEmpty(); ++step)
        rig.clock.advance(1ms);
    QCOMPARE(rig.keys.sent, QList<KeySynthesizer::Key> { KeySynthesizer::Key::paste });

    // Until the target has the text, nothing else of the dictation takes the main thread.
    if (doneAfterMs > 0) {
        const int step = fetchAfterMs > 0 ? fetchAfterMs - 10 : doneAfterMs - 10;
        rig.clock.advance(std::chrono::milliseconds(step));
        QCOMPARE(state.dictationState(), DictationState::processing());
        QVERIFY(rig.sessions().isEmpty());
        QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 0);
        rig.clock.advance(10ms);
        if (fetchAfterMs > 0) {
            rig.field->value += rig.clipboard.text();
            *rig.clipboard.deliveries += 1;
        }
    }
    rig.clock.advance(10ms);
    QCOMPARE(rig.sessions().size(), 1);
    if (seen && fetchAfterMs < 0) {
        // The target never had the text: the user is told, its words are not counted, and the
        // text stays on the clipboard for a paste by hand.
        QCOMPARE(state.dictationState(), DictationState::error(u"Couldn't insert the text. It's saved in History."_qs));
        QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 0);
        rig.clock.advance(3s);
        QCOMPARE(rig.clipboard.text(), u"Hello there."_qs);
        return;
    }
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 2);
}

void TestAppStateDictation::quitFinishesTheDictationsUnderWay_data()
{
    QTest::addColumn<QString>("atQuit"); // "held", "written", or "written, the next held"
    QTest::addColumn<bool>("saveOnly"); // the desktop session is ending
    QTest::addColumn<int>("recognitionMs");
    QTest::addColumn<QString>("heardLive"); // what the live recognition heard before the quit
    QTest::addColumn<bool>("liveDone"); // that was its final text
    QTest::addColumn<QString>("dataFolder"); // "", "folder", "full" or "link" (to a folder elsewhere)
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("kept"); // a recording kept for the next launch
    const QStringList first { u"first words"_qs };
    const QStringList both { u"first words"_qs, u"second words"_qs };
    QTest::newRow("held: let go at the quit, written")
        << u"held"_qs << false << 500 << QString() << false << QString() << first << u"First words."_qs << false;
    QTest::newRow("being written: written")
        << u"written"_qs << false << 500 << QString() << false << QString() << first << u"First words."_qs << false;
    QTest::newRow("being written, the next held: both written, in order")
        << u"written, the next held"_qs << false << 500 << QString() << false << QString() << both
        << u"First words.Second words."_qs << false;
    QTest::newRow("being written, the session ending: saved only")
        << u"written"_qs << true << 500 << QString() << false << QString() << first << QString() << false;
    QTest::newRow("held, the session ending: saved only")
        << u"held"_qs << true << 500 << QString() << false << QString() << first << QString() << false;
    QTest::newRow("the session ending, heard live: saved at once, then as it was written")
        << u"written"_qs << true << 500 << u"heard live"_qs << true << u"folder"_qs << first << QString() << false;
    QTest::newRow("recognition too slow, its live recognition done: saved with what it heard")
        << u"written"_qs << false << 5000 << u"heard live"_qs << true << u"folder"_qs
        << QStringList { u"heard live"_qs } << QString() << false;
    QTest::newRow("recognition too slow, no text yet: the recording kept")
        << u"written"_qs << false << 5000 << QString() << false << u"folder"_qs << QStringList() << QString() << true;
    QTest::newRow("the session ending, recognition too slow: the recording kept at once")
        << u"written"_qs << true << 5000 << QString() << false << u"folder"_qs << QStringList() << QString() << true;
    QTest::newRow("recognition too slow, no text yet, no room to keep the recording: the next launch says so")
        << u"written"_qs << false << 5000 << QString() << false << u"full"_qs << QStringList() << QString() << false;
    QTest::newRow("recognition too slow, no text yet, the data folder a link: the loss is logged")
        << u"written"_qs << false << 5000 << QString() << false << u"link"_qs << QStringList() << QString() << false;
    QTest::newRow("recognition too slow, nowhere to keep the recording: saved with what was heard so far")
        << u"written"_qs << false << 5000 << u"heard so far"_qs << false << QString()
        << QStringList { u"heard so far"_qs } << QString() << false;
    QTest::newRow("recognition too slow, nowhere to keep it: the loss is logged")
        << u"written"_qs << false << 5000 << QString() << false << QString() << QStringList() << QString() << false;
}

void TestAppStateDictation::quitFinishesTheDictationsUnderWay()
{
    QFETCH(QString, atQuit);
    QFETCH(bool, saveOnly);
    QFETCH(int, recognitionMs);
    QFETCH(QString, heardLive);
    QFETCH(bool, liveDone);
    QFETCH(QString, dataFolder);
    QFETCH(QStringList, saved);
    QFETCH(QString, written);
    QFETCH(bool, kept);
    DictationRig rig;
    // On disk, as the user's: a session only in memory would be gone after the quit.
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    AppState &state = rig.makeReady();
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    const QString elsewhere = rig.home.path() + u"/elsewhere"_qs;
    QVERIFY(QDir().mkpath(elsewhere));
    if (dataFolder == u"link") {
        QVERIFY(QDir().mkpath(rig.home.path() + u"/data"_qs));
        QVERIFY(QFile::link(elsewhere, folder));
    }
    if (!dataFolder.isEmpty())
        state.takeUpKeptRecordings(folder);
    rig.transcriber->delay = std::chrono::milliseconds(recognitionMs);
    rig.transcriber->answers = QStringList { u"first words"_qs, u"second words"_qs };
    QVERIFY(!state.hasDictationUnderWay());
    QVERIFY(state.startDictation());
    rig.deliverChunk();
    rig.clock.advance(1s);
    if (atQuit != u"held") {
        state.stopDictation();
        rig.clock.advance(100ms);
    }
    if (!heardLive.isEmpty()) {
        rig.transcriber->onPartial({ heardLive, liveDone });
        QCoreApplication::sendPostedEvents();
    }
    if (atQuit == u"written, the next held") {
        QVERIFY(state.hotkeyManager().onStartDictation({}));
        rig.deliverChunk();
        rig.clock.advance(400ms);
    }
    QVERIFY(state.hasDictationUnderWay());

    const QStringList pattern { QString::fromLatin1(DictationFlow::keptRecordingPrefix) + u'*'
        + QString::fromLatin1(DictationFlow::keptRecordingSuffix) };
    LogCapture log("com.tavro.app.App");
    // A disk with no room for the recording: a file can be made, but nothing written into it.
    std::optional<FileSizeLimit> full;
    if (dataFolder == u"full") {
        full.emplace(0);
        QVERIFY(full->applies());
    }
    const auto quitAt = rig.clock.monotonic();
    std::optional<std::chrono::nanoseconds> waited;
    state.finishDictationsBeforeQuit(saveOnly, [&] { waited = rig.clock.monotonic() - quitAt; });
    QVERIFY(!waited);
    // The session ending, the words are kept before the quit waits for anything: its X server and
    // its sound server may end the process at any moment.
    if (saveOnly && kept)
        QCOMPARE(QDir(folder).entryList(pattern, QDir::Files).size(), 1);
    // No press starts anything while the quit waits, nor once it has waited.
    QVERIFY(!state.hotkeyManager().onStartDictation({}));
    for (int step = 0; step < 500 && !waited; ++step)
        rig.clock.advance(10ms);
    full.reset();
    QVERIFY(waited);
    QVERIFY(*waited <= 2s);
    QVERIFY(!state.hotkeyManager().onStartDictation({}));
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, DictationFlow::finishingBeforeQuitLog)), 1);
    const bool lost = saved.isEmpty() && !kept;
    QCOMPARE(log.count(LogCapture::line(QtCriticalMsg, DictationFlow::lostAtQuitLog)), lost ? 1 : 0);

    const auto transcripts = [&] {
        QStringList raw;
        for (const std::shared_ptr<DictationSession> &session : rig.sessions())
            raw.append(session->rawTranscript());
        return raw;
    };
    QCOMPARE(transcripts(), saved);
    QCOMPARE(rig.field->value, written);
    // Every dictation saved counts its words once, written anywhere or not.
    qint64 words = 0;
    for (const QString &text : std::as_const(saved))
        words += WordCounter::wordCount(text);
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), words);

    // A kept recording is the user's alone, and only in the data folder itself.
    const QFileInfoList files = QDir(folder).entryInfoList(pattern, QDir::Files);
    QCOMPARE(files.size(), kept ? 1 : 0);
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files).size(), 0);
    if (!kept) {
        // Saved with what was heard live: its own save, should the quit not go through and the
        // recognition end, adds no second record.
        if (liveDone) {
            rig.clock.advance(10s);
            QCOMPARE(transcripts(), saved);
        }
        // The loss is not kept from the user: the next launch tells.
        if (dataFolder == u"full") {
            AppState &next = rig.make();
            next.takeUpKeptRecordings(folder);
            QCOMPARE(next.notice(), std::optional(DictationFlow::lostRecordingMessage));
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        }
        return;
    }
    QCOMPARE(files.first().permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
        QFileDevice::Permissions());
    // Kept, the dictation is done with: its recognition ending after the quit writes it nowhere
    // and lets go of nothing.
    rig.clock.advance(10s);
    QCOMPARE(rig.field->value, QString());
    QCOMPARE(transcripts(), QStringList());
    QCOMPARE(QDir(folder).entryList(pattern, QDir::Files).size(), 1);

    // The next launch recognises it, writes it into the history at the time it was said (the
    // file's, not this clock's day), tells the user, and lets it go.
    const QDateTime keptAt = files.first().lastModified();
    QVERIFY(keptAt.date() != rig.clock.now().date());
    rig.transcriber->delay = 0ms;
    rig.transcriber->answers = QStringList { u"kept words"_qs };
    AppState &next = rig.make();
    next.setAccountStore(rig.accountStore.get());
    next.takeUpKeptRecordings(folder);
    QVERIFY(runUntil(rig, [&] { return !transcripts().isEmpty(); }));
    QCOMPARE(transcripts(), QStringList { u"kept words"_qs });
    // A session of the application of its press, composed as a live dictation of the same words.
    QCOMPARE(rig.sessions().first()->appName(), std::optional<QString>(u"Text Editor"_qs));
    QCOMPARE(rig.sessions().first()->cleanTranscript(), u"Kept words."_qs);
    QCOMPARE(next.notice(), std::optional(DictationFlow::keptRecordingMessage));
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 2);
    QCOMPARE(rig.sessions().first()->timestamp(), keptAt);
    QCOMPARE(QDir(folder).entryList(pattern, QDir::Files), QStringList());
    // Heard as what was recorded: the same bytes, as the recording's own format.
    QCOMPARE(rig.transcriber->transcribed.last().size(), rig.transcriber->transcribed.first().size());
}

void TestAppStateDictation::aSaveRefusedAtAQuitIsNeitherCountedNorCalledSaved_data()
{
    QTest::addColumn<QString>("refused"); // "session": the store refuses it; "disk": no room at all
    QTest::addColumn<bool>("liveDone"); // its live recognition heard it whole before the quit
    QTest::newRow("the store refusing its session, its recording kept: stored and counted once, next launch")
        << u"session"_qs << true;
    QTest::newRow("no room for the recording nor the session, what was heard so far: the next launch says so")
        << u"disk"_qs << false;
}

// A quit whose save of the dictation under way fails: nothing is counted that is not stored, the
// log never says it was saved, and the next launch (a fresh start of the store) writes it into
// the history, counted once, or tells the user it was lost.
void TestAppStateDictation::aSaveRefusedAtAQuitIsNeitherCountedNorCalledSaved()
{
    QFETCH(QString, refused);
    QFETCH(bool, liveDone);
    DictationRig rig;
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    AppState &state = rig.makeReady();
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    state.takeUpKeptRecordings(folder);
    const QString table = storedName(u"DictationSession");
    if (refused == u"session") {
        QCOMPARE(runOnStore(rig.storePath(),
                     "CREATE TRIGGER refuse BEFORE INSERT ON " + table.toUtf8()
                         + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"),
            QString());
    }
    rig.transcriber->delay = 5s;
    rig.speak(u"first words"_qs);
    rig.clock.advance(100ms);
    rig.transcriber->onPartial({ u"first words"_qs, liveDone });
    QCoreApplication::sendPostedEvents();

    LogCapture log("com.tavro.app.App");
    // A disk with no room: a file can be made, but nothing written into it.
    std::optional<FileSizeLimit> full;
    if (refused == u"disk") {
        full.emplace(0);
        QVERIFY(full->applies());
    }
    bool done = false;
    state.finishDictationsBeforeQuit(true, [&] { done = true; });
    for (int step = 0; step < 500 && !done; ++step)
        rig.clock.advance(10ms);
    full.reset();
    QVERIFY(done);
    QCOMPARE(log.count(LogCapture::line(QtWarningMsg, DictationFlow::savedAtQuitLog)), 0);
    const QStringList pattern { QString::fromLatin1(DictationFlow::keptRecordingPrefix) + u'*' };
    const QStringList left = QDir(folder).entryList(pattern, QDir::Files);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().endsWith(QString::fromLatin1(DictationFlow::lostRecordingSuffix)), refused == u"disk");
    QCOMPARE(log.count(LogCapture::line(QtCriticalMsg, DictationFlow::lostAtQuitLog)), refused == u"disk" ? 1 : 0);

    // The next launch, with room again.
    rig.state.reset();
    rig.accountStore.reset();
    if (refused == u"session")
        QCOMPARE(runOnStore(rig.storePath(), "DROP TRIGGER refuse;"), QString());
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    AppState &next = rig.makeReady();
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 0);
    QCOMPARE(rig.sessions().size(), 0);
    rig.transcriber->delay = 0ms;
    rig.transcriber->answers = QStringList { u"first words"_qs };
    next.takeUpKeptRecordings(folder);
    if (refused == u"disk") {
        QCOMPARE(next.notice(), std::optional(DictationFlow::lostRecordingMessage));
        QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 0);
    } else {
        QVERIFY(runUntil(rig, [&] { return rig.sessions().size() == 1; }));
        QCOMPARE(next.notice(), std::optional(DictationFlow::keptRecordingMessage));
        QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 2);
        QCOMPARE(rig.accountStore->account()->wordsAllTime(), 2);
    }
    QCOMPARE(QDir(folder).entryList(pattern, QDir::Files), QStringList());
}

void TestAppStateDictation::keptRecordingGoesOnlyOnceStored_data()
{
    QTest::addColumn<QString>("found"); // what the launch finds in the data folder
    QTest::newRow("a recording, the store refusing it until a later save") << u"refused"_qs;
    QTest::newRow("a recording older than the history keeps") << u"old"_qs;
    QTest::newRow("a recording whose session the history holds") << u"stored"_qs;
    QTest::newRow("a FIFO under a kept recording's name") << u"fifo"_qs;
    QTest::newRow("a damaged recording") << u"damaged"_qs;
    QTest::newRow("word of a recording the last quit could not keep") << u"lost"_qs;
    QTest::newRow("a part of a recording whose writing a crash ended") << u"part"_qs;
}

// What the last run kept is written into the history at the next launch, counted, and said to
// the user; the file goes only once the history's file holds its session.
void TestAppStateDictation::keptRecordingGoesOnlyOnceStored()
{
    QFETCH(QString, found);
    DictationRig rig;
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    AppState &state = rig.makeReady();
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    const QUuid id = QUuid::createUuid();
    const QString path = QDir(folder).filePath(QString::fromLatin1(DictationFlow::keptRecordingPrefix)
        + id.toString(QUuid::WithoutBraces) + QString::fromLatin1(DictationFlow::keptRecordingSuffix));
    QVERIFY(QDir().mkpath(folder));
    ModelContext &context = rig.store->mainContext();
    if (found == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (found == u"damaged") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a recording") > 0);
    } else if (found == u"part") {
        // Under the hidden name it is written under until it is whole.
        QCOMPARE(writeKeptRecording(folder, id), path);
        const QString part = QFileInfo(path).absolutePath() + u"/."_qs + QFileInfo(path).fileName() + u".k3x9"_qs;
        QVERIFY(QFile::rename(path, part));
        QVERIFY(QFile::resize(part, QFileInfo(part).size() / 2));
    } else if (found == u"lost") {
        QFile marker(QDir(folder).filePath(QString::fromLatin1(DictationFlow::keptRecordingPrefix)
            + id.toString(QUuid::WithoutBraces) + QString::fromLatin1(DictationFlow::lostRecordingSuffix)));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    } else {
        QCOMPARE(writeKeptRecording(folder, id), path);
    }
    if (found == u"old") {
        rig.defaults.setValue(AppStateKeys::retentionDays, 31);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(rig.clock.now().addDays(-40), QFileDevice::FileModificationTime));
    }
    if (found == u"stored") {
        context.insert(std::make_shared<DictationSession>(id, rig.clock.now(), u"kept words"_qs, u"Kept words."_qs,
            std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        context.save();
    }
    const QString table = storedName(u"DictationSession");
    if (found == u"refused") {
        QCOMPARE(runOnStore(rig.storePath(),
                     "CREATE TRIGGER refuse BEFORE INSERT ON " + table.toUtf8()
                         + " BEGIN SELECT RAISE(ABORT, 'no room'); END;"),
            QString());
    }
    rig.transcriber->answers = QStringList { u"kept words"_qs };

    state.takeUpKeptRecordings(folder);
    if (found == u"refused" || found == u"old")
        QTRY_COMPARE(rig.transcriber->transcribed.size(), 1);
    // Composed, then saved (or refused).
    if (found == u"refused" || found == u"old")
        rig.clock.advance(1s);
    QCoreApplication::sendPostedEvents();
    const qint64 said = WordCounter::wordCount(u"kept words");
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::System);

    if (found == u"refused") {
        // Not stored: the recording stays, and the user reads that the save failed, not that it is
        // in History.
        QCOMPARE(left, QStringList { QFileInfo(path).fileName() });
        QVERIFY(state.notice() != std::optional(DictationFlow::keptRecordingMessage));
        // The next save that succeeds stores it: then it goes, and the user is told.
        QCOMPARE(runOnStore(rig.storePath(), "DROP TRIGGER refuse;"), QString());
        rig.speak(u"next words"_qs);
        QVERIFY(rig.finishProcessing());
        QTRY_COMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QCOMPARE(rig.sessions().size(), 2);
        QCOMPARE(state.notice(), std::optional(DictationFlow::keptRecordingMessage));
        QCOMPARE(rig.accountStore->account()->wordsThisWeek(), said + WordCounter::wordCount(u"next words"));
        return;
    }
    if (found == u"old") {
        // However old, it is in History after the launch that takes it up.
        QCOMPARE(left, QStringList());
        QCOMPARE(rig.sessions().size(), 1);
        QCOMPARE(rig.sessions().first()->id(), id);
        QVERIFY(rig.sessions().first()->timestamp() >= rig.clock.now().addDays(-1));
        QCOMPARE(state.notice(), std::optional(DictationFlow::keptRecordingMessage));
        QCOMPARE(rig.accountStore->account()->wordsThisWeek(), said);
        return;
    }
    // Nothing is recognised of these, and none is written twice.
    QVERIFY(rig.transcriber->transcribed.isEmpty());
    QCOMPARE(rig.sessions().size(), found == u"stored" ? 1 : 0);
    QCOMPARE(rig.accountStore->account()->wordsThisWeek(), 0);
    if (found == u"stored") {
        QCOMPARE(left, QStringList());
        QCOMPARE(state.notice(), std::nullopt);
    } else if (found == u"fifo") {
        // Not the program's: left alone, and the launch did not wait on it.
        QCOMPARE(left, QStringList { QFileInfo(path).fileName() });
    } else if (found == u"part") {
        // Never taken for a recording, nor said to be one; the part is left as it is.
        QCOMPARE(left, QStringList());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(state.notice(), std::nullopt);
    } else if (found == u"damaged") {
        // Moved aside, named with this clock's time.
        const QString aside = PrivateFiles::asideName(path, rig.clock.now().toSecsSinceEpoch());
        QCOMPARE(left, QStringList { QFileInfo(aside).fileName() });
        QCOMPARE(state.notice(), std::optional(DictationFlow::unreadableRecordingMessage.arg(aside)));
        QCOMPARE(state.noticeKind(), AppState::NoticeKind::loss);
    } else {
        QCOMPARE(left, QStringList());
        QCOMPARE(state.notice(), std::optional(DictationFlow::lostRecordingMessage));
        QCOMPARE(state.noticeKind(), AppState::NoticeKind::loss);
    }
}

void TestAppStateDictation::keptRecordingWithAnImpossibleHeaderIsMovedAside_data()
{
    QTest::addColumn<int>("offset"); // of the field of the header changed
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("value");
    QTest::newRow("a rate of 4 GHz") << 24 << 4 << 4000000000u;
    QTest::newRow("a rate of 1 Hz") << 24 << 4 << 1u;
    QTest::newRow("no channels") << 22 << 2 << 0u;
    QTest::newRow("frames of another size than their samples") << 32 << 2 << 4u;
    QTest::newRow("more samples than the file holds: a part of a recording") << 40 << 4 << 96001u * 2;
    QTest::newRow("no samples") << 40 << 4 << 0u;
}

// A file under a kept recording's name that no recording could be is kept for the user, as any
// damaged file, but never deleted, nor recognised, nor taken up again at every launch.
void TestAppStateDictation::keptRecordingWithAnImpossibleHeaderIsMovedAside()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint32, value);
    DictationRig rig;
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    AppState &state = rig.makeReady();
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    const QString path = writeKeptRecording(folder, QUuid::createUuid());
    QVERIFY(!path.isEmpty());
    QByteArray wav;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        wav = file.readAll();
        if (width == 2)
            qToLittleEndian(quint16(value), wav.data() + offset);
        else
            qToLittleEndian(value, wav.data() + offset);
        QVERIFY(file.seek(0) && file.write(wav) == wav.size());
    }
    rig.transcriber->answers = QStringList { u"kept words"_qs };

    state.takeUpKeptRecordings(folder);
    QCoreApplication::sendPostedEvents();
    const QString aside = PrivateFiles::asideName(path, rig.clock.now().toSecsSinceEpoch());
    QCOMPARE(
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { QFileInfo(aside).fileName() });
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), wav);
    QVERIFY(rig.transcriber->transcribed.isEmpty());
    QCOMPARE(rig.sessions().size(), 0);
    // The user has lost a dictation, and reads where its file is.
    QCOMPARE(state.notice(), std::optional(DictationFlow::unreadableRecordingMessage.arg(aside)));

    // The next launch finds nothing to take up, and says nothing of it again.
    AppState &next = rig.make();
    next.takeUpKeptRecordings(folder);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(next.notice(), std::nullopt);
    QVERIFY(rig.transcriber->transcribed.isEmpty());
    QCOMPARE(
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { QFileInfo(aside).fileName() });
}

// A kept recording as an earlier version wrote it (no chunk of its own: no account, no
// application) is taken up all the same, and its words are composed and translated as a live
// dictation's are; a translation that fails is told as a live one's is, the words kept as said.
void TestAppStateDictation::keptRecordingOfAnEarlierVersionIsTranslatedAsLive_data()
{
    QTest::addColumn<std::optional<QString>>("failure"); // the translator's failure, if any
    QTest::newRow("translated") << std::optional<QString>();
    QTest::newRow("the translation fails") << std::optional<QString>(u"Couldn't translate right now."_qs);
}

void TestAppStateDictation::keptRecordingOfAnEarlierVersionIsTranslatedAsLive()
{
    QFETCH(std::optional<QString>, failure);
    DictationRig rig;
    rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    AppState &state = rig.makeReady();
    auto translator = std::make_shared<FakeTranslationService>();
    if (failure)
        translator->outcome = TranslationService::Failed { *failure };
    state.setTranslator(translator);
    state.setTranslationTarget(TranslationTarget::spanish);
    const QString folder = rig.home.path() + u"/data/Tavro"_qs;
    QVERIFY(!writeKeptRecording(folder, QUuid::createUuid()).isEmpty());
    rig.transcriber->answers = QStringList { u"kept words"_qs };

    state.takeUpKeptRecordings(folder);
    QVERIFY(runUntil(rig, [&] { return !rig.sessions().isEmpty(); }));
    QCOMPARE(translator->requests.size(), 1);
    QCOMPARE(translator->requests.first().text, u"Kept words."_qs);
    const std::shared_ptr<DictationSession> session = rig.sessions().first();
    QCOMPARE(session->rawTranscript(), u"kept words"_qs);
    QCOMPARE(session->cleanTranscript(), failure ? u"Kept words."_qs : u"Hola."_qs);
    QCOMPARE(session->appName(), std::nullopt);
    // The failure first, then that the recording was written; neither replaces the other.
    QCOMPARE(state.notice(), failure ? failure : std::optional(DictationFlow::keptRecordingMessage));
    if (failure) {
        state.dismissNotice();
        QCOMPARE(state.notice(), std::optional(DictationFlow::keptRecordingMessage));
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestAppStateDictation::cancelDuringTheTail_data()
{
    QTest::addColumn<bool>("startsAgain");
    QTest::newRow("cancelled") << false;
    QTest::newRow("cancelled, a newer dictation stopped within the tail") << true;
}

void TestAppStateDictation::cancelDuringTheTail()
{
    QFETCH(bool, startsAgain);
    DictationRig rig;
    AppState &state = rig.makeReady();
    rig.speak(u"first words"_qs);
    rig.clock.advance(100ms);
    state.cancelDictation();
    QCOMPARE(state.dictationState(), DictationState::idle());
    QVERIFY(!rig.audioInput->isRunning());
    // Processing was already under way: no cue for the cancel.
    QCOMPARE(rig.sounds.played, (QStringList { kStart, kStop }));

    if (startsAgain) {
        rig.speak(u"second words"_qs, 100ms);
        rig.clock.advance(100ms); // past the first dictation's tail
        QCOMPARE(state.dictationState(), DictationState::processing());
        QVERIFY(rig.audioInput->isRunning());
    }
    rig.clock.advance(5s);
    QCOMPARE(rig.transcriber->transcribed.size(), startsAgain ? 1 : 0);
    QCOMPARE(rig.sessions().size(), startsAgain ? 1 : 0);
    QCOMPARE(rig.field->value, startsAgain ? u"Second words."_qs : QString());
    QCOMPARE(state.dictationState(), DictationState::idle());

    // A cancel with nothing running changes nothing and sounds nothing.
    const QStringList played = rig.sounds.played;
    state.cancelDictation();
    QCOMPARE(rig.sounds.played, played);
    QCOMPARE(state.dictationState(), DictationState::idle());
}

void TestAppStateDictation::failedStart_data()
{
    QTest::addColumn<bool>("microphone");
    // The inputs the sound system lists: "microphones", "monitor only" or "none" (also no server).
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<bool>("speechModel");
    QTest::addColumn<QString>("captureFailure");
    QTest::addColumn<bool>("recogniserMissing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("liveCalls");

    const QString micRequest = LogCapture::line(QtInfoMsg, PermissionsManager::microphoneRequestLog, u": false");
    const QString speechRequest = LogCapture::line(QtInfoMsg, PermissionsManager::speechRequestLog, u": false");
    const QString microphones = u"microphones"_qs;
    const QString noMicrophone = u"No microphone found — plug one in."_qs;
    // Inputs there but none opens: there is no permission to grant either, so it is said as no
    // microphone, and looked for again.
    QTest::newRow("neither permission: only the microphone is looked for")
        << false << microphones << false << QString() << false << noMicrophone << QStringList { micRequest }
        << QStringList();
    QTest::newRow("no speech model") << true << microphones << false << QString() << false
                                     << u"Speech recognition access is needed. Grant it in Settings."_qs
                                     << QStringList { speechRequest } << QStringList();
    QTest::newRow("capture fails") << true << microphones << true << u"device busy"_qs << false
                                   << u"Audio engine failed: device busy"_qs << QStringList()
                                   << QStringList { u"begin"_qs, u"cancel"_qs };
    // Live recognition that never began has nothing to cancel.
    QTest::newRow("no recogniser") << true << microphones << true << QString() << true
                                   << u"Speech recognizer not available"_qs << QStringList()
                                   << QStringList { u"begin"_qs };
    // Nothing to record from is not a refused permission: nothing is asked for.
    QTest::newRow("no input or no sound server")
        << false << u"none"_qs << true << QString() << false << noMicrophone << QStringList() << QStringList();
    QTest::newRow("only the monitor of an output")
        << false << u"monitor only"_qs << true << QString() << false << noMicrophone << QStringList() << QStringList();
    QTest::newRow("no input and no speech model: the model is named first")
        << false << u"none"_qs << false << QString() << false
        << u"Speech recognition access is needed. Grant it in Settings."_qs << QStringList { speechRequest }
        << QStringList();
}

void TestAppStateDictation::failedStart()
{
    QFETCH(bool, microphone);
    QFETCH(QString, inputs);
    QFETCH(bool, speechModel);
    QFETCH(QString, captureFailure);
    QFETCH(bool, recogniserMissing);
    QFETCH(QString, message);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, liveCalls);

    DictationRig rig;
    const QList<AudioInput::Device> microphones = rig.audioInput->deviceList;
    const AudioFormat format = rig.audioInput->format;
    if (inputs == u"none") {
        rig.audioInput->deviceList.clear();
        rig.audioInput->format = {};
    } else if (inputs == u"monitor only")
        rig.audioInput->deviceList = { { u"speakers.monitor"_qs, u"Monitor of Speakers"_qs, true } };
    rig.microphone.opens = microphone;
    rig.speechModel.installed = speechModel;
    rig.audioInput->startFailure = captureFailure;
    if (recogniserMissing)
        rig.transcriber->beginFailure = std::make_exception_ptr(SpeechError(SpeechError::recognizerUnavailable));
    AppState &state = rig.makeReady();

    LogCapture log("com.tavro.app.Permissions");
    QVERIFY(!state.startDictation());
    QCOMPARE(state.dictationState(), DictationState::error(message));
    QCOMPARE(state.currentError(), std::optional<QString>(message));
    QCOMPARE(rig.sounds.played, QStringList { kError });
    QCOMPARE(rig.transcriber->liveCalls, liveCalls);
    QVERIFY(!rig.audioInput->isRunning());
    QStringList asked;
    for (const QString &line : log.lines()) {
        if (line.contains(u"request"_qs))
            asked.append(line);
    }
    QCOMPARE(asked, requests);

    // Once the cause is gone a start from the error state works, and the old error's return to
    // idle no longer applies to it.
    rig.clock.advance(2s);
    rig.audioInput->deviceList = microphones;
    rig.audioInput->format = format;
    rig.microphone.opens = true;
    rig.speechModel.installed = true;
    rig.audioInput->startFailure.clear();
    rig.transcriber->beginFailure = nullptr;
    state.permissions().checkMicrophonePermission();
    state.permissions().checkSpeechRecognitionPermission();
    QVERIFY(state.startDictation());
    QCOMPARE(state.dictationState(), DictationState::listening());
    QCOMPARE(state.currentError(), std::nullopt);
    rig.clock.advance(5s);
    QCOMPARE(state.dictationState(), DictationState::listening());
}

void TestAppStateDictation::interruption_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("notice");
    const QString microphoneChanged = u"The microphone changed, so Tavro stopped. What you'd said so far was kept."_qs;
    const QString serverStopped = u"The sound server stopped, so Tavro stopped. What you'd said so far was kept."_qs;
    QTest::newRow("microphone changed") << u"devices"_qs << microphoneChanged;
    // The recording ends as its input goes; the sound server, still there, says the microphone
    // went.
    QTest::newRow("microphone unplugged") << u"source"_qs << microphoneChanged;
    // The recording ends as the server goes, and with it every input: the server is named.
    QTest::newRow("sound server went away") << u"server"_qs << serverStopped;
    QTest::newRow("sound server went away, the inputs told first") << u"server devices"_qs << serverStopped;
    // It stopped answering and the recording ended; by the time that is heard it answers again:
    // the microphone did not change.
    QTest::newRow("sound server stopped answering for a moment") << u"stall"_qs << serverStopped;
    QTest::newRow("computer went to sleep")
        << u"sleep"_qs << u"Your computer went to sleep, so Tavro stopped. What you'd said so far was kept."_qs;
}

void TestAppStateDictation::interruption()
{
    QFETCH(QString, cause);
    QFETCH(QString, notice);
    DictationRig rig;
    AppState &state = rig.makeReady();
    const auto interrupt = [&] {
        if (cause == u"sleep") {
            Q_EMIT rig.sleep.willSleep();
        } else if (cause == u"source") {
            rig.audioInput->endBySystem(u"No such entity"_qs);
        } else if (cause == u"stall") {
            rig.audioInput->endBySystem(u"the sound server stopped answering"_qs, true);
        } else if (cause.startsWith(u"server")) {
            rig.microphone.opens = false;
            rig.microphone.missing = MicrophoneProbe::Availability::noSoundServer;
            if (cause.endsWith(u"devices"))
                rig.audioInput->announceDeviceChange();
            rig.audioInput->endBySystem(u"Connection terminated"_qs);
        } else {
            rig.audioInput->announceDeviceChange();
        }
    };

    // Idle: nothing to stop.
    interrupt();
    QCOMPARE(state.notice(), std::nullopt);

    // Listening: what was said so far is processed and delivered as usual.
    rig.transcriber->result.text = u"so far"_qs;
    QVERIFY(state.startDictation());
    rig.deliverChunk();
    rig.clock.advance(1s);
    interrupt();
    QCOMPARE(state.notice(), std::optional<QString>(notice));
    // Stopped by what happened, not by the user: a failure, never in the success look.
    QCOMPARE(state.noticeKind(), AppState::NoticeKind::failure);
    QCOMPARE(state.dictationState(), DictationState::processing());
    QCOMPARE(rig.sounds.played, (QStringList { kStart, kStop }));
    QVERIFY(rig.finishProcessing());
    QCOMPARE(state.dictationState(), DictationState::inserted());
    QCOMPARE(rig.field->value, u"So far."_qs);

    // Processing: ignored. (The user closed what was told.)
    state.dismissNotice();
    rig.clock.advance(5s);
    rig.speak(u"more"_qs);
    interrupt();
    QCOMPARE(state.notice(), std::nullopt);
    QCOMPARE(state.dictationState(), DictationState::processing());
}

void TestAppStateDictation::aCaptureStalledByTheSoundServerSaysSo_data()
{
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<std::optional<QString>>("notice");
    // The server went still a moment before the release and has not ended the stream yet: the
    // recording lacks what was said after that, and the user hears why.
    QTest::newRow("server no longer answers")
        << false
        << std::optional<QString>(u"The sound server stopped, so Tavro stopped. What you'd said so far was kept."_qs);
    // The server answers: no cause is known to name, and the few tenths missing are not told.
    QTest::newRow("server answers") << true << std::optional<QString>();
}

// A capture that reads nothing of a recording waiting for its end is given up on: what was read
// is written, and a server that stopped answering is named as the reason the rest is missing.
void TestAppStateDictation::aCaptureStalledByTheSoundServerSaysSo()
{
    QFETCH(bool, serverAnswers);
    QFETCH(std::optional<QString>, notice);
    DictationRig rig;
    rig.audioInput->format = { 1000, 1 };
    rig.audioInput->stamps = true;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();
    rig.transcriber->result.text = u"so far"_qs;
    const quint64 bit = KeyCombo::modifierKeys()[4].bit;
    const KeyCombo key { 61, 0 };
    const double pressedAt = rig.clock.monotonicSeconds();
    rig.input.physicallyDown.insert(key);
    rig.input.modifierKey(61, bit, pressedAt);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.dictationState(), DictationState::listening());
    // Seven tenths of a second come; then nothing more, and the user lets go at one second.
    rig.clock.advance(1s);
    for (int read = 0; read < 7; ++read)
        rig.audioInput->deliver(std::vector<float>(100, 0.1f), pressedAt + 0.1 * read);
    QCoreApplication::sendPostedEvents();
    if (!serverAnswers) {
        rig.microphone.opens = false;
        rig.microphone.missing = MicrophoneProbe::Availability::soundServerNotAnswering;
    }
    rig.input.physicallyDown.remove(key);
    rig.input.modifierKey(61, 0, pressedAt + 1.0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.dictationState(), DictationState::processing());

    for (int step = 0; step < 40 && rig.transcriber->transcribed.isEmpty(); ++step)
        rig.clock.advance(250ms);
    QCOMPARE(rig.transcriber->transcribed.size(), 1);
    QCOMPARE(rig.transcriber->transcribed.first().size(), qsizetype(700 * sizeof(float)));
    QCOMPARE(state.notice(), notice);
    QVERIFY(rig.finishProcessing());
    QCOMPARE(rig.field->value, u"So far."_qs);
    QVERIFY(!rig.audioInput->isRunning());
}

void TestAppStateDictation::aRecordingThatCannotStartIsNeverShownAsRecording_data()
{
    QTest::addColumn<bool>("inTheTail");
    // Nothing under way; the capture refuses the press while a recording with no end holds the
    // input.
    QTest::newRow("a first press") << false;
    // The sound server ended the stream in the previous dictation's tail and the press came inside
    // it, the server still gone: the input does not open again. That dictation is still written.
    QTest::newRow("a press in the previous dictation's tail") << true;
}

void TestAppStateDictation::aRecordingThatCannotStartIsNeverShownAsRecording()
{
    QFETCH(bool, inTheTail);
    const QString message = inTheTail ? u"Audio engine failed: Connection refused"_qs
                                      : u"Audio engine failed: the microphone did not start"_qs;
    DictationRig rig;
    AppState &state = rig.makeReady();
    AudioCaptureManager::RecordingId holder = 0;
    if (inTheTail) {
        rig.speak(u"first words"_qs);
        rig.clock.advance(100ms);
        rig.audioInput->startFailure = u"Connection refused"_qs;
        rig.audioInput->endBySystem(u"Connection terminated"_qs);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(state.dictationState(), DictationState::processing());
    } else {
        holder = state.audioCapture().startCapture();
        QVERIFY(holder != 0);
    }
    QList<DictationState> shown;
    QObject::connect(
        &state, &AppState::dictationStateChanged, &state, [&shown, &state] { shown.append(state.dictationState()); });
    const QStringList played = rig.sounds.played;
    const QStringList liveBefore = rig.transcriber->liveCalls;
    LogCapture log("com.tavro.app.App");

    // Said at once, in the warning look and with the error cue; no start cue.
    QVERIFY(!state.hotkeyManager().onStartDictation({}));
    QCOMPARE(rig.sounds.played, played + QStringList { kError });
    if (inTheTail) {
        QCOMPARE(state.notice(), std::optional(message));
        QCOMPARE(state.dictationState(), DictationState::processing());
    } else {
        QCOMPARE(state.dictationState(), DictationState::error(message));
        QCOMPARE(state.currentError(), std::optional(message));
    }
    // The live recognition begun for it ends with it (the one before it is not cancelled).
    const QStringList live = rig.transcriber->liveCalls.mid(liveBefore.size());
    QCOMPARE(live.count(u"begin"_qs), 1);
    QCOMPARE(live.count(u"cancel"_qs), 1);

    // Its release and the time it was held record nothing: it was never shown as recording, and
    // only the words said before it are written and saved.
    rig.clock.advance(1s);
    state.hotkeyManager().onStopDictation(rig.clock.monotonicSeconds());
    rig.clock.advance(5s);
    for (const DictationState &each : std::as_const(shown))
        QVERIFY(!each.is(DictationState::Kind::listening));
    QCOMPARE(rig.sounds.played.count(kStart), inTheTail ? 1 : 0);
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, DictationFlow::dictationStartedLog)), 0);
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, DictationFlow::recordingNextLog)), 0);
    QCOMPARE(rig.transcriber->transcribed.size(), inTheTail ? 1 : 0);
    QCOMPARE(rig.field->value, inTheTail ? u"First words."_qs : QString());
    QCOMPARE(rig.sessions().size(), inTheTail ? 1 : 0);
    QCOMPARE(state.dictationState(), DictationState::idle());

    if (!inTheTail) {
        // Once the input is free, a press records.
        state.audioCapture().endCaptureNow(holder);
        QVERIFY(state.hotkeyManager().onStartDictation({}));
        QCOMPARE(state.dictationState(), DictationState::listening());
        QCOMPARE(rig.sounds.played.count(kStart), 1);
    }
}

void TestAppStateDictation::pressFindsAMicrophoneThatCameBack()
{
    DictationRig rig;
    rig.microphone.opens = false;
    AppState &state = rig.makeReady();
    QVERIFY(!state.permissions().microphoneGranted());
    QVERIFY(!state.startDictation());
    QCOMPARE(state.currentError(), std::optional<QString>(u"No microphone found — plug one in."_qs));

    // Plugged in (or the sound server started): the very next press records.
    rig.clock.advance(1s);
    rig.microphone.opens = true;
    QVERIFY(state.startDictation());
    QCOMPARE(state.dictationState(), DictationState::listening());
    QVERIFY(rig.audioInput->isRunning());
}

void TestAppStateDictation::partialTextOnlyWhileTheDictationRuns()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    QVERIFY(state.startDictation());
    const LiveTranscriptionCapable::PartialHandler report = rig.transcriber->onPartial;
    QVERIFY(report);

    // Live recognition reports on the main thread: the text reaches the state at once.
    report({ u"hel"_qs, false });
    QCOMPARE(state.partialTranscript(), u"hel"_qs);

    rig.transcriber->delay = 1s;
    state.stopDictation();
    report({ u"hello"_qs, true });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.partialTranscript(), u"hello"_qs);

    state.cancelDictation();
    QCOMPARE(state.partialTranscript(), QString());
    report({ u"late"_qs, true });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(state.partialTranscript(), QString());
}

void TestAppStateDictation::registrationConfirmsAccessibility()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    QVERIFY(!state.permissions().accessibilityGranted());
    state.hotkeyManager().registerShortcuts();
    QVERIFY(state.hotkeyManager().isRegistered());
    QCoreApplication::sendPostedEvents();
    QVERIFY(state.permissions().accessibilityGranted());
}

QTEST_GUILESS_MAIN(TestAppStateDictation)
#include "tst_AppStateDictation.moc"
