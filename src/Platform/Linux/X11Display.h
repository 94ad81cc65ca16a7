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
// the process; null when there is no X display. It is one of this process's own (see open()).
_XDisplay *connection();

// Xlib's answer to a connection that breaks (the X server ends, as it does at a logout together
// with every program of the session) is to end the process from whichever thread noticed, while
// the other threads run on; two threads noticing at once crash the exit. A connection of this
// process's own, made by open(), never ends the process: from then on its calls fail, and
// isBroken() says so. Only Qt's own connection ends the process as Qt chooses. Thread-safe.
//
// A new connection to the display named by DISPLAY; null when there is none.
_XDisplay *open();
// Closes a connection made by open(). A broken one is only forgotten: Xlib keeps it locked for
// the thread that found it broken, and no other thread may call on it again.
void close(_XDisplay *display);
// Whether a connection made by open() has broken.
bool isBroken(_XDisplay *display);

// While one exists, X protocol errors of this thread's requests on `display` are recorded here
// instead of going to the process's error handler (Xlib's default ends the process). Xlib has one
// handler for the process and calls it on the thread that reads the error, the one that uses the
// connection: a trap takes only the errors of its own connection read on its own thread, so
// threads that each trap errors on a connection of their own never see each other's. Traps nest:
// an error is the innermost trap's. An error no trap takes goes to the handler there was before
// (Qt's, which ignores it). Made and used on one thread, before the requests; lastError() and
// failed() sync and tell.
class ErrorTrap
{
public:
    explicit ErrorTrap(_XDisplay *display = connection());
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // The code of the last error of a request made under the trap; 0 when none failed.
    int lastError();
    bool failed() { return lastError() != 0; }

private:
    friend struct TrapRecorder;
    _XDisplay *m_display;
    ErrorTrap *m_outer = nullptr;
    int m_lastError = 0;
};

} // namespace X11Display
