/*
 * Checks how AppState tells the user things: errors that fall back to idle, the queue of notices,
 * the wording chosen for exceptions, the sound meter, and the message shown while settings or the
 * store cannot be saved. A test builds a rig, takes an AppState from it, acts on it and moves the
 * rig's clock by hand, so a time limit is checked one millisecond before it and exactly at it
 * without real waiting. A notice's time runs only after a display has been reported as on the
 * screen, so the tests of notice times make that call first or leave it out on purpose.
 */
#include "App/AppState.h"
#include "Core/Audio/AudioCaptureError.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"
#include "Services/Network/HTTPError.h"
#include "Services/Transcription/SpeechError.h"
#include "support/AppStateRig.h"
#include "support/DictationRig.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

using namespace std::chrono_literals;

// QTest stores the cells of a table as meta types, so a row can carry a callable only once its
// type is declared. The friendlyMessage table uses this to hold functions that throw.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// An error of our own types that has nothing to say.
class SilentError : public LocalizedError
{
public:
    // A null description must not reach the user as an empty message: the "empty description" row
    // expects the general text in its place.
    QString errorDescription() const override { return QString(); }
};

// Packs the floats into a chunk as raw bytes, one channel at 16000 samples a second. With four
// bytes to a float, 512 samples give 2048 bytes. An empty list gives a chunk without data.
AudioChunk chunkOf(const QList<float> &samples)
{
    AudioChunk chunk;
    chunk.format = { 16000, 1 };
    chunk.data.resize(samples.size() * qsizetype(sizeof(float)));
    std::memcpy(chunk.data.data(), samples.constData(), size_t(chunk.data.size()));
    return chunk;
}

// A chunk of steady samples whose rms reads as `level` on the meter.
AudioChunk chunkAtLevel(double level)
{
    // The meter reads -52 dBFS as 0 and -18 dBFS as 1, a span of 34 dB, and this is that mapping
    // turned round. Level 0.5 gives 34 × 0.5 - 52 = -35 dB, an amplitude of about 0.0178. If the
    // range of the meter changes, these numbers must change with it.
    const float amplitude = float(std::pow(10.0, (34 * level - 52) / 20));
    QList<float> samples(512);
    // Samples of one size with alternating signs have an rms equal to that size, so the amplitude
    // needs no further factor, as a sine's would.
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 ? amplitude : -amplitude;
    return chunkOf(samples);
}

// The level passed on may lie outside 0 to 1: -60 dBFS becomes -8 / 34, which chunkAtLevel turns
// back into -60 dB and an amplitude of 0.001. That gives the table an input below the meter's
// range, where the measured level must stop at 0.
AudioChunk chunkAtDecibels(double dbfs)
{
    return chunkAtLevel((dbfs + 52) / 34);
}

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data fills the table for the test
// of the same name, which then runs once for each row. The tests build their own rigs and share no
// state, so their order does not matter.
class TestAppStateMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void errorReturnsToIdleAfterThreeSeconds();
    void newerErrorRestartsTheCountdown();
    void errorLeftEarlyIsNotReset();
    void noticeClearsAfterFourSecondsOnTheScreen();
    void noticeRules_data();
    void noticeRules();
    void lossesOfKeptFilesAreCountedInOneLine();
    void aNoticeIsToldInTheWindowItCameFrom();
    void aFailureIsToldInItsWindowWhileALossWaitsElsewhere();
    void friendlyMessage_data();
    void friendlyMessage();
    void audioLevel_data();
    void audioLevel();
    void meterRisesAtOnceAndFallsGently();
    void settingsThatCannotBeSavedAreReported();
    void saveNoticeStaysWhileAnyKindStillFails();
};

void TestAppStateMessages::errorReturnsToIdleAfterThreeSeconds()
{
    AppStateRig rig;
    AppState &state = rig.make();
    // The meter is raised first, because a level already at 0 could not show that the error sets
    // it back.
    state.display().setCurrentAudioLevel(0.7);
    state.showError(u"No microphone available"_qs, true);
    QCOMPARE(state.dictationState(), DictationState::error(u"No microphone available"_qs));
    QCOMPARE(state.currentError(), std::optional<QString>(u"No microphone available"_qs));
    QCOMPARE(state.currentAudioLevel(), 0.0);
    QCOMPARE(rig.sounds.played, QStringList { u"error"_qs });

    // The error still stands at 2999 ms and is gone at 3000 ms. The state and the message end
    // together, and the countdown leaves no sleeper behind on the clock.
    rig.clock.advance(2999ms);
    QVERIFY(state.dictationState().is(DictationState::Kind::error));
    rig.clock.advance(1ms);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.currentError(), std::nullopt);
    QCOMPARE(rig.clock.sleeperCount(), 0);

    // The second argument decides about the sound: with false the number of cues played stays at
    // the 1 from the first error.
    state.showError(u"Quiet"_qs, false);
    QCOMPARE(rig.sounds.played.size(), 1);
}

