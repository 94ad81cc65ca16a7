#include "Platform/Linux/PulseAudio.h"

#include "Foundation/Logger.h"
#include "Foundation/ThreadSafety.h"
#include "Platform/ThreadTimes.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace PulseAudio {

namespace {

using namespace std::chrono_literals;

// How long the process's first look at the server may wait for the first connection, and how
// long a server that took a connection may take to answer it before it is taken as one that does
// not answer (held still, or hung).
constexpr auto kFirstLookWait = 500ms;
constexpr pa_usec_t kAnswerWait = std::chrono::microseconds(kFirstLookWait).count();
constexpr pa_usec_t kAnswerReadWait = 100 * PA_USEC_PER_MSEC;
// How soon a missing server is tried again: often just after it went or the program started,
// when a restarting or late server is most likely to come, then less often.
constexpr pa_usec_t kQuickRetry = 250 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kSlowRetry = 1000 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kQuickRetriesFor = 10 * PA_USEC_PER_SEC;
// Reads and writes in pieces this long, so that a stop or a newer cue is heeded quickly.
constexpr int kPieceMilliseconds = 20;
// A record stream is sent a piece every few milliseconds. One sent nothing for this long has the
// server asked for a round trip, and when that goes unanswered for kStreamStallWait more, the
// server has stopped answering and the recording ends with what it has. Both are counted in looks
// every kQuietLook. The stream waits longer than the liveness look below: a server that shares a
// busy machine's processor has been seen to take over a second to answer, and a stream ended then
// loses all the server would still have sent it (minutes of it, kept for presses the main thread
// has not read yet), where a presence told as not answering comes back by itself.
constexpr pa_usec_t kStreamQuiet = 1 * PA_USEC_PER_SEC;
constexpr pa_usec_t kQuietLook = 250 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kStreamStallWait = 3 * PA_USEC_PER_SEC;
// Whether a connected server still answers is looked at every kLivenessLook, whatever records: a
// round trip is kept under way, and one unanswered for kLivenessWait tells that the server stopped
// answering, so that a press or a screen knows it before anything waits on it.
constexpr pa_usec_t kLivenessLook = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLivenessWait = 1000 * PA_USEC_PER_MSEC;
// A server's silence is counted only in looks that came when asked. One later than this was kept
// from running (the program stopped or kept from the processor, or the loop's lock held by a thread
// that was): what the server sent meanwhile may be waiting to be read behind it, so the time counts
// nothing. A program starved of the processor for long has its audio waiting for it, not lost, and
// must not end a recording for a silence that was its own.
constexpr pa_usec_t kLateLook = 100 * PA_USEC_PER_MSEC;

// The server's timing reports for a record stream come at least this often while the program
// runs. One older than this was made before the program was held still, and the server may have
// dropped audio since, which a report from then cannot show: a new one is asked for.
constexpr double kTimingFreshFor = 3.0;
// How far (seconds) a fresh report and the interpolated time may differ before the server is
// taken to have dropped audio: they jitter apart by far less.
constexpr double kReportsDisagree = 0.25;

// The time since the last look, asked for `interval` after it, that counts towards a server's
// silence: all of it for a look that came when asked, none for a late one (kLateLook).
pa_usec_t countedStep(pa_usec_t now, pa_usec_t lookedAt, pa_usec_t interval)
{
    const pa_usec_t since = now - std::min(now, lookedAt);
    return since <= interval + kLateLook ? since : 0;
}

pa_sample_spec floatSpec(int sampleRate, int channels)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    return spec;
}

// Recorded as 16-bit samples: all a microphone's speech needs, and half the room of floats on the
// server, which keeps a stream's audio for a reader held still only up to a fixed size.
pa_sample_spec recordSpec(int sampleRate, int channels)
{
    pa_sample_spec spec = floatSpec(sampleRate, channels);
    spec.format = PA_SAMPLE_S16NE;
    return spec;
}

uint32_t pieceBytes(const pa_sample_spec &spec)
{
    return uint32_t(pa_usec_to_bytes(kPieceMilliseconds * PA_USEC_PER_MSEC, &spec));
}

