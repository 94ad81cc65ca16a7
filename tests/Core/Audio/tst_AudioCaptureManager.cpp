#include "Core/Audio/AudioCaptureManager.h"
#include "Foundation/PlatformTexts.h"
#include "support/FakeAudioInput.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <random>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;

namespace {

// A buffer of `frames` frames whose sample of frame f, channel c is `first` + f * 10 + c.
std::vector<float> numbered(qsizetype frames, int channels, float first)
{
    std::vector<float> samples;
    for (qsizetype f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            samples.push_back(first + float(f * 10 + c));
    }
    return samples;
}

QByteArray floatBytes(const std::vector<float> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

std::vector<float> floatsOf(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const float *>(data.constData());
    return std::vector<float>(p, p + data.size() / qsizetype(sizeof(float)));
}

// A stamped input at 1000 frames a second, read a tenth of a second at a time from t0: read k holds
// frames [100 k, 100 k + 100), each sample its frame's number.
constexpr double t0 = 2000;

void deliverReads(FakeAudioInput &input, int from, int to)
{
    for (int k = from; k < to; ++k)
        input.deliver(numbered(100, 1, float(100 * k * 10)), t0 + 0.1 * k);
}

// The frame numbers a recording holds.
QList<int> framesOf(const QByteArray &data)
{
    QList<int> frames;
    for (float sample : floatsOf(data))
        frames.append(int(sample) / 10);
    return frames;
}

QList<int> range(int from, int to)
{
    QList<int> frames;
    for (int f = from; f < to; ++f)
        frames.append(f);
    return frames;
}

// Keeps the recording an end hands over in `kept`.
AudioCaptureManager::Finished keepIn(std::optional<AudioCaptureManager::CapturedAudio> &kept)
{
    return [&kept](AudioCaptureManager::CapturedAudio audio) { kept = std::move(audio); };
}

// A live listener that adds what it hears to `heard`.
AudioCaptureManager::Listener appendTo(QByteArray &heard)
{
    return [&heard](const AudioFormat &, QByteArrayView samples) { heard.append(samples.data(), samples.size()); };
}

// A fake input and a fake clock, and the capture manager that reads them. A stamped input is read
// as deliverReads reads it.
struct Capture
{
    enum Input { plain, stamped };

    explicit Capture(Input kind = plain)
    {
        if (kind == stamped) {
            input->format = { 1000, 1 };
            input->stamps = true;
        }
    }
    // The shortcut pressed and let go `at` seconds after t0, seen on the thread that watches the keys.
    void press(double at)
    {
        std::thread([this, at] { opener(t0 + at); }).join();
    }
    void release(double at)
    {
        std::thread([this, at] { reporter(t0 + at); }).join();
    }

    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
    FakeClock clock;
    AudioCaptureManager manager { input, clock };
    const std::function<void(double)> opener = manager.pressOpener();
    const std::function<void(double)> reporter = manager.releaseReporter();
};

// A stamped capture, prepared, on a fake clock set to t0; its microphone read as far as `read`
// tenths of a second after t0.
struct HeldCapture : Capture
{
    HeldCapture()
        : Capture(stamped)
    {
        clock.advance(std::chrono::milliseconds(qRound64((t0 - clock.monotonicSeconds()) * 1000)));
        manager.prepareEngine();
    }
    // The microphone's reads up to `seconds` after t0, handed over as they come; the clock goes on
    // with them, the main thread running or held still.
    void readUpTo(double seconds, bool held)
    {
        const int to = int(std::floor(seconds * 10 + 1e-9));
        deliverReads(*input, read, std::max(read, to));
        read = std::max(read, to);
        const auto passed = std::chrono::milliseconds(qRound64((t0 + seconds - clock.monotonicSeconds()) * 1000));
        if (passed.count() <= 0)
            return;
        if (held)
            clock.passWithoutRunning(passed);
        else
            clock.advance(passed);
    }

    int read = 0;
};
} // namespace

Q_DECLARE_METATYPE(QList<AudioInput::Device>)

class TestAudioCaptureManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chunksArriveInOrderOnTheMainThread();
    void stopDeliversEveryChunkFirst();
    void nextRecordingGoesOnWithoutAGap();
    void numbersRestartWithEachCapture();
    void startWhileCapturingChangesNothing();
    void failedStartLeavesNothingCapturing_data();
    void failedStartLeavesNothingCapturing();
    void deviceChoice_data();
    void deviceChoice();
    void deviceListLeavesOutMonitors();
    void inputTroubleInterruptsOnlyWhileCapturing_data();
    void inputTroubleInterruptsOnlyWhileCapturing();
    void recordingHoldsItsOwnTimes_data();
    void recordingHoldsItsOwnTimes();
    void nextPressGoesOnFromTheSameInput_data();
    void nextPressGoesOnFromTheSameInput();
    void recordingWaitingForItsEndEndsWithTheInput();
    void aPressReadAfterItsInputEndedRecordsWhatWasKept_data();
    void aPressReadAfterItsInputEndedRecordsWhatWasKept();
    void pressOpensTheInputBeforeTheMainThreadReadsIt();
    void inputOpenedAtAPressWaitsForThePressToBeRead_data();
    void inputOpenedAtAPressWaitsForThePressToBeRead();
    void keysReadLateEachKeepTheirOwnAudio_data();
    void keysReadLateEachKeepTheirOwnAudio();
    void pressReadPastFiveMinutesKeepsTheRing();
    void releaseBoundsARecordingWhileTheMainThreadIsHeld_data();
    void releaseBoundsARecordingWhileTheMainThreadIsHeld();
    void stopWhenIdle();
    void prepareOnlyWhileIdle();
    void pressesFromAnotherThreadWhileTheCaptureReads();
};

void TestAudioCaptureManager::chunksArriveInOrderOnTheMainThread()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    capture.input->format = { 44100, 2 };
    QList<AudioChunk> received;
    QList<QThread *> threads;
    manager.onAudioChunk = [&](const AudioChunk &chunk) {
        received.append(chunk);
        threads.append(QThread::currentThread());
    };
    // Every read reaches the listener as it comes, on the capture thread.
    QByteArray heard;
    QList<QThread *> listenerThreads;
    QList<AudioFormat> heardFormats;
    const auto listener = [&](const AudioFormat &format, QByteArrayView samples) {
        heardFormats.append(format);
        heard.append(samples.data(), samples.size());
        listenerThreads.append(QThread::currentThread());
    };
    QSignalSpy capturing(&manager, &AudioCaptureManager::isCapturingChanged);

    manager.startCapture(std::nullopt, listener);
    QVERIFY(manager.isCapturing());
    QCOMPARE(capturing.count(), 1);
    // The input is read a hundredth of a second at a time.
    QCOMPARE(capture.input->framesPerBuffer, qsizetype(441));
    QCOMPARE(manager.capturedFormat(), std::optional<AudioFormat>(AudioFormat { 44100, 2 }));

    // Reads come from the capture thread: 4096 frames, 4000 and 96 (a chunk's worth together),
    // then a short one.
    std::thread reads([&] {
        capture.input->deliver(numbered(4096, 2, 0));
        capture.input->deliver(numbered(4000, 2, 100000));
        capture.input->deliver(numbered(96, 2, 140000));
        capture.input->deliver(numbered(100, 2, 200000));
        capture.input->deliver({});
    });
    reads.join();
    QCOMPARE(listenerThreads.size(), 4);
    QVERIFY(!listenerThreads.contains(QThread::currentThread()));
    QCOMPARE(heardFormats, QList<AudioFormat>(4, AudioFormat { 44100, 2 }));
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received[1].timestamp, 4096.0 / 44100.0);
    QCOMPARE(received[1].data.left(4000 * 8), floatBytes(numbered(4000, 2, 100000)));

    capture.clock.advance(3240ms);
    QTest::ignoreMessage(QtInfoMsg, (QByteArray(AudioCaptureManager::stoppedLog) + ", 3 chunks, 3.2s").constData());
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();
    // The last few frames come as one shorter chunk once the capture stops.
    QCOMPARE(received.size(), 3);
    for (qsizetype i = 0; i < received.size(); ++i) {
        QCOMPARE(received[i].sequenceNumber, i);
        QCOMPARE(threads[i], QThread::currentThread());
        QCOMPARE(received[i].format, (AudioFormat { 44100, 2 }));
    }
    QCOMPARE(received[2].timestamp, 8192.0 / 44100.0);
    // Interleaved: frame 0 channel 0, frame 0 channel 1, frame 1 channel 0, ...
    const std::vector<float> first = floatsOf(received[0].data);
    QCOMPARE(first.size(), size_t(8192));
    QCOMPARE(first[0], 0.0f);
    QCOMPARE(first[1], 1.0f);
    QCOMPARE(first[2], 10.0f);
    QCOMPARE(received[2].data.size(), 100 * 2 * 4);

    QCOMPARE(audio.duration, 3.24);
    QCOMPARE(audio.data, received[0].data + received[1].data + received[2].data);
    QCOMPARE(heard, audio.data);
    QVERIFY(!manager.isCapturing());
    QVERIFY(!capture.input->isRunning());
    // The format stays readable after the stop: the transcriber needs it.
    QCOMPARE(manager.capturedFormat(), std::optional<AudioFormat>(AudioFormat { 44100, 2 }));
}