void TestAppStateMessages::newerErrorRestartsTheCountdown()
{
    AppStateRig rig;
    AppState &state = rig.make();
    state.showError(u"First"_qs, false);
    rig.clock.advance(2s);
    state.showError(u"Second"_qs, false);
    // The first error's 3 s are over here while the second is only 1.5 s old. A countdown not tied
    // to its own error would have gone off at 3 s and wiped the newer message.
    rig.clock.advance(1500ms); // 3.5 s after the first
    QCOMPARE(state.dictationState(), DictationState::error(u"Second"_qs));
    QCOMPARE(state.currentError(), std::optional<QString>(u"Second"_qs));
    // The second error was raised at 2 s, so its own 3 s end at 5 s.
    rig.clock.advance(1500ms);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.currentError(), std::nullopt);
}

void TestAppStateMessages::errorLeftEarlyIsNotReset()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.showError(u"Insertion failed"_qs, false);
    rig.clock.advance(1s);
    // The dictation leaves the error state 1 s into its countdown, which would end 2 s later.
    // Advancing 5 s goes well past that point, and listening must survive it: a countdown may
    // reset only the error it was started for.
    QVERIFY(state.startDictation());
    rig.clock.advance(5s);
    QCOMPARE(state.dictationState(), DictationState::listening());

    // The state going away with a countdown pending harms nothing.
    state.showError(u"Again"_qs, false);
    // Destroying the state has to end its sleeping countdown as well, since a wake-up left on the
    // clock would reach an object that no longer exists. The clock is moved past the 3 s to show
    // that none is left.
    rig.state.reset();
    rig.clock.advance(5s);
    QCOMPARE(rig.clock.sleeperCount(), 0);
}

void TestAppStateMessages::noticeClearsAfterFourSecondsOnTheScreen()
{
    AppStateRig rig;
    AppState &state = rig.make();
    // A plain object is enough for a display, as setNoticeOnScreen is given it together with
    // whether it is showing.
    QObject display;
    QSignalSpy notified(&state, &AppState::noticeChanged);
    state.setNoticeOnScreen(&display, true);
    state.showNotice(u"Copied to the clipboard."_qs, AppState::NoticeKind::success);
    rig.clock.advance(2s);
    // Raised 2 s into the first notice, this one waits. It neither replaces the first nor cuts its
    // 4 s short, and its own time starts when it appears at 4 s.
    state.showNotice(u"The microphone changed."_qs, AppState::NoticeKind::failure);
    rig.clock.advance(1999ms);
    QCOMPARE(state.notice(), std::optional<QString>(u"Copied to the clipboard."_qs));
    rig.clock.advance(1ms);
    QCOMPARE(state.notice(), std::optional<QString>(u"The microphone changed."_qs));
    QCOMPARE(state.dictationState(), DictationState::idle());
    rig.clock.advance(3999ms);
    QCOMPARE(state.notice(), std::optional<QString>(u"The microphone changed."_qs));
    rig.clock.advance(1ms);
    QCOMPARE(state.notice(), std::nullopt);
    // The three changes are the first notice appearing, the second taking its place at 4 s, and
    // the text going at 8 s. Queuing the second one changes nothing to be seen and is not
    // signalled.
    QCOMPARE(notified.count(), 3);
    QCOMPARE(rig.clock.sleeperCount(), 0);

    // The display gone while it counted: the time stops with it.
    state.showNotice(u"One"_qs, AppState::NoticeKind::success);
    rig.clock.advance(1s);
    state.setNoticeOnScreen(&display, false);
    // One second of the four has been used. The minute off the screen takes nothing from the 3 s
    // that are left.
    rig.clock.advance(1min);
    QCOMPARE(state.notice(), std::optional<QString>(u"One"_qs));
    // Either of two displays on the screen counts it, once.
    QObject other;
    state.setNoticeOnScreen(&display, true);
    state.setNoticeOnScreen(&other, true);
    // The first display goes while the other stays, so the count carries on. Two displays do not
    // make the time run twice as fast, nor does one of them leaving stop it: the notice lasts 2999
    // ms more and ends with the next one.
    state.setNoticeOnScreen(&display, false);
    rig.clock.advance(2999ms);
    QCOMPARE(state.notice(), std::optional<QString>(u"One"_qs));
    rig.clock.advance(1ms);
    QCOMPARE(state.notice(), std::nullopt);
}

