/*
 * Finds another process's windows by walking the X server's window tree from the root, and opens
 * the tray panel by clicking. findWindow makes one pass; waitForWindow repeats it until the given
 * test of frame and override-redirect accepts a window or time runs out. openTrayPanel chains two
 * such waits, one for the icon and, after each click, one for the panel.
 */
#include "support/ProgramWindows.h"

#include "support/FrontApplication.h"

#include <QElapsedTimer>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ProgramWindows {

namespace {

// The first viewable window of process `pid` under `window` (depth first) that `wanted` accepts,
// with its frame on the screen.
std::optional<QRect> findWindow(Display *display, Window window, qint64 pid, const Wanted &wanted)
{
    XWindowAttributes attributes;
    // A window that is not viewable ends the search of its whole subtree, as nothing under an
    // unmapped parent can be viewable.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool ours = false;
    // Xlib hands over a 32-bit property item as an unsigned long, which has 8 bytes on 64-bit
    // Linux, hence the type of the cast below.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
            &format, &count, &after, &data)
            == Success
        && data && count == 1)
        ours = qint64(*reinterpret_cast<unsigned long *>(data)) == pid;
    if (data)
        XFree(data);
    if (ours) {
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame, so the window's own origin is translated to root coordinates instead.
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const QRect frame(x, y, attributes.width, attributes.height);
        if (wanted(frame, attributes.override_redirect))
            return frame;
    }
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned childCount = 0;
    std::optional<QRect> found;
    if (XQueryTree(display, window, &root, &parent, &children, &childCount)) {
        // XQueryTree lists children from bottom to top, so counting down tries the topmost first.
        // With three children the indexes are 2, 1, 0, and the unsigned counter stops at 0 without
        // wrapping.
        for (unsigned i = childCount; i > 0 && !found; --i)
            found = findWindow(display, children[i - 1], pid, wanted);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

qint64 activeWindowProcess()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    // A property that is missing or unreadable gives 0, which equals None for a window and means
    // no process for an id.
    const auto cardinal = [display](Window window, const char *name, Atom type) -> unsigned long {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
                &count, &after, &data)
                == Success
            && data && count == 1)
            value = *reinterpret_cast<unsigned long *>(data);
        if (data)
            XFree(data);
        return value;
    };
    const Window active = Window(cardinal(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW));
    const qint64 pid = active == None ? 0 : qint64(cardinal(active, "_NET_WM_PID", XA_CARDINAL));
    XCloseDisplay(display);
    return pid;
}

std::optional<QRect> waitForWindow(qint64 pid, const Wanted &wanted, int timeoutMs)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    std::optional<QRect> found;
    // The search comes before the look at the clock, so a time-out of 0 still makes one full pass;
    // openTrayPanel relies on this.
    while (!(found = findWindow(display, DefaultRootWindow(display), pid, wanted)) && timer.elapsed() < timeoutMs)
        QTest::qWait(50);
    XCloseDisplay(display);
    return found;
}

bool isMainWindow(const QRect &frame, bool unmanaged)
{
    return !unmanaged && frame.width() >= 600;
}
bool isTrayIcon(const QRect &frame, bool)
{
    // QRect::bottom() is top + height - 1: an icon 24 high at y 8 ends at 31 and passes, one at y
    // 20 ends at 43 and does not.
    return frame.width() <= 64 && frame.bottom() < 40;
}
bool isTrayPanel(const QRect &frame, bool unmanaged)
{
    return unmanaged && frame.width() == 340;
}

bool waitForMainWindow(qint64 pid, int timeoutMs)
{
    return waitForWindow(pid, isMainWindow, timeoutMs).has_value();
}

bool openTrayPanel(qint64 pid)
{
    const std::optional<QRect> icon = waitForWindow(pid, isTrayIcon, 15000);
    if (!icon)
        return false;
    // Now and then the tray drops a click made the moment the icon settles: the user clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The icon may have moved since it was first seen, so its frame is read anew for each
        // click, with the first one as the fallback.
        const QRect settled = waitForWindow(pid, isTrayIcon, 0).value_or(*icon);
        FrontApplication::sendButton(1, true, settled.center());
        FrontApplication::sendButton(1, false, settled.center());
        if (waitForWindow(pid, isTrayPanel, 4000))
            return true;
    }
    return false;
}

} // namespace ProgramWindows
