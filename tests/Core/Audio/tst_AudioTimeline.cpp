#include "Core/Audio/AudioTimeline.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <map>
#include <vector>

// The audio's time line alone: stamped reads and the key times of presses and releases, in any
// order a capture thread ahead of or behind the main thread gives them, and what each recording
// holds, what its live listener heard, and what is kept for a recording yet to begin.
class TestAudioTimeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordingsHoldTheirOwnTimes_data();
    void recordingsHoldTheirOwnTimes();
    void chunksFollowEachRecording();
    void chunksWaitingAreOnlyTheLatest();
};

namespace {

// One channel at 1000 frames a second; read k holds frames 100k to 100k + 99, each sample its
// frame's number, captured from t0 + 0.1k s.
constexpr double t0 = 2000;
const AudioFormat kFormat { 1000, 1 };

std::vector<float> framesFrom(int first, int count)
{
    std::vector<float> samples;
    for (int f = first; f < first + count; ++f)
        samples.push_back(float(f));
    return samples;
}

// "first-last" for each run of consecutive frame numbers, joined by ",".
QString describe(const float *samples, qsizetype count)
{
    QStringList runs;
    for (qsizetype i = 0; i < count;) {
        qsizetype j = i;
        while (j + 1 < count && samples[j + 1] == samples[j] + 1)
            ++j;
        runs.append(u"%1-%2"_qs.arg(int(samples[i])).arg(int(samples[j])));
        i = j + 1;
    }
    return runs.join(u',');
}

QString describe(const QByteArray &data)
{
    return describe(reinterpret_cast<const float *>(data.constData()), data.size() / qsizetype(sizeof(float)));
}

// What is kept: the next recording to begin without a start of its own takes it all up.
QString describeKept(AudioTimeline &timeline)
{
    timeline.begin(999, {}, std::nullopt);
    timeline.endNow(999);
    return describe(timeline.take(999).value_or(QByteArray()));
}

} // namespace

