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

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// An error of our own types that has nothing to say.
class SilentError : public LocalizedError
{
public:
    QString errorDescription() const override { return QString(); }
};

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
    const float amplitude = float(std::pow(10.0, (34 * level - 52) / 20));
    QList<float> samples(512);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 ? amplitude : -amplitude;
    return chunkOf(samples);
}

AudioChunk chunkAtDecibels(double dbfs)
{
    return chunkAtLevel((dbfs + 52) / 34);
}

} // namespace

class TestAppStateMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void errorReturnsToIdleAfterThreeSeconds();
    void newerErrorRestartsTheCountdown();
    void errorLeftEarlyIsNotReset();
    void noticeClearsAfterFourSeconds();
    void noticeRules_data();
    void noticeRules();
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
    state.display().setCurrentAudioLevel(0.7);
    state.showError(u"No microphone available"_qs, true);
    QCOMPARE(state.dictationState(), DictationState::error(u"No microphone available"_qs));
    QCOMPARE(state.currentError(), std::optional<QString>(u"No microphone available"_qs));
    QCOMPARE(state.currentAudioLevel(), 0.0);
    QCOMPARE(rig.sounds.played, QStringList { u"error"_qs });

    rig.clock.advance(2999ms);
    QVERIFY(state.dictationState().is(DictationState::Kind::error));
    rig.clock.advance(1ms);
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.currentError(), std::nullopt);
    QCOMPARE(rig.clock.sleeperCount(), 0);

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
    rig.clock.advance(1500ms); // 3.5 s after the first
    QCOMPARE(state.dictationState(), DictationState::error(u"Second"_qs));
    QCOMPARE(state.currentError(), std::optional<QString>(u"Second"_qs));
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
    QVERIFY(state.startDictation());
    rig.clock.advance(5s);
    QCOMPARE(state.dictationState(), DictationState::listening());

    // The state going away with a countdown pending harms nothing.
    state.showError(u"Again"_qs, false);
    rig.state.reset();
    rig.clock.advance(5s);
    QCOMPARE(rig.clock.sleeperCount(), 0);
}

void TestAppStateMessages::noticeClearsAfterFourSeconds()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QSignalSpy notified(&state, &AppState::noticeChanged);
    state.showNotice(u"Copied to the clipboard."_qs, AppState::NoticeKind::success);
    rig.clock.advance(2s);
    state.showNotice(u"The microphone changed."_qs, AppState::NoticeKind::failure);
    rig.clock.advance(3999ms);
    QCOMPARE(state.notice(), std::optional<QString>(u"The microphone changed."_qs));
    QCOMPARE(state.dictationState(), DictationState::idle());
    rig.clock.advance(1ms);
    QCOMPARE(state.notice(), std::nullopt);
    QCOMPARE(notified.count(), 3);

    // Dismissed by the user before its time: the timer then clears nothing newer.
    state.showNotice(u"One"_qs, AppState::NoticeKind::success);
    state.dismissNotice();
    rig.clock.advance(1s);
    state.showNotice(u"Two"_qs, AppState::NoticeKind::success);
    rig.clock.advance(3500ms);
    QCOMPARE(state.notice(), std::optional<QString>(u"Two"_qs));
}

