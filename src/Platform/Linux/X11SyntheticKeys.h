#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;

// Key events this process makes up through XTest, so that the watch on the keyboard can tell
// them from the user's: the X server reports them as the XTEST device's, as it does the keys of
// any other program that types. A made-up event stays expected, however late the watch reads
// it, until the watch has read past the point where the X server made it: one that has not come
// by then never will (nobody watched the keyboard's raw events then). The key that produces
// nothing (X11MaskKey) is not expected here: the watch knows it by its key code. Thread-safe.
namespace X11SyntheticKeys {

struct KeyEvent
{
    unsigned keycode = 0;
    bool pressed = false;
    // A modifier key the user held as a paste began, pressed again once the paste let go of it:
    // whether the user still holds it is for the watch to tell, as it reads it after every key
    // the user pressed or let go before it.
    bool restores = false;
};

// Sends the keys `codes` through XTest, pressed in order and let go in reverse, as one chord,
// around the modifier keys `held` (read down just before): those are let go first and pressed
// again after, each press again marked `restores`; the key that produces nothing goes on either
// side, so that neither looks like a lone tap. Waits for the X server to have made them. False
// when XTest refused any.
bool sendChord(_XDisplay *display, const std::vector<unsigned> &codes, const std::vector<unsigned> &held);

// Before they are sent: the events about to be made up, in order. The answer names them for
// made().
std::uint64_t expect(const KeyEvent *events, int count);
// After they were sent and the X server has answered a request sent after them (XSync): it has
// made them, so they are in the watch's stream before anything it makes later.
void made(std::uint64_t batch);
// Whether an event of the XTEST device is one of those made up here; it is expected no more.
// `restores` tells whether it is a modifier key pressed again after a paste.
bool take(unsigned keycode, bool pressed, bool *restores = nullptr);

// Where the watch stands: a mark of every batch made so far, for forgetMadeBy().
std::uint64_t madeSoFar();
// Whether events made by `mark` are still expected: the watch reads up to the X server's answer
// to a request of its own, then forgets them.
bool awaitsMadeBy(std::uint64_t mark);
// The watch has read everything the X server sent it before answering a request made after
// `mark` was taken: events made by then that did not come are expected no more.
void forgetMadeBy(std::uint64_t mark);

// A modifier key the user still holds, pressed again on the XTEST device after a paste let go of
// it: that device holds it down until it is told otherwise.
void noteRestored(unsigned keycode);
// The user let go of `keycode` on their own keyboard: true when the XTEST device still holds it
// from a paste, and should let go of it too (once).
bool takeRestored(unsigned keycode);
// The XTEST device let go of `keycode` itself.
void forgetRestored(unsigned keycode);

} // namespace X11SyntheticKeys