QString errorText(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

QString streamError(pa_stream *stream)
{
    return errorText(pa_context_errno(pa_stream_get_context(stream)));
}

void unref(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

// The lock of the connection's loop, as the thread-safety analysis knows it: there is one loop, and
// its thread holds the lock while it runs the callbacks.
class TAVRO_CAPABILITY("mutex") LoopLock
{
public:
    // In a callback the loop runs.
    void heldByLoop() const TAVRO_ASSERT_CAPABILITY(this) { }
};
constinit LoopLock loopLock;

class TAVRO_SCOPED_CAPABILITY Locked
{
public:
    explicit Locked(pa_threaded_mainloop *loop) TAVRO_ACQUIRE(loopLock)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~Locked() TAVRO_RELEASE() { pa_threaded_mainloop_unlock(m_loop); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// The one connection, on the thread of a threaded main loop. Everything from `m_context` down
// to `m_sources` belongs to that thread's loop lock; the published state and the watches have
// locks of their own, so that no reader ever waits for the loop.
class Connection
{
public:
    static Connection &instance()
    {
        static Connection &connection = *new Connection;
        return connection;
    }

    pa_threaded_mainloop *loop() const { return m_loop; }

    // How long the connection's thread has waited for a processor; none until it has said who it
    // is, or where the system does not say.
    std::optional<double> loopThreadWaitedSeconds()
    {
        MutexLock lock(m_loopTimesLock);
        return m_loopTimes ? m_loopTimes->waitedSeconds() : std::nullopt;
    }

    // Under the loop lock: the context, when it is connected and its state fetched.
    pa_context *readyContext() const TAVRO_REQUIRES(loopLock) { return m_ready ? m_context : nullptr; }

    std::shared_ptr<const ServerState> published()
    {
        MutexLock lock(m_stateLock);
        return m_published;
    }

    std::optional<ServerState> state()
    {
        MutexLock lock(m_stateLock);
        firstLook();
        if (!m_published)
            return std::nullopt;
        return *m_published;
    }

    Presence presence()
    {
        MutexLock lock(m_stateLock);
        firstLook();
        return m_presence;
    }

    // Under the loop lock: the round trip to the server now under way, sent when none is; 0 while
    // no server is connected. Its answer tells that the server answers again.
    quint64 probe() TAVRO_REQUIRES(loopLock)
    {
        if (m_probe)
            return m_probesSent;
        if (!m_ready || !m_context)
            return 0;
        m_probe = pa_context_get_server_info(m_context, &Connection::onProbeAnswered, this);
        if (!m_probe)
            return 0;
        m_probeSentAt = pa_rtclock_now();
        return ++m_probesSent;
    }

    bool answered(quint64 probe) const TAVRO_REQUIRES(loopLock) { return m_probesAnswered >= probe; }

    // Under the loop lock: whether the connected server answers, as a round trip found.
    void setAnswering(bool answering) TAVRO_REQUIRES(loopLock)
    {
        if (!m_ready)
            return;
        const Presence now = answering ? Presence::answering : Presence::notAnswering;
        bool changed = false;
        {
            MutexLock lock(m_stateLock);
            changed = std::exchange(m_presence, now) != now;
        }
        if (!changed)
            return;
        if (answering)
            qCInfo(Logger::audio, "Sound server answers again");
        else
            qCWarning(Logger::audio, "Sound server stopped answering");
        notify();
    }

    // Under the loop lock: waits until the round trip `sent` is answered, the connection is lost,
    // or `deadline` (the loop's clock) has passed.
    void waitForAnswer(quint64 sent, pa_usec_t deadline) TAVRO_REQUIRES(loopLock)
    {
        if (answered(sent))
            return;
        struct Wait
        {
            pa_threaded_mainloop *loop;
            bool over = false;
        } wait { m_loop };
        timeval when {};
        pa_timeval_add(pa_gettimeofday(&when), deadline - std::min(deadline, pa_rtclock_now()));
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        pa_time_event *timer = api->time_new(
            api, &when,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
                auto *wait = static_cast<Wait *>(data);
                wait->over = true;
                pa_threaded_mainloop_signal(wait->loop, 0);
            },
            &wait);
        // The loop answers what it has read before it lets go of its lock, so an answer that came
        // with the deadline is seen.
        while (!answered(sent) && !wait.over && m_ready)
            pa_threaded_mainloop_wait(m_loop);
        api->time_free(timer);
    }

    Presence checkPresence()
    {
        {
            const Locked lock(m_loop);
            if (const quint64 sent = probe()) {
                // A round trip out longer than the bound already is not waited for again once the
                // server was found not answering. Until then its answer may be waiting to be read,
                // by a connection's thread that was kept from running (the process stopped): it is
                // given a moment.
                bool toldAlready = false;
                {
                    MutexLock state(m_stateLock);
                    toldAlready = m_presence == Presence::notAnswering;
                }
                const pa_usec_t deadline
                    = std::max(m_probeSentAt + kAnswerWait, toldAlready ? 0 : pa_rtclock_now() + kAnswerReadWait);
                if (pa_rtclock_now() < deadline)
                    waitForAnswer(sent, deadline);
                // An answer that came while this thread held the loop's lock (kept from the
                // processor, or held still) may not be read yet, whatever the deadline says: the
                // loop is given one look of its own before the server is judged silent.
                if (!toldAlready && m_ready && !answered(sent))
                    waitForAnswer(sent, pa_rtclock_now() + kAnswerReadWait);
                if (m_ready && !answered(sent))
                    setAnswering(false);
            }
        }
        return presence();
    }

    // The process's first look waits a moment for the first connection.
    void firstLook() TAVRO_REQUIRES(m_stateLock)
    {
        if (m_firstLookDone)
            return;
        waitSettledLocked(kFirstLookWait);
        m_firstLookDone = true;
    }

    bool waitSettled(std::chrono::milliseconds timeout)
    {
        MutexLock lock(m_stateLock);
        return waitSettledLocked(timeout);
    }

    // Waits, m_stateLock held but let go while asleep, until the first connection's outcome is
    // known or `timeout` has passed.
    bool waitSettledLocked(std::chrono::milliseconds timeout) TAVRO_REQUIRES(m_stateLock)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!m_settled) {
            if (m_settledChanged.wait_until(m_stateLock, until) == std::cv_status::timeout)
                return m_settled;
        }
        return true;
    }

    quint64 addWatch(std::function<void()> changed)
    {
        MutexLock lock(m_watchLock);
        m_watches.emplace(++m_lastWatch, std::move(changed));
        return m_lastWatch;
    }

    void removeWatch(quint64 id)
    {
        MutexLock lock(m_watchLock);
        m_watches.erase(id);
    }

    // Makes the connection again, a moment from now: a server held still longer than the library
    // waits for an answer may still make a stream it was asked for, which nobody would then close
    // but the end of the connection it was asked on.
    void renew() TAVRO_REQUIRES(loopLock)
    {
        if (!m_context || m_renewPending)
            return;
        m_renewPending = true;
        restartTimer(m_renew, 0, &Connection::onRenew);
    }

private:
    Connection()
        : m_loop(pa_threaded_mainloop_new())
    {
        pa_threaded_mainloop_set_name(m_loop, "tavro-sound");
        pa_threaded_mainloop_start(m_loop);
        const Locked lock(m_loop);
        // The connection's thread names itself first, so that its waits for a processor can be read.
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        pa_mainloop_api_once(
            api,
            [](pa_mainloop_api *, void *data) {
                auto *self = static_cast<Connection *>(data);
                MutexLock times(self->m_loopTimesLock);
                self->m_loopTimes = ThreadTimes::ofThisThread();
            },
            this);
        m_lostAt = pa_rtclock_now();
        connect();
    }

    ~Connection()
    {
        {
            const Locked lock(m_loop);
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
            if (m_retry)
                api->time_free(m_retry);
            if (m_answerDeadline)
                api->time_free(m_answerDeadline);
            if (m_liveness)
                api->time_free(m_liveness);
            if (m_renew)
                api->time_free(m_renew);
            dropContext();
        }
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    void connect() TAVRO_REQUIRES(loopLock)
    {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tavro");
        if (!m_context) {
            lost();
            return;
        }
        pa_context_set_state_callback(m_context, &Connection::onContextState, this);
        // A failure here has already been reported through the state callback; the check
        // covers one that was not.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && !m_retryPending)
            lost();
        // A server held still takes the connection (the system queues it) and never answers: the
        // attempt waits on, and is told as not answering once it has waited a moment.
        if (!m_retryPending)
            restartTimer(m_answerDeadline, kAnswerWait, &Connection::onAnswerDeadline);
    }

    static void onAnswerDeadline(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        api->time_restart(event, nullptr);
        if (self->m_ready || !self->m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context)))
            return;
        bool changed = false;
        {
            MutexLock lock(self->m_stateLock);
            changed = std::exchange(self->m_presence, Presence::notAnswering) != Presence::notAnswering;
        }
        if (changed)
            self->notify();
    }

    // Starts `timer` (made on first use) to call `callback` `delay` from now.
    void restartTimer(pa_time_event *&timer, pa_usec_t delay, pa_time_event_cb_t callback) TAVRO_REQUIRES(loopLock)
    {
        timeval when {};
        pa_timeval_add(pa_gettimeofday(&when), delay);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        if (timer)
            api->time_restart(timer, &when);
        else
            timer = api->time_new(api, &when, callback, this);
    }

    static void onProbeAnswered(pa_context *context, const pa_server_info *, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        if (context != self->m_context)
            return;
        self->forgetProbe();
        self->m_probesAnswered = self->m_probesSent;
        self->setAnswering(true);
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    void forgetProbe() TAVRO_REQUIRES(loopLock)
    {
        if (!m_probe)
            return;
        pa_operation_cancel(m_probe);
        pa_operation_unref(std::exchange(m_probe, nullptr));
    }

    void dropContext() TAVRO_REQUIRES(loopLock)
    {
        forgetProbe();
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        // Streams still open on it keep it until they are closed.
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    static void onContextState(pa_context *context, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        if (context != self->m_context)
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->fetchEverything();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->lost();
            break;
        default:
            break;
        }
    }

    // Subscribes first, so that no change between the answers and the subscription is missed.
    void fetchEverything() TAVRO_REQUIRES(loopLock)
    {
        pa_context_set_subscribe_callback(m_context, &Connection::onEvent, this);
        unref(pa_context_subscribe(m_context,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr));
        m_sources.clear();
        m_defaultSource.clear();
        m_pending = 2;
        unref(pa_context_get_server_info(m_context, &Connection::onFirstServerInfo, this));
        unref(pa_context_get_source_info_list(m_context, &Connection::onFirstSourceList, this));
    }

    static Source toSource(const pa_source_info &info)
    {
        return { QString::fromUtf8(info.name), QString::fromUtf8(info.description ? info.description : info.name),
            info.monitor_of_sink != PA_INVALID_INDEX, int(info.sample_spec.rate), int(info.sample_spec.channels),
            info.active_port ? int(info.active_port->priority) : 0 };
    }

    static void onFirstServerInfo(pa_context *context, const pa_server_info *info, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        if (context != self->m_context)
            return;
        if (info)
            self->m_defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        self->firstAnswerCame();
    }

    static void onFirstSourceList(pa_context *context, const pa_source_info *info, int eol, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        if (context != self->m_context)
            return;
        if (eol) {
            self->firstAnswerCame();
            return;
        }
        if (info)
            self->m_sources[info->index] = toSource(*info);
    }

    void firstAnswerCame() TAVRO_REQUIRES(loopLock)
    {
        if (--m_pending > 0)
            return;
        m_ready = true;
        qCInfo(Logger::audio, "%s", connectedLog);
        publish();
        settle();
        m_livenessProbe = 0;
        m_livenessAt = pa_rtclock_now();
        restartTimer(m_liveness, kLivenessLook, &Connection::onLiveness);
    }

    static void onLiveness(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        const pa_usec_t now = pa_rtclock_now();
        const pa_usec_t step = countedStep(now, self->m_livenessAt, kLivenessLook);
        self->m_livenessAt = now;
        if (!self->m_ready)
            return;
        if (self->m_livenessProbe && !self->answered(self->m_livenessProbe)) {
            self->m_livenessUnanswered += step;
            if (self->m_livenessUnanswered >= kLivenessWait)
                self->setAnswering(false);
        } else {
            self->m_livenessProbe = self->probe();
            self->m_livenessUnanswered = 0;
        }
        self->restartTimer(self->m_liveness, kLivenessLook, &Connection::onLiveness);
    }

    static void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        if (context != self->m_context)
            return;
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->m_sources.erase(index);
                self->publish();
            } else {
                unref(pa_context_get_source_info_by_index(context, index, &Connection::onSourceChanged, self));
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            unref(pa_context_get_server_info(context, &Connection::onServerChanged, self));
        }
    }

    static void onSourceChanged(pa_context *context, const pa_source_info *info, int eol, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        // A source removed before its answer came answers with an error, and is gone already.
        if (context != self->m_context || eol || !info)
            return;
        self->m_sources[info->index] = toSource(*info);
        self->publish();
    }

    static void onServerChanged(pa_context *context, const pa_server_info *info, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        if (context != self->m_context || !info)
            return;
        self->m_defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        self->publish();
    }

    // Tells the watches when what a reader would see changed; a source's volume does not count.
    void publish() TAVRO_REQUIRES(loopLock)
    {
        if (!m_ready)
            return;
        auto state = std::make_shared<ServerState>();
        state->defaultSource = m_defaultSource;
        for (const auto &[index, source] : m_sources)
            state->sources.append(source);
        {
            MutexLock lock(m_stateLock);
            const bool presenceChanged = std::exchange(m_presence, Presence::answering) != Presence::answering;
            if (m_published && *m_published == *state && !presenceChanged)
                return;
            m_published = std::move(state);
        }
        notify();
    }

    void lost() TAVRO_REQUIRES(loopLock)
    {
        forgetProbe();
        if (m_liveness)
            pa_threaded_mainloop_get_api(m_loop)->time_restart(m_liveness, nullptr);
        // A wait for a round trip ends: there is no server to answer it.
        pa_threaded_mainloop_signal(m_loop, 0);
        const bool wasReady = std::exchange(m_ready, false);
        m_pending = 0;
        if (wasReady) {
            m_lostAt = pa_rtclock_now();
            qCWarning(Logger::audio, "Sound server connection lost: %s",
                qUtf8Printable(errorText(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN)));
        }
        bool changed = false;
        {
            MutexLock lock(m_stateLock);
            changed = m_published != nullptr || m_presence != Presence::absent;
            m_published.reset();
            m_presence = Presence::absent;
        }
        settle();
        if (changed)
            notify();
        scheduleRetry();
    }

    void settle()
    {
        {
            MutexLock lock(m_stateLock);
            m_settled = true;
        }
        m_settledChanged.notify_all();
    }

    void notify()
    {
        MutexLock lock(m_watchLock);
        for (const auto &[id, changed] : m_watches)
            changed();
    }

    void scheduleRetry() TAVRO_REQUIRES(loopLock)
    {
        if (m_retryPending)
            return;
        m_retryPending = true;
        const pa_usec_t now = pa_rtclock_now();
        restartTimer(m_retry, now - m_lostAt < kQuickRetriesFor ? kQuickRetry : kSlowRetry, &Connection::onRetry);
    }

    static void onRenew(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        api->time_restart(event, nullptr);
        self->m_renewPending = false;
        if (self->m_retryPending || !self->m_context)
            return;
        qCWarning(Logger::audio, "Sound server connection made again: a stream was asked of it too long ago");
        if (self->m_liveness)
            api->time_restart(self->m_liveness, nullptr);
        self->m_ready = false;
        self->m_pending = 0;
        self->dropContext();
        self->connect();
    }

    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        loopLock.heldByLoop();
        auto *self = static_cast<Connection *>(data);
        api->time_restart(event, nullptr);
        self->m_retryPending = false;
        self->dropContext();
        self->connect();
    }

    pa_threaded_mainloop *const m_loop;
    pa_context *m_context TAVRO_GUARDED_BY(loopLock) = nullptr;
    bool m_ready TAVRO_GUARDED_BY(loopLock) = false;
    int m_pending TAVRO_GUARDED_BY(loopLock) = 0;
    bool m_retryPending TAVRO_GUARDED_BY(loopLock) = false;
    pa_time_event *m_retry TAVRO_GUARDED_BY(loopLock) = nullptr;
    pa_time_event *m_answerDeadline TAVRO_GUARDED_BY(loopLock) = nullptr;
    pa_time_event *m_renew TAVRO_GUARDED_BY(loopLock) = nullptr;
    bool m_renewPending TAVRO_GUARDED_BY(loopLock) = false;
    pa_usec_t m_lostAt TAVRO_GUARDED_BY(loopLock) = 0;
    // The look at whether the connected server still answers, and how long its round trip has
    // gone unanswered, in looks that came when asked.
    pa_time_event *m_liveness TAVRO_GUARDED_BY(loopLock) = nullptr;
    pa_usec_t m_livenessAt TAVRO_GUARDED_BY(loopLock) = 0;
    pa_usec_t m_livenessUnanswered TAVRO_GUARDED_BY(loopLock) = 0;
    quint64 m_livenessProbe TAVRO_GUARDED_BY(loopLock) = 0;
    // The round trips that tell whether the connected server answers: how many were sent, the
    // number of the last answered, and the one under way.
    quint64 m_probesSent TAVRO_GUARDED_BY(loopLock) = 0;
    quint64 m_probesAnswered TAVRO_GUARDED_BY(loopLock) = 0;
    pa_operation *m_probe TAVRO_GUARDED_BY(loopLock) = nullptr;
    pa_usec_t m_probeSentAt TAVRO_GUARDED_BY(loopLock) = 0;
    QString m_defaultSource TAVRO_GUARDED_BY(loopLock);
    // By index: the order in which the server added its sources.
    std::map<uint32_t, Source> m_sources TAVRO_GUARDED_BY(loopLock);

    // The locks below are each taken alone, or inside the loop lock: never the other way round.
    Mutex m_stateLock TAVRO_ACQUIRED_AFTER(loopLock);
    // The connection's thread, which lives as long as the process (the connection is never destroyed).
    Mutex m_loopTimesLock TAVRO_ACQUIRED_AFTER(loopLock);
    std::optional<ThreadTimes> m_loopTimes TAVRO_GUARDED_BY(m_loopTimesLock);
    std::condition_variable_any m_settledChanged;
    std::shared_ptr<const ServerState> m_published TAVRO_GUARDED_BY(m_stateLock);
    // Until the first connection's outcome, a server that has not answered.
    Presence m_presence TAVRO_GUARDED_BY(m_stateLock) = Presence::notAnswering;
    bool m_settled TAVRO_GUARDED_BY(m_stateLock) = false;
    bool m_firstLookDone TAVRO_GUARDED_BY(m_stateLock) = false;

    // Held while a watch is called: a watch takes no lock of the connection's.
    Mutex m_watchLock TAVRO_ACQUIRED_AFTER(loopLock, m_stateLock);
    std::map<quint64, std::function<void()>> m_watches TAVRO_GUARDED_BY(m_watchLock);
    quint64 m_lastWatch TAVRO_GUARDED_BY(m_watchLock) = 0;
};