void TestAudioCaptureManager::stopDeliversEveryChunkFirst()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    QList<qint64> numbers;
    qsizetype bytesSeen = 0;
    manager.onAudioChunk = [&](const AudioChunk &chunk) {
        numbers.append(chunk.sequenceNumber);
        bytesSeen += chunk.data.size();
    };
    manager.startCapture();
    // Recorded, but the main thread has not run its event loop since.
    for (int i = 0; i < 5; ++i)
        capture.input->deliver(numbered(4096, 1, float(i)));
    QVERIFY(numbers.isEmpty());
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();
    QCOMPARE(numbers, (QList<qint64> { 0, 1, 2, 3, 4 }));
    QCOMPARE(bytesSeen, audio.data.size());
    // Nothing is delivered twice once the queued delivery runs.
    QCoreApplication::processEvents();
    QCOMPARE(numbers.size(), 5);
}

void TestAudioCaptureManager::nextRecordingGoesOnWithoutAGap()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    QList<AudioChunk> received;
    manager.onAudioChunk = [&](const AudioChunk &chunk) { received.append(chunk); };
    QByteArray firstHeard;
    QByteArray secondHeard;
    const AudioCaptureManager::RecordingId firstId = manager.startCapture(std::nullopt, appendTo(firstHeard));
    capture.input->deliver(numbered(4096, 1, 0));
    capture.input->deliver(numbered(500, 1, 1));
    capture.clock.advance(2s);

    // The next recording begins where the first ends, from the same running input.
    std::optional<AudioCaptureManager::CapturedAudio> first;
    manager.endCaptureAt(firstId, capture.clock.monotonicSeconds(), keepIn(first), true);
    manager.startCapture(std::nullopt, appendTo(secondHeard));
    QCoreApplication::processEvents();
    QCOMPARE(capture.input->startedDevices.size(), 1);
    QVERIFY(capture.input->isRunning());
    QVERIFY(manager.isCapturing());
    QVERIFY(first);
    QCOMPARE(first->data, floatBytes(numbered(4096, 1, 0)) + floatBytes(numbered(500, 1, 1)));
    QCOMPARE(first->duration, 2.0);
    QCOMPARE(firstHeard, first->data);
    // Its chunks, the short last one included, have all been delivered.
    QCOMPARE(received.size(), 2);
    QCOMPARE(received[1].data.size(), 500 * 4);

    capture.input->deliver(numbered(4096, 1, 2));
    capture.clock.advance(1s);
    const AudioCaptureManager::CapturedAudio second = manager.stopCapture();
    QCOMPARE(second.data, floatBytes(numbered(4096, 1, 2)));
    QCOMPARE(second.duration, 1.0);
    QCOMPARE(secondHeard, second.data);
    // Its chunks are numbered and timed from its own beginning.
    QCOMPARE(received.size(), 3);
    QCOMPARE(received[2].sequenceNumber, 0);
    QCOMPARE(received[2].timestamp, 0.0);
}

void TestAudioCaptureManager::numbersRestartWithEachCapture()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    QList<qint64> numbers;
    manager.onAudioChunk = [&](const AudioChunk &chunk) { numbers.append(chunk.sequenceNumber); };
    manager.startCapture();
    for (int i = 0; i < 40; ++i)
        capture.input->deliver(numbered(4096, 1, 0));
    manager.stopCapture();
    numbers.clear();

    manager.startCapture();
    capture.input->deliver({}); // dropped: takes no number
    capture.input->deliver(numbered(4096, 1, 7));
    capture.input->deliver(numbered(4096, 1, 8));
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();
    QCOMPARE(numbers, (QList<qint64> { 0, 1 }));
    QCOMPARE(audio.data.size(), 2 * 4096 * 4);
    QCOMPARE(floatsOf(audio.data).front(), 7.0f);
}

void TestAudioCaptureManager::startWhileCapturingChangesNothing()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    manager.startCapture();
    capture.input->deliver(numbered(4096, 1, 0));
    QTest::ignoreMessage(QtWarningMsg, AudioCaptureManager::alreadyCapturingLog);
    manager.startCapture(u"usb-mic"_qs);
    QCOMPARE(capture.input->startedDevices.size(), 1);
    QCOMPARE(manager.stopCapture().data.size(), 4096 * 4);
}

void TestAudioCaptureManager::failedStartLeavesNothingCapturing_data()
{
    // Whether a capture ran before the start that fails.
    QTest::addColumn<bool>("capturedBefore");
    // The input's format (a rate of 0: no microphone), and why it fails to start (empty: it starts).
    QTest::addColumn<AudioFormat>("format");
    QTest::addColumn<QString>("startFailure");
    QTest::addColumn<AudioCaptureError::Code>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QByteArray>("warning");
    // Starts of the input, the one that failed included.
    QTest::addColumn<int>("inputStarts");
    // The last capture's format, still there for the transcriber.
    QTest::addColumn<std::optional<AudioFormat>>("capturedFormat");

    QTest::newRow("no microphone") << true << AudioFormat { 0, 1 } << QString() << AudioCaptureError::noMicrophone
                                   << u"No microphone found — plug one in."_qs
                                   << QByteArray(AudioCaptureManager::noMicrophoneLog) << 1
                                   << std::optional<AudioFormat>(AudioFormat { 48000, 1 });
    QTest::newRow("the input fails to start")
        << false << AudioFormat { 48000, 1 } << u"the input device could not be opened"_qs
        << AudioCaptureError::engineStartFailed << u"Audio engine failed: the input device could not be opened"_qs
        << QByteArray() << 1 << std::optional<AudioFormat>();
}

void TestAudioCaptureManager::failedStartLeavesNothingCapturing()
{
    QFETCH(bool, capturedBefore);
    QFETCH(AudioFormat, format);
    QFETCH(QString, startFailure);
    QFETCH(AudioCaptureError::Code, code);
    QFETCH(QString, description);
    QFETCH(QByteArray, warning);
    QFETCH(int, inputStarts);
    QFETCH(std::optional<AudioFormat>, capturedFormat);
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    if (capturedBefore) {
        manager.startCapture();
        capture.input->deliver(numbered(4096, 1, 0));
        manager.stopCapture();
    }

    capture.input->format = format;
    capture.input->startFailure = startFailure;
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    try {
        manager.startCapture();
        QFAIL("no error");
    } catch (const AudioCaptureError &error) {
        QCOMPARE(error.code(), code);
        QCOMPARE(error.errorDescription(), description);
        QCOMPARE(QString::fromUtf8(error.what()), error.errorDescription());
    }
    QVERIFY(!manager.isCapturing());
    QCOMPARE(capture.input->startedDevices.size(), inputStarts);
    QCOMPARE(manager.capturedFormat(), capturedFormat);
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();
    QVERIFY(audio.data.isEmpty());
    QCOMPARE(audio.duration, 0.0);
}

