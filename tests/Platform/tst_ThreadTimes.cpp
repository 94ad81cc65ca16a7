#include "Platform/ThreadTimes.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include <sched.h>

using namespace std::chrono_literals;

// What the processor gave another thread, read while it runs, sleeps, waits for a core, and once
// it is gone.
class TestThreadTimes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ranCountsOnlyTimeOnAProcessor();
    void waitedCountsTimeKeptFromAProcessor();
};

namespace {

void spinFor(std::chrono::steady_clock::duration length)
{
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) { }
}

// A thread that spins, then waits without waking, then ends, each when told; its times are taken
// on it.
class Worker
{
public:
    Worker()
        : m_thread([this] {
            m_times = ThreadTimes::ofThisThread();
            m_ready = true;
            while (m_phase == 0) {
                spinFor(1ms);
                timespec own {};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
                m_ranHere = double(own.tv_sec) + double(own.tv_nsec) / 1e9;
            }
            std::unique_lock lock(m_lock);
            m_woken.wait(lock, [this] { return m_phase == 2; });
        })
    {
        while (!m_ready)
            std::this_thread::yield();
    }
    ~Worker() { end(); }
    void sleep() { m_phase = 1; }
    void end()
    {
        {
            std::lock_guard lock(m_lock);
            m_phase = 2;
        }
        m_woken.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    const ThreadTimes &times() const { return *m_times; }
    // The processor time it has read of itself.
    double ranHere() const { return m_ranHere; }

private:
    std::atomic<double> m_ranHere = 0;
    std::optional<ThreadTimes> m_times;
    std::atomic<bool> m_ready = false;
    std::atomic<int> m_phase = 0;
    std::mutex m_lock;
    std::condition_variable m_woken;
    std::thread m_thread;
};

} // namespace

void TestThreadTimes::ranCountsOnlyTimeOnAProcessor()
{
    Worker worker;
    while (worker.ranHere() < 0.1)
        std::this_thread::sleep_for(10ms);
    const std::optional<double> spun = worker.times().ranSeconds();
    QVERIFY(spun);
    QVERIFY2(*spun >= 0.1, qPrintable(QString::number(*spun)));
    worker.sleep();
    std::this_thread::sleep_for(50ms);
    const double asleep = worker.times().ranSeconds().value_or(-1);
    std::this_thread::sleep_for(300ms);
    const double later = worker.times().ranSeconds().value_or(-1);
    QVERIFY2(later - asleep < 0.05, qPrintable(u"%1 then %2"_qs.arg(asleep).arg(later)));
    // Read of this thread, it is this thread's own.
    QVERIFY(ThreadTimes::ofThisThread().ranSeconds().value_or(-1) > 0);
    worker.end();
    // The join returns as the thread clears its id, on its way out: the kernel unlists the thread,
    // and its clock with it, a moment later, and on a busy machine that moment can be long.
    QTRY_COMPARE_WITH_TIMEOUT(worker.times().ranSeconds(), std::nullopt, 5000);
}

void TestThreadTimes::waitedCountsTimeKeptFromAProcessor()
{
    // Two spinning threads on one core: each waits about as long as the other runs.
    cpu_set_t before;
    QCOMPARE(sched_getaffinity(0, sizeof before, &before), 0);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &before))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    std::optional<Worker> first(std::in_place);
    std::optional<Worker> second(std::in_place);
    QCOMPARE(sched_setaffinity(0, sizeof before, &before), 0);
    const std::optional<double> waitedBefore = first->times().waitedSeconds();
    QVERIFY(waitedBefore);
    std::this_thread::sleep_for(600ms);
    const double waited = first->times().waitedSeconds().value_or(0) - *waitedBefore;
    QVERIFY2(waited >= 0.15, qPrintable(QString::number(waited)));
    // Asleep, it waits for nothing.
    first->sleep();
    second->end();
    std::this_thread::sleep_for(50ms);
    const double asleep = first->times().waitedSeconds().value_or(0);
    std::this_thread::sleep_for(300ms);
    QVERIFY(first->times().waitedSeconds().value_or(0) - asleep < 0.05);
}

QTEST_GUILESS_MAIN(TestThreadTimes)
#include "tst_ThreadTimes.moc"