void signalLoop(pa_threaded_mainloop *loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

void onStreamState(pa_stream *, void *loop)
{
    signalLoop(static_cast<pa_threaded_mainloop *>(loop));
}

void onStreamRequest(pa_stream *, size_t, void *loop)
{
    signalLoop(static_cast<pa_threaded_mainloop *>(loop));
}

// A stream closed before the server confirmed it: disconnected once the server has made it, and let
// go once it has ended.
void onClosedStreamState(pa_stream *stream, void *)
{
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        pa_stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // Its request went unanswered past the library's wait: the server, held still, may make
        // it yet, out of this process's reach.
        if (pa_context_errno(pa_stream_get_context(stream)) == PA_ERR_TIMEOUT) {
            loopLock.heldByLoop();
            Connection::instance().renew();
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        break;
    default:
        break;
    }
}

void closeStream(pa_stream *stream)
{
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    // Asked of a server that has not answered yet (held still as it was opened), the stream cannot
    // be disconnected until the server has made it; let go now, it would be made once the server
    // runs again and then record or play on, unread, for as long as the connection lasts.
    if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(stream, &onClosedStreamState, nullptr);
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

} // namespace

std::optional<Source> ServerState::source(const QString &name) const
{
    const QString wanted = name.isEmpty() ? defaultSource : name;
    for (const Source &candidate : sources) {
        if (candidate.name == wanted)
            return candidate;
    }
    return std::nullopt;
}

std::optional<Source> ServerState::microphone(const QString &name) const
{
    std::optional<Source> found = source(name);
    if (!found || !found->isMicrophone())
        return std::nullopt;
    return found;
}

std::optional<ServerState> state()
{
    return Connection::instance().state();
}

Presence presence()
{
    return Connection::instance().presence();
}

Presence checkPresence()
{
    return Connection::instance().checkPresence();
}

bool waitForFirstAnswer(std::chrono::milliseconds timeout)
{
    return Connection::instance().waitSettled(timeout);
}

std::optional<double> connectionThreadWaitedSeconds()
{
    return Connection::instance().loopThreadWaitedSeconds();
}

StateWatch::StateWatch(std::function<void()> changed)
    : m_id(Connection::instance().addWatch(std::move(changed)))
{ }

StateWatch::~StateWatch()
{
    Connection::instance().removeWatch(m_id);
}

struct RecordStream::Quiet
{
    pa_threaded_mainloop *loop = nullptr;
    // How long the stream has been sent nothing, in looks that came when asked, and when that was
    // last looked at.
    pa_usec_t quietFor TAVRO_GUARDED_BY(loopLock) = 0;
    pa_usec_t lookedAt TAVRO_GUARDED_BY(loopLock) = 0;
    // The round trip asked of the server once the stream had been quiet too long, and how long
    // it has gone unanswered.
    quint64 probe TAVRO_GUARDED_BY(loopLock) = 0;
    pa_usec_t unansweredFor TAVRO_GUARDED_BY(loopLock) = 0;
    // The server stopped answering: reads end.
    bool stalled TAVRO_GUARDED_BY(loopLock) = false;
    pa_time_event *look TAVRO_GUARDED_BY(loopLock) = nullptr;

    static void onRead(pa_stream *, size_t, void *data)
    {
        loopLock.heldByLoop();
        auto *quiet = static_cast<Quiet *>(data);
        quiet->quietFor = 0;
        quiet->probe = 0;
        quiet->unansweredFor = 0;
        signalLoop(quiet->loop);
    }

    static void onLook(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        loopLock.heldByLoop();
        auto *quiet = static_cast<Quiet *>(data);
        const pa_usec_t now = pa_rtclock_now();
        const pa_usec_t step = countedStep(now, quiet->lookedAt, kQuietLook);
        quiet->lookedAt = now;
        Connection &connection = Connection::instance();
        if (quiet->probe && connection.answered(quiet->probe)) {
            // The server answers: the stream is quiet for reasons of its own, a server still
            // setting it up among them.
            quiet->quietFor = 0;
            quiet->probe = 0;
        } else if (quiet->probe) {
            quiet->unansweredFor += step;
            if (quiet->unansweredFor >= kStreamStallWait) {
                quiet->stalled = true;
                connection.setAnswering(false);
                signalLoop(quiet->loop);
                return;
            }
        } else {
            quiet->quietFor += step;
            if (quiet->quietFor >= kStreamQuiet) {
                quiet->probe = connection.probe();
                quiet->unansweredFor = 0;
            }
        }
        timeval when {};
        pa_timeval_add(pa_gettimeofday(&when), kQuietLook);
        api->time_restart(event, &when);
    }
};

void Interrupt::raise()
{
    m_raised = true;
    pa_threaded_mainloop *loop = Connection::instance().loop();
    const Locked lock(loop);
    signalLoop(loop);
}

RecordStream::RecordStream(pa_stream *stream, std::unique_ptr<Quiet> quiet)
    : m_stream(stream)
    , m_quiet(std::move(quiet))
{ }

RecordStream::~RecordStream()
{
    pa_threaded_mainloop *loop = Connection::instance().loop();
    const Locked lock(loop);
    if (m_quiet->look) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        api->time_free(m_quiet->look);
    }
    unref(m_timingRequest);
    closeStream(m_stream);
}

