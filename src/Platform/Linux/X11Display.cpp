#include "Platform/Linux/X11Display.h"

#include <QtGlobal>

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace X11Display {

namespace {

// The connections made by open(), and those of them that broke. Never destroyed: a thread may
// notice a broken connection while the process exits.
struct Connections
{
    std::mutex lock;
    std::vector<Display *> open;
    std::vector<Display *> broken;
    XIOErrorHandler previous = nullptr;
};

Connections &connections()
{
    static Connections *const all = new Connections;
    return *all;
}

// Called by Xlib, on the thread whose call found the connection broken, before its handler of
// the connection ends the process: one of ours is marked broken, and its handler (below) ends
// nothing. Anyone else's goes to the handler that was there before (Qt's).
int onBroken(Display *display)
{
    Connections &all = connections();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard guard(all.lock);
        if (std::find(all.open.cbegin(), all.open.cend(), display) != all.open.cend()) {
            if (std::find(all.broken.cbegin(), all.broken.cend(), display) == all.broken.cend())
                all.broken.push_back(display);
            return 0;
        }
        previous = all.previous;
    }
    return previous ? previous(display) : 0;
}

void goOn(Display *, void *) { }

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
        return open();
    }();
    return display;
}

Display *open()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    Connections &all = connections();
    std::lock_guard guard(all.lock);
    all.open.push_back(display);
    // Installed again with each connection: Qt installs its own when it connects.
    const XIOErrorHandler previous = XSetIOErrorHandler(onBroken);
    if (previous != onBroken)
        all.previous = previous;
    XSetIOErrorExitHandler(display, goOn, nullptr);
    return display;
}

void close(Display *display)
{
    if (!display)
        return;
    {
        Connections &all = connections();
        std::lock_guard guard(all.lock);
        std::erase(all.open, display);
        // Xlib keeps a broken connection locked for the thread that found it broken (it expects
        // the process to end there): any other thread's call on it, closing it included, would
        // wait for ever. It is left as it is; its X server has gone.
        if (std::erase(all.broken, display) > 0)
            return;
    }
    XCloseDisplay(display);
}

bool isBroken(Display *display)
{
    Connections &all = connections();
    std::lock_guard guard(all.lock);
    return std::find(all.broken.cbegin(), all.broken.cend(), display) != all.broken.cend();
}

std::optional<Property> readProperty(Display *display, Window window, const char *name, Atom type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    ErrorTrap trap;
    const int status = XGetWindowProperty(
        display, window, property, 0, 1024, False, type, &actualType, &actualFormat, &count, &remaining, &data);
    if (trap.failed() || status != Success || !data) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property result;
    if (actualFormat == 8) {
        result.bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
    } else if (actualFormat == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        result.values.assign(longs, longs + count);
    }
    XFree(data);
    if (result.bytes.isEmpty() && result.values.empty())
        return std::nullopt;
    return result;
}

std::vector<unsigned long> ancestry(Display *display, unsigned long window)
{
    std::vector<unsigned long> chain;
    // Deeper than any real nesting; ends the walk should the tree change under it.
    constexpr int deepest = 64;
    while (window != None && chain.size() < deepest) {
        Window root = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        chain.push_back(window);
        if (parent == root)
            return chain;
        window = parent;
    }
    return {};
}

ErrorTrap::ErrorTrap()
{
    Display *display = connection();
    if (display)
        XSync(display, False);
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
