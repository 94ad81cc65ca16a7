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
// - a future's shared state (QFutureInterfaceBase): the functions that take the state's locks
//   inside Qt (start, results, finish, cancel, waits, the continuation) are each an acquire and a
//   release of the state as the call begins and again as it ends. The continuation runs inside
//   runContinuation (or setContinuation, when the future has finished), and a task that a waiting
//   thread takes from the queue runs inside the wait, hence the acquire at the start as well. The
//   queries (isCanceled, isFinished, …) read the state's flags without a lock and order nothing:
//   they are Qt's own. Dropping a typed result's reference (derefT) is a release, and the last
//   one, which clears the results, also acquires; the destructor, which may free the state, is a
//   call that locks it as it begins;
// - QMutex and QSemaphore: the slow paths our inline lock() and unlock() call (the fast paths are
//   atomics compiled into our code, which the sanitizer sees, on the same address);
// - QMetaObject::invokeMethodImpl (a functor or member function posted to another thread): the
//   functor goes in an event made here, released as it is posted and acquired, before anything
//   reads it, by a hook Qt calls for every event it delivers, which runs it as Qt would;
// - the pool's queue (QThreadPool::start, of a function or of a runnable, the task QtConcurrent::run
//   or an asynchronous continuation builds): what the starter did before the start is ordered
//   before the task, on whichever thread takes it from the queue, a pool thread or one that waits
//   for its future and runs it in the wait. The task runs inside a runnable of our own, queued in
//   its place, that acquires what the starter released as it queued it before anything of the task
//   is read (Qt's own runnable would be read before anything of ours could run), and that the
//   task's future names, so that a wait still finds it in the queue (setRunnable);
// - the environment (qgetenv, qputenv, …): Qt's lock around each, as a lock of ours.
// Nothing is suppressed: a race that these hand-overs do not order is still reported.

#if defined(__SANITIZE_THREAD__)

#include "Foundation/ThreadSafety.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFutureInterface>
#include <QMetaObject>
#include <QMutex>
#include <QRunnable>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <functional>
#include <utility>

extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);

namespace {

// Qt's own function of that (mangled) name; each is looked up at its first call.
void *qtFunction(const char *name)
{
    void *found = dlvsym(RTLD_NEXT, name, "Qt_6");
    if (!found) {
        std::fprintf(stderr, "ThreadSanitizer hand-overs: Qt has no %s\n", name);
        std::abort();
    }
    return found;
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
void dropState(QFutureInterfaceBase *future, void *destructor)
{
    acquireAndRelease(sharedState(future));
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(destructor)(future);
}

// Qt reads and writes the environment under a lock of its own, held for each call and around no
// other work: one of ours, taken for the whole call, stands for it.
Mutex &environmentLock()
{
    static Mutex *const lock = new Mutex;
    return *lock;
}

// A functor posted to an object of another thread. Qt would post it in an event of its own, made
// inside Qt, which the receiving thread's event filters read (and its delivery frees) before
// anything of ours could run there: this event is made here instead, released as it is posted,
// and run by the event hook below, which acquires it before anything reads it.
class HandOverEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const int registered = QEvent::registerEventType();
        return QEvent::Type(registered);
    }

    // Takes over the one reference to `slot`.
    explicit HandOverEvent(QtPrivate::QSlotObjectBase *slot)
        : QEvent(type())
        , m_slot(slot)
    { }
    ~HandOverEvent() override
    {
        // Taken apart where it was delivered, or wherever its receiver went first.
        __tsan_acquire(this);
        m_slot->destroyIfLastRef();
    }
    HandOverEvent(const HandOverEvent &) = delete;
    HandOverEvent &operator=(const HandOverEvent &) = delete;

    void run(QObject *receiver)
    {
        // As Qt calls a queued functor: no arguments, no return value.
        void *arguments[] = { nullptr };
        m_slot->call(receiver, arguments);
    }

private:
    QtPrivate::QSlotObjectBase *m_slot;
};

// An event's type, read as Qt reads it (the event may come from another thread through Qt, unseen):
// the first member of QEvent, after its virtual table.
__attribute__((no_sanitize_thread, noinline)) int eventType(const QEvent *event)
{
    return *reinterpret_cast<const volatile quint16 *>(reinterpret_cast<const char *>(event) + sizeof(void *));
}

// Called by Qt for every event it delivers, on the receiver's thread, before any event filter sees
// it: runs a hand-over event as QObject::event would run Qt's own, and lets any other go on.
bool deliverHandOver(void **data)
{
    auto *event = static_cast<QEvent *>(data[1]);
    if (eventType(event) != HandOverEvent::type())
        return false;
    __tsan_acquire(event);
    static_cast<HandOverEvent *>(event)->run(static_cast<QObject *>(data[0]));
    *static_cast<bool *>(data[2]) = true;
    return true;
}

