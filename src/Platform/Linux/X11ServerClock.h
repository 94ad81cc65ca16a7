#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

class Clock;
struct _XDisplay;

// The X server stamps its events with a clock of its own, in milliseconds cut to 32 bits (they
// wrap round every 49.7 days). This finds where that clock stands against this process's monotonic
// clock by measuring it: a round trip that returns a time stamp of the server's (a property change
// on a window of its own, which the server answers with PropertyNotify). An event's own time then
// lands on the monotonic clock however late the event is read, and however old it is. Measured
// when a connection is attached, and again when an event lands later than the moment it is read,
// which only a server clock that has moved against ours can make. Used on one thread at a time,
// the one that uses its connection.
class X11ServerClock
{
public:
    // One round trip: this process's clock (milliseconds) just before the request and just after
    // the server's answer, and the server's time stamp, given while it handled the request.
    struct Sample
    {
        qint64 sentMs = 0;
        quint32 stampMs = 0;
        qint64 answeredMs = 0;
    };
    // A server time (modulo 2^32) plus `ms` is a time of this process's clock, off by up to
    // `slackMs`.
    struct Offset
    {
        qint64 ms = 0;
        qint64 slackMs = 0;
    };

    // What samples (at least one) show, from the one with the shortest round trip. A server whose
    // stamps they allow to be on this process's own clock is taken to be on it: its times are then
    // exact, not off by half a round trip.
    static Offset offsetFrom(const QList<Sample> &samples);
    // The event stamped `stampMs`, on this process's clock (milliseconds), read at `nowMs`: never
    // later than now, and up to 24.8 days before it. None when `offset` puts it later than now by
    // more than it may be off: the offset no longer holds.
    static std::optional<qint64> toLocal(quint32 stampMs, const Offset &offset, qint64 nowMs);

    explicit X11ServerClock(Clock &clock);

    // Measures on `display`, with a window made there, which goes with the connection.
    void attach(_XDisplay *display);
    // Forgets the connection, which is closing.
    void detach();
    // The event stamped `serverTime`, in seconds of `clock`'s monotonic time, never later than now.
    // Without a measurement (the connection broke) the time of reading stands in.
    double monotonicSeconds(unsigned long serverTime);

private:
    qint64 nowMs() const;
    bool measure();

    Clock &m_clock;
    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_property = 0;
    std::optional<Offset> m_offset;
};
