/*
 * Runs audio capture from a WAV file in place of a microphone. A generated ramp is the recording,
 * with values that follow from their position, so each captured sample can be checked by its
 * index. The tests cover choosing the file through an environment variable, playing it at its own
 * pace with silence after it, and the failure when it is missing.
 */
#include "Core/Audio/AudioCaptureManager.h"
#include "Platform/Linux/WavFileAudioInput.h"
#include "Platform/WavFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 16-bit mono WAV file at 16 kHz whose sample i is (i % 1000) - 500.
QString writeRamp(const QString &path, qsizetype frames)
{
    QByteArray pcm;
    for (qsizetype i = 0; i < frames; ++i) {
        // Runs from -500 to 499 and starts again every 1000 samples.
        const qint16 sample = qint16(i % 1000 - 500);
        pcm.append(reinterpret_cast<const char *>(&sample), 2);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(*WavFile::pcm16Header({ 16000, 1 }, pcm.size()) + pcm);
    return path;
}

} // namespace

class TestWavFileAudioInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void environmentChoosesTheFile();
    void playsTheFileThenSilence();
    void unreadableFileIsNoMicrophone();

private:
    QTemporaryDir m_dir;
    QString m_wav;
};

void TestWavFileAudioInput::initTestCase()
{
    // Runs once before the tests, which share this file; 8000 frames last half a second.
    m_wav = writeRamp(m_dir.filePath(u"ramp.wav"_qs), 8000);
    QVERIFY(!m_wav.isEmpty());
}

void TestWavFileAudioInput::environmentChoosesTheFile()
{
    qputenv("TAVRO_MICROPHONE_WAV", m_wav.toUtf8());
    const std::shared_ptr<AudioInput> input = AudioInput::system();
    // Removed before the first check, since a failed check leaves the function and the variable
    // would stay set for later tests.
    qunsetenv("TAVRO_MICROPHONE_WAV");
    QVERIFY(dynamic_cast<WavFileAudioInput *>(input.get()));
    QCOMPARE(input->defaultDeviceId(), m_wav);
    QCOMPARE(input->devices().size(), 1);
    QCOMPARE(input->inputFormat({}), (AudioFormat { 16000, 1 }));
}

void TestWavFileAudioInput::playsTheFileThenSilence()
{
    // Half a second of ramp, then a microphone in a quiet room.
    AudioCaptureManager manager(std::make_shared<WavFileAudioInput>(m_wav));
    QList<AudioChunk> chunks;
    // Set before the capture starts, so that no chunk is missed.
    manager.onAudioChunk = [&](const AudioChunk &chunk) { chunks.append(chunk); };
    QElapsedTimer timer;
    timer.start();
    manager.startCapture();
    QTRY_VERIFY_WITH_TIMEOUT(chunks.size() >= 3, 5000);
    // Delivered at the file's own pace: three 4096-frame chunks take 0.77 s.
    QVERIFY(timer.elapsed() >= 700);
    const AudioCaptureManager::CapturedAudio audio = manager.stopCapture();

    const auto *samples = reinterpret_cast<const float *>(audio.data.constData());
    const qsizetype count = audio.data.size() / 4;
    // Three chunks are 12,288 frames, more than the 8000 of the ramp, so the loop covers at least
    // 4288 frames of silence as well.
    QVERIFY(count >= 3 * 4096);
    for (qsizetype i = 0; i < count; ++i) {
        const float expected = i < 8000 ? float(i % 1000 - 500) / 32768.0f : 0.0f;
        QCOMPARE(samples[i], expected);
    }
}

void TestWavFileAudioInput::unreadableFileIsNoMicrophone()
{
    AudioCaptureManager manager(std::make_shared<WavFileAudioInput>(m_dir.filePath(u"missing.wav"_qs)));
    // Has to come before the call that logs. Qt Test also fails the test if the message never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, AudioCaptureManager::noMicrophoneLog);
    QVERIFY_THROWS_EXCEPTION(AudioCaptureError, manager.startCapture());
}

QTEST_GUILESS_MAIN(TestWavFileAudioInput)
#include "tst_WavFileAudioInput.moc"
