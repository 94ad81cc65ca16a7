#include "Platform/FrontWindows.h"

#include "Platform/Linux/DesktopEntry.h"
#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/X11Display.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

using X11Display::readProperty;

// The program's popups and menus on screen: the toolkit grabs the keyboard for each.
QList<QWindow *> visiblePopups()
{
    QList<QWindow *> popups;
    if (!qGuiApp)
        return popups;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() == Qt::Popup)
            popups.append(window);
    }
    return popups;
}

QString utf8Property(Display *display, Window window, const char *name)
{
    const auto property = readProperty(display, window, name, XInternAtom(display, "UTF8_STRING", False));
    if (!property)
        return {};
    QString text = QString::fromUtf8(property->bytes);
    // Some toolkits end the value with a NUL; desktop ids are given with or without ".desktop".
    while (text.endsWith(QChar(0)))
        text.chop(1);
    if (text.endsWith(u".desktop"))
        text.chop(8);
    return text;
}

// Whether `window` is `ancestor` or lies inside it.
bool isWithin(Display *display, Window window, Window ancestor)
{
    const std::vector<unsigned long> chain = X11Display::ancestry(display, window);
    return std::find(chain.begin(), chain.end(), ancestor) != chain.end();
}

class EwmhFrontWindows final : public FrontWindows
{
public:
    std::optional<RunningApplication> frontmostApplication() override
    {
        Display *display = X11Display::connection();
        if (!display)
            return std::nullopt;
        const Window root = DefaultRootWindow(display);
        const auto active = readProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        if (!active || active->values.empty() || active->values.front() == 0)
            return std::nullopt;
        const Window window = Window(active->values.front());

        RunningApplication application;
        application.windowId = window;
        if (const auto pid = readProperty(display, window, "_NET_WM_PID", XA_CARDINAL); pid && !pid->values.empty())
            application.processId = qint64(pid->values.front());
        application.desktopId = utf8Property(display, window, "_GTK_APPLICATION_ID");
        if (application.desktopId.isEmpty())
            application.desktopId = utf8Property(display, window, "_KDE_NET_WM_DESKTOP_FILE");
        {
            XClassHint hint {};
            X11Display::ErrorTrap trap;
            const Status status = XGetClassHint(display, window, &hint);
            if (!trap.failed() && status) {
                application.windowInstance = QString::fromLocal8Bit(hint.res_name);
                application.windowClass = QString::fromLocal8Bit(hint.res_class);
            }
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        // The display name of the application's desktop entry where there is one.
        application.name
            = DesktopEntry::name(application.identifiers())
                  .value_or(application.windowClass.isEmpty() ? application.windowInstance : application.windowClass);
        return application;
    }

    void activate(const RunningApplication &application) override
    {
        Display *display = X11Display::connection();
        if (!display || application.windowId == 0)
            return;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(application.windowId);
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // Source 2: a request made on the user's behalf (like a pager), which window managers
        // honour without their focus-stealing prevention.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        X11Display::ErrorTrap trap;
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
    }

    bool hasKeyboardFocus(const RunningApplication &application) override
    {
        Display *display = X11Display::connection();
        if (!display || application.windowId == 0)
            return false;
        X11Display::ErrorTrap trap;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == PointerRoot)
            return true;
        if (focus == None)
            return false;
        // The focus is on the window, on a window inside it, or on the frame around it.
        const Window target = Window(application.windowId);
        return isWithin(display, focus, target) || isWithin(display, target, focus);
    }

    bool isCovered(quint64 windowId, const QRect &area) override
    {
        Display *display = X11Display::connection();
        if (!display || windowId == 0 || area.isEmpty())
            return false;
        X11Display::ErrorTrap trap;
        const Window root = DefaultRootWindow(display);
        // Bottom to top: the window manager's own list of the windows it manages, else the
        // server's children of the root (the frames, with no window manager none).
        std::vector<unsigned long> order;
        Window own = Window(windowId);
        if (const auto stacking = readProperty(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
            stacking && !stacking->values.empty()) {
            order = stacking->values;
        } else {
            Window rootReturn = None, parent = None;
            Window *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
                return false;
            order.assign(children, children + count);
            if (children)
                XFree(children);
            // The child of the root that holds the window (its frame).
            const std::vector<unsigned long> chain = X11Display::ancestry(display, own);
            const auto top = std::find_if(chain.begin(), chain.end(),
                [&](unsigned long window) { return std::find(order.begin(), order.end(), window) != order.end(); });
            if (top != chain.end())
                own = Window(*top);
        }
        const auto at = std::find(order.begin(), order.end(), own);
        if (at == order.end())
            return false;
        const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
        for (auto above = std::next(at); above != order.end(); ++above) {
            const Window window = Window(*above);
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable
                || attributes.c_class == InputOnly || attributes.override_redirect)
                continue;
            if (const auto state = readProperty(display, window, "_NET_WM_STATE", XA_ATOM);
                state && std::find(state->values.begin(), state->values.end(), hidden) != state->values.end())
                continue;
            int x = 0, y = 0;
            Window child = None;
            if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
                continue;
            if (QRect(x, y, attributes.width, attributes.height).intersects(area))
                return true;
        }
        return false;
    }

    bool ownWindowHoldsKeyboard() override { return !visiblePopups().isEmpty(); }

    void releaseOwnKeyboard() override
    {
        const QList<QWindow *> popups = visiblePopups();
        if (popups.isEmpty())
            return;
        // Newest first, as they stack.
        for (auto popup = popups.crbegin(); popup != popups.crend(); ++popup)
            (*popup)->close();
        // The toolkit gives the grab back on its own connection: a round trip on that connection
        // makes sure the server has done it before keys are sent on ours.
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (Display *toolkit = x11 ? x11->display() : nullptr)
            XSync(toolkit, False);
    }
};

} // namespace

std::unique_ptr<FrontWindows> LinuxBackends::ewmhFrontWindows()
{
    return std::make_unique<EwmhFrontWindows>();
}
