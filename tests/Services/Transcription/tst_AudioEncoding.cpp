/*
 * Runs AudioEncoding on generated float samples, where the right answer follows by arithmetic, so
 * no recorded audio is needed. Gain and level are checked on the numbers they return. Conversion
 * to a 16 kHz mono WAV is checked by parsing the result again with WavFile and looking at its
 * header, length and samples. Input that cannot be converted has to give an empty optional.
 */
#include "Platform/WavFile.h"
#include "Services/Transcription/AudioEncoding.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Makes a deep copy of the samples' bytes in the machine's own byte order, so the result outlives
// a temporary vector passed in.
QByteArray floats(const std::vector<float> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

// Takes absolute values, so -0.5 counts as much as 0.5. An empty vector gives 0.
float peakOf(const std::vector<float> &samples)
{
    float peak = 0;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// The sample count is cut to a whole number: 0.5 s at 48000 gives 24000. The phase is computed
// from the index each time, so rounding errors do not add up over the signal.
std::vector<float> sine(double seconds, double rate, double frequency, float amplitude)
{
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    return samples;
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row it added.
class TestAudioEncoding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gain_data();
    void gain();
    void loudestWindow_data();
    void loudestWindow();
    void unusableInput_data();
    void unusableInput();
    void oppositeChannelsMixToSilence();
    void resamplesTo16kHz_data();
    void resamplesTo16kHz();
};

void TestAudioEncoding::gain_data()
{
    QTest::addColumn<float>("peak");
    QTest::addColumn<float>("expectedPeak");

    // The factor needed is 0.5 / 0.1 = 5, which is under the limit of 8.
    QTest::newRow("0.1 is raised to 0.5") << 0.1f << 0.5f;
    // Reaching 0.5 would take a factor of 50, so the limit of 8 applies and gives 0.08.
    QTest::newRow("0.01 is multiplied by 8") << 0.01f << 0.08f;
    // 0.5 / 0.0625 is exactly 8, so the target and the limit agree.
    QTest::newRow("0.0625 meets both rules") << 0.0625f << 0.5f;
    QTest::newRow("exactly 0.25 is left") << 0.25f << 0.25f;
    QTest::newRow("exactly 0.003 is left") << 0.003f << 0.003f;
    QTest::newRow("0.002 is left") << 0.002f << 0.002f;
    QTest::newRow("loud is left") << 0.9f << 0.9f;
    // The samples are 0, -0.05, -0.1 and 0.025. A search for the largest signed value would find
    // 0.025, multiply by 8 and end at a peak of 0.8.
    QTest::newRow("negative peak counts") << -0.1f << 0.5f;
}

void TestAudioEncoding::gain()
{
    QFETCH(float, peak);
    QFETCH(float, expectedPeak);
    // The second value is the largest in magnitude after the first two, and the last has the
    // opposite sign, so the peak is known whichever sign the row uses.
    std::vector<float> samples { 0.0f, peak / 2, peak, -peak / 4 };
    AudioEncoding::applyGain(samples);
    QVERIFY(qAbs(peakOf(samples) - expectedPeak) < 1e-6f);
    // One factor for every sample.
    QVERIFY(qAbs(samples[1] * 2 - samples[2]) < 1e-6f);
    QCOMPARE(samples[0], 0.0f);

    std::vector<float> empty;
    AudioEncoding::applyGain(empty);
    QVERIFY(empty.empty());
}

void TestAudioEncoding::loudestWindow_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("decibels");

    // Eight samples low, eight high. The mean square is 1, and 10 * log10(1) is 0 dB.
    std::vector<float> square(1600);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 8) % 2 ? 1.0f : -1.0f;
    QTest::newRow("full-scale square wave") << floats(square) << 16000.0 << 1 << 0.0f;
    // The mean square is 0.001 squared, 1e-6, which is -60 dB.
    QTest::newRow("constant 0.001") << floats(std::vector<float>(1600, 0.001f)) << 16000.0 << 1 << -60.0f;
    // The logarithm of zero has no finite value, so silence is reported as the floor of -160, as
    // is input without one whole sample.
    QTest::newRow("digital silence") << floats(std::vector<float>(1600, 0.0f)) << 16000.0 << 1 << -160.0f;
    QTest::newRow("no bytes") << QByteArray() << 16000.0 << 1 << -160.0f;
    QTest::newRow("less than one sample") << QByteArray(3, '\x40') << 16000.0 << 1 << -160.0f;
    // 480 frames at 16 kHz are shorter than one 800-frame window: one window of all of it.
    QTest::newRow("shorter than a window") << floats(std::vector<float>(480, 0.01f)) << 16000.0 << 1 << -40.0f;
    // Silence, then one window (800 frames) at mean square 1e-6.
    std::vector<float> later(1600, 0.0f);
    // Averaged over all 1600 samples the level would be about -63 dB, so -60 shows that the
    // loudest window alone decides.
    std::fill(later.begin() + 800, later.end(), 0.001f);
    QTest::newRow("loud window after silence") << floats(later) << 16000.0 << 1 << -60.0f;
    // Stereo windows span both channels of 50 ms: 1600 samples at 16 kHz.
    std::vector<float> stereo(3200, 0.0f);
    // Only the left channel of the first window sounds: the mean square is 1e-4 / 2 = 5e-5, or
    // -43.01 dB. Counting the left channel alone would give -40.
    for (size_t i = 0; i < 1600; i += 2)
        stereo[i] = 0.01f;
    QTest::newRow("stereo window covers both channels") << floats(stereo) << 16000.0 << 2 << -43.0103f;
}

