#pragma once

// The process's own Xlib connection for the Linux layers that talk to the X server (front
// window, synthesized keys, capability checks). Only Platform implementation files include
// this, together with the Xlib headers.
struct _XDisplay;

namespace X11Display {

// The connection to the display named by DISPLAY, opened on first use and kept for the life of
// the process; null when there is no X display.
_XDisplay *connection();

// While one exists, X protocol errors on the connection are recorded instead of ending the
// process (Xlib's default). Construct it before the requests; failed() syncs and tells.
class ErrorTrap
{
public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    bool failed();
};

} // namespace X11Display
