#include "Foundation/RunningTime.h"

#include "Foundation/Clock.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// How often the program beats while it counts, and the most one step between two beats counts:
// a beat late by more than a timer's jitter was held up by something that kept the program from
// running (stopped, held still, or starved of the processor), and that time is not counted.
constexpr auto kBeat = 250ms;
constexpr double kLongestStep = 0.375;

} // namespace

RunningTime::RunningTime(Clock &clock)
    : m_clock(clock)
{ }

RunningTime::~RunningTime()
{
    *m_alive = false;
    stop();
}

void RunningTime::start()
{
    if (m_beating)
        return;
    m_lastBeat = m_clock.monotonicSeconds();
    m_beating = std::make_unique<CancelSource>();
    beat(this, m_alive, m_beating->token());
}

void RunningTime::stop()
{
    if (!m_beating)
        return;
    m_counted += sinceLastBeat();
    m_beating->cancel();
    m_beating.reset();
}

double RunningTime::seconds() const
{
    return m_beating ? m_counted + sinceLastBeat() : m_counted;
}

double RunningTime::sinceLastBeat() const
{
    return std::clamp(m_clock.monotonicSeconds() - m_lastBeat, 0.0, kLongestStep);
}

QCoro::Task<> RunningTime::beat(RunningTime *self, std::shared_ptr<bool> alive, CancelToken token)
{
    Clock &clock = self->m_clock;
    while (co_await clock.sleep(kBeat, token)) {
        if (!*alive || token.isCancelled())
            co_return;
        self->m_counted += self->sinceLastBeat();
        self->m_lastBeat = clock.monotonicSeconds();
    }
}
