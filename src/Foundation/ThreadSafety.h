#pragma once

#include <mutex>
#include <type_traits>

// The lock rules of data that threads share, written on the declarations so that the compiler
// checks them: which lock guards a field (TAVRO_GUARDED_BY), which locks a function needs held
// (TAVRO_REQUIRES), and the order in which locks are taken (TAVRO_ACQUIRED_AFTER). clang's thread
// safety analysis reads them (scripts/check-thread-safety.py, which scripts/sanitizers.sh runs over
// src/); other compilers ignore them. The analysis knows only locks that say what they do, which
// std::mutex does not: Mutex and MutexLock are std::mutex and a scoped hold of it that do, and
// compile to the same code.
#if defined(__clang__)
#define TAVRO_THREAD_SAFETY(attribute) __attribute__((attribute))
#else
#define TAVRO_THREAD_SAFETY(attribute)
#endif

// A type whose objects are locks.
#define TAVRO_CAPABILITY(name) TAVRO_THREAD_SAFETY(capability(name))
// A type whose objects hold a lock for as long as they live.
#define TAVRO_SCOPED_CAPABILITY TAVRO_THREAD_SAFETY(scoped_lockable)
// A field read and written only with the lock held.
#define TAVRO_GUARDED_BY(lock) TAVRO_THREAD_SAFETY(guarded_by(lock))
// A lock taken only after those named, while they are held (or none of them is).
#define TAVRO_ACQUIRED_AFTER(...) TAVRO_THREAD_SAFETY(acquired_after(__VA_ARGS__))
// A function called only with the locks held.
#define TAVRO_REQUIRES(...) TAVRO_THREAD_SAFETY(requires_capability(__VA_ARGS__))
// A function called only with the locks not held (it takes them).
#define TAVRO_EXCLUDES(...) TAVRO_THREAD_SAFETY(locks_excluded(__VA_ARGS__))
// A function that takes the locks (none named: the object's own), or lets them go.
#define TAVRO_ACQUIRE(...) TAVRO_THREAD_SAFETY(acquire_capability(__VA_ARGS__))
#define TAVRO_TRY_ACQUIRE(...) TAVRO_THREAD_SAFETY(try_acquire_capability(__VA_ARGS__))
#define TAVRO_RELEASE(...) TAVRO_THREAD_SAFETY(release_capability(__VA_ARGS__))
// A function that does nothing but tells the analysis the locks are held where it is called, for a
// lock the caller holds under another name (the same object reached by another path).
#define TAVRO_ASSERT_CAPABILITY(...) TAVRO_THREAD_SAFETY(assert_capability(__VA_ARGS__))
// A function whose body the analysis does not read: one that hands out a field for a use its lock
// does not guard, named beside it.
#define TAVRO_NO_THREAD_SAFETY_ANALYSIS TAVRO_THREAD_SAFETY(no_thread_safety_analysis)

// std::mutex, as a lock the analysis knows.
class TAVRO_CAPABILITY("mutex") Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() TAVRO_ACQUIRE() { m_mutex.lock(); }
    bool try_lock() TAVRO_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void unlock() TAVRO_RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// As std::mutex, nothing to take apart: a static Mutex in a function outlives exit()'s work.
static_assert(std::is_trivially_destructible_v<Mutex>);

// A Mutex held from the making of this object until it goes, or until unlock(): std::unique_lock,
// as the analysis knows it.
class TAVRO_SCOPED_CAPABILITY MutexLock
{
public:
    explicit MutexLock(Mutex &mutex) TAVRO_ACQUIRE(mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~MutexLock() TAVRO_RELEASE()
    {
        if (m_held)
            m_mutex.unlock();
    }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

    // Lets the mutex go before this object goes.
    void unlock() TAVRO_RELEASE()
    {
        m_held = false;
        m_mutex.unlock();
    }

private:
    Mutex &m_mutex;
    bool m_held = true;
};