void TestAudioCaptureManager::deviceChoice_data()
{
    using Devices = QList<AudioInput::Device>;
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<QString>("defaultId");
    QTest::addColumn<std::optional<QString>>("choice");
    // The device the input was started on (empty: the default input); nothing when the start
    // failed for want of a microphone.
    QTest::addColumn<std::optional<QString>>("opened");
    QTest::addColumn<QStringList>("logs");

    const AudioInput::Device builtin { u"mic-builtin"_qs, u"Built-in Microphone"_qs, false };
    const AudioInput::Device monitor { u"speakers.monitor"_qs, u"Monitor of Speakers"_qs, true };
    const AudioInput::Device usb { u"usb-mic"_qs, u"USB Microphone"_qs, false };
    const Devices all { builtin, monitor, usb };
    const QString builtinId = builtin.id;
    const QString monitorId = monitor.id;
    const auto id = [](const QString &text) { return std::optional<QString>(text); };
    const std::optional<QString> systemDefault = QString();
    const std::optional<QString> none;
    const QString notFound = PlatformTexts::inputDeviceNotFound(u"%1"_qs);
    const QString other = LogCapture::message(
        AudioCaptureManager::otherMicrophoneLog, u": %1; the default input %2 is not a microphone");
    const QString noMicrophone = LogCapture::message(AudioCaptureManager::noMicrophoneLog);
    const QString chosen = LogCapture::message(AudioCaptureManager::inputDeviceLog, u": %1");
    const QString usbFallback = u"USB Microphone (usb-mic)"_qs;

    QTest::newRow("system default") << all << builtinId << none << systemDefault << QStringList {};
    QTest::newRow("empty id is the default") << all << builtinId << id(QString()) << systemDefault << QStringList {};
    QTest::newRow("listed device") << all << builtinId << id(usb.id) << id(usb.id)
                                   << QStringList { chosen.arg(u"usb-mic"_qs) };
    QTest::newRow("unknown device: the default")
        << all << builtinId << id(u"gone"_qs) << systemDefault << QStringList { notFound.arg(u"gone"_qs) };
    QTest::newRow("a chosen monitor is no microphone: the default")
        << all << builtinId << id(monitorId) << systemDefault << QStringList { notFound.arg(monitorId) };
    QTest::newRow("default a monitor: the microphone added last")
        << all << monitorId << none << id(usb.id) << QStringList { other.arg(usbFallback, monitorId) };
    QTest::newRow("default a monitor: the microphone of highest priority")
        << Devices { { builtin.id, builtin.name, false, 100 }, monitor, { usb.id, usb.name, false, 50 } } << monitorId
        << none << id(builtinId) << QStringList { other.arg(u"Built-in Microphone (mic-builtin)"_qs, monitorId) };
    QTest::newRow("default an input that went")
        << all << u"gone"_qs << none << id(usb.id) << QStringList { other.arg(usbFallback, u"gone"_qs) };
    QTest::newRow("no default input") << all << QString() << none << id(usb.id)
                                      << QStringList { other.arg(usbFallback, u"(none)"_qs) };
    QTest::newRow("chosen microphone though the default is a monitor")
        << all << monitorId << id(builtinId) << id(builtinId) << QStringList { chosen.arg(u"mic-builtin"_qs) };
    QTest::newRow("chosen device went, default a monitor")
        << all << monitorId << id(u"gone"_qs) << id(usb.id)
        << QStringList { notFound.arg(u"gone"_qs), other.arg(usbFallback, monitorId) };
    QTest::newRow("chosen a monitor, default a monitor")
        << all << monitorId << id(monitorId) << id(usb.id)
        << QStringList { notFound.arg(monitorId), other.arg(usbFallback, monitorId) };
    QTest::newRow("only a monitor") << Devices { monitor } << monitorId << none << none << QStringList { noMicrophone };
    QTest::newRow("chosen device went, only a monitor left")
        << Devices { monitor } << monitorId << id(builtinId) << none
        << QStringList { notFound.arg(builtinId), noMicrophone };
    QTest::newRow("no input at all") << Devices {} << QString() << none << none << QStringList { noMicrophone };
}

void TestAudioCaptureManager::deviceChoice()
{
    QFETCH(QList<AudioInput::Device>, devices);
    QFETCH(QString, defaultId);
    QFETCH(std::optional<QString>, choice);
    QFETCH(std::optional<QString>, opened);
    QFETCH(QStringList, logs);
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    capture.input->deviceList = devices;
    capture.input->defaultId = defaultId;
    for (const QString &log : logs) {
        const bool warning = log == QLatin1StringView(AudioCaptureManager::noMicrophoneLog)
            || log.startsWith(PlatformTexts::inputDeviceNotFound(QString()));
        QTest::ignoreMessage(warning ? QtWarningMsg : QtInfoMsg, qPrintable(log));
    }
    std::optional<AudioCaptureError::Code> failure;
    try {
        manager.startCapture(choice);
    } catch (const AudioCaptureError &error) {
        failure = error.code();
    }
    if (opened) {
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(capture.input->startedDevices, QStringList { *opened });
        QVERIFY(manager.isCapturing());
        manager.stopCapture();
    } else {
        QCOMPARE(failure, std::optional(AudioCaptureError::noMicrophone));
        QVERIFY(capture.input->startedDevices.isEmpty());
        QVERIFY(!manager.isCapturing());
    }
}

void TestAudioCaptureManager::deviceListLeavesOutMonitors()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    QCOMPARE(manager.availableDevices(),
        (QList<AudioInputDeviceInfo> {
            { u"mic-builtin"_qs, u"Built-in Microphone"_qs }, { u"usb-mic"_qs, u"USB Microphone"_qs } }));
    capture.input->deviceList.clear();
    QVERIFY(manager.availableDevices().isEmpty());
}

void TestAudioCaptureManager::inputTroubleInterruptsOnlyWhileCapturing_data()
{
    // The sound server going away, or else the devices changing, `times` times while capturing.
    QTest::addColumn<bool>("serverGone");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("devices changed") << false << 2 << QByteArray(AudioCaptureManager::configurationChangedLog);
    QTest::newRow("sound server gone") << true << 1
                                       << QByteArray(AudioCaptureManager::inputStoppedLog) + ": Connection terminated";
}

void TestAudioCaptureManager::inputTroubleInterruptsOnlyWhileCapturing()
{
    QFETCH(bool, serverGone);
    QFETCH(int, times);
    QFETCH(QByteArray, warning);
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    int interruptions = 0;
    manager.onInterrupted = [&](bool) { ++interruptions; };
    const auto trouble = [&] {
        if (serverGone)
            capture.input->endBySystem(u"Connection terminated"_qs);
        else
            capture.input->announceDeviceChange();
    };
    trouble();
    QCOMPARE(interruptions, 0);

    manager.startCapture();
    capture.input->deliver(std::vector<float>(AudioCaptureManager::framesPerChunk, 0.25f));
    capture.input->deliver(std::vector<float>(100, 0.5f)); // the piece recorded before the trouble
    for (int i = 0; i < times; ++i) {
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
        trouble();
    }
    QCOMPARE(interruptions, times);
    // Recording goes on until the owner stops it, and keeps what was captured.
    QVERIFY(manager.isCapturing());
    const AudioCaptureManager::CapturedAudio captured = manager.stopCapture();
    QCOMPARE(captured.data.size(), qsizetype((AudioCaptureManager::framesPerChunk + 100) * sizeof(float)));
    QCOMPARE(manager.capturedFormat(), std::optional<AudioFormat>(AudioFormat { 48000, 1 }));
    trouble();
    QCOMPARE(interruptions, times);
}

