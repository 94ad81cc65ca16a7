#include "App/AppStateKeys.h"
#include "App/DictationFlow.h"
#include "Models/DictationSession.h"
#include "Services/Transcription/SpeechError.h"
#include "support/FakeCompositionProvider.h"
#include "support/FakeFlowContext.h"
#include "support/LogCapture.h"

#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;

// The rules of a dictation's life as the flow applies them, seen through its context alone: what a
// press, a tap, a release, a start that fails, a cancel and a save that fails make it show, sound,
// tell and save.
namespace {

const QString kStart = u"start"_qs;
const QString kStop = u"stop"_qs;
const QString kError = u"error"_qs;
const QString kNoSpeech = u"Didn't catch that. Try again."_qs;
const QString kNoMicrophone = u"No microphone found — plug one in."_qs;

// A state as a table writes it: its case, and an error's message.
QString inWords(const DictationState &state)
{
    switch (state.kind()) {
    case DictationState::Kind::idle:
        return u"idle"_qs;
    case DictationState::Kind::listening:
        return u"listening"_qs;
    case DictationState::Kind::processing:
        return u"processing"_qs;
    case DictationState::Kind::inserted:
        return u"inserted"_qs;
    case DictationState::Kind::error:
        return u"error: "_qs + state.message();
    }
    return QString();
}

// The states the flow showed, from the `from`th on.
QStringList statesShown(const FakeFlowContext &app, qsizetype from = 0)
{
    QStringList states;
    for (const DictationState &state : app.shown.mid(from))
        states << inWords(state);
    return states;
}

// The notices the flow raised, from the `from`th on, each as "kind: message".
QStringList noticesRaised(const FakeFlowContext &app, qsizetype from = 0)
{
    QStringList notices;
    for (const FakeFlowContext::Notice &notice : app.notices.mid(from)) {
        const QString kind = notice.kind == NoticeKind::success ? u"success"_qs
            : notice.kind == NoticeKind::failure                ? u"failure"_qs
                                                                : u"loss"_qs;
        notices << kind + u": "_qs + notice.message;
    }
    return notices;
}

// The flow as a table row finds it before the shortcut goes down: "idle", "inserted" (the last
// text still shown), "error" (the last dictation heard nothing), "ending" (a quit under way),
// "listening" (a press held), "tail" (let go less than a quarter second ago) or "writing" (the
// last dictation still being written, its recogniser slow).
void bringTo(FakeFlowContext &app, const QString &before)
{
    if (before == u"inserted") {
        app.speak(u"first words"_qs);
        QVERIFY(app.finishWriting());
        QCOMPARE(app.shownDisplay.state(), DictationState::inserted());
    } else if (before == u"error") {
        app.speak(QString());
        QVERIFY(app.finishWriting());
        QCOMPARE(app.shownDisplay.state(), DictationState::error(kNoSpeech));
    } else if (before == u"ending") {
        app.flow->setEnding(true);
    } else if (before == u"listening") {
        QVERIFY(app.press());
        app.deliverChunk();
        app.time.advance(1s);
    } else if (before == u"tail") {
        app.speak(u"first words"_qs);
        app.time.advance(100ms);
    } else if (before == u"writing") {
        app.transcriber->delay = 2s;
        app.speak(u"first words"_qs);
        app.time.advance(300ms);
        QCOMPARE(app.shownDisplay.state(), DictationState::processing());
    }
}

// The fake input's reads, as the capture thread makes them: a tenth of a second each, stamped with
// the time they were captured.
constexpr int kReadsPerSecond = 10;

// The reads from `from` until `until` (seconds after `start`), the fake clock moved along with them.
// `held`: the main thread is held still meanwhile: nothing of it runs, its waits come due late.
void captureReads(FakeFlowContext &app, double start, double from, double until, bool held = false)
{
    const int frames = app.audioInput->format.sampleRate / kReadsPerSecond;
    for (int read = qRound(from * kReadsPerSecond); read < qRound(until * kReadsPerSecond); ++read) {
        const double at = start + double(read) / kReadsPerSecond;
        if (at > app.time.monotonicSeconds()) {
            const auto step = std::chrono::milliseconds(qRound64((at - app.time.monotonicSeconds()) * 1000));
            if (held)
                app.time.passWithoutRunning(step);
            else
                app.time.advance(step);
        }
        app.audioInput->deliver(std::vector<float>(frames, 0.1f), at);
    }
    if (!held)
        QCoreApplication::sendPostedEvents();
}

} // namespace

