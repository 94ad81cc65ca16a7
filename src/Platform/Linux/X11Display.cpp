#include "Platform/Linux/X11Display.h"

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