void TestAudioCaptureManager::recordingHoldsItsOwnTimes_data()
{
    // Seconds after t0; negative: from the start.
    QTest::addColumn<double>("startAt");
    QTest::addColumn<int>("readBefore");
    QTest::addColumn<double>("endAt");
    // Reads after the end was given, each one alone; -1: ended before any.
    QTest::addColumn<int>("endedAfterRead");
    QTest::addColumn<int>("readAfter");
    QTest::addColumn<int>("firstFrame");
    QTest::addColumn<int>("lastFrame");
    // The input opened at the press by the thread that watches the keys, and the recording started
    // by the main thread only once the reads before the end was given are in.
    QTest::addColumn<bool>("openedAtPress");
    // The end told at the release, after this many reads, before the recording is asked for once
    // the tail is over; -1: only asked for.
    QTest::addColumn<int>("endToldAfterRead");

    // The capture thread behind the release: the end comes once it has read as far.
    QTest::newRow("capture behind") << -1.0 << 3 << 0.45 << 5 << 8 << 0 << 449 << false << -1;
    // A main thread that heard of the release late: what was read past the end is not its own.
    QTest::newRow("main thread late") << -1.0 << 10 << 0.45 << -1 << 0 << 0 << 449 << false << -1;
    QTest::newRow("end between reads") << -1.0 << 4 << 0.5 << 5 << 8 << 0 << 499 << false << -1;
    QTest::newRow("end on a read's last frame") << -1.0 << 5 << 0.5 << -1 << 0 << 0 << 499 << false << -1;
    // The press's own time, where the input has audio from before it.
    QTest::newRow("from the press") << 0.25 << 3 << 0.75 << 8 << 9 << 250 << 749 << false << -1;
    QTest::newRow("press and release both late") << 0.25 << 10 << 0.75 << -1 << 0 << 250 << 749 << false << -1;
    QTest::newRow("opened at the press, read late") << 0.25 << 10 << 0.75 << -1 << 0 << 250 << 749 << true << -1;
    // A main thread held still 20 s across a press and its release.
    QTest::newRow("opened at the press, read 20 s late")
        << 0.25 << 210 << 20.75 << -1 << 0 << 250 << 20749 << true << -1;
    // Held longer than the audio is kept for it: the latest five minutes.
    QTest::newRow("opened at the press, read more than five minutes late")
        << 0.25 << 3110 << 310.75 << -1 << 0 << 11000 << 310749 << true << -1;
    // Asked for once the capture has read past the tail: its live listener heard the recording
    // and nothing more.
    QTest::newRow("end told at the release") << -1.0 << 10 << 0.75 << -1 << 0 << 0 << 749 << false << 5;
}

void TestAudioCaptureManager::recordingHoldsItsOwnTimes()
{
    QFETCH(double, startAt);
    QFETCH(int, readBefore);
    QFETCH(double, endAt);
    QFETCH(int, endedAfterRead);
    QFETCH(int, readAfter);
    QFETCH(int, firstFrame);
    QFETCH(int, lastFrame);
    QFETCH(bool, openedAtPress);
    QFETCH(int, endToldAfterRead);
    Capture capture(Capture::stamped);
    AudioCaptureManager &manager = capture.manager;
    QByteArray heard;
    const std::optional<double> pressedAt = startAt >= 0 ? std::optional<double>(t0 + startAt) : std::nullopt;
    AudioCaptureManager::RecordingId id = 0;
    if (openedAtPress) {
        manager.prepareEngine();
        capture.press(std::max(startAt, 0.0));
        deliverReads(*capture.input, 0, readBefore);
        id = manager.startCapture(std::nullopt, appendTo(heard), pressedAt);
        QCOMPARE(capture.input->startedDevices.size(), 1);
    } else {
        id = manager.startCapture(std::nullopt, appendTo(heard), pressedAt);
        deliverReads(*capture.input, 0, endToldAfterRead < 0 ? readBefore : endToldAfterRead);
    }
    if (endToldAfterRead >= 0) {
        manager.setCaptureEnd(id, t0 + endAt);
        deliverReads(*capture.input, endToldAfterRead, readBefore);
        QCoreApplication::processEvents();
        QCOMPARE(framesOf(heard), range(firstFrame, lastFrame + 1));
        QVERIFY(capture.input->isRunning());
    }

    std::optional<AudioCaptureManager::CapturedAudio> recording;
    manager.endCaptureAt(id, t0 + endAt, keepIn(recording));
    QCOMPARE(recording.has_value(), endedAfterRead < 0);
    for (int k = readBefore; k < readAfter; ++k) {
        deliverReads(*capture.input, k, k + 1);
        QCoreApplication::processEvents();
        QCOMPARE(recording.has_value(), k + 1 >= endedAfterRead);
    }
    QVERIFY(recording);
    QCOMPARE(framesOf(recording->data), range(firstFrame, lastFrame + 1));
    QCOMPARE(recording->duration, (lastFrame + 1 - firstFrame) / 1000.0);
    // Once it has ended the input closes: the microphone is never open at rest.
    QVERIFY(!capture.input->isRunning());
    QVERIFY(!manager.isCapturing());
    // Live recognition heard it from its start, as it came; a capture behind the release never
    // handed it anything past its end.
    QCOMPARE(framesOf(heard).mid(0, lastFrame + 1 - firstFrame), range(firstFrame, lastFrame + 1));
    if (endedAfterRead >= 0)
        QCOMPARE(framesOf(heard), range(firstFrame, lastFrame + 1));
}

void TestAudioCaptureManager::nextPressGoesOnFromTheSameInput_data()
{
    // The first recording started, `readBeforeRelease` reads taken, then released at 0.5 s, its
    // tail to 0.75 s; the next press at `pressAt` s, seen at once on the thread that watches the
    // keys or not, read by the main thread once the capture has taken `readBeforeStart` reads.
    // The capture then reads up to `readTo`, and the next recording ends at `endAt`.
    QTest::addColumn<int>("readBeforeRelease");
    QTest::addColumn<double>("pressAt");
    QTest::addColumn<bool>("seenAtOnce");
    QTest::addColumn<int>("readBeforeStart");
    QTest::addColumn<int>("readTo");
    QTest::addColumn<double>("endAt");
    // During the tail: the first recording ends at the press, where the next begins.
    QTest::newRow("during the tail, capture behind the press") << 3 << 0.6 << false << 4 << 12 << 1.1;
    QTest::newRow("during the tail, capture ahead of a late main thread") << 3 << 0.6 << false << 9 << 12 << 1.1;
    // After the tail, read only once the capture has handed the first recording over: the input
    // stays open for the press.
    QTest::newRow("after the tail") << 5 << 0.8 << true << 20 << 20 << 1.5;
}

void TestAudioCaptureManager::nextPressGoesOnFromTheSameInput()
{
    QFETCH(int, readBeforeRelease);
    QFETCH(double, pressAt);
    QFETCH(bool, seenAtOnce);
    QFETCH(int, readBeforeStart);
    QFETCH(int, readTo);
    QFETCH(double, endAt);
    constexpr int tailEnd = 750;
    const int pressFrame = qRound(pressAt * 1000);
    Capture capture(Capture::stamped);
    AudioCaptureManager &manager = capture.manager;
    const AudioCaptureManager::RecordingId first = manager.startCapture();
    deliverReads(*capture.input, 0, readBeforeRelease);
    std::optional<AudioCaptureManager::CapturedAudio> firstRecording;
    manager.endCaptureAt(first, t0 + tailEnd / 1000.0, keepIn(firstRecording));
    if (seenAtOnce)
        capture.press(pressAt);
    deliverReads(*capture.input, readBeforeRelease, readBeforeStart);

    if (pressFrame < tailEnd) {
        manager.endCaptureAt(first, t0 + pressAt, keepIn(firstRecording), true);
    } else {
        QCoreApplication::processEvents();
        QVERIFY(firstRecording);
        QCOMPARE(framesOf(firstRecording->data), range(0, tailEnd));
        QVERIFY(capture.input->isRunning());
    }
    QByteArray secondHeard;
    const AudioCaptureManager::RecordingId second
        = manager.startCapture(std::nullopt, appendTo(secondHeard), t0 + pressAt);
    QVERIFY(second != 0);
    deliverReads(*capture.input, readBeforeStart, readTo);
    QCoreApplication::processEvents();
    QVERIFY(firstRecording);
    QCOMPARE(framesOf(firstRecording->data), range(0, std::min(pressFrame, tailEnd)));
    // The same input goes on: not a sample lost or twice.
    QCOMPARE(capture.input->startedDevices.size(), 1);
    QVERIFY(capture.input->isRunning());
    QCOMPARE(manager.framesRead(second), std::optional<qint64>(readTo * 100 - pressFrame));
    QCOMPARE(framesOf(secondHeard), range(pressFrame, readTo * 100));

    std::optional<AudioCaptureManager::CapturedAudio> secondRecording;
    manager.endCaptureAt(second, t0 + endAt, keepIn(secondRecording));
    QVERIFY(secondRecording);
    QCOMPARE(framesOf(secondRecording->data), range(pressFrame, qRound(endAt * 1000)));
    QVERIFY(!capture.input->isRunning());
}

