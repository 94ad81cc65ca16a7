#pragma once

// Key events this process makes up through XTest, so that the watch on the keyboard can tell
// them from the user's: the X server reports them as the XTEST device's, as it does the keys of
// any other program that types. Each made-up event is expected once, for a second at most.
// Thread-safe.
namespace X11SyntheticKeys {

struct KeyEvent
{
    unsigned keycode = 0;
    bool pressed = false;
};

// Before they are sent: the events about to be made up, in order.
void expect(const KeyEvent *events, int count);
// Whether an event of the XTEST device is one of those made up here; it is expected no more.
bool take(unsigned keycode, bool pressed);

// A modifier key the user was holding, pressed again on the XTEST device after a paste let go of
// it: that device holds it down until it is told otherwise.
void noteRestored(unsigned keycode);
// The user let go of `keycode` on their own keyboard: true when the XTEST device still holds it
// from a paste, and should let go of it too (once).
bool takeRestored(unsigned keycode);
// The XTEST device let go of `keycode` itself.
void forgetRestored(unsigned keycode);

} // namespace X11SyntheticKeys
