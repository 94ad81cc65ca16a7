#pragma once

// Asks the window manager to keep a window that is about to be shown above normal windows, on
// every workspace and out of the taskbar and pager (the EWMH states "above", "sticky",
// "skip taskbar", "skip pager", and all desktops). Call it before every show: a window manager
// drops these states when the window is withdrawn.
namespace FloatingWindow {

// `window` is the native X window of a window that is not mapped; does nothing without an X
// display.
void prepare(unsigned long window);

} // namespace FloatingWindow
