/*
 * Keeps one held bit per key code, updated by raw and grabbed events alike, and judges a press by
 * the bit as it stood before the event.
 */
#include "Platform/Linux/X11KeyPresses.h"

void X11KeyPresses::start(const std::bitset<256> &held)
{
    m_held = held;
    m_pressedAt.fill(0);
}

bool X11KeyPresses::raw(unsigned keycode, bool pressed, bool repeat, Time time)
{
    if (keycode >= m_held.size())
        return false;
    const bool wasHeld = m_held.test(keycode);
    m_held.set(keycode, pressed);
    if (!pressed || repeat || wasHeld)
        return false;
    m_pressedAt[keycode] = time;
    return true;
}

bool X11KeyPresses::grabbed(unsigned keycode, bool pressed, Time time)
{
    if (keycode >= m_held.size())
        return false;
    const bool wasHeld = m_held.test(keycode);
    m_held.set(keycode, pressed);
    if (!pressed)
        return false;
    // After a raw press at 5000, the grabbed press at 5000 is new and a repeat at 5030 is not.
    return !wasHeld || m_pressedAt[keycode] == time;
}
