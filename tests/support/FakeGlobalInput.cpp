/*
 * Plays the desktop's global input: one half answers requests to grab or watch combinations and
 * records those granted, the other emits the signals a test asks for. Modifier, key and mouse
 * events go through deliver(), while hot keys have signals of their own. Both run the posted
 * events before returning, which reaches only objects living in the calling thread.
 */
#include "support/FakeGlobalInput.h"

#include <QCoreApplication>

bool FakeGlobalInput::open()
{
    ++openCalls;
    return available;
}

GlobalInputSource::GrabStatus FakeGlobalInput::grabHotKey(const KeyCombo &combo)
{
    // A combination in both sets counts as in use, and a refused one is not recorded.
    if (inUse.contains(combo))
        return GrabStatus::inUse;
    if (failing.contains(combo))
        return GrabStatus::failed;
    hotKeys << combo;
    return GrabStatus::ok;
}

GlobalInputSource::GrabStatus FakeGlobalInput::watchTrigger(const KeyCombo &combo)
{
    if (inUse.contains(combo))
        return GrabStatus::inUse;
    if (failing.contains(combo))
        return GrabStatus::failed;
    watched << combo;
    return GrabStatus::ok;
}

void FakeGlobalInput::releaseAll()
{
    ++releaseCalls;
    // Only the records are cleared: `inUse`, `failing` and the early handlers stay as they were
    // set.
    hotKeys.clear();
    watched.clear();
}

quint64 FakeGlobalInput::withGenericFlags(quint64 held)
{
    // Either device bit of a pair adds the pair's generic flag and is itself kept: 0x20 | 0x4
    // gains the option and shift flags.
    quint64 flags = held;
    if (held & (0x1 | 0x2000))
        flags |= KeyCombo::controlFlag;
    if (held & (0x20 | 0x40))
        flags |= KeyCombo::optionFlag;
    if (held & (0x2 | 0x4))
        flags |= KeyCombo::shiftFlag;
    if (held & (0x8 | 0x10))
        flags |= KeyCombo::commandFlag;
    return flags;
}

void FakeGlobalInput::hotKey(const KeyCombo &combo, bool pressed, std::optional<double> time)
{
    if (pressed)
        Q_EMIT hotKeyPressed(combo, time);
    else
        Q_EMIT hotKeyReleased(combo, time);
    QCoreApplication::sendPostedEvents();
}

void FakeGlobalInput::modifierKey(quint16 keyCode, quint64 held, std::optional<double> time)
{
    deliver({ GlobalInputEvent::flagsChanged, keyCode, withGenericFlags(held), 0, time });
}

void FakeGlobalInput::keyDown(quint64 held, std::optional<double> time)
{
    deliver({ GlobalInputEvent::keyDown, 0xFFFF, withGenericFlags(held), 0, time });
}

void FakeGlobalInput::mouse(int button, bool pressed, quint64 held, std::optional<double> time)
{
    deliver({ pressed ? GlobalInputEvent::otherMouseDown : GlobalInputEvent::otherMouseUp, 0xFFFF,
        withGenericFlags(held), button, time });
}

void FakeGlobalInput::deliver(const GlobalInputEvent &event)
{
    Q_EMIT inputEvent(event);
    QCoreApplication::sendPostedEvents();
}
