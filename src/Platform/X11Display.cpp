/*
 * Keeps one Xlib connection and a process-wide error handler that nested traps share through a
 * depth count.
 */
#include "Platform/X11Display.h"

#include <QtGlobal>

#include <X11/Xlib.h>

namespace X11Display {

namespace {

int trapDepth = 0;
bool trapped = false;
XErrorHandler previousHandler = nullptr;

int recordError(Display *, XErrorEvent *)
{
    trapped = true;
    return 0;
}

} // namespace

Display *connection()
{
    static Display *display = [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return static_cast<Display *>(nullptr);
        return XOpenDisplay(nullptr);
    }();
    return display;
}

ErrorTrap::ErrorTrap()
{
    // Flushes earlier requests first, so that their errors reach the handler in force before this
    // trap.
    Display *display = connection();
    if (display)
        XSync(display, False);
    // Only the outermost trap swaps the handler and clears the flag; an inner one shares both.
    if (trapDepth++ == 0) {
        trapped = false;
        previousHandler = XSetErrorHandler(recordError);
    }
}

ErrorTrap::~ErrorTrap()
{
    if (Display *display = connection())
        XSync(display, False);
    if (--trapDepth == 0)
        XSetErrorHandler(previousHandler);
}

bool ErrorTrap::failed()
{
    if (Display *display = connection())
        XSync(display, False);
    return trapped;
}

} // namespace X11Display