void TestAudioEncoding::loudestWindow()
{
    QFETCH(QByteArray, pcm);
    QFETCH(double, rate);
    QFETCH(int, channels);
    QFETCH(float, decibels);
    QVERIFY2(qAbs(AudioEncoding::loudestWindowDecibels(pcm, rate, channels) - decibels) < 0.01f,
        qPrintable(QString::number(AudioEncoding::loudestWindowDecibels(pcm, rate, channels))));
}

void TestAudioEncoding::unusableInput_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");

    // Usable samples, so the rows that take them are refused for their channel count or rate
    // alone.
    const QByteArray second = floats(std::vector<float>(8000, 0.1f));
    QTest::newRow("empty") << QByteArray() << 16000.0 << 1;
    // A stereo frame of floats takes 8 bytes.
    QTest::newRow("less than one stereo frame") << QByteArray(7, '\0') << 16000.0 << 2;
    QTest::newRow("no channels") << second << 16000.0 << 0;
    QTest::newRow("sample rate 0") << second << 0.0 << 1;
    // Comparisons with NaN are false, so a check like rate <= 0 does not catch it.
    QTest::newRow("sample rate not a number") << second << double(NAN) << 1;
}

void TestAudioEncoding::unusableInput()
{
    QFETCH(QByteArray, pcm);
    QFETCH(double, rate);
    QFETCH(int, channels);
    QVERIFY(!AudioEncoding::wav16kMono(pcm, rate, channels));
}

void TestAudioEncoding::oppositeChannelsMixToSilence()
{
    std::vector<float> stereo;
    for (float s : sine(0.5, 48000, 440, 0.1f)) {
        stereo.push_back(s);
        stereo.push_back(-s);
    }
    const std::optional<QByteArray> wav = AudioEncoding::wav16kMono(floats(stereo), 48000, 2);
    QVERIFY(wav);
    const std::optional<WavAudio> decoded = WavFile::parse(*wav);
    QVERIFY(decoded);
    // Half a second is 8000 frames, less a little for the resampler's edges. The check also keeps
    // the next one from passing on no samples at all.
    QVERIFY(decoded->frameCount() > 7900);
    QVERIFY(std::all_of(decoded->samples.cbegin(), decoded->samples.cend(), [](char byte) { return byte == 0; }));
}

void TestAudioEncoding::resamplesTo16kHz_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("amplitude");
    QTest::addColumn<float>("expectedPeak");

    QTest::newRow("48 kHz mono, loud") << 48000.0 << 1 << 0.6f << 0.6f;
    QTest::newRow("44.1 kHz stereo, quiet speech raised") << 44100.0 << 2 << 0.1f << 0.5f;
    // 0.3 lies above the 0.25 limit for gain, so the peak stays as it is.
    QTest::newRow("16 kHz converted all the same") << 16000.0 << 1 << 0.3f << 0.3f;
}

void TestAudioEncoding::resamplesTo16kHz()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    QFETCH(float, amplitude);
    QFETCH(float, expectedPeak);

    std::vector<float> pcm;
    // Both channels get the same sample, so mixing them down leaves the amplitude unchanged.
    for (float s : sine(1.0, rate, 440, amplitude)) {
        for (int c = 0; c < channels; ++c)
            pcm.push_back(s);
    }
    const std::optional<QByteArray> wav = AudioEncoding::wav16kMono(floats(pcm), rate, channels);
    QVERIFY(wav);
    // The header must state the number of bytes that really follow its own 44.
    QCOMPARE(wav->left(44), WavFile::pcm16Header({ 16000, 1 }, wav->size() - 44));
    const std::optional<WavAudio> decoded = WavFile::parse(*wav);
    QVERIFY(decoded);
    QCOMPARE(decoded->format, (AudioFormat { 16000, 1 }));
    // One second in, one second out (the resampler's edges may add or drop a few frames).
    QVERIFY2(qAbs(decoded->frameCount() - 16000) <= 16, qPrintable(QString::number(decoded->frameCount())));
    const auto *samples = reinterpret_cast<const float *>(decoded->samples.constData());
    // Leaves out a quarter of a second at each end, where the resampler's edges could change the
    // peak. The length check above guarantees that 12000 frames are there to read.
    std::vector<float> middle(samples + 4000, samples + 12000);
    QVERIFY2(qAbs(peakOf(middle) - expectedPeak) < 0.01f, qPrintable(QString::number(peakOf(middle))));
}

QTEST_GUILESS_MAIN(TestAudioEncoding)
#include "tst_AudioEncoding.moc"