class TestDictationFlow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void press_data();
    void press();
    void tap_data();
    void tap();
    void aCancelReadLateLeavesWhatFollowsItToTheNextPress_data();
    void aCancelReadLateLeavesWhatFollowsItToTheNextPress();
    void aPressHeldToTalkEndsAtTheReleaseTheKeysReport_data();
    void aPressHeldToTalkEndsAtTheReleaseTheKeysReport();
    void aRecordingThatLostItsStartSaysHowMuch_data();
    void aRecordingThatLostItsStartSaysHowMuch();
    void release_data();
    void release();
    void failedStart_data();
    void failedStart();
    void cancel_data();
    void cancel();
    void aSaveThatFailsIsToldAndCountsNothing_data();
    void aSaveThatFailsIsToldAndCountsNothing();
};

void TestDictationFlow::press_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("lateSeconds"); // how long after it happened the press is read
    QTest::addColumn<bool>("records");
    QTest::addColumn<QStringList>("states"); // shown from the press on
    QTest::addColumn<QStringList>("cuesAtOnce");
    QTest::addColumn<QStringList>("cues"); // once the press can no longer be a tap
    QTest::addColumn<QStringList>("notices");
    const QStringList none;
    const QStringList listening { u"listening"_qs };
    const QStringList start { kStart };
    QTest::newRow("idle: the cue waits out the tap window")
        << u"idle"_qs << false << 0 << true << listening << none << start << none;
    QTest::newRow("a locking press: the cue at once")
        << u"idle"_qs << true << 0 << true << listening << start << start << none;
    QTest::newRow("the last text still shown")
        << u"inserted"_qs << false << 0 << true << listening << none << start << none;
    QTest::newRow("an error shown: it goes first")
        << u"error"_qs << false << 0 << true << QStringList { u"idle"_qs, u"listening"_qs } << none << start << none;
    QTest::newRow("a quit under way: nothing starts")
        << u"ending"_qs << false << 0 << false << none << none << none << none;
    // Nothing new is shown: the one in front is still being written.
    QTest::newRow("the last one still written: the next records behind it")
        << u"writing"_qs << false << 0 << true << none << none << start << none;
    // Its tap window is long over: the cue sounds at once.
    QTest::newRow("read four minutes late: its start is still kept")
        << u"idle"_qs << false << 240 << true << listening << start << start << none;
    // What it lost is told once its recording is kept, not at the press, which may yet be a tap.
    QTest::newRow("read six minutes late: nothing told at the press")
        << u"idle"_qs << false << 360 << true << listening << start << start << none;
}

void TestDictationFlow::press()
{
    QFETCH(QString, before);
    QFETCH(bool, locked);
    QFETCH(int, lateSeconds);
    QFETCH(bool, records);
    QFETCH(QStringList, states);
    QFETCH(QStringList, cuesAtOnce);
    QFETCH(QStringList, cues);
    QFETCH(QStringList, notices);
    FakeFlowContext app;
    bringTo(app, before);
    const qsizetype shown = app.shown.size();
    const QStringList heard = app.sounds.played;
    const int resets = app.errorResetsCancelled;

    QCOMPARE(app.press(locked, std::chrono::seconds(lateSeconds)), records);
    QCOMPARE(statesShown(app, shown), states);
    QCOMPARE(app.sounds.played.mid(heard.size()), cuesAtOnce);
    app.time.advance(400ms);
    QCOMPARE(app.sounds.played.mid(heard.size()), cues);
    QCOMPARE(noticesRaised(app), notices);
    if (states.contains(u"listening"_qs)) {
        // In front: where the text will go is known, the voice chosen for it, no error left.
        QCOMPARE(app.shownDisplay.appContext()->appName, std::optional<QString>(u"Text Editor"_qs));
        QCOMPARE(app.voiceChosenFor.last()->appName, std::optional<QString>(u"Text Editor"_qs));
        QCOMPARE(app.currentError, std::nullopt);
        QCOMPARE(app.errorResetsCancelled, resets + (before == u"error" ? 1 : 0));
    }
    QCOMPARE(app.audioInput->isRunning(), records);
}