std::unique_ptr<RecordStream> RecordStream::open(const QString &source, int sampleRate, int channels, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    Connection &connection = Connection::instance();
    pa_threaded_mainloop *loop = connection.loop();
    const Locked lock(loop);
    pa_context *context = connection.readyContext();
    if (!context)
        return fail(errorText(PA_ERR_CONNECTIONREFUSED));
    // What the server says the input is at this moment: the state is changed only under the
    // loop lock held here.
    const std::shared_ptr<const ServerState> server = connection.published();
    const std::optional<Source> microphone = server ? server->microphone(source) : std::nullopt;
    if (!microphone) {
        const std::optional<Source> other = server ? server->source(source) : std::nullopt;
        return fail(other ? u"%1 is the monitor of an output, not a microphone"_qs.arg(other->name)
                          : errorText(PA_ERR_NOENTITY));
    }

    const pa_sample_spec spec = recordSpec(sampleRate, channels);
    pa_stream *stream = pa_stream_new(context, "Dictation", &spec, nullptr);
    if (!stream)
        return fail(errorText(pa_context_errno(context)));
    auto quiet = std::make_unique<Quiet>();
    quiet->loop = loop;
    pa_stream_set_state_callback(stream, &onStreamState, loop);
    pa_stream_set_read_callback(stream, &Quiet::onRead, quiet.get());
    // As much as the server keeps for a reader held still (the process stopped, or kept from the
    // processor), which it drops beyond that.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = pieceBytes(spec);
    // By name, and never moved: the server would otherwise follow its default input when this
    // one goes, and that may be the monitor of an output.
    const QByteArray name = microphone->name.toUtf8();
    // The timing is kept up to date and interpolated, so that every read can tell when its audio
    // was captured.
    if (pa_stream_connect_record(stream, name.constData(), &attributes,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING
                | PA_STREAM_AUTO_TIMING_UPDATE))
        < 0) {
        const QString reason = errorText(pa_context_errno(context));
        closeStream(stream);
        return fail(reason);
    }
    // A server that stops answering from now on (held still, hung) sends nothing more: the stream
    // is looked at every moment while it is open.
    quiet->lookedAt = pa_rtclock_now();
    timeval when {};
    pa_timeval_add(pa_gettimeofday(&when), kQuietLook);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    quiet->look = api->time_new(api, &when, &Quiet::onLook, quiet.get());
    return std::unique_ptr<RecordStream>(new RecordStream(stream, std::move(quiet)));
}

