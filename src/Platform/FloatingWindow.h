#pragma once

// Asks the window manager to keep a window that is about to be shown above normal windows, on
// every workspace and out of the taskbar and pager (the EWMH states "above", "sticky",
// "skip taskbar", "skip pager", and all desktops). Call it before every show: a window manager
// drops these states when the window is withdrawn.
class QWindow;

namespace FloatingWindow {

// `window` is the native X window of a window that is not mapped; does nothing without an X
// display.
void prepare(unsigned long window);

// Lets the whole of `window` take pointer input, at its present size and at any size it is given
// later: drops an input shape set earlier. (The toolkit, when a window stops letting clicks
// through, gives it an input shape of the size it has at that moment, which then stays when the
// window grows.) Sent on the toolkit's own connection, so that it comes after the toolkit's
// requests; does nothing without an X display.
void acceptInputEverywhere(QWindow *window);

// Puts `window`, a window the window manager does not manage, just under `other` (or under the
// frame the window manager put around it) in the stacking order. Does nothing while either is
// not mapped or without an X display.
void stackBelow(QWindow *window, QWindow *other);

} // namespace FloatingWindow
