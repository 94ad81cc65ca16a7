#include "Core/Audio/AudioRing.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

// The audio read before a press is read, kept in room of fixed size: what it keeps, in order and
// with its time, where writes wrap round the room's end, overflow it or go before what it holds.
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
constexpr qsizetype kRoom = 5;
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
    // Writes in order: "a" after what it holds, "p" before it, of frames [from, to), each frame
    // captured at its number / kRate: writes that do not follow each other jump in time.
    QTest::addColumn<QString>("writes");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::newRow("fits") << u"a0-3"_qs << 0 << 3;
    QTest::newRow("fills the room") << u"a0-5"_qs << 0 << 5;
    QTest::newRow("wraps round within a write") << u"a0-3 a3-7"_qs << 2 << 7;
    QTest::newRow("wraps round over several writes") << u"a0-4 a4-8 a8-11"_qs << 6 << 11;
    QTest::newRow("a write longer than the room") << u"a0-2 a2-14"_qs << 9 << 14;
    QTest::newRow("before what it holds") << u"a3-5 p0-3"_qs << 0 << 5;
    QTest::newRow("before, round the room's start") << u"a4-7 p2-4"_qs << 2 << 7;
    QTest::newRow("before, more than fits: the latest of them") << u"a3-6 p0-3"_qs << 1 << 6;
    QTest::newRow("after, once it wrapped before") << u"a4-7 p2-4 a7-9"_qs << 4 << 9;
    // Each frame keeps its own time across a jump in the stamps, wherever the room wraps.
    QTest::newRow("a gap between writes") << u"a0-2 a6-8"_qs << 0 << 8;
    QTest::newRow("a gap, the oldest pushed out") << u"a0-2 a6-8 a10-12"_qs << 1 << 12;
    QTest::newRow("a gap before what it holds") << u"a6-8 p0-2"_qs << 0 << 8;
    QTest::newRow("a gap, round the room's end") << u"a0-4 a9-11"_qs << 1 << 11;
}

void TestAudioRing::keepsTheLatestInOrder()
{
    QFETCH(QString, writes);
    QFETCH(int, first);
    QFETCH(int, end);
    AudioRing ring;
    ring.allocate(kRoom, 2, kRate);
    for (const QString &write : writes.split(u' ')) {
        const int from = write.mid(1).section(u'-', 0, 0).toInt();
        const int to = write.section(u'-', 1).toInt();
        const std::vector<float> samples = frames(from, to);
        if (write.startsWith(u'p'))
            ring.prepend(samples.data(), to - from, from / kRate);
        else
            ring.append(samples.data(), to - from, from / kRate);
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
    // The frames written, latest last, that fit in the room.
    QList<int> expected;
    for (const QString &write : writes.split(u' ')) {
        const int from = write.mid(1).section(u'-', 0, 0).toInt();
        const int to = write.section(u'-', 1).toInt();
        for (int f = from; f < to; ++f)
            expected.append(f);
    }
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