void TestAudioTimeline::recordingsHoldTheirOwnTimes_data()
{
    // Steps in order, separated by spaces: "r3-8" reads 3 to 7 as they come; "u4" read 4 without a
    // stamp; "s4@0.2" read 4 stamped 0.2 s after t0 (a jump in the stamps where that is not where
    // the read before ends); "b2" recording 2 begins from what comes, "b2@0.25" from 0.25 s, "h2@0.25"
    // from 0.25 s to end at its release; "l0@0.4" the shortcut let go at 0.4 s; "e2@0.75" its end at
    // 0.75 s; "n2" it ends now; "f2=650" it holds 650 frames by now; "x2=10750" 10 750 ms of its
    // start were lost when it began.
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QString>("steps");
    // Whether each end reached its recording at once ("y") or waits for the reads ("n").
    QTest::addColumn<QString>("ends");
    // The frames each recording holds ("id:first-last"), and those kept for one yet to begin.
    QTest::addColumn<QString>("holds");
    QTest::addColumn<QString>("kept");

    QTest::newRow("capture behind the release") << true << "b1 r0-3 e1@0.45 r3-8"
                                                << "n"
                                                << "1:0-449"
                                                << "450-799";
    QTest::newRow("capture ahead of a late main thread") << true << "b1 r0-8 e1@0.45"
                                                         << "y"
                                                         << "1:0-449"
                                                         << "450-799";
    QTest::newRow("end on a read's last frame") << true << "b1 r0-5 e1@0.5"
                                                << "y"
                                                << "1:0-499"
                                                << "";
    QTest::newRow("end between reads, read later") << true << "b1 r0-4 e1@0.5 r4-8"
                                                   << "n"
                                                   << "1:0-499"
                                                   << "500-799";
    QTest::newRow("from the press, capture behind") << true << "b1@0.25 r0-3 e1@0.75 r3-9"
                                                    << "n"
                                                    << "1:250-749"
                                                    << "750-899";
    // A main thread held still across the press and the release: the recording is all kept audio.
    QTest::newRow("press and release both read late") << true << "r0-10 b1@0.25 e1@0.75"
                                                      << "y"
                                                      << "1:250-749"
                                                      << "750-999";
    QTest::newRow("press read late, release on time") << true << "r0-4 b1@0.25 r4-6 e1@0.75 r6-9"
                                                      << "n"
                                                      << "1:250-749"
                                                      << "750-899";
    // Held longer than the audio is kept for: the press fell before the oldest kept frame.
    QTest::newRow("press before the oldest kept audio") << true << "r0-3110 b1@0.25 e1@310.75"
                                                        << "y"
                                                        << "1:11000-310749"
                                                        << "310750-310999";
    QTest::newRow("next press while the capture is behind") << true << "b1 r0-4 e1@0.6 b2@0.6 r4-12 e2@1.1"
                                                            << "ny"
                                                            << "1:0-599 2:600-1099"
                                                            << "1100-1199";
    QTest::newRow("next press after the capture read past it") << true << "b1 r0-9 e1@0.6 b2@0.6 r9-12 e2@1.1"
                                                               << "yy"
                                                               << "1:0-599 2:600-1099"
                                                               << "1100-1199";
    // Released at 0.5 s, its tail to 0.75 s, the next press at 0.6 s: the press ends it.
    QTest::newRow("next press during the tail") << true << "b1 r0-5 e1@0.75 r5-7 e1@0.6 b2@0.6 r7-12 e2@1.1"
                                                << "nyy"
                                                << "1:0-599 2:600-1099"
                                                << "1100-1199";
    // Its press read before the one before ends: it starts there, no frame in both.
    QTest::newRow("next press before the end before it") << true << "b1 r0-5 e1@0.75 b2@0.6 r5-12 e2@1.1"
                                                         << "ny"
                                                         << "1:0-749 2:750-1099"
                                                         << "1100-1199";
    QTest::newRow("three recordings on one run") << true << "b1 r0-3 e1@0.3 b2@0.3 e2@0.6 b3@0.6 r3-10 e3@0.9"
                                                 << "yny"
                                                 << "1:0-299 2:300-599 3:600-899"
                                                 << "900-999";
    QTest::newRow("an unstamped read follows the one before") << true << "b1@0.25 r0-3 u3 r4-6 e1@0.45"
                                                              << "y"
                                                              << "1:250-449"
                                                              << "450-599";
    QTest::newRow("ended now with what was read") << true << "b1 r0-3 n1 r3-5"
                                                  << ""
                                                  << "1:0-299"
                                                  << "300-499";
    // The sound server dropped a second of audio: the reads' stamps jump, and every time is found at
    // the frame captured then, not counted from the first frame.
    QTest::newRow("a gap in a recording cut late") << true << "b1 r0-3 s3@1.3 s4@1.4 s5@1.5 e1@1.35"
                                                   << "y"
                                                   << "1:0-349"
                                                   << "350-599";
    QTest::newRow("a gap in a recording, its end in the gap") << true << "b1 r0-3 s3@1.3 s4@1.4 e1@0.8"
                                                              << "y"
                                                              << "1:0-299"
                                                              << "300-499";
    QTest::newRow("a gap in the ring, then a press after it") << true << "r0-3 s3@1.3 s4@1.4 s5@1.5 b1@1.35 e1@1.45"
                                                              << "y"
                                                              << "1:350-449"
                                                              << "450-599";
    QTest::newRow("a gap in the ring, the press before it") << true << "r0-3 s3@1.3 s4@1.4 b1@0.25 e1@1.35"
                                                            << "y"
                                                            << "1:250-349"
                                                            << "350-499";
    QTest::newRow("a gap in what a late end gives back") << true << "b1 r0-3 s3@1.3 s4@1.4 e1@0.25 b2@1.35 e2@1.45"
                                                         << "yy"
                                                         << "1:0-249 2:350-449"
                                                         << "450-499";
    QTest::newRow("a gap in the reads of the next recording") << true << "b1 r0-3 e1@0.3 b2@0.3 s3@1.3 s4@1.4 e2@1.35"
                                                              << "yy"
                                                              << "1:0-299 2:300-349"
                                                              << "350-499";
    // Ends at its release: reported ahead of its end, it holds nothing past the release and the
    // bound while it waits for the end; an end past the bound takes the kept audio back.
    QTest::newRow("release bound, end within it") << true << "h1@0.25 r0-3 l0@0.4 r3-20 f1=400 e1@0.65"
                                                  << "y"
                                                  << "1:250-649"
                                                  << "650-1999";
    QTest::newRow("release bound, a later end takes the kept audio back")
        << true << "h1@0.25 r0-3 l0@0.4 r3-20 f1=400 e1@1.5"
        << "y"
        << "1:250-1499"
        << "1500-1999";
    QTest::newRow("release bound, a later end not yet read") << true << "h1@0.25 r0-3 l0@0.4 r3-12 f1=400 e1@1.5 r12-20"
                                                             << "n"
                                                             << "1:250-1499"
                                                             << "1500-1999";
    QTest::newRow("release reported after the capture read past the bound")
        << true << "h1@0.25 r0-20 l0@0.4 f1=400 e1@0.65"
        << "y"
        << "1:250-649"
        << "650-1999";
    QTest::newRow("release reported before the recording begins") << true << "r0-20 l0@0.4 h1@0.25 f1=400 e1@0.65"
                                                                   << "y"
                                                                   << "1:250-649"
                                                                   << "650-1999";
    QTest::newRow("a release before its start bounds nothing") << true << "r0-3 l0@0.1 h1@0.25 r3-20 f1=1750 e1@1.9"
                                                               << "y"
                                                               << "1:250-1899"
                                                               << "1900-1999";
    QTest::newRow("a recording not ending at its release grows") << true << "b1@0.25 r0-3 l0@0.4 r3-20 f1=1750 e1@0.65"
                                                                 << "y"
                                                                 << "1:250-649"
                                                                 << "650-1999";
    QTest::newRow("release bound, the next recording from the ring")
        << true << "h1@0.25 r0-3 l0@0.4 r3-20 e1@0.65 h2@1.0 l0@1.2 r20-30 f2=450 e2@1.45"
        << "yy"
        << "1:250-649 2:1000-1449"
        << "1450-2999";
    QTest::newRow("a gap past the release carries nothing into the recording")
        << true << "h1@0.25 r0-5 l0@0.4 s5@1.5 s6@1.6 f1=250 e1@0.65"
        << "y"
        << "1:250-499"
        << "500-699";
    // What the ring let go of for want of room is told; a ring that began after the press lost
    // nothing of it.
    QTest::newRow("press before the oldest kept audio, lost") << true << "r0-3110 b1@0.25 x1=10750 e1@310.75"
                                                              << "y"
                                                              << "1:11000-310749"
                                                              << "310750-310999";
    QTest::newRow("press after the oldest kept audio, nothing lost") << true << "r0-3110 b1@20 x1=0 e1@20.5"
                                                                     << "y"
                                                                     << "1:20000-20499"
                                                                     << "20500-310999";
    QTest::newRow("input opened after the press, nothing lost") << true << "r50-60 b1@0.25 x1=0 e1@5.5"
                                                                << "y"
                                                                << "1:5000-5499"
                                                                << "5500-5999";
    // An input that cannot tell the times: a recording holds every read until it is ended, and
    // nothing is kept.
    QTest::newRow("unstamped input") << false << "b1@0.25 r0-3 e1@0.1 r3-5"
                                     << "y"
                                     << "1:0-299"
                                     << "";
}

