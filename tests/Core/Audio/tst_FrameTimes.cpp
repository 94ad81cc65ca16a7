#include "Core/Audio/FrameTimes.h"

#include <QTest>

#include <cmath>
#include <vector>

// When each frame of a stream was captured, and which frame was captured at a time, however long
// the machine has been up: a frame's time leads back to that frame, a time just after it to the
// next, and a stamp that jumps starts a stretch of its own.
class TestFrameTimes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framesAndTimesMapBothWays_data();
    void framesAndTimesMapBothWays();
};

void TestFrameTimes::framesAndTimesMapBothWays_data()
{
    QTest::addColumn<double>("uptime");
    QTest::addColumn<double>("rate");
    constexpr double day = 24 * 3600;
    QTest::newRow("just started") << 0.0 << 48000.0;
    QTest::newRow("up for an hour") << 3600.0 << 48000.0;
    QTest::newRow("up for twelve days") << 12 * day << 48000.0;
    QTest::newRow("up for twelve days, at 16 kHz") << 12 * day + 0.123456789 << 16000.0;
    QTest::newRow("up for a year") << 365.25 * day << 48000.0;
    QTest::newRow("up for a year, at 44.1 kHz") << 365.25 * day + 0.987654321 << 44100.0;
    QTest::newRow("up for ten years, at 192 kHz") << 3652.5 * day << 192000.0;
}

void TestFrameTimes::framesAndTimesMapBothWays()
{
    QFETCH(double, uptime);
    QFETCH(double, rate);
    const qint64 tenth = qint64(rate / 10);
    FrameTimes times(rate);
    // A tenth of a second stamped, one unstamped after it, one stamped a millisecond off where the
    // frames before end (the sound server's wander), then one after half a second's gap; and a
    // tenth of a second before them all, which meets them without a jump.
    times.append(tenth, uptime);
    times.append(tenth, std::nan(""));
    times.append(tenth, uptime + 0.201);
    const double afterGap = uptime + 0.8;
    times.append(tenth, afterGap);
    times.prepend(tenth, uptime - 0.1);
    QCOMPARE(times.begin(), -tenth);
    QCOMPARE(times.end(), 4 * tenth);
    QCOMPARE(times.anchorCount(), 2);

    const qint64 gap = 3 * tenth;
    double previous = -1;
    for (qint64 frame = times.begin(); frame < times.end(); ++frame) {
        const double at = times.timeOf(frame);
        const double expected = frame < gap ? uptime + double(frame) / rate : afterGap + double(frame - gap) / rate;
        if (std::abs(at - expected) > 1e-6)
            QFAIL(qPrintable(u"frame %1 at %2, not %3"_qs.arg(frame).arg(at, 0, 'f', 9).arg(expected, 0, 'f', 9)));
        // Its time leads back to it, and a time a third of a frame later to the next.
        if (times.frameAt(at) != frame)
            QFAIL(qPrintable(u"frame %1's time leads to frame %2"_qs.arg(frame).arg(times.frameAt(at))));
        if (times.frameAt(at + 1 / (3 * rate)) != frame + 1)
            QFAIL(qPrintable(u"a time after frame %1 leads to frame %2"_qs.arg(frame).arg(times.frameAt(at))));
        QVERIFY(at > previous);
        previous = at;
    }
    // A time in the gap falls on the first frame after it; one past the end, on the end.
    QCOMPARE(times.frameAt(uptime + 0.5), gap);
    QCOMPARE(times.frameAt(afterGap + 1), times.end());
    QVERIFY(times.reaches(times.timeOf(times.end())));
    QVERIFY(!times.reaches(times.timeOf(times.end()) + 1 / rate));

    // The stretches, each with the time of its first frame; and once the front goes, its new first
    // frame keeps its time to the last bit.
    std::vector<std::pair<qint64, double>> pieces;
    times.pieces(times.begin(), times.end(), [&](qint64 first, qint64 count, double at) {
        QCOMPARE(at, times.timeOf(first));
        pieces.emplace_back(count, at);
    });
    QCOMPARE(pieces.size(), size_t(2));
    QCOMPARE(pieces[0].first, gap + tenth);
    const double middle = times.timeOf(tenth / 2);
    times.dropFront(tenth + tenth / 2);
    QCOMPARE(times.timeOf(times.begin()), middle);
    QCOMPARE(times.frameAt(middle), tenth / 2);
}

QTEST_GUILESS_MAIN(TestFrameTimes)
#include "tst_FrameTimes.moc"
