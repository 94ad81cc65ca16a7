#include "Services/Transcription/RecognitionWork.h"

#include "Foundation/ThreadSafety.h"

#include <algorithm>
#include <vector>

namespace {

struct Counted
{
    Mutex lock;
    // The threads at work now, each with its processor time when it began.
    std::vector<std::pair<const ThreadTimes *, double>> working TAVRO_GUARDED_BY(lock);
    double done TAVRO_GUARDED_BY(lock) = 0;
};

// Never destroyed: a recognition may still run while the process exits.
Counted &counted()
{
    static Counted *const all = new Counted;
    return *all;
}

} // namespace

RecognitionWork::OnThisThread::OnThisThread()
    : m_times(ThreadTimes::ofThisThread())
    , m_startedAt(m_times.ranSeconds().value_or(0))
{
    Counted &all = counted();
    MutexLock guard(all.lock);
    all.working.emplace_back(&m_times, m_startedAt);
}

RecognitionWork::OnThisThread::~OnThisThread()
{
    const double ran = m_times.ranSeconds().value_or(m_startedAt);
    Counted &all = counted();
    MutexLock guard(all.lock);
    all.done += ran - m_startedAt;
    std::erase_if(all.working, [this](const auto &entry) { return entry.first == &m_times; });
}

double RecognitionWork::seconds()
{
    Counted &all = counted();
    MutexLock guard(all.lock);
    double seconds = all.done;
    for (const auto &[times, startedAt] : all.working)
        seconds += times->ranSeconds().value_or(startedAt) - startedAt;
    return seconds;
}