double RecordStream::nextByteCapturedAt(qsizetype bytesBefore)
{
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Reads come every few milliseconds: a reader that went this long without one was held
    // still, and a report that came meanwhile may already be fresh.
    if (!std::isnan(m_lookedAt) && now - m_lookedAt >= kTimingFreshFor)
        m_heldStill = true;
    m_lookedAt = now;
    const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream);
    const double before = spec ? double(bytesBefore) / double(pa_bytes_per_second(spec)) : 0.0;
    // The stream's interpolated latency is how long ago the next byte it has not handed over was
    // captured; bytes it handed over but not yet read came just before that one. It moves
    // smoothly from one read to the next, but it carries the stream's time on through a hold as
    // if no audio had been dropped, and never goes back.
    double interpolated = std::numeric_limits<double>::quiet_NaN();
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &latency, &negative) >= 0)
        interpolated = now - (negative ? -double(latency) : double(latency)) / double(PA_USEC_PER_SEC) - before;
    // The server's own last report says how far it had written (the last of it captured the
    // source's latency before the report was made) and how far this reader had read by then. A
    // report made before a hold cannot show what the server dropped since: a new one is asked for.
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    double age = kTimingFreshFor;
    if (timing) {
        timeval wallNow {};
        pa_gettimeofday(&wallNow);
        const double since = double(pa_timeval_diff(&wallNow, &timing->timestamp)) / double(PA_USEC_PER_SEC);
        age = pa_timeval_cmp(&wallNow, &timing->timestamp) >= 0 ? since : 0.0;
    }
    if (!timing || !spec || timing->write_index_corrupt || timing->read_index_corrupt || age >= kTimingFreshFor) {
        // A report there was, from before the program was held still: the first fresh one tells
        // whether the server dropped audio meanwhile.
        if (timing && age >= kTimingFreshFor)
            m_heldStill = true;
        if (m_timingRequest && pa_operation_get_state(m_timingRequest) != PA_OPERATION_RUNNING) {
            pa_operation_unref(m_timingRequest);
            m_timingRequest = nullptr;
        }
        if (!m_timingRequest)
            m_timingRequest = pa_stream_update_timing_info(m_stream, nullptr, nullptr);
        return interpolated;
    }
    const double unread = double(timing->write_index - timing->read_index) / double(pa_bytes_per_second(spec));
    const double reported = now - age - double(timing->source_usec) / double(PA_USEC_PER_SEC) - unread - before;
    // After a hold, the two part only where the server dropped audio meanwhile: from then on the
    // reports time the stream, the interpolation never catching up. Otherwise the interpolated
    // time serves, which jitters less; the reports are looked at only once after each hold.
    if (m_heldStill && !m_timedByReports && !std::isnan(interpolated)) {
        m_heldStill = false;
        if (std::abs(reported - interpolated) >= kReportsDisagree) {
            m_timedByReports = true;
            qCInfo(Logger::audio, "%s by %.3f s", droppedWhileHeldLog, reported - interpolated);
        }
    }
    return m_timedByReports ? reported : interpolated;
}

