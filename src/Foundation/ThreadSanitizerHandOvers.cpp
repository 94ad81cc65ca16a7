// In a ThreadSanitizer build only (empty in any other): tells the sanitizer about the hand-overs
// between threads that happen inside Qt.
//
// The system's Qt is not built with the sanitizer. Its locks (QMutex and QSemaphore wait on a futex
// when they must wait), its thread pool's queue, a future's shared state and the queue of posted
// events are all inside libQt6Core, where the sanitizer sees no access and no lock. Our side of each
// hand-over, though, is compiled with it: the task QtConcurrent::run builds, the result a worker
// stores in a future, the continuation `.then()` keeps, the functor a queued invokeMethod carries.
// Without the hand-over itself, every such piece of memory read on the other thread looks like a
// race. So this file defines the few exported Qt functions our code calls at a hand-over: being
// linked into the program, they take the place of Qt's for every call our code makes (the program's
// own definition of a symbol comes first), say what the real one does to the order between threads,
// and call the real one in the library (dlvsym RTLD_NEXT). What each models:
// - a future's shared state (QFutureInterfaceBase: start, results, finish, cancel, waits, the
//   continuation, the queries): every such function takes the state's mutex inside Qt, so each
//   call is an acquire and a release of the state as it begins and again as it ends. The
//   continuation runs inside runContinuation (or setContinuation, when the future has finished),
//   and a task that a waiting thread takes from the queue runs inside the wait, hence the acquire
//   at the start as well. Dropping a typed result's reference (derefT) is a release, and the last
//   one, which clears the results, also acquires; the destructor, which may free the state, is a
//   call that locks it as it begins;
// - QMutex and QSemaphore: the slow paths our inline lock() and unlock() call (the fast paths are
//   atomics compiled into our code, which the sanitizer sees, on the same address);
// - QMetaObject::invokeMethodImpl (a functor or member function posted to another thread): the
//   slot object is wrapped in one whose call acquires what the poster released, before anything
//   in it is read;
// - QThreadPool::start(std::function): the function runs in a runnable of our own that acquires
//   what the starter released before it reads the function (Qt's would be read before anything of
//   ours could run);
// - the environment (qgetenv, qputenv, …): Qt's lock around each, as a lock of ours.
// Nothing is suppressed: a race that these hand-overs do not order is still reported.

#if defined(__SANITIZE_THREAD__)

#include <QByteArray>
#include <QFutureInterface>
#include <QMetaObject>
#include <QMutex>
#include <QRunnable>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <functional>
#include <mutex>

extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);

namespace {

// Qt's own function of that (mangled) name.
template <typename Function> Function next(const char *name)
{
    void *found = dlvsym(RTLD_NEXT, name, "Qt_6");
    if (!found) {
        std::fprintf(stderr, "ThreadSanitizer hand-overs: Qt has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// This reads what Qt wrote and reads itself (unseen by the sanitizer) before anything orders the
// reading thread after the writing one: it is not instrumented, as Qt's own code is not.
__attribute__((no_sanitize_thread, noinline)) void *loadPointer(const void *address)
{
    return *static_cast<void *const volatile *>(address);
}

// A future's shared state: the one member of QFutureInterfaceBase, after its virtual table.
static_assert(sizeof(QFutureInterfaceBase) == 2 * sizeof(void *));
void *sharedState(const QFutureInterfaceBase *future)
{
    return loadPointer(reinterpret_cast<const char *>(future) + sizeof(void *));
}

void acquireAndRelease(void *key)
{
    if (key) {
        __tsan_acquire(key);
        __tsan_release(key);
    }
}

// The state's lock taken as the call begins and again as it ends.
class UnderStateLock
{
public:
    explicit UnderStateLock(const QFutureInterfaceBase *future)
        : m_state(sharedState(future))
    {
        acquireAndRelease(m_state);
    }
    ~UnderStateLock() { acquireAndRelease(m_state); }
    UnderStateLock(const UnderStateLock &) = delete;
    UnderStateLock &operator=(const UnderStateLock &) = delete;

private:
    void *m_state;
};

// The destructor drops a reference to the state and frees it with the last: taken as a call that
// locks the state as it begins (it may free the state, so nothing is done after it).
void dropState(QFutureInterfaceBase *future, const char *destructor)
{
    acquireAndRelease(sharedState(future));
    next<void (*)(QFutureInterfaceBase *)>(destructor)(future);
}

// Qt reads and writes the environment under a lock of its own, held for each call and around no
// other work: one of ours, taken for the whole call, stands for it.
std::mutex &environmentLock()
{
    static std::mutex *const lock = new std::mutex;
    return *lock;
}

class AcquiringSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit AcquiringSlot(QtPrivate::QSlotObjectBase *slot)
        : QSlotObjectBase(&impl)
        , m_slot(slot)
    { }

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **arguments, bool *result)
    {
        __tsan_acquire(self);
        auto *wrapper = static_cast<AcquiringSlot *>(self);
        switch (which) {
        case Destroy:
            wrapper->m_slot->destroyIfLastRef();
            delete wrapper;
            break;
        case Call:
            wrapper->m_slot->call(receiver, arguments);
            break;
        case Compare:
            *result = wrapper->m_slot->compare(arguments);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_slot;
};

class AcquiringRunnable : public QRunnable
{
public:
    explicit AcquiringRunnable(std::function<void()> work)
        : m_work(std::move(work))
    { }
    void run() override
    {
        __tsan_acquire(this);
        m_work();
    }

private:
    std::function<void()> m_work;
};

} // namespace

// Qt's function of that name, looked up at its first call.
#define TAVRO_NEXT(type, name) static const auto real = next<type>(name);

void QFutureInterfaceBase::reportStarted()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase13reportStartedEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::reportFinished()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase14reportFinishedEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::reportCanceled()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase14reportCanceledEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::reportException(const QException &e)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, const QException &),
        "_ZN20QFutureInterfaceBase15reportExceptionERK10QException")
    const UnderStateLock lock(this);
    real(this, e);
}