void TestAppStateMessages::noticeRules_data()
{
    // Each step: "success:<text>", "failure:<text>", "loss:<text>" raise a notice; "shown" and
    // "hidden" say whether it is on the screen; "wait:<ms>" moves the clock; "dismiss" is the
    // user's; "=<text>" is the notice expected now ("=" none), "kind:<kind>" its kind.
    QTest::addColumn<QStringList>("steps");
    // Ten minutes unseen use up none of the 4 s. The count starts at "shown", so 3999 ms later the
    // text is still there.
    QTest::newRow("a success shows for 4 s on the screen") << QStringList { u"success:Copied"_qs, u"kind:success"_qs,
        u"wait:600000"_qs, u"=Copied"_qs, u"shown"_qs, u"wait:3999"_qs, u"=Copied"_qs, u"wait:1"_qs, u"="_qs };
    // The time seen is added up across the gap: 3000 + 999 + 1 = 4000 ms. The 60000 ms spent
    // hidden are left out.
    QTest::newRow("a failure's time counts only while it is on the screen")
        << QStringList { u"shown"_qs, u"failure:No room"_qs, u"kind:failure"_qs, u"wait:3000"_qs, u"hidden"_qs,
               u"wait:60000"_qs, u"=No room"_qs, u"shown"_qs, u"wait:999"_qs, u"=No room"_qs, u"wait:1"_qs, u"="_qs };
    // A has its 2000 + 1999 + 1 ms although B and C are already waiting. They start their own 4000
    // ms when they come to the front, not when they were raised.
    QTest::newRow("notices wait in order, each told for its time") << QStringList { u"shown"_qs, u"success:A"_qs,
        u"wait:2000"_qs, u"failure:B"_qs, u"success:C"_qs, u"=A"_qs, u"wait:1999"_qs, u"=A"_qs, u"wait:1"_qs, u"=B"_qs,
        u"kind:failure"_qs, u"wait:4000"_qs, u"=C"_qs, u"kind:success"_qs, u"wait:4000"_qs, u"="_qs };
    QTest::newRow("one unseen waits, and so do those after it")
        << QStringList { u"failure:Interrupted"_qs, u"failure:Couldn't translate"_qs, u"wait:600000"_qs,
               u"=Interrupted"_qs, u"shown"_qs, u"wait:4000"_qs, u"=Couldn't translate"_qs, u"wait:4000"_qs, u"="_qs };
    // Raising B again at 3000 ms starts its time afresh, so it ends at 7000 ms and not at 4000.
    QTest::newRow("the one on display raised again gets its whole time again") << QStringList { u"shown"_qs,
        u"failure:B"_qs, u"wait:3000"_qs, u"failure:B"_qs, u"wait:3999"_qs, u"=B"_qs, u"wait:1"_qs, u"="_qs };
    // The second B matches the one in the queue and is not added. After 4000 ms for A and 4000 ms
    // for B nothing is left, where a duplicate would still be showing.
    QTest::newRow("one already waiting is told once") << QStringList { u"shown"_qs, u"success:A"_qs, u"failure:B"_qs,
        u"failure:B"_qs, u"wait:4000"_qs, u"=B"_qs, u"wait:4000"_qs, u"="_qs };
    QTest::newRow("a loss stays until it is dismissed") << QStringList { u"loss:Lost"_qs, u"kind:loss"_qs, u"shown"_qs,
        u"wait:600000"_qs, u"=Lost"_qs, u"dismiss"_qs, u"="_qs };
    // The loss takes the front place from a notice that was raised earlier but has used none of
    // its time. Once the loss is dismissed, the success still has its full 4000 ms.
    QTest::newRow("a loss goes before a success raised in the same instant")
        << QStringList { u"shown"_qs, u"success:In History"_qs, u"loss:Lost"_qs, u"=Lost"_qs, u"kind:loss"_qs,
               u"wait:60000"_qs, u"=Lost"_qs, u"dismiss"_qs, u"=In History"_qs, u"kind:success"_qs, u"wait:3999"_qs,
               u"=In History"_qs, u"wait:1"_qs, u"="_qs };
    // The failure had been seen for 3000 ms when the loss pushed it back. The minute under the
    // loss does not count, so 1000 ms are left after the dismissal.
    QTest::newRow("a notice a loss came before keeps what it was seen")
        << QStringList { u"shown"_qs, u"failure:No room"_qs, u"wait:3000"_qs, u"loss:Lost"_qs, u"wait:60000"_qs,
               u"dismiss"_qs, u"=No room"_qs, u"wait:999"_qs, u"=No room"_qs, u"wait:1"_qs, u"="_qs };
    // Losses are joined with a line break in the order they came. The repeated "First" adds no
    // line, and one dismissal clears both, with the success next.
    QTest::newRow("losses are told together, the same one once")
        << QStringList { u"shown"_qs, u"loss:First"_qs, u"success:In History"_qs, u"loss:Second"_qs, u"loss:First"_qs,
               u"=First\nSecond"_qs, u"dismiss"_qs, u"=In History"_qs };
    // The first dismissal takes both losses, the next ones a single notice each, and one with
    // nothing showing does no harm. "Third" then stands alone, so dismissed losses are not told
    // again.
    QTest::newRow("dismissed, the losses are told and what waited shows in order")
        << QStringList { u"loss:First"_qs, u"loss:Second"_qs, u"failure:No room"_qs, u"success:Copied"_qs,
               u"dismiss"_qs, u"=No room"_qs, u"kind:failure"_qs, u"dismiss"_qs, u"=Copied"_qs, u"dismiss"_qs, u"="_qs,
               u"dismiss"_qs, u"loss:Third"_qs, u"=Third"_qs };
    // A is dismissed after 1000 ms, so its old time would have run out 3000 ms into B. B must
    // still have its whole 4000 ms.
    QTest::newRow("a dismissed notice is gone, and its time clears nothing newer")
        << QStringList { u"shown"_qs, u"success:A"_qs, u"wait:1000"_qs, u"dismiss"_qs, u"="_qs, u"success:B"_qs,
               u"wait:3999"_qs, u"=B"_qs, u"wait:1"_qs, u"="_qs };
}

