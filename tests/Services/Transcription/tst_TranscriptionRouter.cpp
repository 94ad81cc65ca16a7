/*
 * Exercises the choice TranscriptionRouter makes between the cloud service and the on-device
 * transcriber. A recording given to run() passes through the router to the real Whisper cloud
 * service, which posts it to a backend double; a fake device answers when the cloud is not used or
 * fails. init() builds a new router before each test and data row, so no failure count or cool-off
 * carries over. Tests change settings, sign-in, canned replies and the fake clock, then judge the
 * outcome by the returned text, the uploads, the device's calls and the captured log lines.
 */
#include "Foundation/CancellationError.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Services/Transcription/TranscriptionRouter.h"
#include "Services/Transcription/WhisperCloudTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/BackendDouble.h"
#include "support/FakeClock.h"
#include "support/FakeCloudAuth.h"
#include "support/FakeOnDeviceTranscriber.h"
#include "support/FakeSpeechModel.h"
#include "support/LogCapture.h"
#include "support/SpeechTestData.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Canned replies are registered under this path and uploads() counts by it, so both must use the
// same value.
const QString transcribe = u"functions/v1/transcribe"_qs;
// Text of the double's default reply. Seeing it in a result proves that the cloud answered, as
// deviceText does for the fake device.
const QString cloudText = u"Hello from the cloud."_qs;
const QString deviceText = u"on-device text"_qs;
// The description a 503 produces, prefix included. It is compared word for word inside the failure
// line, so rewording the message breaks the log checks here.
const QString unavailable = u"Transcription network error: Cloud accuracy is unavailable right now."_qs;
const AudioFormat kFormat { 16000, 1 };

// The attempt is the router's running failure count, not a request number: failure, success,
// failure logs 1 and then 1 again.
QString failureLine(int attempt)
{
    return LogCapture::line(
        QtCriticalMsg, TranscriptionRouter::cloudFailedLog, u" (attempt %1): %2"_qs.arg(attempt).arg(unavailable));
}
// The 90s mirrors the 90.0 that init() passes to the router, so the two must be changed together.
const QString coolOffLine
    = LogCapture::line(QtCriticalMsg, TranscriptionRouter::coolOffLog, u" 90s after 2 cloud failures");
const QString retryLine = LogCapture::line(QtInfoMsg, TranscriptionRouter::retryLog);
const QString allowanceLine = LogCapture::line(QtInfoMsg, TranscriptionRouter::allowanceLog);

// Samples are 32-bit floats: at 16 kHz mono the default half second is 8000 samples, or 32000
// bytes. The amplitude of 0.3 keeps the tone loud enough for the cloud service to upload it.
QByteArray speech(double seconds = 0.5)
{
    return SpeechTestData::tone(seconds, kFormat, 0.3f);
}

// The body holds no text, which is enough for a refusal, as there the code decides. The delay
// holds the reply back so that a test can act while the upload is still open.
BackendDouble::Reply status(int code, int delayMs = 0)
{
    return { code, "{}", "application/json", delayMs };
}

} // namespace

class TestTranscriptionRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void cloudAnswersWhenEnabled();
    void cloudNotToBeUsed_data();
    void cloudNotToBeUsed();
    void twoFailuresRestTheCloudFor90Seconds();
    void successForgetsAFailure();
    void allowanceUsedUp();
    void cancelledWhileTheCloudIsAsked();
    void deviceErrorWinsAfterACloudFailure();
    void silentRecordingIsACloudSuccess();
    void liveOperationsReachTheDevice();
    void onDeviceServiceBehindTheRouter();

private:
    // Blocks until the task has finished; an error from the router is thrown out of here into the
    // test.
    TranscriptionResult run(const QByteArray &audio = speech()) { return awaitTask(m_router->transcribe(audio, {})); }
    // Counts from the last m_backend.reset(), so a test that resets halfway starts again at 0.
    int uploads() const { return int(m_backend.requests(transcribe).size()); }

    // Members are destroyed in reverse order, so the router goes before the settings, sign-in
    // state and clock it was built with. m_auth needs the backend's address while it is
    // constructed and must therefore stay below m_backend.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    BackendDouble m_backend;
    QNetworkAccessManager m_manager;
    FakeCloudAuth m_auth { m_backend.baseURL() };
    // Not set back between tests. Only the distance from a cool-off's start matters, and a new
    // router has none running.
    FakeClock m_clock;
    std::shared_ptr<FakeOnDeviceTranscriber> m_device;
    std::shared_ptr<WhisperCloudTranscriptionService> m_cloud;
    std::unique_ptr<TranscriptionRouter> m_router;
    int m_allowanceEvents = 0;
};