void QFutureInterfaceBase::reportException(std::exception_ptr e)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, std::exception_ptr),
        "_ZN20QFutureInterfaceBase15reportExceptionENSt15__exception_ptr13exception_ptrE")
    const UnderStateLock lock(this);
    real(this, std::move(e));
}

void QFutureInterfaceBase::reportResultsReady(int beginIndex, int endIndex)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, int, int), "_ZN20QFutureInterfaceBase18reportResultsReadyEii")
    const UnderStateLock lock(this);
    real(this, beginIndex, endIndex);
}

void QFutureInterfaceBase::setRunnable(QRunnable *runnable)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, QRunnable *), "_ZN20QFutureInterfaceBase11setRunnableEP9QRunnable")
    const UnderStateLock lock(this);
    real(this, runnable);
}

void QFutureInterfaceBase::setThreadPool(QThreadPool *pool)
{
    TAVRO_NEXT(
        void (*)(QFutureInterfaceBase *, QThreadPool *), "_ZN20QFutureInterfaceBase13setThreadPoolEP11QThreadPool")
    const UnderStateLock lock(this);
    real(this, pool);
}

bool QFutureInterfaceBase::queryState(State state) const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *, State), "_ZNK20QFutureInterfaceBase10queryStateENS_5StateE")
    const UnderStateLock lock(this);
    return real(this, state);
}

int QFutureInterfaceBase::loadState() const
{
    TAVRO_NEXT(int (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase9loadStateEv")
    const UnderStateLock lock(this);
    return real(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase10isCanceledEv")
    const UnderStateLock lock(this);
    return real(this);
}

bool QFutureInterfaceBase::isFinished() const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase10isFinishedEv")
    const UnderStateLock lock(this);
    return real(this);
}

bool QFutureInterfaceBase::isSuspending() const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase12isSuspendingEv")
    const UnderStateLock lock(this);
    return real(this);
}

bool QFutureInterfaceBase::isSuspended() const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase11isSuspendedEv")
    const UnderStateLock lock(this);
    return real(this);
}

bool QFutureInterfaceBase::isChainCanceled() const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase15isChainCanceledEv")
    const UnderStateLock lock(this);
    return real(this);
}

bool QFutureInterfaceBase::hasException() const
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase12hasExceptionEv")
    const UnderStateLock lock(this);
    return real(this);
}

void QFutureInterfaceBase::cancel()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase6cancelEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::cancel(CancelMode mode)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, CancelMode), "_ZN20QFutureInterfaceBase6cancelENS_10CancelModeE")
    const UnderStateLock lock(this);
    real(this, mode);
}

void QFutureInterfaceBase::reset()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase5resetEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase15waitForFinishedEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, int), "_ZN20QFutureInterfaceBase13waitForResultEi")
    const UnderStateLock lock(this);
    real(this, resultIndex);
}

void QFutureInterfaceBase::setContinuation(
    std::function<void(const QFutureInterfaceBase &)> func, QFutureInterfaceBasePrivate *continuationFutureData)
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *, std::function<void(const QFutureInterfaceBase &)>,
                   QFutureInterfaceBasePrivate *),
        "_ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate")
    const UnderStateLock lock(this);
    real(this, std::move(func), continuationFutureData);
}