// What the user is told is seen: no notice takes the place of another before it has been on the
// screen for its time or dismissed, and a loss stays until the user dismisses it.
void TestAppStateMessages::noticeRules()
{
    QFETCH(QStringList, steps);
    AppStateRig rig;
    AppState &state = rig.make();
    QObject display;
    const QMap<QString, AppState::NoticeKind> kinds { { u"success"_qs, AppState::NoticeKind::success },
        { u"failure"_qs, AppState::NoticeKind::failure }, { u"loss"_qs, AppState::NoticeKind::loss } };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        // Only the first colon separates the word from its text, so a text with colons of its own
        // comes through whole.
        const QString word = step.section(u':', 0, 0);
        const QString rest = step.section(u':', 1);
        if (step.startsWith(u'=')) {
            // A bare "=" leaves an empty text, which means no notice at all and is compared with
            // nullopt, not with an empty string. On failure the output lists the steps run before
            // this one, as the row's name does not tell which check failed.
            const QString expected = step.mid(1);
            QVERIFY2(state.notice() == (expected.isEmpty() ? std::nullopt : std::optional(expected)),
                qPrintable(step + u" after "_qs + steps.mid(0, i).join(u", ") + u": "_qs
                    + state.notice().value_or(u"none"_qs)));
        } else if (word == u"kind") {
            QCOMPARE(state.noticeKind(), kinds.value(rest));
        } else if (kinds.contains(word)) {
            state.showNotice(rest, kinds.value(word));
        } else if (step == u"shown" || step == u"hidden") {
            state.setNoticeOnScreen(&display, step == u"shown");
        } else if (word == u"wait") {
            rig.clock.advance(std::chrono::milliseconds(rest.toInt()));
        } else if (step == u"dismiss") {
            state.dismissNotice();
        } else {
            // A misspelt step fails the row. Skipped in silence, it would let the row pass without
            // testing what its name says.
            QFAIL(qPrintable(u"unknown step "_qs + step));
        }
    }
}

// However many recordings could not be read back, they take one line, which names the folder they
// were kept in, and the notice offers that folder; one alone names its own file.
void TestAppStateMessages::lossesOfKeptFilesAreCountedInOneLine()
{
    AppStateRig rig;
    AppState &state = rig.make();
    const QString folder = u"/home/ada/.local/share/Tavro"_qs;
    // The second member is the wording used once there are several such losses: %1 takes their
    // count and %2 the folder.
    const AppState::KeptFile kept { folder, u"%1 recordings couldn't be read back. They were kept in %2."_qs };
    const auto unreadable
        = [&](int i) { return u"A recording couldn't be read back. It was kept as %1/%2.wav."_qs.arg(folder).arg(i); };
    // No kind is passed here. A notice with a kept file is a loss by itself, which the check of
    // noticeKind() confirms.
    state.showNotice(unreadable(1), kept);
    QCOMPARE(state.notice(), std::optional(unreadable(1)));
    QCOMPARE(state.noticeKind(), AppState::NoticeKind::loss);
    QCOMPARE(state.noticeFolder(), folder);
    state.showNotice(u"Tavro lost the start of that dictation."_qs, AppState::NoticeKind::loss);
    // The first recording and these 24 make the 25 in the text. The other loss, raised in between,
    // keeps a line of its own, and the counted line keeps the place of the first recording above
    // it.
    for (int i = 2; i <= 25; ++i)
        state.showNotice(unreadable(i), kept);
    QCOMPARE(state.notice(),
        std::optional(u"25 recordings couldn't be read back. They were kept in %1.\nTavro lost the start of that "
                      u"dictation."_qs.arg(folder)));
    QCOMPARE(state.noticeFolder(), folder);
    // One dismissal clears every loss in the notice, and the folder goes with them, so it is not
    // offered for a notice that no longer shows.
    state.dismissNotice();
    QCOMPARE(state.notice(), std::nullopt);
    QCOMPARE(state.noticeFolder(), QString());
    // A loss without a file offers no folder.
    state.showNotice(u"Tavro lost the start of that dictation."_qs, AppState::NoticeKind::loss);
    QCOMPARE(state.noticeFolder(), QString());
}

