#include "Platform/Linux/X11Display.h"

#include "Foundation/ThreadSafety.h"

#include <QtGlobal>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace X11Display {

namespace {

// The connections made by open(), and those of them that broke. Never destroyed: a thread may
// notice a broken connection while the process exits.
struct Connections
{
    Mutex lock;
    std::vector<Display *> open TAVRO_GUARDED_BY(lock);
    std::vector<Display *> broken TAVRO_GUARDED_BY(lock);
    XIOErrorHandler previous TAVRO_GUARDED_BY(lock) = nullptr;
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
        MutexLock guard(all.lock);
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
    MutexLock guard(all.lock);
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
        MutexLock guard(all.lock);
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
    MutexLock guard(all.lock);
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
    ErrorTrap trap(display);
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

// The error handler of the process, and the traps of each thread.
struct TrapRecorder
{
    // The innermost trap of this thread; each holds the one around it. A plain pointer, which
    // the thread's end (the process's, for the main thread) has nothing to take apart of.
    static ErrorTrap *&innermost()
    {
        thread_local ErrorTrap *trap = nullptr;
        return trap;
    }

    // The lock orders the installing threads' swaps of Xlib's handler with the keeping of the one
    // replaced; record() reads that on whichever thread Xlib calls it, holding no lock.
    struct Handler
    {
        Mutex lock;
        std::atomic<XErrorHandler> previous = nullptr;
    };

    static Handler &handler()
    {
        // Never destroyed: a thread may get an error while the process exits.
        static Handler *const installed = new Handler;
        return *installed;
    }

    // Called by Xlib on the thread that read the error from its connection.
    static int record(Display *display, XErrorEvent *event)
    {
        for (ErrorTrap *trap = innermost(); trap; trap = trap->m_outer) {
            if (trap->m_display == display) {
                trap->m_lastError = event->error_code;
                return 0;
            }
        }
        const XErrorHandler previous = handler().previous.load();
        return previous ? previous(display, event) : 0;
    }

    // Waits for the server's answer to every request so far, and so for its errors; a broken
    // connection has none to give.
    static void sync(Display *display)
    {
        if (display && !isBroken(display))
            XSync(display, False);
    }

    // Makes record() the process's handler, keeping the one it replaces for the errors no trap
    // takes. Done for every trap, not once: a toolkit connecting later installs its own handler in
    // place of this one.
    static void install()
    {
        Handler &installed = handler();
        MutexLock guard(installed.lock);
        const XErrorHandler replaced = XSetErrorHandler(record);
        if (replaced != record)
            installed.previous.store(replaced);
    }
};

ErrorTrap::ErrorTrap(Display *display)
    : m_display(display)
{
    TrapRecorder::install();
    // The errors of requests made before the trap are not its own.
    TrapRecorder::sync(m_display);
    m_outer = TrapRecorder::innermost();
    TrapRecorder::innermost() = this;
}

ErrorTrap::~ErrorTrap()
{
    TrapRecorder::sync(m_display);
    ErrorTrap **link = &TrapRecorder::innermost();
    while (*link && *link != this)
        link = &(*link)->m_outer;
    if (*link)
        *link = m_outer;
}

int ErrorTrap::lastError()
{
    TrapRecorder::sync(m_display);
    return m_lastError;
}

} // namespace X11Display
