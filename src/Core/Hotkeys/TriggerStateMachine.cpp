/*
 * Turns timed presses and releases of a trigger into start, stop and discard actions; an empty
 * result asks nothing of the caller. Times must come from one clock, as they are compared with the
 * stored last release and state times. A press that is swallowed or that stops a dictation sets
 * ignoreNextUp, so that its own release does nothing.
 */
#include "Core/Hotkeys/TriggerStateMachine.h"

QString TriggerStateMachine::label(Action action)
{
    switch (action) {
    case Action::startHold:
        return u"start (hold)"_qs;
    case Action::startLocked:
        return u"start (locked)"_qs;
    case Action::stop:
        return u"stop"_qs;
    case Action::discardTap:
        return u"discard (tap)"_qs;
    }
    return {};
}

std::optional<TriggerStateMachine::Action> TriggerStateMachine::keyDown(double t)
{
    if (isKeyDown)
        return std::nullopt;
    // With a guard of 0.05 s, a release at 1.00 and a press at 1.03 leave the state unchanged; the
    // key still counts as down, to pair with its release.
    if (timing.bounceGuard > t - lastUpAt) {
        isKeyDown = true;
        ignoreNextUp = true;
        return std::nullopt;
    }
    isKeyDown = true;

    if (state.stateCase == State::locked) {
        state = State::makeCooldown(t + timing.stopCooldown);
        ignoreNextUp = true;
        return Action::stop;
    }
    if (state.stateCase == State::cooldown) {
        if (state.time > t) {
            ignoreNextUp = true;
            return std::nullopt;
        }
    }
    if (mode == Mode::toggle) {
        state = State::makeLocked(true);
        return Action::startLocked;
    }
    if (state.stateCase == State::tapped && timing.doubleTapWindow >= t - state.time) {
        state = State::makeLocked(true);
        return Action::startLocked;
    }
    state = State::makeHolding(t);
    return Action::startHold;
}

std::optional<TriggerStateMachine::Action> TriggerStateMachine::keyUp(double t)
{
    if (!isKeyDown)
        return std::nullopt;
    isKeyDown = false;
    lastUpAt = t;
    if (ignoreNextUp) {
        ignoreNextUp = false;
        return std::nullopt;
    }
    if (mode == Mode::toggle)
        return std::nullopt;
    switch (state.stateCase) {
    case State::holding:
        // With tapMaxHold 0.3, a hold from 5.0 to 5.2 is a tap, and its release opens the
        // double-tap window; a hold of tapMaxHold or longer stops normally.
        if (timing.tapMaxHold > t - state.time) {
            state = State::makeTapped(t);
            return Action::discardTap;
        }
        state = State::makeIdle();
        return Action::stop;
    case State::locked:
        // The lock outlives the release; a later press stops it.
        if (state.keyDown)
            state = State::makeLocked(false);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void TriggerStateMachine::reset()
{
    state = State::makeIdle();
    isKeyDown = false;
    ignoreNextUp = false;
    // Minus infinity keeps the first press after a reset from counting as bounce.
    lastUpAt = -std::numeric_limits<double>::infinity();
}

void TriggerStateMachine::standDown()
{
    if (state.stateCase == State::holding || state.stateCase == State::locked) {
        state = State::makeIdle();
        // Set only while the key is down, or the next press would lose its release.
        ignoreNextUp = isKeyDown;
    }
}

std::optional<TriggerStateMachine::Action> TriggerStateMachine::cancelForChord()
{
    if (state.stateCase != State::holding)
        return std::nullopt;
    state = State::makeIdle();
    ignoreNextUp = isKeyDown;
    return Action::discardTap;
}

double TriggerStateMachine::tapWindowRemaining(double now) const
{
    const std::optional<double> end = tapWindowEnd();
    if (!end)
        return 0;
    const double remaining = *end - now;
    return remaining >= 0 ? remaining : 0;
}

std::optional<double> TriggerStateMachine::tapWindowEnd() const
{
    if (state.stateCase != State::holding)
        return std::nullopt;
    return state.time + timing.tapMaxHold;
}