// A notice is told in the window of the action that raised it, when that window shows its own
// notices and is open (a dialog's in the window it belongs to); else in the main window. Closed or
// gone, that window's notices go to the main window.
void TestAppStateMessages::aNoticeIsToldInTheWindowItCameFrom()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QSignalSpy notified(&state, &AppState::noticeChanged);
    // Held by a pointer so that the window can be destroyed later in the test while a notice for
    // it is showing.
    auto settings = std::make_unique<QWindow>();
    QWindow dialog;
    dialog.setTransientParent(settings.get());
    QWindow other;
    state.setNoticeWindowOpen(settings.get(), true);

    // The dialog itself was never opened for notices. Its transient parent leads to the settings
    // window, which was.
    state.showNotice(u"Couldn't clear history: disk full"_qs, AppState::NoticeKind::failure, &dialog);
    QCOMPARE(state.noticeWindow(), settings.get());
    // This window shows no notices of its own and the next notice names no window, so both belong
    // to the main window, which noticeWindow() gives as null. They wait behind the first, whose
    // window stays the current one.
    state.showNotice(u"Elsewhere"_qs, AppState::NoticeKind::failure, &other);
    state.showNotice(u"From nowhere"_qs, AppState::NoticeKind::failure);
    QCOMPARE(state.noticeWindow(), settings.get());
    state.dismissNotice();
    QCOMPARE(state.notice(), std::optional(u"Elsewhere"_qs));
    QCOMPARE(state.noticeWindow(), nullptr);
    state.dismissNotice();
    QCOMPARE(state.noticeWindow(), nullptr);

    // Closed, its notice goes to the main window.
    state.showNotice(u"Couldn't clear history: disk full"_qs, AppState::NoticeKind::failure, settings.get());
    // The notice for the settings window waits behind "From nowhere", still at the front from
    // above. After the dismissal it comes up, and its window becomes the current one.
    QCOMPARE(state.notice(), std::optional(u"From nowhere"_qs));
    state.dismissNotice();
    QCOMPARE(state.noticeWindow(), settings.get());
    notified.clear();
    state.setNoticeWindowOpen(settings.get(), false);
    QCOMPARE(state.noticeWindow(), nullptr);
    // The text is unchanged and only its place differs, but that is a change a display has to hear
    // of, once.
    QCOMPARE(notified.count(), 1);
    // Raised in it while it is closed: the main window's.
    state.showNotice(u"Again"_qs, AppState::NoticeKind::failure, settings.get());
    state.dismissNotice();
    QCOMPARE(state.notice(), std::optional(u"Again"_qs));
    QCOMPARE(state.noticeWindow(), nullptr);

    // Gone while its notice shows: the notice goes to the main window.
    state.setNoticeWindowOpen(settings.get(), true);
    // As a loss this goes ahead of the failure "Again", so it is at the front at once, in the
    // settings window.
    state.showNotice(u"Lost"_qs, AppState::NoticeKind::loss, settings.get());
    QCOMPARE(state.noticeWindow(), settings.get());
    notified.clear();
    // The window is destroyed without being closed first. The state must let go of it by itself,
    // or noticeWindow() would return a pointer to a dead object.
    settings.reset();
    QCOMPARE(state.noticeWindow(), nullptr);
    QCOMPARE(state.notice(), std::optional(u"Lost"_qs));
    QCOMPARE(notified.count(), 1);

    // Raised by no window's action while a window of its own notices is the one in front (a
    // dictation into it): told there.
    QWindow front;
    front.show();
    front.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&front));
    state.setNoticeWindowOpen(&front, true);
    // Clears what the steps above left. With "Lost" or "Again" still there, the new notice would
    // not be the current one and noticeWindow() would give their main window.
    state.setNotice(std::nullopt);
    state.showNotice(u"Copied to clipboard."_qs, AppState::NoticeKind::success);
    QCOMPARE(state.noticeWindow(), &front);
}

