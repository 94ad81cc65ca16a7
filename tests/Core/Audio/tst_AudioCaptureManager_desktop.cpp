// Capture from the sound server of the test desktop: what is played into the null sink "feed"
// reaches the default input, as a voice reaches a microphone.
#include "Core/Audio/AudioCaptureManager.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/SpeechTestData.h"

#include <QProcess>
#include <QTest>

namespace {

QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(u"pactl"_qs, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestAudioCaptureManagerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deviceList();
    void recordsWhatIsPlayed();
    void chosenDeviceAndInterruption();
};

void TestAudioCaptureManagerDesktop::deviceList()
{
    AudioCaptureManager manager;
    const QList<AudioInputDeviceInfo> devices = manager.availableDevices();
    QVERIFY(std::ranges::any_of(devices, [](const AudioInputDeviceInfo &d) { return d.id == u"mic"_qs; }));
    for (const AudioInputDeviceInfo &device : devices)
        QVERIFY2(!device.id.endsWith(u".monitor"_qs), qPrintable(device.id));
}

void TestAudioCaptureManagerDesktop::recordsWhatIsPlayed()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().value(0);
    QVERIFY(!clip.path.isEmpty());
    const double clipSeconds = WavFile::read(clip.path)->duration();

    AudioCaptureManager manager;
    manager.prepareEngine();
    QList<AudioChunk> chunks;
    manager.startCapture();
    manager.onAudioChunk = [&](const AudioChunk &chunk) { chunks.append(chunk); };
    // One channel at the device's own rate (the null sink runs at 48 kHz).
    QCOMPARE(manager.capturedFormat(), std::optional<AudioFormat>(AudioFormat { 48000, 1 }));

    // The main thread runs meanwhile, taking the chunks as they come: one held still gets only the
    // latest.
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, clip.path });
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 30000);
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QTest::qWait(500);
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();

    QVERIFY(!chunks.isEmpty());
    QByteArray joined;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const AudioChunk &chunk = chunks[i];
        QCOMPARE(chunk.sequenceNumber, i);
        QCOMPARE(chunk.timestamp, double(i * 4096) / 48000.0);
        if (i + 1 < chunks.size())
            QCOMPARE(chunk.data.size(), 4096 * 4);
        joined += chunk.data;
    }
    QCOMPARE(audio.data, joined);
    // All the time recorded is in the data, give or take the sound server's latency.
    const double recordedSeconds = double(audio.data.size()) / (4 * 48000.0);
    QVERIFY2(audio.duration > clipSeconds, qPrintable(QString::number(audio.duration)));
    QVERIFY2(qAbs(recordedSeconds - audio.duration) < 0.5,
        qPrintable(u"%1 s of audio in %2 s"_qs.arg(recordedSeconds).arg(audio.duration)));

    SpeechTranscriptionService service;
    service.setCapturedFormat(manager.capturedFormat());
    const TranscriptionResult result = awaitTask(service.transcribe(audio.data, {}));
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, result.text) > 0.5,
        qPrintable(u"\"%1\" for \"%2\""_qs.arg(result.text, clip.reference)));
}

void TestAudioCaptureManagerDesktop::chosenDeviceAndInterruption()
{
    AudioCaptureManager manager;
    int interruptions = 0;
    manager.onInterrupted = [&](bool) { ++interruptions; };
    QTest::ignoreMessage(QtInfoMsg, (QByteArray(AudioCaptureManager::inputDeviceLog) + ": mic").constData());
    manager.startCapture(u"mic"_qs);
    QVERIFY(manager.isCapturing());

    // A microphone is plugged in while recording.
    QTest::ignoreMessage(QtWarningMsg, AudioCaptureManager::configurationChangedLog);
    const QString module = pactl({ u"load-module"_qs, u"module-null-source"_qs, u"source_name=plugged"_qs });
    QVERIFY(!module.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(interruptions, 1, 5000);
    QVERIFY(manager.isCapturing());
    manager.stopCapture();

    // Unplugged while idle: nobody is told.
    pactl({ u"unload-module"_qs, module });
    QTest::qWait(1200);
    QCOMPARE(interruptions, 1);
}

QTEST_GUILESS_MAIN(TestAudioCaptureManagerDesktop)
#include "tst_AudioCaptureManager_desktop.moc"
