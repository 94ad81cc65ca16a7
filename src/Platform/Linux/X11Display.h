#pragma once

// The process's own Xlib connection for the Linux layers that talk to the X server (front
// window, synthesized keys, capability checks). Only Platform implementation files include
// this, together with the Xlib headers.
#include <QByteArray>

#include <optional>
#include <vector>

struct _XDisplay;

namespace X11Display {

// One property of a window as raw bytes (8-bit formats) or as longs (32-bit formats, which
// Xlib hands out as C longs).
struct Property
{
    QByteArray bytes;
    std::vector<unsigned long> values;
};

// The property `name` of `window` in the type `type` (an atom); nothing when the window is gone
// or the property is absent or empty.
std::optional<Property> readProperty(_XDisplay *display, unsigned long window, const char *name, unsigned long type);

// `window` and the windows that hold it, from the window itself up to the root's child that holds
// it (a window manager's frame, or the window itself); empty when the window is gone.
std::vector<unsigned long> ancestry(_XDisplay *display, unsigned long window);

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