// The losses wait in the main window until dismissed; a failure raised meanwhile in a window of its
// own notices is told there at once, with its own time, and one raised in the main window waits
// behind them, as do those after it.
void TestAppStateMessages::aFailureIsToldInItsWindowWhileALossWaitsElsewhere()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QWindow settings;
    state.setNoticeWindowOpen(&settings, true);
    QObject display;
    const QString failed = u"Couldn't clear history: disk full"_qs;
    state.showNotice(u"Lost"_qs, AppState::NoticeKind::loss, nullptr);
    state.showNotice(failed, AppState::NoticeKind::failure, &settings);
    QCOMPARE(state.noticeIn(nullptr).value().message, u"Lost"_qs);
    QCOMPARE(state.noticeIn(&settings).value().message, failed);
    QCOMPARE(state.noticeIn(&settings).value().kind, AppState::NoticeKind::failure);
    // One display on the screen is enough for the failure's 4 s to run in the settings window. The
    // loss has no time limit, so it is still there when the failure goes.
    state.setNoticeOnScreen(&display, true);
    rig.clock.advance(std::chrono::milliseconds(3999));
    QVERIFY(state.noticeIn(&settings));
    rig.clock.advance(std::chrono::milliseconds(1));
    QVERIFY(!state.noticeIn(&settings));
    QCOMPARE(state.noticeIn(nullptr).value().message, u"Lost"_qs);

    // Dismissed in its window, it goes, and only it.
    state.showNotice(failed, AppState::NoticeKind::failure, &settings);
    state.dismissNoticeIn(&settings);
    QVERIFY(!state.noticeIn(&settings));
    QCOMPARE(state.noticeIn(nullptr).value().message, u"Lost"_qs);

    // The order counts now: "Main" waits behind the loss, and the settings failure raised after it
    // waits behind "Main" and is not told at once as before. The minute uses none of their time.
    // Dismissing the loss brings "Main", and 4 s later the settings failure follows.
    state.showNotice(u"Main"_qs, AppState::NoticeKind::failure, nullptr);
    state.showNotice(failed, AppState::NoticeKind::failure, &settings);
    QVERIFY(!state.noticeIn(&settings));
    rig.clock.advance(std::chrono::minutes(1));
    state.dismissNoticeIn(nullptr);
    QCOMPARE(state.noticeIn(nullptr).value().message, u"Main"_qs);
    rig.clock.advance(std::chrono::milliseconds(4000));
    QCOMPARE(state.noticeIn(&settings).value().message, failed);
}

void TestAppStateMessages::friendlyMessage_data()
{
    // A cell holds a function that throws, not a finished exception, so a row can throw a value of
    // whatever type it likes, even an int.
    QTest::addColumn<std::function<void()>>("thrower");
    QTest::addColumn<QString>("message");

    QTest::newRow("no connection") << std::function<void()>([] {
        throw URLError(URLError::Code::notConnectedToInternet, QNetworkReply::HostNotFoundError, u"Host not found"_qs);
    }) << u"No connection. Check your network and try again."_qs;
    // A time-out gives the same advice as a missing connection, and the text from the network
    // layer is not shown.
    QTest::newRow("time-out") << std::function<void()>([] {
        throw URLError(URLError::Code::timedOut, QNetworkReply::TimeoutError, u"Operation timed out"_qs);
    }) << u"No connection. Check your network and try again."_qs;
    QTest::newRow("server error keeps its text")
        << std::function<void()>([] { throw HTTPError::serverError(503, u"busy"_qs); })
        << HTTPError::serverError(503, u"busy"_qs).errorDescription();
    QTest::newRow("no speech heard") << std::function<void()>([] {
        throw RecognitionError(RecognitionError::noSpeech);
    }) << u"Didn't catch that. Try again."_qs;
    QTest::newRow("other recogniser failure")
        << std::function<void()>([] { throw RecognitionError(RecognitionError::recognitionFailed); })
        << u"Something went wrong. Please try again."_qs;
    QTest::newRow("recogniser unavailable")
        << std::function<void()>([] { throw SpeechError(SpeechError::recognizerUnavailable); })
        << u"Speech recognizer not available"_qs;
    QTest::newRow("no microphone") << std::function<void()>([] {
        throw AudioCaptureError(AudioCaptureError::noMicrophone);
    }) << u"No microphone found — plug one in."_qs;
    QTest::newRow("audio engine failed") << std::function<void()>([] {
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, u"Device busy"_qs);
    }) << u"Audio engine failed: Device busy"_qs;
    QTest::newRow("empty description") << std::function<void()>([] { throw SilentError(); })
                                       << u"Something went wrong. Please try again."_qs;
    // The "disk full" detail stays out of the message. A standard exception and a thrown int get
    // the same general text, so whatever is thrown ends in something readable.
    QTest::newRow("store error") << std::function<void()>([] {
        throw StoreError(StoreError::Code::full, u"disk full"_qs);
    }) << u"Something went wrong. Please try again."_qs;
    QTest::newRow("standard exception") << std::function<void()>([] { throw std::runtime_error("boom"); })
                                        << u"Something went wrong. Please try again."_qs;
    QTest::newRow("not an exception") << std::function<void()>([] { throw 42; })
                                      << u"Something went wrong. Please try again."_qs;
}