void TestTranscriptionRouter::init()
{
    m_backend.reset();
    // The file is named after the test function, so the rows of a data-driven test share it. That
    // is why the switch is written again below before each row.
    m_defaults
        = std::make_unique<UserDefaults>(m_dir.filePath(u"settings-%1.json"_qs.arg(QTest::currentTestFunction())));
    m_defaults->setValue(u"cloudAccuracyEnabled"_qs, true);
    // Assigned in place, because the cloud service and the router are both built on this same
    // object and later changes to it must reach them.
    m_auth = FakeCloudAuth(m_backend.baseURL());
    m_device = std::make_shared<FakeOnDeviceTranscriber>();
    m_cloud = std::make_shared<WhisperCloudTranscriptionService>(
        WhisperCloudTranscriptionService::Endpoint::managed(m_auth), HTTPClient(&m_manager),
        WhisperCloudTranscriptionService::QuotaReporter(), m_clock);
    m_router = std::make_unique<TranscriptionRouter>(m_device, m_cloud, m_auth, 90.0, *m_defaults, m_clock);
    m_allowanceEvents = 0;
    // The event is counted rather than stored as a flag, so that a repeated report shows up.
    m_router->setOnAllowanceUsedUp([this] { ++m_allowanceEvents; });
    m_router->setCapturedFormat(kFormat);
}

void TestTranscriptionRouter::cloudAnswersWhenEnabled()
{
    QVERIFY(m_router->cloudIsEnabled());
    const TranscriptionResult result = run();
    QCOMPARE(result.text, cloudText);
    QCOMPARE(result.confidence, 0.95);
    QCOMPARE(uploads(), 1);
    // An empty call list shows that the device is not started alongside the upload as a
    // precaution.
    QVERIFY(m_device->calls.isEmpty());
    // Both services were given the capture format.
    QCOMPARE(m_cloud->capturedFormat(), std::optional(kFormat));
    QCOMPARE(m_device->capturedFormat(), std::optional(kFormat));
    QCOMPARE(m_router->capturedFormat(), std::optional(kFormat));
}

// Every row breaks exactly one condition for using the cloud and leaves the others met, so a
// failing row names the check that went missing.
void TestTranscriptionRouter::cloudNotToBeUsed_data()
{
    QTest::addColumn<QVariant>("setting"); // invalid: the key is removed
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("anonKey");
    QTest::newRow("cloud accuracy off") << QVariant(false) << true << u"anon-key"_qs;
    QTest::newRow("cloud accuracy never set") << QVariant() << true << u"anon-key"_qs;
    // The text "true" must not switch the cloud on: the setting counts only when it is stored as a
    // Boolean.
    QTest::newRow("cloud accuracy not a Boolean") << QVariant(u"true"_qs) << true << u"anon-key"_qs;
    QTest::newRow("signed out") << QVariant(true) << false << u"anon-key"_qs;
    QTest::newRow("backend not configured") << QVariant(true) << true << QString();
}

// Runs one failure with the cloud on, two recordings with it off, then a second failure with it on
// again. If the on-device runs cleared the count, the last failure would log attempt 1 and no
// cool-off would follow.
void TestTranscriptionRouter::cloudNotToBeUsed()
{
    QFETCH(QVariant, setting);
    QFETCH(bool, signedIn);
    QFETCH(QString, anonKey);
    // One failure first: going on-device must leave it counted.
    m_backend.setReply(transcribe, status(503));
    QCOMPARE(run().text, deviceText);

    if (setting.isValid())
        m_defaults->setValue(u"cloudAccuracyEnabled"_qs, setting);
    else
        m_defaults->remove(u"cloudAccuracyEnabled"_qs);
    m_auth.setSignedIn(signedIn);
    m_auth.setAnonKey(anonKey);
    QVERIFY(!m_router->cloudIsEnabled());
    QCOMPARE(run().text, deviceText);
    QCOMPARE(run().text, deviceText);
    // Still the single upload from the first failure; neither of the two recordings above reached
    // the backend.
    QCOMPARE(uploads(), 1);

    m_defaults->setValue(u"cloudAccuracyEnabled"_qs, true);
    m_auth.setSignedIn(true);
    m_auth.setAnonKey(u"anon-key"_qs);
    // Capturing starts only now, so the lines checked below come from the last recording alone.
    LogCapture log("com.tavro.app.Transcription");
    QCOMPARE(run().text, deviceText);
    QCOMPARE(uploads(), 2);
    QVERIFY(log.lines().contains(failureLine(2)));
    QVERIFY(log.lines().contains(coolOffLine));
}