void TestAudioCaptureManager::recordingWaitingForItsEndEndsWithTheInput()
{
    Capture capture(Capture::stamped);
    AudioCaptureManager &manager = capture.manager;
    bool interrupted = false;
    manager.onInterrupted = [&](bool) { interrupted = true; };
    const AudioCaptureManager::RecordingId id = manager.startCapture();
    deliverReads(*capture.input, 0, 3);
    std::optional<AudioCaptureManager::CapturedAudio> recording;
    manager.endCaptureAt(id, t0 + 0.75, keepIn(recording));
    QVERIFY(!recording);
    // The sound server went: nothing more will come.
    QTest::ignoreMessage(QtWarningMsg, (QByteArray(AudioCaptureManager::inputStoppedLog) + ": gone").constData());
    capture.input->endBySystem(u"gone"_qs);
    QVERIFY(recording);
    QCOMPARE(framesOf(recording->data), range(0, 300));
    QVERIFY(interrupted);

    // Its end known from the release, the server gone before the tail is over: what it had is
    // handed over when it is asked for.
    const AudioCaptureManager::RecordingId next = manager.startCapture();
    deliverReads(*capture.input, 3, 5);
    manager.setCaptureEnd(next, t0 + 0.75);
    QTest::ignoreMessage(QtWarningMsg, (QByteArray(AudioCaptureManager::inputStoppedLog) + ": gone").constData());
    capture.input->endBySystem(u"gone"_qs);
    std::optional<AudioCaptureManager::CapturedAudio> nextRecording;
    manager.endCaptureAt(next, t0 + 0.75, keepIn(nextRecording));
    QVERIFY(nextRecording);
    QCOMPARE(framesOf(nextRecording->data), range(300, 500));
}

void TestAudioCaptureManager::aPressReadAfterItsInputEndedRecordsWhatWasKept_data()
{
    QTest::addColumn<double>("releasedAt"); // seconds after t0; negative: still held
    QTest::addColumn<bool>("byServer");
    QTest::addColumn<int>("lastFrame");
    QTest::addColumn<bool>("cutShort");
    // Let go before the input went: the recording has all it is to.
    QTest::newRow("let go before the sound server went") << 0.7 << true << 950 << false;
    // Still held as it went: what came up to then, cut short by what ended it.
    QTest::newRow("held as the sound server went") << -1.0 << true << 1500 << true;
    QTest::newRow("held as the microphone went") << -1.0 << false << 1500 << true;
}

// The main thread held still: a press opens the input, the microphone reads, and the input ends
// before the press is read. The press, read once the main thread runs, still records what was
// read from it on, and the input opens again for the next one.
void TestAudioCaptureManager::aPressReadAfterItsInputEndedRecordsWhatWasKept()
{
    QFETCH(double, releasedAt);
    QFETCH(bool, byServer);
    QFETCH(int, lastFrame);
    QFETCH(bool, cutShort);
    HeldCapture capture;
    AudioCaptureManager &manager = capture.manager;
    std::optional<bool> interrupted;
    manager.onInterrupted = [&](bool serverStopped) { interrupted = serverStopped; };
    capture.clock.advance(200ms);
    capture.press(0.2);
    if (releasedAt >= 0)
        capture.release(releasedAt);
    capture.readUpTo(1.5, true);
    QTest::ignoreMessage(QtWarningMsg, (QByteArray(AudioCaptureManager::inputStoppedLog) + ": gone").constData());
    capture.input->endBySystem(u"gone"_qs, byServer);
    capture.clock.advance(0ms);
    QCoreApplication::processEvents();

    manager.pressesReadThrough(t0 + 0.2);
    const AudioCaptureManager::RecordingId id = manager.startCapture(std::nullopt, {}, t0 + 0.2, true);
    QVERIFY(id != 0);
    QCOMPARE(capture.input->startedDevices.size(), 1);
    QCoreApplication::processEvents();
    // Cut short, its owner hears why and stops it, as for an input that ends under a recording.
    QCOMPARE(interrupted, cutShort ? std::optional<bool>(byServer) : std::nullopt);
    std::optional<AudioCaptureManager::CapturedAudio> recording;
    const double endAt = releasedAt >= 0 ? t0 + releasedAt : capture.clock.monotonicSeconds();
    manager.endCaptureAt(id, endAt + AudioTimeline::releaseBoundSeconds, keepIn(recording));
    QVERIFY(recording);
    QCOMPARE(framesOf(recording->data), range(200, lastFrame));
    QCOMPARE(recording->cutShort, cutShort);
    QCOMPARE(recording->cutByServer, cutShort && byServer);
    QVERIFY(!capture.input->isRunning());
    QVERIFY(!manager.isCapturing());

    // The next press opens the input again, and records.
    capture.clock.advance(1s);
    capture.press(3.0);
    QCOMPARE(capture.input->startedDevices.size(), 2);
    const AudioCaptureManager::RecordingId next = manager.startCapture(std::nullopt, {}, t0 + 3.0, true);
    QVERIFY(next != 0);
    QVERIFY(manager.isCapturing());
}

void TestAudioCaptureManager::pressOpensTheInputBeforeTheMainThreadReadsIt()
{
    Capture capture(Capture::stamped);
    AudioCaptureManager &manager = capture.manager;
    // Nothing recorded nor prepared yet: which microphone to open is the main thread's choice.
    capture.press(0);
    QVERIFY(!capture.input->isRunning());
    // Prepared: the input a recording without a choice uses. A recording from another one opens
    // that one instead.
    manager.prepareEngine();
    capture.press(0);
    QCOMPARE(capture.input->startedDevices, QStringList { QString() });
    manager.endCaptureNow(manager.startCapture(u"usb-mic"_qs));
    capture.input->startedDevices.removeFirst();
    QCOMPARE(capture.input->startedDevices, QStringList { u"usb-mic"_qs });
    QVERIFY(!capture.input->isRunning());

    // Pressed at 0.2 s, on the thread that watches the keys, while the main thread is held; the
    // main thread reads the press and its release at 3 s.
    capture.press(0.2);
    QVERIFY(capture.input->isRunning());
    QCOMPARE(capture.input->startedDevices, (QStringList { u"usb-mic"_qs, u"usb-mic"_qs }));
    deliverReads(*capture.input, 2, 30);
    QByteArray heard;
    const AudioCaptureManager::RecordingId id = manager.startCapture(u"usb-mic"_qs, appendTo(heard), t0 + 0.2);
    QVERIFY(id != 0);
    QCOMPARE(capture.input->startedDevices.size(), 2);
    QVERIFY(manager.isCapturing());
    std::optional<AudioCaptureManager::CapturedAudio> recording;
    manager.endCaptureAt(id, t0 + 2.25, keepIn(recording));
    QVERIFY(recording);
    QCOMPARE(framesOf(recording->data), range(200, 2250));
    QCOMPARE(framesOf(heard).mid(0, 2050), range(200, 2250));
    QVERIFY(!capture.input->isRunning());

    // A press that starts no recording (the program ending, a chord) leaves the microphone open
    // only a moment after the main thread reads it.
    capture.press(5);
    QVERIFY(capture.input->isRunning());
    manager.pressesReadThrough(t0 + 5);
    QCoreApplication::processEvents();
    capture.clock.advance(900ms);
    QVERIFY(capture.input->isRunning());
    capture.clock.advance(200ms);
    QVERIFY(!capture.input->isRunning());
    QVERIFY(!manager.isCapturing());
}

