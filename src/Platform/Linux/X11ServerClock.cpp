#include "Platform/Linux/X11ServerClock.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Platform/Linux/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>

namespace {

// Round trips per measurement: the one that shows the server's clock most closely is kept.
constexpr int kRounds = 3;
// How far a stamp may lag the server's clock: its time in whole milliseconds, read from a clock
// that may be a millisecond coarser. This process's own times are whole milliseconds too.
constexpr qint64 kStampLagMs = 2;
constexpr qint64 kOwnRoundingMs = 1;
// How far the events of a server on this process's own clock may seem to come after their reading.
constexpr qint64 kSameClockSlackMs = kStampLagMs;

} // namespace

X11ServerClock::Offset X11ServerClock::offsetFrom(const QList<Sample> &samples)
{
    // The stamp was given between the request and the answer, and lags the server's clock a
    // little: the sample whose stamp comes closest to its answer bounds the offset most tightly (a
    // long round trip, or a stamp the server had not brought up to date, shows it loosely).
    const Sample &best = *std::min_element(samples.cbegin(), samples.cend(), [](const Sample &a, const Sample &b) {
        return a.answeredMs - qint64(a.stampMs) < b.answeredMs - qint64(b.stampMs);
    });
    const qint64 lowest = best.sentMs - qint64(best.stampMs) - kStampLagMs - kOwnRoundingMs;
    const qint64 highest = best.answeredMs - qint64(best.stampMs) + kOwnRoundingMs;
    const qint64 middle = lowest + (highest - lowest) / 2;
    // The same clock, cut to 32 bits: an offset of whole turns of the stamp's 2^32 milliseconds.
    const qint64 wholeTurns = middle - qint64(qint32(quint32(quint64(middle))));
    if (wholeTurns >= lowest && wholeTurns <= highest)
        return { wholeTurns, kSameClockSlackMs };
    return { middle, (highest - lowest + 1) / 2 };
}

std::optional<qint64> X11ServerClock::toLocal(quint32 stampMs, const Offset &offset, qint64 nowMs)
{
    // How long before now the server stamped it, read on its own clock where it wraps round: up to
    // half a turn back, or forward.
    const qint64 serverNow = nowMs - offset.ms;
    const qint64 age = qint32(quint32(quint64(serverNow) - quint64(stampMs)));
    if (age < -offset.slackMs)
        return std::nullopt;
    return nowMs - std::max<qint64>(age, 0);
}

X11ServerClock::X11ServerClock(Clock &clock)
    : m_clock(clock)
{ }

void X11ServerClock::attach(Display *display)
{
    m_display = display;
    m_offset.reset();
    XSetWindowAttributes attributes {};
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(
        display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);
    m_property = XInternAtom(display, "_TAVRO_SERVER_TIME", False);
    measure();
}

void X11ServerClock::detach()
{
    m_display = nullptr;
    m_window = 0;
    m_offset.reset();
}

double X11ServerClock::monotonicSeconds(unsigned long serverTime)
{
    if (!m_offset)
        measure();
    std::optional<qint64> local;
    if (m_offset) {
        local = toLocal(quint32(serverTime), *m_offset, nowMs());
        // Later than its reading: the server's clock has moved against ours since it was measured.
        if (!local) {
            qCInfo(Logger::hotkeys, "An X event came stamped after its reading; measuring the X server's clock again");
            if (measure())
                local = toLocal(quint32(serverTime), *m_offset, nowMs());
        }
    }
    return local ? double(*local) / 1000.0 : m_clock.monotonicSeconds();
}

qint64 X11ServerClock::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonic()).count();
}

bool X11ServerClock::measure()
{
    if (!m_display || !m_window || X11Display::isBroken(m_display))
        return false;
    QList<Sample> samples;
    for (int round = 0; round < kRounds; ++round) {
        Sample sample;
        sample.sentMs = nowMs();
        // Appending nothing changes nothing, yet the server says when it did it.
        const unsigned char nothing = 0;
        XChangeProperty(m_display, m_window, m_property, XA_STRING, 8, PropModeAppend, &nothing, 0);
        // The notice comes before the answer to a request sent after the change.
        XSync(m_display, False);
        sample.answeredMs = nowMs();
        bool stamped = false;
        XEvent event;
        while (XCheckTypedWindowEvent(m_display, m_window, PropertyNotify, &event)) {
            sample.stampMs = quint32(event.xproperty.time);
            stamped = true;
        }
        // No answer: the connection has broken.
        if (!stamped)
            break;
        samples.append(sample);
    }
    if (samples.isEmpty())
        return false;
    m_offset = offsetFrom(samples);
    return true;
}
