#pragma once

// Include after the Qt headers: Xlib's macros would hide Qt's names.
#include <QByteArray>
#include <QPoint>
#include <QRect>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <optional>
#include <vector>

// The test desktop as a bystander sees it through an X connection of its own: the windows the
// window manager manages and names active, their titles, states and places, and a click of the
// first button made through XTest.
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

    // The values of the 32-bit property `name` of `window`, of the type `type`; none when it has
    // no such property.
    std::vector<unsigned long> property(Window window, const char *name, Atom type, long length = 4096) const
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False, type, &actualType,
                &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            const auto *longs = reinterpret_cast<const unsigned long *>(data);
            values.assign(longs, longs + count);
        }
        if (data)
            XFree(data);
        return values;
    }

    // The windows the root's property `name` lists (_NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING).
    std::vector<Window> windows(const char *name) const
    {
        const std::vector<unsigned long> values = property(DefaultRootWindow(display), name, XA_WINDOW);
        return std::vector<Window>(values.begin(), values.end());
    }

    // The root window's _NET_ACTIVE_WINDOW; None when it names none.
    Window activeWindow() const
    {
        const std::vector<Window> active = windows("_NET_ACTIVE_WINDOW");
        return active.empty() ? None : active.front();
    }

    QByteArray title(Window window) const
    {
        char *name = nullptr;
        QByteArray result;
        if (XFetchName(display, window, &name) && name)
            result = name;
        if (name)
            XFree(name);
        return result;
    }

    // The first window the window manager manages with the title `name`, of the process `pid`
    // when it is given.
    std::optional<Window> managed(const QByteArray &name, std::optional<qint64> pid = std::nullopt) const
    {
        for (const Window window : windows("_NET_CLIENT_LIST")) {
            if (title(window) != name)
                continue;
            const std::vector<unsigned long> owner = property(window, "_NET_WM_PID", XA_CARDINAL, 1);
            if (!pid || (!owner.empty() && qint64(owner.front()) == *pid))
                return window;
        }
        return std::nullopt;
    }

    bool viewable(Window window) const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }

    // Whether the window manager has put `window` in the state `state` (_NET_WM_STATE_ABOVE, …).
    bool hasState(Window window, const char *state) const
    {
        const std::vector<unsigned long> all = property(window, "_NET_WM_STATE", XA_ATOM, 64);
        return std::find(all.begin(), all.end(), XInternAtom(display, state, False)) != all.end();
    }

    // Where `window` is on the screen.
    QRect geometry(Window window) const
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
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