// The hook is in place before main(), so before any event is posted.
const bool handOverHooked = [] {
    const QEvent probe(HandOverEvent::type());
    if (eventType(&probe) != HandOverEvent::type()) {
        std::fprintf(stderr, "ThreadSanitizer hand-overs: QEvent keeps its type elsewhere\n");
        std::abort();
    }
    return QInternal::registerCallback(QInternal::EventNotifyCallback, &deliverHandOver);
}();

// A task started on the pool, queued in its place: it runs on the thread that takes it from the
// queue, after acquiring what the starter released as it queued it, which is what the pool's queue
// orders. Qt would queue the task itself (or, for a function, a runnable of its own made inside
// Qt), which its thread reads before anything of ours could run there. It runs a function, or the
// task, which it deletes after running as the pool would have (autoDelete).
class StartingRunnable : public QRunnable
{
public:
    explicit StartingRunnable(std::function<void()> work)
        : m_work(std::move(work))
    { }
    explicit StartingRunnable(QRunnable *task)
        : m_task(task)
    { }
    QRunnable *task() const { return m_task; }

    void run() override
    {
        __tsan_acquire(this);
        if (!m_task) {
            m_work();
            return;
        }
        const bool owned = m_task->autoDelete();
        m_task->run();
        if (owned)
            delete m_task;
    }

private:
    std::function<void()> m_work;
    QRunnable *m_task = nullptr;
};

// The runnable this thread just gave a future in place of its task (setRunnable), which the start
// that follows queues: a wait on the future takes its task from the queue by that pointer and runs
// it itself.
thread_local StartingRunnable *t_given = nullptr;

// What queues `task`: the runnable given to its future, or one of its own (a task without a
// future). One given to a future whose task never started (no pool, a continuation not launched)
// is let go, unqueued: the future only compares its pointer with the queue's.
StartingRunnable *startingFor(QRunnable *task)
{
    StartingRunnable *given = std::exchange(t_given, nullptr);
    if (given && given->task() == task)
        return given;
    delete given;
    return new StartingRunnable(task);
}

void queue(QThreadPool *pool, StartingRunnable *starting, int priority)
{
    static void *const real = qtFunction("_ZN11QThreadPool5startEP9QRunnablei");
    __tsan_release(starting);
    reinterpret_cast<void (*)(QThreadPool *, QRunnable *, int)>(real)(pool, starting, priority);
}

} // namespace

void QFutureInterfaceBase::reportStarted()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase13reportStartedEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::reportFinished()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase14reportFinishedEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::reportCanceled()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase14reportCanceledEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::reportException(const QException &e)
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase15reportExceptionERK10QException");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *, const QException &)>(real)(this, e);
}

void QFutureInterfaceBase::reportException(std::exception_ptr e)
{
    static void *const real
        = qtFunction("_ZN20QFutureInterfaceBase15reportExceptionENSt15__exception_ptr13exception_ptrE");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *, std::exception_ptr)>(real)(this, std::move(e));
}

void QFutureInterfaceBase::reportResultsReady(int beginIndex, int endIndex)
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *, int, int)>(real)(this, beginIndex, endIndex);
}

// The task's future names the runnable queued in its place, which a wait takes from the queue.
void QFutureInterfaceBase::setRunnable(QRunnable *runnable)
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase11setRunnableEP9QRunnable");
    if (runnable) {
        delete std::exchange(t_given, new StartingRunnable(runnable));
        runnable = t_given;
    }
    reinterpret_cast<void (*)(QFutureInterfaceBase *, QRunnable *)>(real)(this, runnable);
}

void QFutureInterfaceBase::cancel()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase6cancelEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::cancel(CancelMode mode)
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase6cancelENS_10CancelModeE");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *, CancelMode)>(real)(this, mode);
}

void QFutureInterfaceBase::reset()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase5resetEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase13waitForResultEi");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *, int)>(real)(this, resultIndex);
}

void QFutureInterfaceBase::setContinuation(
    std::function<void(const QFutureInterfaceBase &)> func, QFutureInterfaceBasePrivate *continuationFutureData)
{
    static void *const real
        = qtFunction("_ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *, std::function<void(const QFutureInterfaceBase &)>,
        QFutureInterfaceBasePrivate *)>(real)(this, std::move(func), continuationFutureData);
}