void TestDictationFlow::tap_data()
{
    // A tap of the dictation in front, or of one pressed while the last was being written.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("states"); // from the tapped press on
    QTest::addColumn<QString>("delivered"); // what reached the text field in the end
    QTest::addColumn<QStringList>("cues"); // all
    QTest::newRow("in front") << u"idle"_qs << QStringList { u"listening"_qs, u"idle"_qs } << QString()
                              << QStringList();
    // Only the last one's words are written; the tapped press neither sounds nor saves.
    QTest::newRow("behind one being written") << u"writing"_qs << QStringList { u"inserted"_qs, u"idle"_qs }
                                              << u"First words."_qs << QStringList { kStart, kStop };
}

void TestDictationFlow::tap()
{
    QFETCH(QString, before);
    QFETCH(QStringList, states);
    QFETCH(QString, delivered);
    QFETCH(QStringList, cues);
    FakeFlowContext app;
    bringTo(app, before);
    const qsizetype shown = app.shown.size();
    const qsizetype live = app.transcriber->liveCalls.size();
    const qsizetype transcribed = app.transcriber->transcribed.size();

    QVERIFY(app.press());
    app.deliverChunk();
    app.time.advance(200ms);
    app.tap();
    QVERIFY(app.finishWriting());
    app.time.advance(5s);
    QCOMPARE(statesShown(app, shown), states);
    QCOMPARE(app.field->value, delivered);
    QCOMPARE(app.sounds.played, cues);
    // Its live recognition began and was called off; nothing of it was recognised or saved.
    QCOMPARE(app.transcriber->liveCalls.mid(live), (QStringList { u"begin"_qs, u"append"_qs, u"cancel"_qs }));
    QCOMPARE(app.transcriber->transcribed.size(), transcribed);
    QCOMPARE(app.sessions().size(), delivered.isEmpty() ? 0 : 1);
    QVERIFY(!app.audioInput->isRunning());
}

void TestDictationFlow::aCancelReadLateLeavesWhatFollowsItToTheNextPress_data()
{
    // The shortcut's events, each at its time (seconds after the first), all read by the main
    // thread a second after the last, as when it was held still: "d" a press held to talk, "l" a
    // press that locks (a double tap's second), "t" a tap's release, "k" a key that makes a chord
    // of the held press, "r" a release the cancel left with nothing to end, "u" a release that
    // ends the dictation, "s" a press that stops the locked one. The thread that watches the keys
    // reports every press and release as it comes.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("dropped"); // the audio of the recording dropped, as the capture logs it
    QTest::addColumn<double>("kept"); // seconds of audio in the one dictation saved
    QTest::newRow("a tap, then a press held to talk") << u"d0 t0.2 d0.8 u2"_qs << u"0.200"_qs << 1.45;
    QTest::newRow("a press cancelled by a chord, then one held to talk")
        << u"d0 k0.6 r1 d1.2 u2.4"_qs << u"0.600"_qs << 1.45;
    QTest::newRow("a double tap, then the press that stops it") << u"d0 t0.2 l0.4 r0.6 s2"_qs << u"0.200"_qs << 1.85;
}

