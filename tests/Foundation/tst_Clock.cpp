/*
 * Checks that a coroutine sleep yields true when its deadline is reached and false when its token
 * is cancelled, on the system clock and on a fake one. The system tests need a running event loop,
 * which QCoro::waitFor or QTRY_VERIFY provides. The fake clock moves only when a test calls
 * advance, so those tests check exact times without waiting.
 */
#include "Foundation/Clock.h"
#include "support/FakeClock.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>
#include <thread>

using namespace std::chrono_literals;

class TestClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void systemSleepWaits();
    void systemSleepCancelledEarly();
    void systemSleepCancelledFromAnotherThread();
    void systemSleepCancelledInTheSamePassAsItsDeadline();
    void fakeClockWakesInDeadlineOrder();
    void fakeClockCancel();
};

void TestClock::systemSleepWaits()
{
    QElapsedTimer timer;
    timer.start();
    QVERIFY(QCoro::waitFor(Clock::system().sleep(50ms)));
    // The limit sits 5 ms under the requested 50 ms, so a timer that fires slightly early doesn't
    // fail the test.
    QVERIFY(timer.elapsed() >= 45);
}

void TestClock::systemSleepCancelledEarly()
{
    CancelSource source;
    // The shot is delivered by the event loop that waitFor runs below, so the cancel comes from
    // the sleeping thread itself.
    QTimer::singleShot(20ms, [&source] { source.cancel(); });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(QCoro::waitFor(Clock::system().sleep(10s, source.token())), false);
    QVERIFY(timer.elapsed() < 5000);

    // A token that is cancelled already does not sleep at all.
    QCOMPARE(QCoro::waitFor(Clock::system().sleep(10s, source.token())), false);
}

void TestClock::systemSleepCancelledFromAnotherThread()
{
    CancelSource source;
    std::thread canceller([&source] {
        std::this_thread::sleep_for(20ms);
        source.cancel();
    });
    QCOMPARE(QCoro::waitFor(Clock::system().sleep(10s, source.token())), false);
    // The join must come before the function ends: destroying a joinable std::thread terminates
    // the program, and cancel() may still be using source when the sleep returns.
    canceller.join();
}

// A timer and a sleep due at once: the timer's handler cancels the sleep, whose own timer fires
// next in the same pass, before the cancel's queued wake-up. The sleep was cancelled before its
// deadline was seen, and says so.
void TestClock::systemSleepCancelledInTheSamePassAsItsDeadline()
{
    CancelSource source;
    QTimer canceller;
    canceller.setSingleShot(true);
    canceller.setTimerType(Qt::PreciseTimer);
    QObject::connect(&canceller, &QTimer::timeout, [&source] { source.cancel(); });
    // Started before the sleep with the same 5 ms, so that its handler comes first.
    canceller.start(5ms);
    std::optional<bool> completed;
    // The coroutine reaches its captures through this lambda object, so sleeper must outlive the
    // task.
    auto sleeper = [&]() -> QCoro::Task<> { completed = co_await Clock::system().sleep(5ms, source.token()); };
    // A QCoro task starts running at once, so the sleep is already pending when this line ends.
    const QCoro::Task<> sleeping = sleeper();
    // Both deadlines pass before the event loop looks at the timers.
    std::this_thread::sleep_for(30ms);
    QTRY_VERIFY(completed.has_value());
    QCOMPARE(*completed, false);
}

void TestClock::fakeClockWakesInDeadlineOrder()
{
    FakeClock clock;
    const QDateTime start = clock.now();
    QStringList order;
    // Parameters are taken by value and so live in the coroutine frame; a reference to the name
    // would dangle after the first suspension.
    auto sleeper = [&](QString name, std::chrono::milliseconds d) -> QCoro::Task<> {
        const bool completed = co_await clock.sleep(d);
        order << u"%1@%2:%3"_qs.arg(name).arg(start.msecsTo(clock.now())).arg(completed);
    };
    auto a = sleeper(u"a"_qs, 300ms);
    auto b = sleeper(u"b"_qs, 100ms);
    auto c = sleeper(u"c"_qs, 100ms);
    QCOMPARE(clock.sleeperCount(), 3);
    clock.advance(99ms);
    QVERIFY(order.isEmpty());
    clock.advance(1ms);
    // b and c are due together and wake in the order they began to sleep, before advance returns.
    QCOMPARE(order, (QStringList { u"b@100:1"_qs, u"c@100:1"_qs }));
    clock.advance(1s);
    // One jump from 100 to 1100 ms, yet a reads 300: the clock stands at each deadline while its
    // sleeper wakes.
    QCOMPARE(order.last(), u"a@300:1"_qs);
    QCOMPARE(start.msecsTo(clock.now()), 1100);
    QCOMPARE(clock.sleeperCount(), 0);
}

void TestClock::fakeClockCancel()
{
    FakeClock clock;
    CancelSource source;
    std::optional<bool> result;
    auto sleeper = [&]() -> QCoro::Task<> { result = co_await clock.sleep(5s, source.token()); };
    auto task = sleeper();
    clock.advance(1s);
    // This tests whether the optional is empty, not whether the stored bool is false.
    QVERIFY(!result);
    source.cancel();
    // No event loop runs in between, so cancel must resume the sleeper before it returns.
    QCOMPARE(result, std::optional<bool>(false));
    QCOMPARE(clock.sleeperCount(), 0);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_Clock.moc"