void TestAudioCaptureManager::inputOpenedAtAPressWaitsForThePressToBeRead_data()
{
    // Pressed at 0.2 s; the main thread runs, longer than a recording takes to start, before it
    // reads anything: the desktop hands it the press late (a starved machine). Then it reads up to
    // `readUpTo` (none: nothing), after the press by `readAfter` seconds of the monotonic clock,
    // and the press starts a recording or not.
    QTest::addColumn<std::optional<double>>("readUpTo");
    QTest::addColumn<double>("readAfter");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("openUntilRead");
    QTest::addColumn<bool>("closes");
    QTest::newRow("the press read late starts its recording")
        << std::optional<double>(0.2) << 41.0 << true << true << false;
    QTest::newRow("the press read late starts nothing") << std::optional<double>(0.2) << 41.0 << false << true << true;
    QTest::newRow("an event after the press read, the press started nothing")
        << std::optional<double>(0.9) << 3.0 << false << true << true;
    QTest::newRow("only an event before the press read")
        << std::optional<double>(0.15) << 3.0 << false << true << false;
    // A recording begun later than that could not find the press's audio any more.
    QTest::newRow("never read, older than the audio kept for it")
        << std::optional<double>() << AudioCaptureManager::unclaimedSeconds + 1 << false << false << true;
}

void TestAudioCaptureManager::inputOpenedAtAPressWaitsForThePressToBeRead()
{
    QFETCH(std::optional<double>, readUpTo);
    QFETCH(double, readAfter);
    QFETCH(bool, starts);
    QFETCH(bool, openUntilRead);
    QFETCH(bool, closes);
    HeldCapture capture;
    AudioCaptureManager &manager = capture.manager;
    capture.clock.advance(200ms);
    capture.press(0.2);
    QCoreApplication::processEvents();
    QVERIFY(capture.input->isRunning());
    deliverReads(*capture.input, 2, 30);
    capture.clock.advance(std::chrono::milliseconds(qRound64(readAfter * 1000)));
    // Past the moment a recording takes to start, as the main thread goes on with other work.
    capture.clock.advance(1500ms);
    QCOMPARE(capture.input->isRunning(), openUntilRead);
    if (!openUntilRead)
        return;

    if (readUpTo)
        manager.pressesReadThrough(t0 + *readUpTo);
    if (starts) {
        const AudioCaptureManager::RecordingId id = manager.startCapture(std::nullopt, {}, t0 + 0.2);
        QVERIFY(id != 0);
        // The same input, from the press on: nothing of the speech lost to opening it again.
        QCOMPARE(capture.input->startedDevices.size(), 1);
        std::optional<AudioCaptureManager::CapturedAudio> recording;
        manager.endCaptureAt(id, t0 + 2.5, keepIn(recording));
        QVERIFY(recording);
        QCOMPARE(framesOf(recording->data), range(200, 2500));
        QVERIFY(!capture.input->isRunning());
        return;
    }
    // Its recording may still be a moment away once the press is read.
    QVERIFY(capture.input->isRunning());
    if (closes) {
        capture.clock.advance(1500ms);
        QVERIFY(!capture.input->isRunning());
        QVERIFY(!manager.isCapturing());
    } else {
        capture.clock.advance(1500ms);
        QVERIFY(capture.input->isRunning());
        // Its own release, read next, settles it.
        manager.pressesReadThrough(t0 + 0.7);
        capture.clock.advance(500ms);
        QVERIFY(capture.input->isRunning());
        capture.clock.advance(1000ms);
        QVERIFY(!capture.input->isRunning());
    }
    QCOMPARE(capture.input->startedDevices.size(), 1);
}

void TestAudioCaptureManager::stopWhenIdle()
{
    Capture capture;
    AudioCaptureManager &manager = capture.manager;
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();
    QVERIFY(audio.data.isEmpty());
    QCOMPARE(audio.duration, 0.0);
    QCOMPARE(capture.input->stopCount, 0);
}

void TestAudioCaptureManager::prepareOnlyWhileIdle()
{
    auto input = std::make_shared<FakeAudioInput>();
    {
        AudioCaptureManager manager(input);
        manager.prepareEngine();
        QCOMPARE(input->prepareCount, 1);
        manager.startCapture();
        manager.prepareEngine();
        QCOMPARE(input->prepareCount, 1);
    }
    // A manager that goes away while recording stops its input first.
    QVERIFY(!input->isRunning());
}

namespace {

// An input read on a thread of its own, as the sound server's is: it hands over ten frames at a
// time, while it is open, of a microphone whose frame f is captured at t0 + f / 1000 s and has the
// sample f. The microphone's time goes on whether the input is open or not, as far as `limit`.
// A stop returns at once, and a read under way may still reach the handler it had.
class CaptureThreadInput final : public AudioInput
{
public:
    std::atomic<qint64> limit = 0;

    QList<Device> devices() const override { return { { u"mic"_qs, u"Microphone"_qs, false } }; }
    QString defaultDeviceId() const override { return u"mic"_qs; }
    AudioFormat inputFormat(const QString &) const override { return { 1000, 1 }; }
    bool stampsCaptureTimes() const override { return true; }
    bool start(const QString &, const AudioFormat &, qsizetype, BufferHandler handler, QString *) override
    {
        std::lock_guard lock(m_lock);
        m_handler = std::make_shared<BufferHandler>(std::move(handler));
        return true;
    }
    void stop() override
    {
        std::lock_guard lock(m_lock);
        m_handler.reset();
    }
    bool isRunning() const
    {
        std::lock_guard lock(m_lock);
        return m_handler != nullptr;
    }
    qint64 frame() const { return m_frame; }

    // The capture thread, until `done`.
    void run(const std::atomic<bool> &done)
    {
        constexpr qint64 read = 10;
        std::vector<float> samples(read);
        while (!done) {
            const qint64 first = m_frame;
            if (first + read > limit) {
                std::this_thread::yield();
                continue;
            }
            std::shared_ptr<BufferHandler> handler;
            {
                std::lock_guard lock(m_lock);
                handler = m_handler;
            }
            for (qint64 f = 0; f < read; ++f)
                samples[size_t(f)] = float(first + f);
            if (handler)
                (*handler)(samples.data(), read, t0 + double(first) / 1000);
            m_frame = first + read;
        }
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<BufferHandler> m_handler;
    std::atomic<qint64> m_frame = 0;
};

// The thread that watches the shortcut's keys: opens the input at each press it is given.
class KeyWatchThread
{
public:
    explicit KeyWatchThread(std::function<void(double)> opener)
        : m_opener(std::move(opener))
        , m_thread([this] { run(); })
    { }
    ~KeyWatchThread()
    {
        {
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void press(double at)
    {
        {
            std::lock_guard lock(m_lock);
            m_presses.push_back(at);
        }
        m_wake.notify_all();
    }
    // Waits until every press given so far has opened the input.
    void waitForPresses()
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_presses.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_done || !m_presses.empty(); });
            if (m_presses.empty())
                return;
            const double at = m_presses.front();
            m_presses.pop_front();
            m_busy = true;
            lock.unlock();
            m_opener(at);
            lock.lock();
            m_busy = false;
            m_wake.notify_all();
        }
    }

    std::function<void(double)> m_opener;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<double> m_presses;
    bool m_busy = false;
    bool m_done = false;
    std::thread m_thread;
};

double stampOf(qint64 frame)
{
    return t0 + double(frame) / 1000;
}

// Turns the main thread's events until `done`, which another thread brings about: false if it
// never comes.
bool turnUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return done();
}

} // namespace