// A tap, a double tap's first tap or a chord read late drops its own recording only: it ends at the
// cancel's own time, and the speech after it is the next press's, from that press on.
void TestDictationFlow::aCancelReadLateLeavesWhatFollowsItToTheNextPress()
{
    QFETCH(QString, script);
    QFETCH(QString, dropped);
    QFETCH(double, kept);
    FakeFlowContext app;
    LogCapture log("com.tavro.app.Audio");
    app.audioInput->stamps = true;
    app.audioInput->format = { 8000, 1 };
    // As the application does at launch: the input a press opens is known.
    app.audioCapture().prepareEngine();
    app.transcriber->result.text = u"hello there"_qs;
    const double start = app.time.monotonicSeconds();
    const QStringList steps = script.split(u' ');
    const auto timeOf = [](const QString &step) { return step.mid(1).toDouble(); };

    double read = 0;
    for (const QString &step : steps) {
        captureReads(app, start, read, timeOf(step));
        read = timeOf(step);
        if (step.startsWith(u'd') || step.startsWith(u'l') || step.startsWith(u's'))
            app.input.earlyPress(start + read);
        else if (!step.startsWith(u'k'))
            app.input.earlyRelease(start + read);
    }
    captureReads(app, start, read, read + 1);
    for (const QString &step : steps) {
        const double at = start + timeOf(step);
        const auto late = std::chrono::milliseconds(qRound64((app.time.monotonicSeconds() - at) * 1000));
        if (step.startsWith(u'd') || step.startsWith(u'l'))
            QVERIFY(app.press(step.startsWith(u'l'), late));
        else if (step.startsWith(u't') || step.startsWith(u'k'))
            app.tap(at);
        else if (step.startsWith(u'u') || step.startsWith(u's'))
            app.release(at);
    }
    captureReads(app, start, read + 1, read + 2);
    QVERIFY(app.finishWriting());

    const QStringList recordings
        = log.messages(u"com.tavro.app.Audio"_qs).filter(QString::fromUtf8(AudioCaptureManager::recordedLog));
    QVERIFY(!recordings.isEmpty());
    QCOMPARE(recordings.first(), u"%1 %2 s of audio"_qs.arg(AudioCaptureManager::recordedLog, dropped));
    const QList<std::shared_ptr<DictationSession>> sessions = app.sessions();
    QCOMPARE(sessions.size(), 1);
    QVERIFY2(qAbs(sessions.first()->durationSeconds() - kept) < 0.01,
        qPrintable(u"%1 s kept"_qs.arg(sessions.first()->durationSeconds())));
}

void TestDictationFlow::aPressHeldToTalkEndsAtTheReleaseTheKeysReport_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("endsAtRelease");
    QTest::newRow("held to talk: it ends there") << false << true;
    QTest::newRow("locked: it goes on") << true << false;
}

// The release the thread that watches the keys reports ends a recording held to talk, with its
// tail, while the main thread has not read it yet: its live recognition hears nothing past it. A
// locked recording goes on past its press's release.
void TestDictationFlow::aPressHeldToTalkEndsAtTheReleaseTheKeysReport()
{
    QFETCH(bool, locked);
    QFETCH(bool, endsAtRelease);
    FakeFlowContext app;
    app.audioInput->stamps = true;
    app.audioInput->format = { 8000, 1 };
    // As the application does at launch: the input a press opens is known.
    app.audioCapture().prepareEngine();
    const double start = app.time.monotonicSeconds();
    app.input.earlyPress(start);
    QVERIFY(app.press(locked));
    captureReads(app, start, 0, 1);
    app.input.earlyRelease(start + 1);
    // The release's tail.
    captureReads(app, start, 1, 1.3);
    const qsizetype heard = app.transcriber->liveCalls.count(u"append"_qs);
    captureReads(app, start, 1.3, 3);
    QCOMPARE(app.transcriber->liveCalls.count(u"append"_qs) > heard, !endsAtRelease);
}

