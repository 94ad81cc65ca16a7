/*
 * Feeds the same noise to SpeechAudioFeeder whole and in pieces, and requires the callback to
 * receive the same 16-bit samples in the same blocks each time. feed() records the calls of one
 * run, and the test compares each run in pieces with the run that got everything at once.
 */
#include "Services/Transcription/SpeechAudioFeeder.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

// One entry in sizes for each callback, with the samples of all callbacks joined in order.
struct Calls
{
    std::vector<qsizetype> sizes;
    std::vector<qint16> samples;
};

// What the decoder would be handed for `audio` fed in pieces of `frames` frames (0: all at once).
Calls feed(const QByteArray &audio, const AudioFormat &format, qsizetype frames)
{
    Calls calls;
    SpeechAudioFeeder feeder(format, 16000, [&](const qint16 *samples, qsizetype count) {
        calls.sizes.push_back(count);
        calls.samples.insert(calls.samples.end(), samples, samples + count);
    });
    // Pieces are cut between whole frames. With empty audio the step is 0, but the loop then never
    // starts.
    const qsizetype step = frames ? frames * format.bytesPerFrame() : audio.size();
    for (qsizetype at = 0; at < audio.size(); at += step)
        feeder.append(QByteArrayView(audio).sliced(at, std::min(step, audio.size() - at)));
    // Has to come before the result is read, since the audio left over from the last full block is
    // still to be delivered.
    feeder.finish();
    return calls;
}

} // namespace

class TestSpeechAudioFeeder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameCallsHoweverTheAudioArrives_data();
    void sameCallsHoweverTheAudioArrives();
};

void TestSpeechAudioFeeder::sameCallsHoweverTheAudioArrives_data()
{
    QTest::addColumn<AudioFormat>("format");
    QTest::newRow("48 kHz mono") << AudioFormat { 48000, 1 };
    QTest::newRow("44.1 kHz stereo") << AudioFormat { 44100, 2 };
    QTest::newRow("16 kHz mono") << AudioFormat { 16000, 1 };
}

void TestSpeechAudioFeeder::sameCallsHoweverTheAudioArrives()
{
    QFETCH(AudioFormat, format);
    // A fixed seed gives the same noise on every run.
    QRandomGenerator random(11);
    const qsizetype frames = qsizetype(3.3 * format.sampleRate);
    std::vector<float> samples(size_t(frames * format.channelCount));
    for (float &sample : samples)
        sample = float(random.bounded(2.0) - 1.0) * 0.3f;
    const QByteArray audio(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));

    const Calls whole = feed(audio, format, 0);
    // 3.3 s at 16 kHz, in blocks of a hundredth of a second and one shorter block at the end.
    QVERIFY(qAbs(qsizetype(whole.samples.size()) - 52800) <= 2);
    // Written as i + 1 so that an empty list does not wrap the unsigned size round.
    for (size_t i = 0; i + 1 < whole.sizes.size(); ++i)
        QCOMPARE(whole.sizes[i], SpeechAudioFeeder::blockSize);
    QVERIFY(whole.sizes.back() <= SpeechAudioFeeder::blockSize);

    // At 48 kHz a block takes 480 input frames. Neither 4096 nor 1000 is a multiple of that, so
    // pieces end inside blocks; single frames are the extreme case.
    for (const qsizetype chunk : { qsizetype(4096), qsizetype(1000), qsizetype(1) }) {
        const Calls pieces = feed(audio, format, chunk);
        QCOMPARE(pieces.sizes, whole.sizes);
        QVERIFY(pieces.samples == whole.samples);
    }
}

QTEST_GUILESS_MAIN(TestSpeechAudioFeeder)
#include "tst_SpeechAudioFeeder.moc"
