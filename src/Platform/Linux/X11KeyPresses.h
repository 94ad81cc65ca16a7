#pragma once

// Which key presses a connection sees are new: a key going down, never the X server's auto-repeat
// of a key held. The server repeats a held key with key presses that no raw event announces, and a
// grab made while its key is held first sees one of those: a key held from before the grab, or from
// before the raw events were selected, must not count as pressed then. Only Platform implementation
// files include this.
#include <X11/Xlib.h>

#include <array>
#include <bitset>

class X11KeyPresses
{
public:
    // From the keys held as the raw key events were selected (X11HeldKeys).
    void start(const std::bitset<256> &held);

    // A raw key event. For a press, whether it is new: a key that was up going down (a raw press of
    // a key held is a repeat, whatever its flags say).
    bool raw(unsigned keycode, bool pressed, bool repeat, Time time);

    // A key event that this connection's own grab of the keyboard took: while it holds the keyboard,
    // the raw events of the keys do not come to it. For a press, whether it is new: the press of a
    // key that was up, or the very press whose raw event came just before, with the same time (the
    // one that started the grab). A repeat of a key held has a time of its own.
    bool grabbed(unsigned keycode, bool pressed, Time time);

    // The keys down, as the events so far tell.
    const std::bitset<256> &held() const { return m_held; }

private:
    std::bitset<256> m_held;
    // The time of each key's latest new press seen as a raw event.
    std::array<Time, 256> m_pressedAt {};
};
