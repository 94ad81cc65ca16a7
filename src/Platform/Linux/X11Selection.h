#pragma once

// Reading an X selection from its owner with a time limit, and serving this program's own
// contents of a selection, each over a connection of this program's own. Only Platform
// implementation files include this.
#include "Foundation/ThreadSafety.h"
#include "Platform/Clipboard.h"
#include "Platform/ThreadTimes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

struct xcb_connection_t;
struct xcb_selection_request_event_t;

namespace X11Selection {

// The contents of the selection named `selection` ("CLIPBOARD" or "PRIMARY"), asked of its owner
// the way a paste asks: the list of formats (TARGETS), then each format's data, whole or in
// increments (INCR). Text offered as UTF8_STRING, STRING or TEXT comes as "text/plain" in UTF-8,
// every other format under its own name, in the owner's order; formats without data and the
// protocol's own targets are left out. Empty when the selection has no owner. Nothing when the
// owner has not handed over everything within `limit` (an application that hangs), or the X
// display cannot be reached.
std::optional<ClipboardContents> read(const char *selection, std::chrono::milliseconds limit);

enum class Name { clipboard, primary };

// This program's own contents of CLIPBOARD and PRIMARY, handed to the programs that paste them
// from a thread of its own, over a connection of its own: a paste is answered at once however
// busy the main thread is. "text/plain" is offered as UTF8_STRING, STRING (Latin-1), TEXT and
// the plain-text MIME names; every other format under its own name. Its functions may be called
// from any thread; its own thread only answers the X server.
class Server
{
public:
    // The process's server, started on first use; null when the X display cannot be reached. It is
    // never taken apart: its thread answers until the process ends, whatever exit() takes apart
    // before the handlers registered earlier run.
    static Server *shared();
    ~Server() = delete;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Makes this program the owner of `name` with `contents`; false when the X server did not give
    // it the selection, or a format is too large to hand over in one piece.
    bool take(Name name, const ClipboardContents &contents) TAVRO_EXCLUDES(m_mutex);
    // Forgets its contents of `name`: another part of this program is taking the selection.
    void forget(Name name) TAVRO_EXCLUDES(m_mutex);
    // Its contents of `name`, while it owns the selection.
    std::optional<ClipboardContents> contents(Name name) const TAVRO_EXCLUDES(m_mutex);
    bool owns(Name name) const TAVRO_EXCLUDES(m_mutex);
    // How many times another program has been handed data of `name` (not only its list of
    // formats) by this server.
    qint64 deliveries(Name name) const TAVRO_EXCLUDES(m_mutex);
    // How long its thread has waited for a processor so far; none until it runs, or where the
    // system does not say.
    std::optional<double> waitedSeconds() const TAVRO_EXCLUDES(m_mutex);
    // Each (requesting window, format) this server was asked for `name` since it took it.
    std::set<std::pair<uint32_t, uint32_t>> requests(Name name) const TAVRO_EXCLUDES(m_mutex);
    // Its contents of `name` were pasted into the top-level `window` (of process `processId`, 0
    // when not known), which has not fetched them. When that program is frozen (it does not
    // answer a ping, or its process is stopped) it will read the paste's keys late: its requests
    // are then answered with these contents, not with whatever this server holds by then, until
    // it has fetched them, or has been seen running since without fetching them, or its window
    // is gone. Deliveries of these contents are not counted in deliveries().
    void keepForLateFetch(Name name, uint32_t window, qint64 processId) TAVRO_EXCLUDES(m_mutex);

private:
    struct Entry;
    struct Awaiting;
    explicit Server(xcb_connection_t *connection);
    void run() TAVRO_EXCLUDES(m_mutex);
    void answer(const xcb_selection_request_event_t &request) TAVRO_EXCLUDES(m_mutex);
    std::optional<unsigned> serverTime() TAVRO_EXCLUDES(m_mutex);
    bool answersPings(uint32_t window);
    // Drops the contents kept for programs seen running since they were asked (or whose process
    // is no longer stopped): they read the paste's keys and went on. A program asked a moment ago
    // is given that moment to answer, the lock let go while it waits.
    void dropAnswered() TAVRO_REQUIRES(m_mutex);
    // Selects the answers to pings while a kept paste waits for one, and no longer after.
    void watchAnswers() TAVRO_REQUIRES(m_mutex);

    // Set before its thread starts, and never changed.
    xcb_connection_t *const m_connection;
    unsigned m_window = 0;
    unsigned m_atoms[10] = {};
    // The bits of a resource id that a client chooses; the rest name the client.
    uint32_t m_idMask = 0;
    unsigned m_root = 0;

    // Shared by its thread and its callers'.
    mutable Mutex m_mutex;
    // Waited on with m_mutex.
    std::condition_variable_any m_timeArrived;
    std::condition_variable_any m_answered;
    // Each made before its thread starts; what they hold, under the lock.
    std::unique_ptr<Entry> m_entries[2] TAVRO_GUARDED_BY(m_mutex);
    bool m_watchingAnswers TAVRO_GUARDED_BY(m_mutex) = false;
    qint64 m_timeStamps TAVRO_GUARDED_BY(m_mutex) = 0;
    unsigned m_lastTime TAVRO_GUARDED_BY(m_mutex) = 0;
    std::optional<ThreadTimes> m_threadTimes TAVRO_GUARDED_BY(m_mutex);
};

} // namespace X11Selection
