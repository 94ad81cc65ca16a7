#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>

struct pa_context;
struct pa_source_output_info;
struct pa_threaded_mainloop;

// The recording streams the sound server makes for one process (its microphone opened), each with
// the time the server announced it (FrontApplication::monotonicSeconds()), read on a connection
// of the test's own.
class RecordingStreams
{
public:
    explicit RecordingStreams(qint64 pid);
    ~RecordingStreams();
    RecordingStreams(const RecordingStreams &) = delete;
    RecordingStreams &operator=(const RecordingStreams &) = delete;

    bool ready() const { return m_ready; }

    // Forgets the streams seen so far.
    void clear();

    // When the next recording stream of the process appeared; -1 when none did within `timeoutMs`.
    double next(int timeoutMs);

private:
    struct Lookup;

    static void onState(pa_context *context, void *data);
    // The time is taken as the server announces the stream; whose it is comes with the answer.
    static void onEvent(pa_context *context, int type, quint32 index, void *data);
    static void onInfo(pa_context *context, const pa_source_output_info *info, int eol, void *data);

    qint64 m_pid;
    pa_threaded_mainloop *m_loop;
    pa_context *m_context = nullptr;
    bool m_ready = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<double> m_appeared;
};
