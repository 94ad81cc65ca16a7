// Probes of the hand-overs between threads that src/Foundation/ThreadSanitizerHandOvers.cpp tells
// ThreadSanitizer about, built only in a ThreadSanitizer build (tavro_hand_over_probes) and run by
// tests/hand_over_probes.sh. Each probe writes a value on one thread and reads it on another, once,
// across one kind of hand-over through Qt, and runs alone in a process of its own:
// `tavro_hand_over_probes <probe>`. `--list` names each with what the sanitizer must say of it:
// "silent" where Qt orders the write before the read (the sanitizer must see that order, or it
// reports a race that is none), "race" where Qt orders nothing (the sanitizer must report it: a
// hand-over told to it that Qt does not make would hide a real race).

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

// Where a probe writes and reads: plain memory of ours, which the sanitizer watches.
int g_value = 0;
volatile int g_seen = 0;

void write()
{
    g_value = 42;
}
void read()
{
    g_seen = g_value;
}

// A pool of one thread, already made: a thread made after the write would be ordered after it by
// its making alone, whatever the hand-over. Nothing here orders that thread after this one. The
// flag orders the other way, that thread's store before what this one does next: this thread's
// later calls reuse the flag's stack memory, which the sanitizer would otherwise take for a race
// with that store.
void madeReady(QThreadPool &pool)
{
    pool.setMaxThreadCount(1);
    std::atomic<bool> ran { false };
    pool.start([&ran] { ran.store(true, std::memory_order_release); });
    while (!ran.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

// A task queued on a pool reads what its starter wrote before starting it.
void poolTask()
{
    QThreadPool pool;
    madeReady(pool);
    write();
    QFuture<void> task = QtConcurrent::run(&pool, read);
    // Not waitForFinished, which may take the task from the queue and run it on this thread.
    while (!task.isFinished())
        QThread::yieldCurrentThread();
}

// The same through a function started on the pool.
void poolFunction()
{
    QThreadPool pool;
    madeReady(pool);
    write();
    // Ordered as in madeReady, from the pool's thread to this one, after the read.
    std::atomic<bool> ran { false };
    pool.start([&ran] {
        read();
        ran.store(true, std::memory_order_release);
    });
    while (!ran.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

// What a task wrote is read once its future has finished.
void finishedFuture()
{
    QThreadPool pool;
    std::atomic<bool> running { false };
    QFuture<void> task = QtConcurrent::run(&pool, [&running] {
        running.store(true, std::memory_order_relaxed);
        write();
    });
    // Running already, so that the wait cannot run it here.
    while (!running.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    task.waitForFinished();
    read();
}

// An asynchronous continuation reads what the task before it wrote: the continuation is queued by
// the thread that finished that task.
void continuation()
{
    // Where the continuation runs.
    madeReady(*QThreadPool::globalInstance());
    QThreadPool pool;
    QFuture<void> next = QtConcurrent::run(&pool, write).then(QtFuture::Launch::Async, [] { read(); });
    next.waitForFinished();
}

// A functor queued to an object of another thread reads what the poster wrote.
void queuedCall()
{
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    thread.start();
    QSemaphore done;
    write();
    QMetaObject::invokeMethod(
        &receiver,
        [&done] {
            read();
            done.release();
        },
        Qt::QueuedConnection);
    done.acquire();
    thread.quit();
    thread.wait();
}

// A QMutex held while another thread waits for it: the waiter, let in by the unlock's slow path,
// reads what the holder wrote.
void contendedMutex()
{
    QMutex mutex;
    mutex.lock();
    std::thread waiter([&mutex] {
        mutex.lock();
        read();
        mutex.unlock();
    });
    write();
    // Long enough that the waiter is most likely asleep in the lock's slow path by now; were it
    // not, the fast path orders the same.
    QThread::msleep(100);
    mutex.unlock();
    waiter.join();
}

// A thread reaches a started future through a pointer handed over with no order (a relaxed atomic)
// and asks whether it was cancelled, a query that reads the future's flags without a lock: nothing
// orders the starter's write before the read.
void canceledQueryOrdersNothing()
{
    std::atomic<QFuture<void> *> published { nullptr };
    std::thread reader([&published] {
        QFuture<void> *future = nullptr;
        while (!(future = published.load(std::memory_order_relaxed)))
            QThread::yieldCurrentThread();
        if (!future->isCanceled())
            read();
    });
    QThreadPool pool;
    write();
    QFuture<void> started = QtConcurrent::run(&pool, [] {});
    published.store(&started, std::memory_order_relaxed);
    reader.join();
    started.waitForFinished();
}

// A thread sees a task's future finished through the same lock-free query, and reads what the task
// wrote: nothing orders it either.
void finishedQueryOrdersNothing()
{
    QThreadPool pool;
    QFuture<void> task = QtConcurrent::run(&pool, write);
    while (!task.isFinished())
        QThread::yieldCurrentThread();
    read();
}

struct Probe
{
    const char *expected;
    std::function<void()> run;
};

const std::map<std::string, Probe> &probes()
{
    static const std::map<std::string, Probe> &all = *new std::map<std::string, Probe> {
        { "pool-task", { "silent", poolTask } },
        { "pool-function", { "silent", poolFunction } },
        { "finished-future", { "silent", finishedFuture } },
        { "continuation", { "silent", continuation } },
        { "queued-call", { "silent", queuedCall } },
        { "contended-mutex", { "silent", contendedMutex } },
        { "canceled-query", { "race", canceledQueryOrdersNothing } },
        { "finished-query", { "race", finishedQueryOrdersNothing } },
    };
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto &[name, probe] : probes())
            std::printf("%s %s\n", name.c_str(), probe.expected);
        return 0;
    }
    const auto probe = argc == 2 ? probes().find(argv[1]) : probes().end();
    if (probe == probes().end()) {
        std::fprintf(stderr, "usage: tavro_hand_over_probes --list | <probe>\n");
        return 2;
    }
    // Queued events are delivered only where there is an application.
    QCoreApplication application(argc, argv);
    probe->second.run();
    return 0;
}