void TestAppStateMessages::noticeRules_data()
{
    // Each step: "success:<text>", "failure:<text>", "loss:<text>" raise a notice; "shown" and
    // "hidden" say whether it is on the screen; "wait:<ms>" moves the clock; "dismiss" is the
    // user's; "=<text>" is the notice expected now ("=" none), "kind:<kind>" its kind.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("a success shows for 4 s, seen or not") << QStringList { u"success:Copied"_qs, u"kind:success"_qs,
        u"wait:3999"_qs, u"=Copied"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("a failure shows for 4 s, seen or not") << QStringList { u"shown"_qs, u"failure:No room"_qs,
        u"kind:failure"_qs, u"hidden"_qs, u"wait:3999"_qs, u"=No room"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("a newer success or failure replaces one") << QStringList { u"success:A"_qs, u"wait:2000"_qs,
        u"failure:B"_qs, u"=B"_qs, u"wait:3999"_qs, u"=B"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("a loss never shown stays") << QStringList { u"loss:Lost"_qs, u"kind:loss"_qs, u"wait:600000"_qs,
        u"=Lost"_qs, u"shown"_qs, u"wait:3999"_qs, u"=Lost"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("a loss's time counts only while it is on the screen")
        << QStringList { u"shown"_qs, u"loss:Lost"_qs, u"wait:3000"_qs, u"hidden"_qs, u"wait:60000"_qs, u"=Lost"_qs,
               u"shown"_qs, u"wait:999"_qs, u"=Lost"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("a loss takes the place of a success at once") << QStringList { u"shown"_qs, u"success:Copied"_qs,
        u"loss:Lost"_qs, u"=Lost"_qs, u"kind:loss"_qs, u"wait:3999"_qs, u"=Lost"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("a later notice waits behind a loss not yet seen")
        << QStringList { u"loss:Lost"_qs, u"success:In History"_qs, u"=Lost"_qs, u"kind:loss"_qs, u"wait:10000"_qs,
               u"=Lost"_qs, u"shown"_qs, u"wait:3999"_qs, u"=Lost"_qs, u"wait:1"_qs, u"=In History"_qs,
               u"kind:success"_qs, u"wait:3999"_qs, u"=In History"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("only the latest notice waits behind a loss") << QStringList { u"loss:Lost"_qs, u"success:A"_qs,
        u"failure:B"_qs, u"shown"_qs, u"wait:4000"_qs, u"=B"_qs, u"kind:failure"_qs };
    QTest::newRow("several losses are told together, each for its whole time") << QStringList { u"shown"_qs,
        u"loss:First"_qs, u"wait:3000"_qs, u"success:In History"_qs, u"loss:Second"_qs, u"loss:Third"_qs,
        u"=First\nSecond\nThird"_qs, u"wait:3999"_qs, u"=First\nSecond\nThird"_qs, u"wait:1"_qs, u"=In History"_qs };
    QTest::newRow("the same loss again is told once, for its whole time again")
        << QStringList { u"shown"_qs, u"loss:Lost"_qs, u"wait:3000"_qs, u"loss:Lost"_qs, u"=Lost"_qs, u"wait:3999"_qs,
               u"=Lost"_qs, u"wait:1"_qs, u"="_qs };
    QTest::newRow("dismissed, the losses are told and what waited shows")
        << QStringList { u"loss:First"_qs, u"loss:Second"_qs, u"failure:No room"_qs, u"dismiss"_qs, u"=No room"_qs,
               u"kind:failure"_qs, u"wait:4000"_qs, u"="_qs, u"loss:Third"_qs, u"=Third"_qs };
    QTest::newRow("a dismissed success is gone, and its time clears nothing newer") << QStringList { u"success:A"_qs,
        u"dismiss"_qs, u"="_qs, u"wait:2000"_qs, u"loss:Lost"_qs, u"shown"_qs, u"wait:2000"_qs, u"=Lost"_qs };
}

// What the user is told stays true and is seen: a loss stays until it has been on the screen for
// its whole time or dismissed, and no later notice takes its place before then.
void TestAppStateMessages::noticeRules()
{
    QFETCH(QStringList, steps);
    AppStateRig rig;
    AppState &state = rig.make();
    const QMap<QString, AppState::NoticeKind> kinds { { u"success"_qs, AppState::NoticeKind::success },
        { u"failure"_qs, AppState::NoticeKind::failure }, { u"loss"_qs, AppState::NoticeKind::loss } };
    for (const QString &step : std::as_const(steps)) {
        const QString word = step.section(u':', 0, 0);
        const QString rest = step.section(u':', 1);
        if (step.startsWith(u'=')) {
            const QString expected = step.mid(1);
            QVERIFY2(state.notice() == (expected.isEmpty() ? std::nullopt : std::optional(expected)),
                qPrintable(step + u" after "_qs + steps.mid(0, steps.indexOf(step)).join(u", ") + u": "_qs
                    + state.notice().value_or(u"none"_qs)));
        } else if (word == u"kind") {
            QCOMPARE(state.noticeKind(), kinds.value(rest));
        } else if (kinds.contains(word)) {
            state.showNotice(rest, kinds.value(word));
        } else if (step == u"shown" || step == u"hidden") {
            state.setNoticeOnScreen(step == u"shown");
        } else if (word == u"wait") {
            rig.clock.advance(std::chrono::milliseconds(rest.toInt()));
        } else if (step == u"dismiss") {
            state.dismissNotice();
        } else {
            QFAIL(qPrintable(u"unknown step "_qs + step));
        }
    }
}

void TestAppStateMessages::friendlyMessage_data()
{
    QTest::addColumn<std::function<void()>>("thrower");
    QTest::addColumn<QString>("message");

    QTest::newRow("no connection") << std::function<void()>([] {
        throw URLError(URLError::Code::notConnectedToInternet, QNetworkReply::HostNotFoundError, u"Host not found"_qs);
    }) << u"No connection. Check your network and try again."_qs;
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
        QCOMPARE(AppState::friendlyMessage(std::current_exception()), message);
    }
}

void TestAppStateMessages::audioLevel_data()
{
    QTest::addColumn<AudioChunk>("chunk");
    QTest::addColumn<double>("level");

    QTest::newRow("empty") << AudioChunk {} << 0.0;
    AudioChunk partial;
    partial.data = QByteArray(3, '\x7f');
    QTest::newRow("less than one sample") << partial << 0.0;
    QTest::newRow("digital silence") << chunkOf(QList<float>(4096, 0.0f)) << 0.0;
    QTest::newRow("-60 dBFS") << chunkAtDecibels(-60) << 0.0;
    QTest::newRow("-52 dBFS") << chunkAtDecibels(-52) << 0.0;
    QTest::newRow("-35 dBFS") << chunkAtDecibels(-35) << 0.5;
    QTest::newRow("-18 dBFS") << chunkAtDecibels(-18) << 1.0;
    QList<float> sine(4096);
    for (qsizetype i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    QTest::newRow("full-scale sine") << chunkOf(sine) << 1.0;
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
    QVERIFY2(std::abs(measured - level) < 1e-6, qPrintable(QString::number(measured)));
}

void TestAppStateMessages::meterRisesAtOnceAndFallsGently()
{
    AppStateRig rig;
    AppState &state = rig.make();
    state.audioCapture().onAudioChunk(chunkAtLevel(0.8));
    QVERIFY(std::abs(state.currentAudioLevel() - 0.8) < 1e-6);
    state.audioCapture().onAudioChunk(chunkAtLevel(0.2));
    QVERIFY(std::abs(state.currentAudioLevel() - 0.56) < 1e-6);
    state.audioCapture().onAudioChunk(chunkAtLevel(0.9));
    QVERIFY(std::abs(state.currentAudioLevel() - 0.9) < 1e-6);

    const QList<double> levels = state.audioLevels();
    QCOMPARE(levels.size(), 28);
    QCOMPARE(levels.mid(0, 25), QList<double>(25, 0.0));
    QVERIFY(std::abs(levels[25] - 0.8) < 1e-6 && std::abs(levels[26] - 0.56) < 1e-6);
    QCOMPARE(levels[27], state.currentAudioLevel());

    // An error drops the level but not the history: the next chunk falls from the last entry.
    state.showError(u"Interrupted"_qs, false);
    QCOMPARE(state.currentAudioLevel(), 0.0);
    state.audioCapture().onAudioChunk(AudioChunk {});
    QVERIFY(std::abs(state.currentAudioLevel() - 0.54) < 1e-6);

    // Forty more chunks push every earlier level out of the window.
    for (int i = 0; i < 40; ++i)
        state.audioCapture().onAudioChunk(chunkAtLevel(0.5));
    QCOMPARE(state.audioLevels().size(), 28);
    for (double level : state.audioLevels())
        QVERIFY(std::abs(level - 0.5) < 1e-3);
}

QTEST_GUILESS_MAIN(TestAppStateMessages)
void TestAppStateMessages::settingsThatCannotBeSavedAreReported()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QVERIFY(!state.storeRecoveryMessage());
    // A file stands where the settings' folder goes.
    const QString folder = rig.home.configHome() + u"/Tavro"_qs;
    QVERIFY(QDir(folder).removeRecursively());
    QFile stray(folder);
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();

    state.setRemoveFillerWords(!state.removeFillerWords());
    QCOMPARE(state.storeRecoveryMessage(),
        std::optional<QString>(u"Couldn't save your last change: its folder is a file, not a folder. Tavro will try "
                               u"again with your next change."_qs));
    QVERIFY(state.saveUnsavedWork().settings);

    // The folder back, the next change is written with the one that waited, and the notice goes.
    QVERIFY(QFile::remove(folder));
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
    const auto blockSettings = [&] {
        QVERIFY(QDir(folder).removeRecursively());
        QFile stray(folder);
        QVERIFY(stray.open(QIODevice::WriteOnly));
    };
    blockSettings();
    state.setRemoveFillerWords(!state.removeFillerWords());
    // The store fails afterwards: its notice is the one shown.
    state.reportSaveFailure(StoreError(StoreError::Code::full, u"database or disk is full"_qs));
    const QString storeNotice
        = u"Couldn't save your last change: the disk is full. Tavro will try again with your next change."_qs;
    QCOMPARE(state.storeRecoveryMessage(), std::optional<QString>(storeNotice));

    // The settings are written again; the store still waits for a save, so the notice stays.
    QVERIFY(QFile::remove(folder));
    state.setAutoDetectPersona(!state.autoDetectPersona());
    QCOMPARE(state.storeRecoveryMessage(), std::optional<QString>(storeNotice));

    // The settings fail again and the store saves: the settings' own notice takes its place.
    blockSettings();
    state.setAutoDetectPersona(!state.autoDetectPersona());
    context.insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u"Tavro"_qs, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()));
    context.save();
    QCOMPARE(state.storeRecoveryMessage(),
        std::optional<QString>(u"Couldn't save your last change: its folder is a file, not a folder. Tavro will try "
                               u"again with your next change."_qs));

    // Dismissed, the notice does not come back when that failure ends; nor does another message go.
    state.setStoreRecoveryMessage(u"Your history couldn't be loaded, so Tavro started fresh."_qs);
    QVERIFY(QFile::remove(folder));
    state.setAutoDetectPersona(!state.autoDetectPersona());
    QCOMPARE(state.storeRecoveryMessage(),
        std::optional<QString>(u"Your history couldn't be loaded, so Tavro started fresh."_qs));
}

#include "tst_AppStateMessages.moc"
