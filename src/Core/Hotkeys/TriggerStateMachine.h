#pragma once

#include "Foundation/TriggerHold.h"

#include <QString>

#include <limits>
#include <optional>

// Turns the press and release times of the trigger shortcut into dictation actions: hold to
// talk, a short tap discards, a quick second press after a tap locks recording on until the
// next press, a cooldown after each stop, key-bounce suppression, and a toggle mode in which
// every press starts or stops. It knows nothing of keys or events; times are seconds on one
// monotonic clock and are only subtracted and compared.
class TriggerStateMachine
{
public:
    enum class Mode { holdToTalk, toggle };

    struct Timing
    {
        double tapMaxHold = 0.35; // a press released sooner than this is a tap
        double doubleTapWindow = 0.5; // a press at most this long after a tap's release locks
        // a press sooner than this after a release is bounce: the same rule as the key watch's
        double bounceGuard = kTriggerOneHoldSeconds;
        double stopCooldown = 0.45; // after a stop, presses before this much time are ignored

        bool operator==(const Timing &) const = default;
    };

    struct State
    {
        enum Case { holding, tapped, locked, cooldown, idle };
        Case stateCase = idle;
        double time = 0; // holding: since; tapped: releasedAt; cooldown: until
        bool keyDown = false; // locked: the locking press is still held

        static State makeHolding(double since) { return { holding, since, false }; }
        static State makeTapped(double releasedAt) { return { tapped, releasedAt, false }; }
        static State makeLocked(bool keyDown) { return { locked, 0, keyDown }; }
        static State makeCooldown(double until) { return { cooldown, until, false }; }
        static State makeIdle() { return {}; }
        bool operator==(const State &) const = default;
    };

    enum class Action { startHold, startLocked, stop, discardTap };
    static QString label(Action action);

    TriggerStateMachine(Mode mode, Timing timing)
        : mode(mode)
        , timing(timing)
    { }

    std::optional<Action> keyDown(double t);
    std::optional<Action> keyUp(double t);
    void reset();
    // A start the owner refused, or a recording that ended elsewhere: back to idle, and the
    // release of a press still held is consumed.
    void standDown();
    // Another key pressed while a modifier trigger is held: a hold in progress is discarded.
    std::optional<Action> cancelForChord();
    // How long the current hold-to-talk press can still turn out to be a tap.
    double tapWindowRemaining(double now) const;
    // When that chance ends (seconds of the monotonic clock); none when the press cannot be a tap.
    std::optional<double> tapWindowEnd() const;

    Mode mode;
    Timing timing;
    State state;
    bool isKeyDown = false;
    double lastUpAt = -std::numeric_limits<double>::infinity();
    bool ignoreNextUp = false;
};