void TestDictationFlow::aRecordingThatLostItsStartSaysHowMuch_data()
{
    QTest::addColumn<int>("lateSeconds"); // how long after the press the main thread read it
    QTest::addColumn<int>("heldSeconds"); // how long the press was held, before it was read
    QTest::addColumn<bool>("tapped");
    QTest::addColumn<QStringList>("notices");
    const auto lost = [](const QString &amount) {
        return QStringList { u"loss: "_qs + DictationFlow::startLostMessage.arg(amount) };
    };
    QTest::newRow("read 5 min 30 s late") << 330 << 60 << false << lost(u"30 seconds"_qs);
    QTest::newRow("read 6 min late") << 360 << 90 << false << lost(u"1 minute"_qs);
    QTest::newRow("read 7 min 5 s late") << 425 << 155 << false << lost(u"2 minutes 5 seconds"_qs);
    QTest::newRow("read 4 min late: nothing lost") << 240 << 60 << false << QStringList();
    // Its recording is dropped: nothing the user misses.
    QTest::newRow("a tap read 5 min 30 s late") << 330 << 0 << true << QStringList();
}

// A press read later than the audio kept for it loses the start of its recording: the user is told
// how much once the recording is kept, not at the press.
void TestDictationFlow::aRecordingThatLostItsStartSaysHowMuch()
{
    QFETCH(int, lateSeconds);
    QFETCH(int, heldSeconds);
    QFETCH(bool, tapped);
    QFETCH(QStringList, notices);
    FakeFlowContext app;
    app.audioInput->stamps = true;
    app.audioInput->format = { 8000, 1 };
    // As the application does at launch: the input a press opens is known.
    app.audioCapture().prepareEngine();
    app.transcriber->result.text = u"hello there"_qs;
    const double start = app.time.monotonicSeconds();
    app.input.earlyPress(start);
    captureReads(app, start, 0, lateSeconds, true);
    QVERIFY(app.press(false, std::chrono::seconds(lateSeconds)));
    QCOMPARE(noticesRaised(app), QStringList());
    if (tapped)
        app.tap(start + 0.2);
    else
        app.release(start + heldSeconds);
    captureReads(app, start, lateSeconds, lateSeconds + 1);
    QVERIFY(app.finishWriting());
    // Each loss notice says which dictation it is about: the time of its press.
    static const QRegularExpression which(uR"( That dictation began at \d\d:\d\d:\d\d\.$)"_qs);
    QStringList raised = noticesRaised(app);
    for (QString &notice : raised) {
        QVERIFY2(notice.contains(which), qPrintable(notice));
        notice.remove(which);
    }
    QCOMPARE(raised, notices);
    QCOMPARE(app.sessions().size(), tapped ? 0 : 1);
}

void TestDictationFlow::release_data()
{
    QTest::addColumn<QString>("heard");
    QTest::addColumn<QString>("failing"); // "", "recogniser" or "rewriter"
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<bool>("card"); // the overlay's card look, else the mini one
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<QString>("delivered"); // into the text field
    QTest::addColumn<QString>("copied"); // left on the clipboard
    QTest::addColumn<int>("holdMs"); // how long the result stays before idle; 0: an error stays
    const QString hello = u"hello there"_qs;
    const QString text = u"Hello there."_qs;
    const QStringList delivered { u"listening"_qs, u"processing"_qs, u"inserted"_qs, u"idle"_qs };
    const QStringList startStop { kStart, kStop };
    QTest::newRow("written at the cursor")
        << hello << QString() << false << false << delivered << startStop << text << text << 1200;
    QTest::newRow("written at the cursor, the card look")
        << hello << QString() << false << true << delivered << startStop << text << text << 3500;
    QTest::newRow("copied for a manual paste")
        << hello << QString() << true << false << delivered << startStop << QString() << text << 1200;
    // Heard nothing is no failure of the program's: no error cue.
    QTest::newRow("nothing heard") << QString() << QString() << false << false
                                   << QStringList { u"listening"_qs, u"processing"_qs, u"error: "_qs + kNoSpeech }
                                   << startStop << QString() << QString() << 0;
    QTest::newRow("the recogniser fails")
        << hello << u"recogniser"_qs << false << false
        << QStringList { u"listening"_qs, u"processing"_qs, u"error: No audio was recorded"_qs }
        << QStringList { kStart, kStop, kError } << QString() << QString() << 0;
    QTest::newRow("the rewriter fails") << hello << u"rewriter"_qs << false << false
                                        << QStringList { u"listening"_qs, u"processing"_qs,
                                               u"error: Something went wrong. Please try again."_qs }
                                        << QStringList { kStart, kStop, kError } << QString() << QString() << 0;
}