// The capture thread reading, the thread that watches the keys opening the input at presses, and
// the main thread starting, splitting, ending and stopping recordings, all at once and in every
// order the threads fall into: presses read at once or late, the input opened early or not, next
// presses during the tail, ends the capture is ahead of or behind, stops. Every recording holds
// consecutive frames of its own time, a recording split at the next press ends on the frame
// before the one the next begins with, and its listener heard it from its start.
void TestAudioCaptureManager::pressesFromAnotherThreadWhileTheCaptureReads()
{
    QLoggingCategory::setFilterRules(u"com.tavro.app.Audio.info=false"_qs);
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    auto input = std::make_shared<CaptureThreadInput>();
    FakeClock clock;
    std::optional<AudioCaptureManager> manager(std::in_place, input, clock);
    manager->prepareEngine();
    std::atomic<bool> done = false;
    std::thread capture([&] { input->run(done); });
    std::optional<KeyWatchThread> keys(std::in_place, manager->pressOpener());
    const auto stopThreads = qScopeGuard([&] {
        keys.reset();
        done = true;
        capture.join();
    });

    std::mt19937 random(7);
    const auto between
        = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    struct Taken
    {
        qint64 pressedAt = 0;
        qint64 endsAt = 0;
        // Begun at the press that ended the one before it, from the same input.
        bool follows = false;
        QByteArray heard;
        std::optional<AudioCaptureManager::CapturedAudio> audio;
    };
    const auto check = [](const Taken &taken, const char *how) {
        QVERIFY2(taken.audio, how);
        const std::vector<float> samples = floatsOf(taken.audio->data);
        for (size_t i = 1; i < samples.size(); ++i)
            QVERIFY2(samples[i] == samples[i - 1] + 1, how);
        if (!samples.empty()) {
            QVERIFY2(qint64(samples.front()) >= taken.pressedAt, how);
            if (taken.follows)
                QVERIFY2(qint64(samples.front()) == taken.pressedAt, how);
            QVERIFY2(qint64(samples.back()) < taken.endsAt, how);
        }
        QVERIFY2(taken.heard.startsWith(taken.audio->data), how);
    };

    // A press ending the recording before it goes on into its own, from the frame it was made.
    std::optional<qint64> following;
    std::shared_ptr<Taken> before;
    for (int iteration = 0; iteration < 400; ++iteration) {
        auto taken = std::make_shared<Taken>();
        taken->pressedAt = following.value_or(input->limit - between(0, 30));
        taken->follows = following.has_value();
        // Seen at once on the thread that watches the keys; read by the main thread at once, or
        // once that thread has opened the input, or late.
        keys->press(stampOf(taken->pressedAt));
        if (between(0, 2) == 0)
            keys->waitForPresses();
        input->limit += between(0, 60);
        // The next recording is started right after the one before was ended at its press.
        if (!following && between(0, 1) == 0)
            QCoreApplication::processEvents();
        manager->pressesReadThrough(stampOf(taken->pressedAt));
        const AudioCaptureManager::RecordingId id = manager->startCapture(
            std::nullopt,
            [taken](
                const AudioFormat &, QByteArrayView samples) { taken->heard.append(samples.data(), samples.size()); },
            stampOf(taken->pressedAt));
        QVERIFY(id != 0);
        if (before && following) {
            // Split at this press: nothing lost or twice between them, whatever the threads did.
            QVERIFY(turnUntil([&] { return before->audio.has_value(); }));
            check(*before, "split recording");
            if (QTest::currentTestFailed())
                return;
            const std::vector<float> ended = floatsOf(before->audio->data);
            if (!ended.empty())
                QCOMPARE(qint64(ended.back()) + 1, *following);
        }
        following.reset();
        before.reset();

        // Spoken, then let go; the tail after it.
        input->limit += between(20, 300);
        if (between(0, 1) == 0)
            QCoreApplication::processEvents();
        const qint64 releasedAt = input->limit - between(0, 20);
        taken->endsAt = releasedAt + 25;
        manager->setCaptureEnd(id, stampOf(taken->endsAt));
        const auto finished = [taken](AudioCaptureManager::CapturedAudio audio) { taken->audio = std::move(audio); };
        switch (between(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // The next press, during the tail or after it.
            const qint64 next = releasedAt + between(0, 60);
            // The microphone's time goes on past it: a read holds the frame it ends at.
            input->limit = std::max<qint64>(input->limit, next + 10);
            taken->endsAt = std::min(taken->endsAt, next);
            manager->endCaptureAt(id, stampOf(taken->endsAt), finished, true);
            following = taken->endsAt;
            before = taken;
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
            manager->endCaptureAt(id, stampOf(taken->endsAt), finished);
            input->limit = std::max<qint64>(input->limit, taken->endsAt + 10 + between(0, 50));
            QVERIFY(turnUntil([&] { return taken->audio.has_value(); }));
            check(*taken, "ended at its time");
            if (QTest::currentTestFailed())
                return;
            break;
        case 8:
            taken->audio = manager->endCaptureNow(id);
            check(*taken, "ended now");
            if (QTest::currentTestFailed())
                return;
            break;
        default:
            manager->endCaptureAt(id, stampOf(taken->endsAt), finished);
            manager->stopCapture();
            check(*taken, "stopped");
            if (QTest::currentTestFailed())
                return;
            break;
        }
    }
    if (before) {
        before->audio = manager->stopCapture();
        check(*before, "stopped at the end");
        if (QTest::currentTestFailed())
            return;
    }
    manager->stopCapture();
    // An input opened at a press read after its recording had ended closes a moment later.
    keys->waitForPresses();
    QCoreApplication::processEvents();
    clock.advance(2s);
    QVERIFY(!input->isRunning());
    QVERIFY(!manager->isCapturing());
    keys.reset();
    manager.reset();
}

void TestAudioCaptureManager::keysReadLateEachKeepTheirOwnAudio_data()
{
    // The shortcut's events, at seconds after t0, seen at once on the thread that watches the keys
    // and acted on by the main thread as the dictations would, that thread held still until
    // `heldUntil`: "P1@1" a press that starts recording 1, which ends at its release; "L2@1.3" a
    // press that starts recording 2, locked (the second press of a double tap); "R1@4.3" the
    // release of recording 1, which ends with its tail; "T1@1.1" a release that drops recording 1
    // (a tap, or a press cancelled), ended at the release; "E2@6" a press that ends locked recording
    // 2 there; "U@1.4" a release with nothing to end.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("heldUntil");
    // The frames each recording kept holds ("id:first-last").
    QTest::addColumn<QString>("holds");

    QTest::newRow("on time: a tap, then a press") << u"P1@1.0 T1@1.1 P2@2.0 R2@5.3"_qs << 0.0 << u"2:2000-5549"_qs;
    QTest::newRow("a tap, then a press, read 10 s late")
        << u"P1@1.0 T1@1.1 P2@2.0 R2@5.3"_qs << 10.0 << u"2:2000-5549"_qs;
    QTest::newRow("a press cancelled, then a press, read 10 s late")
        << u"P1@1.0 T1@3.0 P2@4.0 R2@7.3"_qs << 10.0 << u"2:4000-7549"_qs;
    QTest::newRow("a double tap, the locked recording ended late")
        << u"P1@1.0 T1@1.1 L2@1.3 U@1.4 E2@6.0 U@6.1"_qs << 10.0 << u"2:1300-5999"_qs;
    QTest::newRow("a double tap read late, the locked recording ended on time")
        << u"P1@1.0 T1@1.1 L2@1.3 U@1.4 E2@20.0 U@20.1"_qs << 10.0 << u"2:1300-19999"_qs;
    QTest::newRow("a tap read late, the press after it on time")
        << u"P1@1.0 T1@1.1 P2@12.0 R2@15.3"_qs << 10.0 << u"2:12000-15549"_qs;
    QTest::newRow("press and release read 10 s late") << u"P1@1.0 R1@4.3"_qs << 10.0 << u"1:1000-4549"_qs;
    QTest::newRow("press and release read 61 s late") << u"P1@1.0 R1@4.3"_qs << 61.0 << u"1:1000-4549"_qs;
    QTest::newRow("press and release read 6 min late") << u"P1@100 R1@103.3"_qs << 360.0 << u"1:100000-103549"_qs;
    QTest::newRow("two dictations read 61 s late")
        << u"P1@1.0 R1@4.3 P2@30.0 R2@33.3"_qs << 61.0 << u"1:1000-4549 2:30000-33549"_qs;
    QTest::newRow("a tap among dictations read 6 min late")
        << u"P1@100 R1@103.3 P2@110 T2@110.1 P3@200 R3@203.3"_qs << 360.0 << u"1:100000-103549 3:200000-203549"_qs;
    QTest::newRow("a double tap among dictations read 6 min late")
        << u"P1@100 R1@103.3 P2@110 T2@110.1 L3@110.3 U@110.4 E3@150 U@150.1 P4@200 R4@203.3"_qs << 360.0
        << u"1:100000-103549 3:110300-149999 4:200000-203549"_qs;
}

void TestAudioCaptureManager::keysReadLateEachKeepTheirOwnAudio()
{
    QFETCH(QString, keys);
    QFETCH(double, heldUntil);
    QFETCH(QString, holds);
    HeldCapture capture;
    AudioCaptureManager &manager = capture.manager;
    std::map<int, AudioCaptureManager::RecordingId> ids;
    std::map<int, std::optional<AudioCaptureManager::CapturedAudio>> kept;
    const auto act = [&](QChar kind, int number, double at) {
        manager.pressesReadThrough(t0 + at);
        if (kind == u'P' || kind == u'L') {
            ids[number] = manager.startCapture(std::nullopt, {}, t0 + at, kind == u'P');
            QVERIFY(ids[number] != 0);
        } else if (kind == u'R' || kind == u'E') {
            manager.endCaptureAt(ids[number], t0 + at + (kind == u'R' ? 0.25 : 0),
                [&kept, number](AudioCaptureManager::CapturedAudio audio) { kept[number] = std::move(audio); });
        } else if (kind == u'T') {
            manager.endCaptureAt(ids[number], t0 + at, {});
        }
    };
    std::vector<std::tuple<QChar, int, double>> waiting;
    bool held = heldUntil > 0;
    double last = 0;
    for (const QString &key : keys.split(u' ')) {
        const QChar kind = key.at(0);
        const int number = key.mid(1).section(u'@', 0, 0).toInt();
        const double at = key.section(u'@', 1).toDouble();
        if (held && at >= heldUntil) {
            // The main thread runs again: its wait comes due first, then it reads what it held up.
            capture.readUpTo(heldUntil, true);
            capture.clock.advance(0ms);
            QCoreApplication::processEvents();
            for (const auto &[heldKind, heldNumber, heldAt] : waiting)
                act(heldKind, heldNumber, heldAt);
            held = false;
        }
        capture.readUpTo(at, held);
        if (kind == u'P' || kind == u'L' || kind == u'E')
            capture.press(at);
        else
            capture.release(at);
        if (held)
            waiting.emplace_back(kind, number, at);
        else
            act(kind, number, at);
        if (QTest::currentTestFailed())
            return;
        last = at;
    }
    if (held) {
        capture.readUpTo(heldUntil, true);
        capture.clock.advance(0ms);
        QCoreApplication::processEvents();
        for (const auto &[heldKind, heldNumber, heldAt] : waiting)
            act(heldKind, heldNumber, heldAt);
        if (QTest::currentTestFailed())
            return;
    }
    capture.readUpTo(std::max(last, heldUntil) + 1, false);
    QCoreApplication::processEvents();

    QStringList held_;
    for (const auto &[number, audio] : kept) {
        QVERIFY(audio);
        const QList<int> frames = framesOf(audio->data);
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames, range(frames.front(), frames.back() + 1));
        QCOMPARE(audio->lostAtStart, 0.0);
        held_.append(u"%1:%2-%3"_qs.arg(number).arg(frames.front()).arg(frames.back()));
    }
    QCOMPARE(held_.join(u' '), holds);
    // Closed once every press is settled: the microphone is never left open at rest.
    capture.clock.advance(2s);
    QVERIFY(!capture.input->isRunning());
    QVERIFY(!manager.isCapturing());
}