bool RecordStream::read(void *data, size_t bytes, QString *error, double *capturedAt)
{
    // The stream carries 16-bit samples, handed over as floats.
    const size_t samples = bytes / sizeof(float);
    m_wire.resize(qsizetype(samples * sizeof(int16_t)));
    char *out = m_wire.data();
    bytes = samples * sizeof(int16_t);
    size_t got = 0;
    pa_threaded_mainloop *loop = Connection::instance().loop();
    const Locked lock(loop);
    if (capturedAt)
        *capturedAt = std::numeric_limits<double>::quiet_NaN();
    while (got < bytes) {
        if (got == 0 && capturedAt) {
            const qsizetype leftover = m_leftover.size() - m_leftoverRead;
            if (leftover > 0
                || (pa_stream_get_state(m_stream) == PA_STREAM_READY && pa_stream_readable_size(m_stream) > 0))
                *capturedAt = nextByteCapturedAt(leftover);
        }
        if (m_leftoverRead < m_leftover.size()) {
            const size_t now = std::min(bytes - got, size_t(m_leftover.size() - m_leftoverRead));
            std::memcpy(out + got, m_leftover.constData() + m_leftoverRead, now);
            m_leftoverRead += qsizetype(now);
            got += now;
            continue;
        }
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (!PA_STREAM_IS_GOOD(state)) {
            if (error)
                *error = streamError(m_stream);
            return false;
        }
        if (state == PA_STREAM_READY && pa_stream_readable_size(m_stream) > 0) {
            const void *piece = nullptr;
            size_t length = 0;
            if (pa_stream_peek(m_stream, &piece, &length) < 0) {
                if (error)
                    *error = streamError(m_stream);
                return false;
            }
            if (length > 0) {
                const size_t now = std::min(length, bytes - got);
                // No data but a length: audio the server lost, heard as silence.
                if (piece)
                    std::memcpy(out + got, piece, now);
                else
                    std::memset(out + got, 0, now);
                got += now;
                if (now < length) {
                    m_leftover = piece ? QByteArray(static_cast<const char *>(piece) + now, qsizetype(length - now))
                                       : QByteArray(qsizetype(length - now), '\0');
                    m_leftoverRead = 0;
                }
                pa_stream_drop(m_stream);
                continue;
            }
        }
        if (m_interrupt.isRaised()) {
            if (error)
                error->clear();
            return false;
        }
        if (m_quiet->stalled) {
            if (error)
                *error = u"the sound server stopped answering"_qs;
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
    const auto *from = reinterpret_cast<const int16_t *>(m_wire.constData());
    auto *to = static_cast<float *>(data);
    for (size_t i = 0; i < samples; ++i)
        to[i] = float(from[i]) / 32768.0f;
    return true;
}

void RecordStream::interrupt()
{
    m_interrupt.raise();
}

bool RecordStream::serverStopped() const
{
    // A failed stream no longer names its context: the connection tells whether the server went.
    Connection &connection = Connection::instance();
    const Locked lock(connection.loop());
    return m_quiet->stalled || !connection.readyContext();
}

bool play(const QByteArray &samples, int sampleRate, int channels, const Interrupt &interrupt)
{
    Connection &connection = Connection::instance();
    // A cue played as the program starts may come before the first connection is made.
    connection.state();
    pa_threaded_mainloop *loop = connection.loop();
    const Locked lock(loop);
    pa_context *context = connection.readyContext();
    if (!context)
        return false;
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    pa_stream *stream = pa_stream_new(context, "Sound cue", &spec, nullptr);
    if (!stream)
        return false;
    pa_stream_set_state_callback(stream, &onStreamState, loop);
    pa_stream_set_write_callback(stream, &onStreamRequest, loop);
    // A short buffer on the server: the sound starts at once and a newer one is not kept
    // waiting behind it.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = pieceBytes(spec) * 3;
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    bool ok = pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;

    qsizetype offset = 0;
    while (ok && offset < samples.size() && !interrupt.isRaised()) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(state)) {
            ok = false;
            break;
        }
        const size_t writable = state == PA_STREAM_READY ? pa_stream_writable_size(stream) : 0;
        if (writable == size_t(-1)) {
            ok = false;
        } else if (writable == 0) {
            pa_threaded_mainloop_wait(loop);
        } else {
            const qsizetype length = std::min(qsizetype(writable), samples.size() - offset);
            ok = pa_stream_write(stream, samples.constData() + offset, size_t(length), nullptr, 0, PA_SEEK_RELATIVE)
                >= 0;
            offset += length;
        }
    }

    if (ok && !interrupt.isRaised()) {
        struct Drain
        {
            pa_threaded_mainloop *loop;
            bool done = false;
        } drain { loop };
        pa_operation *operation = pa_stream_drain(
            stream,
            [](pa_stream *, int, void *data) {
                auto *drain = static_cast<Drain *>(data);
                drain->done = true;
                signalLoop(drain->loop);
            },
            &drain);
        while (operation && !drain.done && !interrupt.isRaised() && PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            pa_threaded_mainloop_wait(loop);
        if (operation) {
            if (!drain.done)
                pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        ok = PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
    }
    // Closing a stream ends its sound at once, whatever is still in the server's buffer.
    closeStream(stream);
    return ok;
}

} // namespace PulseAudio
