#include "Platform/FloatingWindow.h"

#include "Platform/Linux/X11Display.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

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

namespace {

// The toolkit's own connection: requests sent on it come after the toolkit's.
Display *toolkitDisplay()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The child of the root that holds `window` (its window manager's frame, or itself); None when it
// is gone.
Window topLevelOf(Display *display, Window window)
{
    const std::vector<unsigned long> chain = X11Display::ancestry(display, window);
    return chain.empty() ? None : Window(chain.back());
}

bool viewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

} // namespace

void FloatingWindow::acceptInputEverywhere(QWindow *window)
{
    Display *display = toolkitDisplay();
    if (!display || !window || window->winId() == 0)
        return;
    int eventBase = 0;
    int errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase))
        return;
    XShapeCombineMask(display, Window(window->winId()), ShapeInput, 0, 0, None, ShapeSet);
    XFlush(display);
}

void FloatingWindow::stackBelow(QWindow *window, QWindow *other)
{
    Display *display = toolkitDisplay();
    if (!display || !window || !other || window->winId() == 0 || other->winId() == 0)
        return;
    const Window own = Window(window->winId());
    const Window frame = topLevelOf(display, Window(other->winId()));
    if (frame == None || topLevelOf(display, own) != own || !viewable(display, own) || !viewable(display, frame))
        return;
    XWindowChanges changes {};
    changes.sibling = frame;
    changes.stack_mode = Below;
    XConfigureWindow(display, own, CWSibling | CWStackMode, &changes);
    XFlush(display);
}