void QFutureInterfaceBase::runContinuation() const
{
    TAVRO_NEXT(void (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase15runContinuationEv")
    const UnderStateLock lock(this);
    real(this);
}

void QFutureInterfaceBase::cleanContinuation()
{
    TAVRO_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase17cleanContinuationEv")
    const UnderStateLock lock(this);
    real(this);
}

// The count of the futures of a typed result: the last one clears the results.
bool QFutureInterfaceBase::derefT() const noexcept
{
    TAVRO_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase6derefTEv")
    void *state = sharedState(this);
    if (state)
        __tsan_release(state);
    const bool referenced = real(this);
    if (state && !referenced)
        __tsan_acquire(state);
    return referenced;
}

// The destructor is virtual: defined in C++ here it would bring a second virtual table along, so
// its two entry points are defined by name.
extern "C" void tavroFutureInterfaceBaseCompleteDestructor(QFutureInterfaceBase *future) __asm__(
    "_ZN20QFutureInterfaceBaseD1Ev");
extern "C" void tavroFutureInterfaceBaseCompleteDestructor(QFutureInterfaceBase *future)
{
    dropState(future, "_ZN20QFutureInterfaceBaseD1Ev");
}

extern "C" void tavroFutureInterfaceBaseBaseDestructor(QFutureInterfaceBase *future) __asm__(
    "_ZN20QFutureInterfaceBaseD2Ev");
extern "C" void tavroFutureInterfaceBaseBaseDestructor(QFutureInterfaceBase *future)
{
    dropState(future, "_ZN20QFutureInterfaceBaseD2Ev");
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    TAVRO_NEXT(void (*)(QBasicMutex *), "_ZN11QBasicMutex12lockInternalEv")
    real(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    TAVRO_NEXT(bool (*)(QBasicMutex *, int), "_ZN11QBasicMutex12lockInternalEi")
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    TAVRO_NEXT(void (*)(QBasicMutex *), "_ZN11QBasicMutex14unlockInternalEv")
    __tsan_release(this);
    real(this);
}

void QSemaphore::acquire(int n)
{
    TAVRO_NEXT(void (*)(QSemaphore *, int), "_ZN10QSemaphore7acquireEi")
    real(this, n);
    __tsan_acquire(this);
}

void QSemaphore::release(int n)
{
    TAVRO_NEXT(void (*)(QSemaphore *, int), "_ZN10QSemaphore7releaseEi")
    __tsan_release(this);
    real(this, n);
}

bool QMetaObject::invokeMethodImpl(
    QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type, void *ret)
{
    TAVRO_NEXT(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv")
    auto *handed = new AcquiringSlot(slot);
    __tsan_release(handed);
    return real(object, handed, type, ret);
}

// As Qt's own: an empty function starts nothing.
void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    if (!functionToRun)
        return;
    auto *runnable = new AcquiringRunnable(std::move(functionToRun));
    __tsan_release(runnable);
    start(runnable, priority);
}

QByteArray qgetenv(const char *varName)
{
    TAVRO_NEXT(QByteArray(*)(const char *), "_Z7qgetenvPKc")
    const std::lock_guard lock(environmentLock());
    return real(varName);
}

QString qEnvironmentVariable(const char *varName)
{
    TAVRO_NEXT(QString(*)(const char *), "_Z20qEnvironmentVariablePKc")
    const std::lock_guard lock(environmentLock());
    return real(varName);
}

QString qEnvironmentVariable(const char *varName, const QString &defaultValue)
{
    TAVRO_NEXT(QString(*)(const char *, const QString &), "_Z20qEnvironmentVariablePKcRK7QString")
    const std::lock_guard lock(environmentLock());
    return real(varName, defaultValue);
}

bool qputenv(const char *varName, const QByteArray &value)
{
    TAVRO_NEXT(bool (*)(const char *, const QByteArray &), "_Z7qputenvPKcRK10QByteArray")
    const std::lock_guard lock(environmentLock());
    return real(varName, value);
}

bool qunsetenv(const char *varName)
{
    TAVRO_NEXT(bool (*)(const char *), "_Z9qunsetenvPKc")
    const std::lock_guard lock(environmentLock());
    return real(varName);
}

bool qEnvironmentVariableIsEmpty(const char *varName) noexcept
{
    TAVRO_NEXT(bool (*)(const char *), "_Z27qEnvironmentVariableIsEmptyPKc")
    const std::lock_guard lock(environmentLock());
    return real(varName);
}

bool qEnvironmentVariableIsSet(const char *varName) noexcept
{
    TAVRO_NEXT(bool (*)(const char *), "_Z25qEnvironmentVariableIsSetPKc")
    const std::lock_guard lock(environmentLock());
    return real(varName);
}

int qEnvironmentVariableIntValue(const char *varName, bool *ok) noexcept
{
    TAVRO_NEXT(int (*)(const char *, bool *), "_Z28qEnvironmentVariableIntValuePKcPb")
    const std::lock_guard lock(environmentLock());
    return real(varName, ok);
}

#endif
