#include "Platform/FloatingWindow.h"

#include "Platform/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>

void FloatingWindow::prepare(unsigned long window)
{
    Display *display = X11Display::connection();
    if (!display || window == 0)
        return;
    X11Display::ErrorTrap trap;
    const auto atom = [display](const char *name) { return XInternAtom(display, name, False); };
    // The toolkit adds its own states to these when it maps the window and keeps the ones it
    // finds.
    std::array<Atom, 4> wanted { atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_STICKY"),
        atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER") };
    XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(wanted.data()), int(wanted.size()));
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    // Before the toolkit maps the window on its own connection.
    XSync(display, False);
    trap.failed();
}