void TestTranscriptionRouter::twoFailuresRestTheCloudFor90Seconds()
{
    LogCapture log("com.tavro.app.Transcription");
    m_backend.setReply(transcribe, status(503));
    QCOMPARE(run().text, deviceText);
    QCOMPARE(run().text, deviceText);
    QCOMPARE(uploads(), 2);
    QCOMPARE(m_device->calls.size(), 2);
    QCOMPARE(log.lines(), (QStringList { failureLine(1), failureLine(2), coolOffLine }));

    // Cooling off: the cloud is not asked, and nothing more is counted.
    m_backend.reset();
    log.clear();
    // The fake clock has not moved since the second failure, so this stands at 89.9 s of the 90 s;
    // the 100 ms further down reach the limit exactly.
    m_clock.advance(89'900ms);
    QCOMPARE(run().text, deviceText);
    QCOMPARE(uploads(), 0);
    QVERIFY(log.lines().isEmpty());

    // 90 seconds after the second failure the cloud is tried again.
    m_clock.advance(100ms);
    QCOMPARE(run().text, cloudText);
    QCOMPARE(uploads(), 1);
    QCOMPARE(log.lines().first(), retryLine);

    // Counting starts afresh: one new failure does not rest the cloud.
    m_backend.setReply(transcribe, status(503));
    log.clear();
    QCOMPARE(run().text, deviceText);
    QCOMPARE(log.lines(), QStringList { failureLine(1) });
    QCOMPARE(run().text, deviceText);
    // One upload from the retry and two from the new failures.
    QCOMPARE(uploads(), 3);
}

// Failure, success, failure, failure must log attempts 1, 1, 2 and a single cool-off. Without the
// reset on success the third recording would already start the cool-off and the fourth would not
// be uploaded.
void TestTranscriptionRouter::successForgetsAFailure()
{
    LogCapture log("com.tavro.app.Transcription");
    m_backend.setReply(transcribe, status(503));
    run();
    m_backend.reset();
    QCOMPARE(run().text, cloudText);
    m_backend.setReply(transcribe, status(503));
    run();
    run();
    QCOMPARE(log.lines().filter(u"Cloud transcription failed"_qs),
        (QStringList { failureLine(1), failureLine(1), failureLine(2) }));
    QCOMPARE(log.lines().count(coolOffLine), 1);
}

// A 402 falls back to the device like a failure but takes its own path: it raises the event, logs
// the allowance line and leaves the count alone. Had the two replies counted, the cloud would be
// resting by the time the 503 is set up.
void TestTranscriptionRouter::allowanceUsedUp()
{
    LogCapture log("com.tavro.app.Transcription");
    m_backend.setReply(
        transcribe, BackendDouble::json({ { u"quota"_qs, BackendDouble::quota(u"words"_qs, 2000, 2000, true) } }, 402));
    QCOMPARE(run().text, deviceText);
    QCOMPARE(m_allowanceEvents, 1);
    // No memory of the allowance: the next recording asks the cloud again.
    QCOMPARE(run().text, deviceText);
    QCOMPARE(m_allowanceEvents, 2);
    QCOMPARE(uploads(), 2);
    QCOMPARE(log.lines(), (QStringList { allowanceLine, allowanceLine }));

    // The allowance replies were not counted as failures.
    m_backend.setReply(transcribe, status(503));
    run();
    QCOMPARE(log.lines().last(), failureLine(1));
}

void TestTranscriptionRouter::cancelledWhileTheCloudIsAsked()
{
    LogCapture log("com.tavro.app.Transcription");
    CancelSource source;
    // Cancels from inside the request handler and holds the reply for 5 s, so the cancellation is
    // certain to arrive while the upload is open.
    m_backend.setHandler(transcribe, [&source](const BackendDouble::Request &) {
        source.cancel();
        return status(200, 5000);
    });
    QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(m_router->transcribe(speech(), {}, source.token())));
    // Cancellation must not be taken for a cloud failure, which would start the device on a
    // recording nobody wants any more.
    QVERIFY(m_device->calls.isEmpty());
    QVERIFY(log.lines().isEmpty());

    // Nothing was counted.
    m_backend.setReply(transcribe, status(503));
    run();
    QCOMPARE(log.lines(), QStringList { failureLine(1) });
}