void TestAppStateMessages::friendlyMessage()
{
    QFETCH(std::function<void()>, thrower);
    QFETCH(QString, message);
    try {
        thrower();
        QFAIL("the row must throw");
    } catch (...) {
        // The pointer has to be taken inside the handler, as current_exception() gives null once
        // the handler has ended.
        QCOMPARE(AppState::friendlyMessage(std::current_exception()), message);
    }
}

void TestAppStateMessages::audioLevel_data()
{
    QTest::addColumn<AudioChunk>("chunk");
    QTest::addColumn<double>("level");

    QTest::newRow("empty") << AudioChunk {} << 0.0;
    AudioChunk partial;
    // Three bytes are one short of a float, so there is no whole sample to measure and the level
    // must be 0.
    partial.data = QByteArray(3, '\x7f');
    QTest::newRow("less than one sample") << partial << 0.0;
    QTest::newRow("digital silence") << chunkOf(QList<float>(4096, 0.0f)) << 0.0;
    QTest::newRow("-60 dBFS") << chunkAtDecibels(-60) << 0.0;
    QTest::newRow("-52 dBFS") << chunkAtDecibels(-52) << 0.0;
    QTest::newRow("-35 dBFS") << chunkAtDecibels(-35) << 0.5;
    QTest::newRow("-18 dBFS") << chunkAtDecibels(-18) << 1.0;
    // A full-scale sine has an rms of about 0.707, or -3 dBFS. The mapping alone would give 49 /
    // 34, so this row shows that the level stops at 1.
    QList<float> sine(4096);
    for (qsizetype i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    QTest::newRow("full-scale sine") << chunkOf(sine) << 1.0;
    // The rms of 0.1 is -20 dBFS, which reads as (-20 + 52) / 34 = 32 / 34. The two extra bytes
    // make 18 in all, of which the first 16 are measured.
    QList<float> odd = { 0.1f, -0.1f, 0.1f, -0.1f };
    AudioChunk trailing = chunkOf(odd); // -20 dBFS and two stray bytes
    trailing.data.append("\x01\x02", 2);
    QTest::newRow("stray bytes ignored") << trailing << 32.0 / 34;
}

void TestAppStateMessages::audioLevel()
{
    QFETCH(AudioChunk, chunk);
    QFETCH(double, level);
    const double measured = AppState::audioLevel(chunk);
    // The samples were rounded to float, so the level is compared within a small tolerance and not
    // for equality.
    QVERIFY2(std::abs(measured - level) < 1e-6, qPrintable(QString::number(measured)));
}

void TestAppStateMessages::meterRisesAtOnceAndFallsGently()
{
    AppStateRig rig;
    AppState &state = rig.make();
    // The capture's handler is called directly, which feeds the meter without a microphone.
    state.audioCapture().onAudioChunk(chunkAtLevel(0.8));
    QVERIFY(std::abs(state.currentAudioLevel() - 0.8) < 1e-6);
    state.audioCapture().onAudioChunk(chunkAtLevel(0.2));
    // A rise is taken over whole, as 0.8 was, but a fall goes only 40 percent of the way: 0.6 ×
    // 0.8 + 0.4 × 0.2 = 0.56.
    QVERIFY(std::abs(state.currentAudioLevel() - 0.56) < 1e-6);
    state.audioCapture().onAudioChunk(chunkAtLevel(0.9));
    QVERIFY(std::abs(state.currentAudioLevel() - 0.9) < 1e-6);

    const QList<double> levels = state.audioLevels();
    QCOMPARE(levels.size(), 28);
    // The history has a fixed length of 28, filled with zeros at the start and with the newest
    // level last. Three chunks have arrived, so 25 zeros are left in front.
    QCOMPARE(levels.mid(0, 25), QList<double>(25, 0.0));
    QVERIFY(std::abs(levels[25] - 0.8) < 1e-6 && std::abs(levels[26] - 0.56) < 1e-6);
    QCOMPARE(levels[27], state.currentAudioLevel());

    // An error drops the level but not the history: the next chunk falls from the last entry.
    state.showError(u"Interrupted"_qs, false);
    QCOMPARE(state.currentAudioLevel(), 0.0);
    state.audioCapture().onAudioChunk(AudioChunk {});
    // An empty chunk measures 0, so the level is 0.6 × 0.9 + 0.4 × 0 = 0.54. Falling from the
    // shown level, which the error had set to 0, would have given 0.
    QVERIFY(std::abs(state.currentAudioLevel() - 0.54) < 1e-6);

    // Forty more chunks push every earlier level out of the window.
    for (int i = 0; i < 40; ++i)
        state.audioCapture().onAudioChunk(chunkAtLevel(0.5));
    QCOMPARE(state.audioLevels().size(), 28);
    // The levels come down from 0.54 towards 0.5, and the gap shrinks to 0.6 of itself with each
    // chunk. The oldest entry left is the 13th of the 40, about 0.00005 away, well within the
    // tolerance.
    for (double level : state.audioLevels())
        QVERIFY(std::abs(level - 0.5) < 1e-3);
}

// The tests create QWindow objects, which need a GUI application, and QTEST_MAIN sets one up when
// Qt Gui is linked. Its place above the last two tests is harmless, because the class already
// declares them.
QTEST_MAIN(TestAppStateMessages)
void TestAppStateMessages::settingsThatCannotBeSavedAreReported()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QVERIFY(!state.storeRecoveryMessage());
    // A file stands where the settings' folder goes.
    const QString folder = rig.home.configHome() + u"/Tavro"_qs;
    // With the folder gone and an empty file under its name, the folder cannot be made again and
    // the settings cannot be written.
    QVERIFY(QDir(folder).removeRecursively());
    QFile stray(folder);
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();

    state.setRemoveFillerWords(!state.removeFillerWords());
    QCOMPARE(state.storeRecoveryMessage(),
        std::optional<QString>(u"Couldn't save your last change: its folder is a file, not a folder. Tavro will try "
                               u"again with your next change."_qs));
    // saveUnsavedWork() tries once more and reports what still fails. The file is still in the
    // way, so the settings are named.
    QVERIFY(state.saveUnsavedWork().settings);

    // The folder back, the next change is written with the one that waited, and the notice goes.
    QVERIFY(QFile::remove(folder));
    // Another setting is changed here, so the empty result below also covers the first change,
    // which had been waiting. The value is negated so that it is a change whatever the default is.
    state.setAutoDetectPersona(!state.autoDetectPersona());
    QCOMPARE(state.storeRecoveryMessage(), std::nullopt);
    QVERIFY(state.saveUnsavedWork().isEmpty());
}

