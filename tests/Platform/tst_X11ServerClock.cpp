#include "Platform/Linux/X11ServerClock.h"

#include <QTest>

#include <cstdlib>

using Sample = X11ServerClock::Sample;

namespace {

// Milliseconds of this process's clock at which its 32-bit stamps wrap round: an uptime of 49.7
// days.
constexpr qint64 kTurn = qint64(1) << 32;

} // namespace

class TestX11ServerClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventTimes_data();
    void eventTimes();
};

void TestX11ServerClock::eventTimes_data()
{
    // What the measurement's round trips found; an event's stamp and when it is read (this
    // process's milliseconds); when it truly happened on this process's clock and how far the
    // answer may be off (the measurement's own uncertainty), or none where the offset no longer
    // holds.
    QTest::addColumn<QList<Sample>>("samples");
    QTest::addColumn<quint32>("stamp");
    QTest::addColumn<qint64>("readAt");
    QTest::addColumn<std::optional<qint64>>("happened");
    QTest::addColumn<qint64>("within");

    const QList<Sample> sameClock { { 1000, 1000, 1001 } };
    QTest::newRow("the same clock, read at once")
        << sameClock << 5000u << qint64(5000) << std::optional<qint64>(5000) << qint64(0);
    QTest::newRow("the same clock, read 61 s late")
        << sameClock << 5000u << qint64(66000) << std::optional<qint64>(5000) << qint64(0);
    QTest::newRow("the same clock, read 90 s late")
        << sameClock << 5000u << qint64(95000) << std::optional<qint64>(5000) << qint64(0);
    QTest::newRow("the same clock, read 4 minutes late")
        << sameClock << 5000u << qint64(245000) << std::optional<qint64>(5000) << qint64(0);
    // The stamps wrapped round between the event and its reading, 49.7 days after the boot.
    QTest::newRow("the same clock, read 90 s late across the wrap")
        << QList<Sample> { { kTurn - 100000, quint32(kTurn - 100000), kTurn - 99999 } } << quint32(kTurn - 1000)
        << kTurn + 89000 << std::optional<qint64>(kTurn - 1000) << qint64(0);
    QTest::newRow("the same clock, measured after the wrap, read 90 s late")
        << QList<Sample> { { kTurn + 500, 500, kTurn + 501 } } << 10000u << kTurn + 100000
        << std::optional<qint64>(kTurn + 10000) << qint64(0);
    // A server on another machine, or a clock of another origin.
    QTest::newRow("a server an hour behind, read 90 s late")
        << QList<Sample> { { 3601000, 1000, 3601001 } } << 10000u << qint64(3700000) << std::optional<qint64>(3610000)
        << qint64(3);
    QTest::newRow("a server ten seconds ahead, read 4 minutes late")
        << QList<Sample> { { 1000, 11000, 1001 } } << 21000u << qint64(251000) << std::optional<qint64>(11000)
        << qint64(3);
    QTest::newRow("a server whose stamps wrap round between the measurement and the event")
        << QList<Sample> { { 1000, 4294960000u, 1001 } } << 80000u << qint64(91000) << std::optional<qint64>(88296)
        << qint64(3);
    // A slow round trip, and a stamp the server had not brought up to date, bound it loosely.
    QTest::newRow("the stamp closest to its answer decides")
        << QList<Sample> { { 1000, 990, 1050 }, { 2000, 1980, 2001 }, { 3000, 3000, 3001 } } << 5000u << qint64(95000)
        << std::optional<qint64>(5000) << qint64(0);
    QTest::newRow("stamped a moment after its reading: the reading")
        << sameClock << 5002u << qint64(5000) << std::optional<qint64>(5000) << qint64(0);
    // Only a server clock that moved against ours since the measurement puts an event there.
    QTest::newRow("stamped a second after its reading: the offset no longer holds")
        << sameClock << 6000u << qint64(5000) << std::optional<qint64>() << qint64(0);
    QTest::newRow("a server an hour behind, stamped a second after its reading")
        << QList<Sample> { { 3601000, 1000, 3601001 } } << 11000u << qint64(3610000) << std::optional<qint64>()
        << qint64(0);
}

void TestX11ServerClock::eventTimes()
{
    QFETCH(QList<Sample>, samples);
    QFETCH(quint32, stamp);
    QFETCH(qint64, readAt);
    QFETCH(std::optional<qint64>, happened);
    QFETCH(qint64, within);
    const X11ServerClock::Offset offset = X11ServerClock::offsetFrom(samples);
    const std::optional<qint64> local = X11ServerClock::toLocal(stamp, offset, readAt);
    QCOMPARE(local.has_value(), happened.has_value());
    if (!local)
        return;
    QVERIFY2(
        std::llabs(*local - *happened) <= within, qPrintable(u"%1 for an event at %2"_qs.arg(*local).arg(*happened)));
    QVERIFY(*local <= readAt);
}

QTEST_APPLESS_MAIN(TestX11ServerClock)
#include "tst_X11ServerClock.moc"