void QFutureInterfaceBase::runContinuation() const
{
    static void *const real = qtFunction("_ZNK20QFutureInterfaceBase15runContinuationEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(const QFutureInterfaceBase *)>(real)(this);
}

void QFutureInterfaceBase::cleanContinuation()
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBase17cleanContinuationEv");
    const UnderStateLock lock(this);
    reinterpret_cast<void (*)(QFutureInterfaceBase *)>(real)(this);
}

// The count of the futures of a typed result: the last one clears the results.
bool QFutureInterfaceBase::derefT() const noexcept
{
    static void *const real = qtFunction("_ZNK20QFutureInterfaceBase6derefTEv");
    void *state = sharedState(this);
    if (state)
        __tsan_release(state);
    const bool referenced = reinterpret_cast<bool (*)(const QFutureInterfaceBase *)>(real)(this);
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
    static void *const real = qtFunction("_ZN20QFutureInterfaceBaseD1Ev");
    dropState(future, real);
}

extern "C" void tavroFutureInterfaceBaseBaseDestructor(QFutureInterfaceBase *future) __asm__(
    "_ZN20QFutureInterfaceBaseD2Ev");
extern "C" void tavroFutureInterfaceBaseBaseDestructor(QFutureInterfaceBase *future)
{
    static void *const real = qtFunction("_ZN20QFutureInterfaceBaseD2Ev");
    dropState(future, real);
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static void *const real = qtFunction("_ZN11QBasicMutex12lockInternalEv");
    reinterpret_cast<void (*)(QBasicMutex *)>(real)(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static void *const real = qtFunction("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = reinterpret_cast<bool (*)(QBasicMutex *, int)>(real)(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static void *const real = qtFunction("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    reinterpret_cast<void (*)(QBasicMutex *)>(real)(this);
}

void QSemaphore::acquire(int n)
{
    static void *const real = qtFunction("_ZN10QSemaphore7acquireEi");
    reinterpret_cast<void (*)(QSemaphore *, int)>(real)(this, n);
    __tsan_acquire(this);
}

void QSemaphore::release(int n)
{
    static void *const real = qtFunction("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    reinterpret_cast<void (*)(QSemaphore *, int)>(real)(this, n);
}

bool QMetaObject::invokeMethodImpl(
    QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type, void *ret)
{
    static void *const real = qtFunction(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (object && !ret
        && (type == Qt::QueuedConnection
            || (type == Qt::AutoConnection && object->thread() != QThread::currentThread()))) {
        auto *event = new HandOverEvent(slot);
        __tsan_release(event);
        QCoreApplication::postEvent(object, event);
        return true;
    }
    return reinterpret_cast<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(real)(
        object, slot, type, ret);
}

// As Qt's own: no runnable, and an empty function, start nothing.
void QThreadPool::start(QRunnable *runnable, int priority)
{
    if (!runnable)
        return;
    queue(this, startingFor(runnable), priority);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    if (!functionToRun)
        return;
    queue(this, new StartingRunnable(std::move(functionToRun)), priority);
}

QByteArray qgetenv(const char *varName)
{
    static void *const real = qtFunction("_Z7qgetenvPKc");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<QByteArray (*)(const char *)>(real)(varName);
}

QString qEnvironmentVariable(const char *varName)
{
    static void *const real = qtFunction("_Z20qEnvironmentVariablePKc");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<QString (*)(const char *)>(real)(varName);
}

QString qEnvironmentVariable(const char *varName, const QString &defaultValue)
{
    static void *const real = qtFunction("_Z20qEnvironmentVariablePKcRK7QString");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<QString (*)(const char *, const QString &)>(real)(varName, defaultValue);
}

bool qputenv(const char *varName, const QByteArray &value)
{
    static void *const real = qtFunction("_Z7qputenvPKcRK10QByteArray");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<bool (*)(const char *, const QByteArray &)>(real)(varName, value);
}

bool qunsetenv(const char *varName)
{
    static void *const real = qtFunction("_Z9qunsetenvPKc");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<bool (*)(const char *)>(real)(varName);
}

bool qEnvironmentVariableIsEmpty(const char *varName) noexcept
{
    static void *const real = qtFunction("_Z27qEnvironmentVariableIsEmptyPKc");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<bool (*)(const char *)>(real)(varName);
}

bool qEnvironmentVariableIsSet(const char *varName) noexcept
{
    static void *const real = qtFunction("_Z25qEnvironmentVariableIsSetPKc");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<bool (*)(const char *)>(real)(varName);
}

int qEnvironmentVariableIntValue(const char *varName, bool *ok) noexcept
{
    static void *const real = qtFunction("_Z28qEnvironmentVariableIntValuePKcPb");
    const MutexLock lock(environmentLock());
    return reinterpret_cast<int (*)(const char *, bool *)>(real)(varName, ok);
}

#endif