void TestTranscriptionRouter::deviceErrorWinsAfterACloudFailure()
{
    m_backend.setReply(transcribe, status(503));
    // With both services failing, the device's error is the one to surface; the cloud's 503
    // appears only in the log.
    m_device->error = std::make_exception_ptr(RecognitionError(RecognitionError::noSpeech));
    try {
        run();
        QFAIL("the device's error must reach the caller");
    } catch (const RecognitionError &error) {
        QVERIFY(error.isNoSpeech());
    }
    QCOMPARE(uploads(), 1);
}

void TestTranscriptionRouter::silentRecordingIsACloudSuccess()
{
    LogCapture log("com.tavro.app.Transcription");
    m_backend.setReply(transcribe, status(503));
    run();
    // One second of zero samples: 16000 floats of 4 bytes. The cloud service answers it without an
    // upload, so both counts below still stem from the first recording.
    const TranscriptionResult silent = run(QByteArray(16000 * 4, '\0'));
    QCOMPARE(silent.text, QString());
    QCOMPARE(uploads(), 1);
    QCOMPARE(m_device->calls.size(), 1);
    // The quiet recording reset the failure memory.
    run();
    QCOMPARE(log.lines().filter(u"Cloud transcription failed"_qs), (QStringList { failureLine(1), failureLine(1) }));
}

void TestTranscriptionRouter::liveOperationsReachTheDevice()
{
    QList<PartialTranscription> partials;
    m_router->beginLiveTranscription(
        { u"Tavro"_qs }, [&](const PartialTranscription &partial) { partials.append(partial); });
    QCOMPARE(m_device->liveDictionary, QStringList { u"Tavro"_qs });
    // Plays the device's part by calling the handler the router passed down; the partial must come
    // out at the handler given to the router.
    m_device->partialHandler({ u"hel"_qs, false });
    QCOMPARE(partials.size(), 1);
    QCOMPARE(partials.first().text, u"hel"_qs);
    m_router->appendLiveAudio({ speech(0.1), kFormat, 0, 0 });
    m_router->endLiveTranscription();
    m_router->cancelLiveTranscription();
    // 0.1 s at 16 kHz is 1600 samples of 4 bytes, hence 6400. The list also fixes the order in
    // which the calls arrive.
    QCOMPARE(m_device->liveEvents, (QStringList { u"begin"_qs, u"append 6400"_qs, u"end"_qs, u"cancel"_qs }));
}

void TestTranscriptionRouter::onDeviceServiceBehindTheRouter()
{
    // The router over the on-device service itself: live partial results flow while the cloud
    // is the provider in use, and the device answers when the cloud refuses.
    auto model = std::make_shared<FakeSpeechModel>();
    auto device = std::make_shared<SpeechTranscriptionService>(model, std::make_shared<FakePhonemizer>());
    TranscriptionRouter router(device, m_cloud, m_auth, 90.0, *m_defaults, m_clock);
    router.setCapturedFormat(kFormat);
    const QByteArray audio = speech(1.0);

    QList<PartialTranscription> partials;
    router.beginLiveTranscription({}, [&](const PartialTranscription &partial) { partials.append(partial); });
    for (const AudioChunk &chunk : SpeechTestData::chunked(audio, kFormat))
        router.appendLiveAudio(chunk);
    router.endLiveTranscription();
    // Partial results arrive asynchronously, so the check is repeated while the event loop runs
    // until the final one is there.
    QTRY_VERIFY(!partials.isEmpty() && partials.last().isFinal);
    QCOMPARE(partials.last().text, u"hello world"_qs);

    QCOMPARE(awaitTask(router.transcribe(audio, {})).text, cloudText);
    m_backend.setReply(transcribe, status(503));
    QCOMPARE(awaitTask(router.transcribe(audio, {})).text, u"hello world"_qs);
    // Both uploads belong to the two transcribe() calls; the live session sent nothing to the
    // cloud.
    QCOMPARE(uploads(), 2);
}

// Runs the tests under a QCoreApplication, whose event loop the network replies need. The moc
// include has to follow the class definition, since Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestTranscriptionRouter)
#include "tst_TranscriptionRouter.moc"