void TestDictationFlow::release()
{
    QFETCH(QString, heard);
    QFETCH(QString, failing);
    QFETCH(bool, copyOnly);
    QFETCH(bool, card);
    QFETCH(QStringList, states);
    QFETCH(QStringList, cues);
    QFETCH(QString, delivered);
    QFETCH(QString, copied);
    QFETCH(int, holdMs);
    FakeFlowContext app;
    app.overlayStyle = card ? HUDStyle::card : HUDStyle::mini;
    app.settings.setValue(AppStateKeys::copyOnlyOutput, copyOnly);
    if (failing == u"recogniser")
        app.transcriber->transcribeFailure = std::make_exception_ptr(SpeechError(SpeechError::noAudio));
    if (failing == u"rewriter") {
        auto composer = std::make_shared<FakeCompositionProvider>();
        composer->failure = std::make_exception_ptr(std::runtime_error("boom"));
        app.composer = composer;
    }
    LogCapture log("com.tavro.app.App");

    app.speak(heard);
    // The quarter second after the release is still recorded, then the recording is recognised.
    QCOMPARE(app.shownDisplay.state(), DictationState::processing());
    app.time.advance(249ms);
    QVERIFY(app.audioInput->isRunning());
    QVERIFY(app.transcriber->transcribed.isEmpty());
    app.time.advance(1ms);
    QVERIFY(!app.audioInput->isRunning());
    QCOMPARE(app.transcriber->transcribed.size(), 1);
    QVERIFY(app.finishWriting());

    const bool ends = holdMs > 0;
    QCOMPARE(app.field->value, delivered);
    QCOMPARE(app.clipboard.text(), copied);
    QCOMPARE(app.sessions().size(), ends ? 1 : 0);
    QCOMPARE(app.errors.size(), ends ? 0 : 1);
    QCOMPARE(log.messages(u"com.tavro.app.App"_qs)
                 .filter(LogCapture::message(DictationFlow::processingFailedLog, u": "))
                 .size(),
        failing.isEmpty() ? 0 : 1);
    if (ends) {
        QCOMPARE(app.sessions().first()->cleanTranscript(), u"Hello there."_qs);
        app.time.advance(std::chrono::milliseconds(holdMs - 1));
        QCOMPARE(app.shownDisplay.state(), DictationState::inserted());
    }
    app.time.advance(1ms);
    QCOMPARE(statesShown(app), states);
    QCOMPARE(app.sounds.played, cues);
    QCOMPARE(app.notices, QList<FakeFlowContext::Notice>());
}