void TestAudioTimeline::recordingsHoldTheirOwnTimes()
{
    QFETCH(bool, stamped);
    QFETCH(QString, steps);
    QFETCH(QString, ends);
    QFETCH(QString, holds);
    QFETCH(QString, kept);

    AudioTimeline timeline;
    timeline.open(kFormat, stamped);
    // The same reads, for what the time line keeps at the end.
    std::map<AudioTimeline::RecordingId, QByteArray> heard;
    QString endsSeen;
    const auto read = [&](int k, double at) {
        const std::vector<float> samples = framesFrom(100 * k, 100);
        timeline.read(samples.data(), 100, at);
    };
    static const QRegularExpression step(uR"(^([rusbehlnfx])(\d+)(?:-(\d+))?(?:@([\d.]+))?(?:=(\d+))?$)"_qs);
    for (const QString &text : steps.split(u' ')) {
        const QRegularExpressionMatch match = step.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const QChar kind = match.captured(1).at(0);
        const int number = match.captured(2).toInt();
        const std::optional<double> at
            = match.hasCaptured(4) ? std::optional<double>(t0 + match.captured(4).toDouble()) : std::nullopt;
        if (kind == u'r') {
            for (int k = number; k < match.captured(3).toInt(); ++k)
                read(k, stamped ? t0 + 0.1 * k : std::nan(""));
        } else if (kind == u'u') {
            read(number, std::nan(""));
        } else if (kind == u's') {
            read(number, *at);
        } else if (kind == u'l') {
            timeline.released(*at);
        } else if (kind == u'f') {
            QCOMPARE(timeline.framesOf(number), std::optional<qint64>(match.captured(5).toLongLong()));
        } else if (kind == u'x') {
            QCOMPARE(qRound64(timeline.lostAtStart(number) * 1000), match.captured(5).toLongLong());
        } else if (kind == u'b' || kind == u'h') {
            timeline.begin(
                number,
                [&heard, number](const AudioFormat &format, QByteArrayView samples) {
                    QCOMPARE(format, kFormat);
                    heard[number].append(samples.data(), samples.size());
                },
                at, kind == u'h');
        } else if (kind == u'e') {
            endsSeen.append(timeline.setEnd(number, *at) ? u'y' : u'n');
        } else {
            timeline.endNow(number);
        }
    }
    QCOMPARE(endsSeen, ends);

    // Every recording has reached its end.
    QVERIFY(timeline.reached() == timeline.ids());
    QStringList held;
    for (const AudioTimeline::RecordingId id : timeline.ids()) {
        const QByteArray data = timeline.take(id).value_or(QByteArray());
        held.append(u"%1:%2"_qs.arg(id).arg(describe(data)));
        // Its listener heard it from its start, as it came; one cut short after it was read heard
        // more, but never less.
        QVERIFY2(heard[id].startsWith(data), qPrintable(describe(heard[id])));
        if (data.isEmpty())
            QVERIFY(heard[id].isEmpty());
    }
    QCOMPARE(held.join(u' '), holds);
    QVERIFY(timeline.isEmpty());
    QCOMPARE(describeKept(timeline), kept);
}