void TestAudioCaptureManager::pressReadPastFiveMinutesKeepsTheRing()
{
    // Pressed 0.2 s into a 330 s hold of the main thread and kept down: the wait for the unread
    // press comes due late, as the main thread runs again, and must not close the input before the
    // press is read. The recording then holds what the ring still has from the press on, and tells
    // what it had to let go.
    HeldCapture capture;
    AudioCaptureManager &manager = capture.manager;
    LogCapture logs;
    capture.readUpTo(0.2, false);
    capture.press(0.2);
    QCoreApplication::processEvents();
    capture.readUpTo(330, true);
    capture.clock.advance(0ms);
    QCoreApplication::processEvents();
    QVERIFY(capture.input->isRunning());
    manager.pressesReadThrough(t0 + 0.2);
    const AudioCaptureManager::RecordingId id = manager.startCapture(std::nullopt, {}, t0 + 0.2, true);
    QVERIFY(id != 0);
    QCOMPARE(capture.input->startedDevices.size(), 1);
    capture.readUpTo(331, false);
    capture.release(331);
    manager.pressesReadThrough(t0 + 331);
    std::optional<AudioCaptureManager::CapturedAudio> recording;
    manager.endCaptureAt(id, t0 + 331.25, keepIn(recording));
    capture.readUpTo(332, false);
    QCoreApplication::processEvents();
    QVERIFY(recording);
    QCOMPARE(framesOf(recording->data), range(30000, 331250));
    QVERIFY(std::abs(recording->lostAtStart - 29.8) < 1e-6);
    QVERIFY(logs.lines().filter(u"not read in time"_qs).isEmpty());
    capture.clock.advance(2s);
    QVERIFY(!capture.input->isRunning());
}

void TestAudioCaptureManager::releaseBoundsARecordingWhileTheMainThreadIsHeld_data()
{
    // Pressed at 0.2 s and read at once; let go at 1 s, reported by the thread that watches the
    // keys, while the main thread is held 60 s; then it gives the recording's end.
    QTest::addColumn<double>("endAt");
    QTest::addColumn<int>("lastFrame");
    QTest::newRow("the end with its tail") << 1.25 << 1249;
    // An end past the bound (it should not come, but no audio is lost to the bound): the audio
    // read past the bound comes back from what was kept.
    QTest::newRow("an end past the bound") << 20.0 << 19999;
}

void TestAudioCaptureManager::releaseBoundsARecordingWhileTheMainThreadIsHeld()
{
    QFETCH(double, endAt);
    QFETCH(int, lastFrame);
    HeldCapture capture;
    AudioCaptureManager &manager = capture.manager;
    capture.readUpTo(0.2, false);
    capture.press(0.2);
    manager.pressesReadThrough(t0 + 0.2);
    const AudioCaptureManager::RecordingId id = manager.startCapture(std::nullopt, {}, t0 + 0.2, true);
    capture.readUpTo(1.0, false);
    capture.release(1.0);
    // Held: the recording stops growing at the release and the bound past it.
    capture.readUpTo(10, true);
    const std::optional<qint64> bounded = manager.framesRead(id);
    QCOMPARE(bounded, std::optional<qint64>(qRound64((1.0 + AudioTimeline::releaseBoundSeconds - 0.2) * 1000)));
    capture.readUpTo(60, true);
    QCOMPARE(manager.framesRead(id), bounded);
    capture.clock.advance(0ms);
    QCoreApplication::processEvents();
    manager.pressesReadThrough(t0 + 1.0);
    std::optional<AudioCaptureManager::CapturedAudio> recording;
    manager.endCaptureAt(id, t0 + endAt, keepIn(recording));
    QVERIFY(recording);
    QCOMPARE(framesOf(recording->data), range(200, lastFrame + 1));
    QCOMPARE(recording->lostAtStart, 0.0);
    QVERIFY(!capture.input->isRunning());
}

QTEST_GUILESS_MAIN(TestAudioCaptureManager)
#include "tst_AudioCaptureManager.moc"