void TestDictationFlow::failedStart_data()
{
    QTest::addColumn<bool>("microphone"); // an input opens
    QTest::addColumn<bool>("inputs"); // the sound system lists any
    QTest::addColumn<bool>("speechModel");
    QTest::addColumn<QString>("captureFailure");
    QTest::addColumn<bool>("recogniserMissing");
    QTest::addColumn<QString>("before"); // "idle", or "writing" a dictation in front
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("liveCalls");
    const QString audioEngine = u"Audio engine failed: device busy"_qs;
    QTest::newRow("no microphone opens") << false << true << true << QString() << false << u"idle"_qs << kNoMicrophone
                                         << QStringList();
    QTest::newRow("no input at all") << false << false << true << QString() << false << u"idle"_qs << kNoMicrophone
                                     << QStringList();
    QTest::newRow("no speech model") << true << true << false << QString() << false << u"idle"_qs
                                     << u"Speech recognition access is needed. Grant it in Settings."_qs
                                     << QStringList();
    QTest::newRow("the capture fails") << true << true << true << u"device busy"_qs << false << u"idle"_qs
                                       << audioEngine << QStringList { u"begin"_qs, u"cancel"_qs };
    // Live recognition that never began has nothing to cancel.
    QTest::newRow("no recogniser") << true << true << true << QString() << true << u"idle"_qs
                                   << u"Speech recognizer not available"_qs << QStringList { u"begin"_qs };
    // The one in front goes on: the user is told in a notice, not in its place.
    QTest::newRow("the capture fails while the last one is written")
        << true << true << true << u"device busy"_qs << false << u"writing"_qs << audioEngine
        << QStringList { u"begin"_qs, u"cancel"_qs };
}

void TestDictationFlow::failedStart()
{
    QFETCH(bool, microphone);
    QFETCH(bool, inputs);
    QFETCH(bool, speechModel);
    QFETCH(QString, captureFailure);
    QFETCH(bool, recogniserMissing);
    QFETCH(QString, before);
    QFETCH(QString, message);
    QFETCH(QStringList, liveCalls);
    FakeFlowContext app;
    bringTo(app, before);
    const bool writing = before == u"writing";
    if (!inputs) {
        app.audioInput->deviceList.clear();
        app.audioInput->format = {};
    }
    app.microphone.opens = microphone;
    app.speechModel.installed = speechModel;
    app.permissions().checkMicrophonePermission();
    app.permissions().checkSpeechRecognitionPermission();
    app.audioInput->startFailure = captureFailure;
    if (recogniserMissing)
        app.transcriber->beginFailure = std::make_exception_ptr(SpeechError(SpeechError::recognizerUnavailable));
    const qsizetype shown = app.shown.size();
    const QStringList heard = app.sounds.played;
    const qsizetype live = app.transcriber->liveCalls.size();

    // Told at once, with the error cue; nothing shows as recording, nothing records.
    QVERIFY(!app.press());
    QCOMPARE(app.sounds.played.mid(heard.size()), QStringList { kError });
    QCOMPARE(app.transcriber->liveCalls.mid(live), liveCalls);
    QCOMPARE(app.errors, writing ? QStringList() : QStringList { message });
    QCOMPARE(noticesRaised(app), writing ? QStringList { u"failure: "_qs + message } : QStringList());
    QCOMPARE(statesShown(app, shown), writing ? QStringList() : QStringList { u"error: "_qs + message });
    QCOMPARE(app.currentError, writing ? std::nullopt : std::optional(message));

    // Its release and the time it was held start nothing; only the words said before are written.
    app.time.advance(1s);
    app.release();
    QVERIFY(app.finishWriting());
    app.time.advance(5s);
    QVERIFY(!statesShown(app, shown).contains(u"listening"_qs));
    QCOMPARE(app.sounds.played.count(kStart), writing ? 1 : 0);
    QCOMPARE(app.field->value, writing ? u"First words."_qs : QString());
    QVERIFY(!app.audioInput->isRunning());
}

void TestDictationFlow::cancel_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("cues"); // all
    QTest::addColumn<int>("recognised"); // recordings handed to the recogniser in the end
    QTest::newRow("while listening: the stop cue") << u"listening"_qs << QStringList { kStart, kStop } << 0;
    // Processing had begun with the release: no cue for the cancel.
    QTest::newRow("in the tail") << u"tail"_qs << QStringList { kStart, kStop } << 0;
    QTest::newRow("while it is written") << u"writing"_qs << QStringList { kStart, kStop } << 1;
    QTest::newRow("with nothing under way: nothing happens") << u"idle"_qs << QStringList() << 0;
}