void TestAudioTimeline::chunksFollowEachRecording()
{
    // Chunks of 4096 frames, however the reads fall; a recording's last, shorter, at its end; the
    // next recording's numbered and timed from its own beginning.
    AudioTimeline timeline;
    timeline.open(kFormat, true);
    timeline.begin(1, {}, std::nullopt);
    for (int k = 0; k < 45; ++k) {
        const std::vector<float> samples = framesFrom(100 * k, 100);
        timeline.read(samples.data(), 100, t0 + 0.1 * k);
    }
    QVERIFY(timeline.setEnd(1, t0 + 4.5));
    QVERIFY(timeline.takeReachedNews());
    QVERIFY(!timeline.takeReachedNews());
    timeline.begin(2, {}, t0 + 4.5);
    QVERIFY(!timeline.setEnd(2, t0 + 9.0));
    for (int k = 45; k < 100; ++k) {
        const std::vector<float> samples = framesFrom(100 * k, 100);
        timeline.read(samples.data(), 100, t0 + 0.1 * k);
    }
    QVERIFY(timeline.takeReachedNews());
    QStringList chunks;
    while (const std::optional<AudioChunk> chunk = timeline.takeChunk()) {
        QCOMPARE(chunk->format, kFormat);
        chunks.append(u"%1@%2:%3"_qs.arg(chunk->sequenceNumber).arg(chunk->timestamp).arg(describe(chunk->data)));
    }
    QCOMPARE(chunks,
        (QStringList { u"0@0:0-4095"_qs, u"1@4.096:4096-4499"_qs, u"0@0:4500-8595"_qs, u"1@4.096:8596-8999"_qs }));
    QVERIFY(!timeline.hasChunks());
}

void TestAudioTimeline::chunksWaitingAreOnlyTheLatest()
{
    // 200 s recorded while the main thread is held (48 whole chunks at this rate): the meter's
    // chunks waiting for it are the latest; the recording itself holds it all.
    AudioTimeline timeline;
    timeline.open(kFormat, true);
    timeline.begin(1, {}, std::nullopt);
    for (int k = 0; k < 2000; ++k) {
        const std::vector<float> samples = framesFrom(100 * k, 100);
        timeline.read(samples.data(), 100, t0 + 0.1 * k);
    }
    QCOMPARE(timeline.framesOf(1), std::optional<qint64>(200000));
    QList<qint64> numbers;
    qint64 frames = 0;
    QString last;
    while (const std::optional<AudioChunk> chunk = timeline.takeChunk()) {
        numbers.append(chunk->sequenceNumber);
        frames += chunk->data.size() / qsizetype(sizeof(float));
        last = describe(chunk->data);
    }
    QVERIFY(AudioTimeline::chunksWaiting < 48);
    QList<qint64> latest;
    for (qint64 number = 48 - AudioTimeline::chunksWaiting; number < 48; ++number)
        latest.append(number);
    QCOMPARE(numbers, latest);
    QCOMPARE(frames, AudioTimeline::chunksWaiting * AudioTimeline::framesPerChunk);
    QCOMPARE(last, u"192512-196607"_qs);
    // Taken, they make room again: the next ones wait whole.
    QVERIFY(timeline.setEnd(1, t0 + 200));
    const std::optional<AudioChunk> rest = timeline.takeChunk();
    QVERIFY(rest);
    QCOMPARE(describe(rest->data), u"196608-199999"_qs);
}

QTEST_GUILESS_MAIN(TestAudioTimeline)
#include "tst_AudioTimeline.moc"
