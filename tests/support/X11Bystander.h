#pragma once

// Include after the Qt headers: Xlib's macros would hide Qt's names.
#include <QPoint>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// The test desktop as a bystander sees it through an X connection of its own: which window the
// window manager names active, and a click of the first button made through XTest.
class X11Bystander
{
public:
    X11Bystander()
        : display(XOpenDisplay(nullptr))
    { }
    ~X11Bystander()
    {
        if (display)
            XCloseDisplay(display);
    }
    X11Bystander(const X11Bystander &) = delete;
    X11Bystander &operator=(const X11Bystander &) = delete;

    // The root window's _NET_ACTIVE_WINDOW; None when it names none.
    Window activeWindow() const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        Window active = None;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1)
            active = *reinterpret_cast<Window *>(data);
        if (data)
            XFree(data);
        return active;
    }

    void click(QPoint at)
    {
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }

    Display *display;
};