void TestDictationFlow::cancel()
{
    QFETCH(QString, before);
    QFETCH(QStringList, cues);
    QFETCH(int, recognised);
    FakeFlowContext app;
    bringTo(app, before);
    const qsizetype shown = app.shown.size();
    const int resets = app.errorResetsCancelled;

    app.flow->cancel();
    QCOMPARE(app.shownDisplay.state(), DictationState::idle());
    QCOMPARE(statesShown(app, shown), before == u"idle" ? QStringList() : QStringList { u"idle"_qs });
    QCOMPARE(app.currentError, std::nullopt);
    QCOMPARE(app.errorResetsCancelled, resets + 1);
    QVERIFY(!app.audioInput->isRunning());
    QVERIFY(!app.flow->hasDictationUnderWay());

    // Nothing of it goes on: no text, no session, no cue, no state.
    app.time.advance(5s);
    QCOMPARE(app.shownDisplay.state(), DictationState::idle());
    QCOMPARE(statesShown(app, shown), before == u"idle" ? QStringList() : QStringList { u"idle"_qs });
    QCOMPARE(app.transcriber->transcribed.size(), recognised);
    QCOMPARE(app.field->value, QString());
    QCOMPARE(app.sessions().size(), 0);
    QCOMPARE(app.sounds.played, cues);
}

void TestDictationFlow::aSaveThatFailsIsToldAndCountsNothing_data()
{
    QTest::addColumn<QString>("delivery"); // "cursor", "copy" or "failed" (neither paste nor field)
    QTest::addColumn<bool>("refused"); // the store refuses the session
    QTest::addColumn<QString>("delivered");
    QTest::addColumn<QString>("shown"); // the state once written
    QTest::addColumn<QStringList>("counted"); // added to the anonymous counts
    const QString text = u"Hello there."_qs;
    const QString inserted = u"inserted"_qs;
    const QString notInserted = u"error: Couldn't insert the text. It's saved in History."_qs;
    QTest::newRow("written at the cursor, saved") << u"cursor"_qs << false << text << inserted << QStringList { text };
    QTest::newRow("written at the cursor, refused") << u"cursor"_qs << true << text << inserted << QStringList();
    QTest::newRow("copied, saved") << u"copy"_qs << false << QString() << inserted << QStringList { text };
    QTest::newRow("copied, refused") << u"copy"_qs << true << QString() << inserted << QStringList();
    // Not delivered: its words never count.
    QTest::newRow("not written, saved") << u"failed"_qs << false << QString() << notInserted << QStringList();
    QTest::newRow("not written, refused") << u"failed"_qs << true << QString() << notInserted << QStringList();
}

void TestDictationFlow::aSaveThatFailsIsToldAndCountsNothing()
{
    QFETCH(QString, delivery);
    QFETCH(bool, refused);
    QFETCH(QString, delivered);
    QFETCH(QString, shown);
    QFETCH(QStringList, counted);
    FakeFlowContext app;
    app.settings.setValue(u"shareAnonymousCounts"_qs, true);
    app.settings.setValue(AppStateKeys::copyOnlyOutput, delivery == u"copy");
    app.openStoreOnDisk();
    if (refused)
        app.refuseSavingSessions();
    app.speak(u"hello there"_qs);
    if (delivery == u"failed") {
        app.keys.fails = true;
        app.field->setFails = true;
    }
    LogCapture log("com.tavro.app.Persistence");
    QVERIFY(app.finishWriting());

    // The words go where they go whatever the store does; only a save that went through is said
    // to have, counted and followed by the history's clean-up.
    QCOMPARE(inWords(app.shownDisplay.state()), shown);
    QCOMPARE(app.field->value, delivered);
    QCOMPARE(app.saveFailures.size(), refused ? 1 : 0);
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, DictationFlow::sessionSavedLog)), refused ? 0 : 1);
    QCOMPARE(app.countedAnonymously, counted);
    QCOMPARE(app.purges, refused ? 0 : 1);
    QCOMPARE(app.celebrations, QList<Unlock>());
}

QTEST_GUILESS_MAIN(TestDictationFlow)
#include "tst_DictationFlow.moc"