void TestAppStateMessages::saveNoticeStaysWhileAnyKindStillFails()
{
    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    const QString folder = rig.home.configHome() + u"/Tavro"_qs;
    // Puts a file in the folder's place as in the test above. A QVERIFY that fails in here leaves
    // only the lambda, so the lines after the call would still run.
    const auto blockSettings = [&] {
        QVERIFY(QDir(folder).removeRecursively());
        QFile stray(folder);
        QVERIFY(stray.open(QIODevice::WriteOnly));
    };
    blockSettings();
    state.setRemoveFillerWords(!state.removeFillerWords());
    // The store fails afterwards: its notice is the one shown.
    state.reportSaveFailure(StoreError(StoreError::Code::full, u"database or disk is full"_qs));
    // The text names the cause by the error's code: Code::full becomes "the disk is full".
    const QString storeNotice
        = u"Couldn't save your last change: the disk is full. Tavro will try again with your next change."_qs;
    QCOMPARE(state.storeRecoveryMessage(), std::optional<QString>(storeNotice));

    // The settings are written again; the store still waits for a save, so the notice stays.
    QVERIFY(QFile::remove(folder));
    state.setAutoDetectPersona(!state.autoDetectPersona());
    // The settings are written now, but the store's failure has not ended. A success of one kind
    // must not clear the notice of the other.
    QCOMPARE(state.storeRecoveryMessage(), std::optional<QString>(storeNotice));

    // The settings fail again and the store saves: the settings' own notice takes its place.
    blockSettings();
    state.setAutoDetectPersona(!state.autoDetectPersona());
    context.insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u"Tavro"_qs, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()));
    // This save succeeds and ends the store's failure. The settings are failing at that moment, so
    // the message changes to theirs and does not disappear.
    context.save();
    QCOMPARE(state.storeRecoveryMessage(),
        std::optional<QString>(u"Couldn't save your last change: its folder is a file, not a folder. Tavro will try "
                               u"again with your next change."_qs));

    // Dismissed, the notice does not come back when that failure ends; nor does another message go.
    state.setStoreRecoveryMessage(u"Your history couldn't be loaded, so Tavro started fresh."_qs);
    // The settings' failure ends while another message is showing. Only a save notice may be
    // cleared by that, so the message set here stays.
    QVERIFY(QFile::remove(folder));
    state.setAutoDetectPersona(!state.autoDetectPersona());
    QCOMPARE(state.storeRecoveryMessage(),
        std::optional<QString>(u"Your history couldn't be loaded, so Tavro started fresh."_qs));
}

#include "tst_AppStateMessages.moc"
