/*
 * Watches a PulseAudio server for recording streams that one process opens, and queues the time
 * each was announced. The constructor connects and subscribes, blocking until both are settled.
 * From then on callbacks on the loop's thread take over: onEvent() stamps a new stream and asks
 * the server about it, and onInfo() queues the stamp if the owner matches. next() takes stamps
 * from the test's thread, so m_lock guards the queue while the loop's own lock guards the
 * PulseAudio objects.
 */
#include "support/RecordingStreams.h"

#include "support/FrontApplication.h"

#include <QByteArray>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <chrono>

// Carries one announcement from onEvent() to onInfo(), which deletes it at the end of the answer.
struct RecordingStreams::Lookup
{
    RecordingStreams *self;
    double at;
};

RecordingStreams::RecordingStreams(qint64 pid)
    : m_pid(pid)
    , m_loop(pa_threaded_mainloop_new())
{
    pa_threaded_mainloop_start(m_loop);
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Recording watch");
    pa_context_set_state_callback(m_context, &RecordingStreams::onState, this);
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // The wait gives up the loop's lock while it sleeps and onState() wakes it. A failed or ended
    // connection also leaves the loop, and ready() then stays false.
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) && pa_context_get_state(m_context) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(m_loop);
    m_ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (m_ready) {
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *data) {
                onEvent(context, int(type), index, data);
            },
            this);
        pa_operation *subscribed = pa_context_subscribe(
            m_context, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT,
            [](pa_context *, int, void *loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
            },
            m_loop);
        // Waiting for the server's answer ensures that streams opened after construction are
        // announced.
        while (pa_operation_get_state(subscribed) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(subscribed);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

RecordingStreams::~RecordingStreams()
{
    pa_threaded_mainloop_lock(m_loop);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_unlock(m_loop);
    // The loop's lock must be released before this, since stopping joins the loop's thread, which
    // may need it to finish.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void RecordingStreams::clear()
{
    std::lock_guard lock(m_lock);
    m_appeared.clear();
}

double RecordingStreams::next(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    // The predicate covers a stream queued before the call and ignores spurious wake-ups.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_appeared.empty(); }))
        return -1;
    const double at = m_appeared.front();
    m_appeared.pop_front();
    return at;
}

void RecordingStreams::onState(pa_context *, void *data)
{
    pa_threaded_mainloop_signal(static_cast<RecordingStreams *>(data)->m_loop, 0);
}

void RecordingStreams::onEvent(pa_context *context, int type, quint32 index, void *data)
{
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    // Stamped before the query goes out, so the round trip to the server is not counted in the
    // time.
    auto *lookup = new Lookup { static_cast<RecordingStreams *>(data), FrontApplication::monotonicSeconds() };
    pa_operation *operation = pa_context_get_source_output_info(context, index, &RecordingStreams::onInfo, lookup);
    if (operation)
        pa_operation_unref(operation);
    else
        delete lookup;
}

void RecordingStreams::onInfo(pa_context *, const pa_source_output_info *info, int eol, void *data)
{
    auto *lookup = static_cast<Lookup *>(data);
    // The callback runs once per stream found and once more with eol set, or with eol alone on
    // failure, so this is the one place to free the lookup.
    if (eol) {
        delete lookup;
        return;
    }
    const char *pid = info ? pa_proplist_gets(info->proplist, "application.process.id") : nullptr;
    if (!pid || QByteArray(pid).toLongLong() != lookup->self->m_pid)
        return;
    {
        std::lock_guard lock(lookup->self->m_lock);
        lookup->self->m_appeared.push_back(lookup->at);
    }
    lookup->self->m_changed.notify_all();
}
