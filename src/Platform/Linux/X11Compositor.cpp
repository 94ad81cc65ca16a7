#include "Platform/Compositor.h"

#include "Platform/Linux/X11Display.h"

#include <X11/Xlib.h>

#include <string>

// Looks for an owner of the default screen's compositor selection, _NET_WM_CM_S0 for screen 0;
// without a display the answer is false.
bool Compositor::isRunning()
{
    Display *display = X11Display::connection();
    if (!display)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}
