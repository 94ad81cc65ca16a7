#pragma once

// The keys held as a connection starts following the keyboard's raw events, read so that no
// press is lost and none is seen twice. Only Platform implementation files include this.
#include <X11/Xlib.h>

#include <bitset>
#include <vector>

struct X11HeldKeys
{
    // The keys held as the events were selected.
    std::bitset<256> held;
    // The events the X server made before it answered, in their order, taken out of Xlib's queue;
    // the XInput ones with their data claimed. Each is to be handled (and its data freed) before
    // any event read after it.
    std::vector<XEvent> before;

    // Called right after the raw key events are selected on `display`. A key pressed between the
    // selection and the keymap's answer is in both the answer and the events queued ahead of it:
    // read from the answer alone its press would never be seen, and skipped as an event it would
    // be held with no press. Those events are undone on the answer instead.
    static X11HeldKeys read(Display *display, int xiOpcode);

    // The keys held before `events`, from those held after them: a key a raw event pressed was up
    // before it, one it let go or repeated was down.
    static std::bitset<256> undo(std::bitset<256> after, const std::vector<XEvent> &events, int xiOpcode);

    // The keys an answer to XQueryKeymap holds.
    static std::bitset<256> fromKeymap(const char keymap[32]);

    // Frees the data of the XInput events among `events`.
    static void free(Display *display, std::vector<XEvent> &events);
};
