#include "Core/Audio/AudioRing.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

// The audio read before a press is read, kept in room of fixed size: what it keeps, in order and
// with its time, where writes wrap round the room's end, overflow it or go before what it holds,
// and once the first of it is handed on.
class TestAudioRing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsTheLatestInOrder_data();
    void keepsTheLatestInOrder();
};

namespace {

// Room for five stereo frames at ten frames a second; frame f's samples are f * 10 and f * 10 + 1,
// captured at f / 10 s.
constexpr int kRoom = 5;
constexpr double kRate = 10;

std::vector<float> frames(int from, int to)
{
    std::vector<float> samples;
    for (int f = from; f < to; ++f) {
        samples.push_back(float(f * 10));
        samples.push_back(float(f * 10 + 1));
    }
    return samples;
}

} // namespace

void TestAudioRing::keepsTheLatestInOrder_data()
{
    // Steps in order: "a" frames [from, to) written after what it holds, "p" before it, each frame
    // captured at its number / kRate (writes that do not follow each other jump in time); "h" the
    // first n handed on at once, "s" the first stretch of at most n taken and handed on, k times
    // ("s777*7"), as a recording takes what was kept.
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::newRow("fits") << kRoom << u"a0-3"_qs << 0 << 3;
    QTest::newRow("fills the room") << kRoom << u"a0-5"_qs << 0 << 5;
    QTest::newRow("wraps round within a write") << kRoom << u"a0-3 a3-7"_qs << 2 << 7;
    QTest::newRow("wraps round over several writes") << kRoom << u"a0-4 a4-8 a8-11"_qs << 6 << 11;
    QTest::newRow("a write longer than the room") << kRoom << u"a0-2 a2-14"_qs << 9 << 14;
    QTest::newRow("before what it holds") << kRoom << u"a3-5 p0-3"_qs << 0 << 5;
    QTest::newRow("before, round the room's start") << kRoom << u"a4-7 p2-4"_qs << 2 << 7;
    QTest::newRow("before, more than fits: the latest of them") << kRoom << u"a3-6 p0-3"_qs << 1 << 6;
    QTest::newRow("after, once it wrapped before") << kRoom << u"a4-7 p2-4 a7-9"_qs << 4 << 9;
    // Each frame keeps its own time across a jump in the stamps, wherever the room wraps.
    QTest::newRow("a gap between writes") << kRoom << u"a0-2 a6-8"_qs << 0 << 8;
    QTest::newRow("a gap, the oldest pushed out") << kRoom << u"a0-2 a6-8 a10-12"_qs << 1 << 12;
    QTest::newRow("a gap before what it holds") << kRoom << u"a6-8 p0-2"_qs << 0 << 8;
    QTest::newRow("a gap, round the room's end") << kRoom << u"a0-4 a9-11"_qs << 1 << 11;
    QTest::newRow("a stretch ends at a gap") << kRoom << u"a0-2 a6-8 s5*1"_qs << 6 << 8;
    // In a room of many pages (10000 stereo frames, 80 KB), the room handed on goes back to the
    // system by whole pages: what it still holds, and what is written after, must be untouched
    // whatever the page boundaries.
    QTest::newRow("handed on: part of a page") << 10000 << u"a0-8000 h1234"_qs << 1234 << 8000;
    QTest::newRow("handed on in stretches") << 10000 << u"a0-8000 s777*7"_qs << 5439 << 8000;
    QTest::newRow("handed on round the room's end") << 10000 << u"a0-7000 h6000 a7000-12000 h4500"_qs << 10500
                                                    << 12000;
    // The fifth stretch ends at the room's end, four frames on.
    QTest::newRow("handed on in stretches round the room's end")
        << 10000 << u"a0-7000 h6000 a7000-12000 s999*6"_qs << 10999 << 12000;
    QTest::newRow("handed on whole, then written again") << 10000 << u"a0-8000 s3000*3 a8000-15000"_qs << 8000
                                                         << 15000;
}

void TestAudioRing::keepsTheLatestInOrder()
{
    QFETCH(int, room);
    QFETCH(QString, steps);
    QFETCH(int, first);
    QFETCH(int, end);
    AudioRing ring;
    ring.allocate(room, 2, kRate);
    QList<int> written;
    for (const QString &step : steps.split(u' ')) {
        if (step.startsWith(u'h')) {
            ring.handOverFront(step.mid(1).toInt());
        } else if (step.startsWith(u's')) {
            const int most = step.mid(1).section(u'*', 0, 0).toInt();
            for (int k = step.section(u'*', 1).toInt(); k > 0; --k) {
                const std::optional<AudioRing::Stretch> stretch = ring.front(most);
                QVERIFY(stretch);
                QVERIFY(stretch->frames > 0 && stretch->frames <= most);
                QCOMPARE(int(stretch->samples[0]) / 10, int(std::lround(ring.firstAt() * kRate)));
                ring.handOverFront(stretch->frames);
            }
        } else {
            const int from = step.mid(1).section(u'-', 0, 0).toInt();
            const int to = step.section(u'-', 1).toInt();
            const std::vector<float> samples = frames(from, to);
            if (step.startsWith(u'p'))
                ring.prepend(samples.data(), to - from, from / kRate);
            else
                ring.append(samples.data(), to - from, from / kRate);
            for (int f = from; f < to; ++f)
                written.append(f);
        }
    }

    QList<int> kept;
    bool timed = true;
    bool whole = true;
    ring.read([&](const float *samples, qsizetype count, double at) {
        timed = timed && std::abs(at - int(samples[0]) / 10 / kRate) < 1e-9;
        for (qsizetype f = 0; f < count; ++f) {
            whole = whole && samples[2 * f + 1] == samples[2 * f] + 1;
            kept.append(int(samples[2 * f]) / 10);
        }
    });
    // The frames written, latest last, that it still holds.
    QList<int> expected = written;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::remove_if(expected.begin(), expected.end(), [&](int f) { return f < first || f >= end; }),
        expected.end());
    QCOMPARE(kept, expected);
    QCOMPARE(ring.frames(), qsizetype(expected.size()));
    QVERIFY(whole);
    QVERIFY(timed);
    QVERIFY(std::abs(ring.firstAt() - first / kRate) < 1e-9);
}

QTEST_GUILESS_MAIN(TestAudioRing)
#include "tst_AudioRing.moc"
