/*
 * Lets processes on one X screen agree on which of them holds an X selection, and lets the others
 * find the holder. The winner publishes its socket path as a property on a hidden window that owns
 * the selection; a process that finds an owner reads that path and the ending mark instead.
 * Marking works only after a successful claim, which records the window.
 */
#include "Platform/Linux/SingleInstanceDisplay.h"

#include "Platform/Linux/X11Display.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace SingleInstanceDisplay {

namespace {

constexpr const char *kSocketProperty = "_TAVRO_INSTANCE_SOCKET";
constexpr const char *kEndingProperty = "_TAVRO_INSTANCE_ENDING";

// The window through which this process owns the selection; 0 while it owns none.
Window g_ownWindow = 0;

} // namespace

Claim claim(const QString &serverPath, Holder *holder)
{
    Display *display = X11Display::connection();
    if (!display)
        return Claim::unavailable;
    // The name carries the default screen's number, "_TAVRO_S0" on screen 0, so each screen has
    // its own holder.
    const QByteArray name = "_TAVRO_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const Atom property = XInternAtom(display, kSocketProperty, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);

    // Without the grab, another client could take the selection between the look at its owner and
    // the taking of it, or the owner's window could go before its properties are read.
    XGrabServer(display);
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner != None) {
        const auto published = X11Display::readProperty(display, owner, kSocketProperty, utf8);
        // Only the property's presence counts, not its value.
        const bool ending = X11Display::readProperty(display, owner, kEndingProperty, XA_CARDINAL).has_value();
        XUngrabServer(display);
        // The ungrab is only buffered until flushed, and other clients stay held up until the
        // server gets it.
        XFlush(display);
        if (holder)
            *holder = { published ? QString::fromUtf8(published->bytes) : QString(), ending };
        return Claim::heldByAnother;
    }
    // An unmapped window of this process's connection: the selection goes with the process.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
    const QByteArray path = serverPath.toUtf8();
    XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char *>(path.constData()), int(path.size()));
    XSetSelectionOwner(display, selection, window, CurrentTime);
    XUngrabServer(display);
    XSync(display, False);
    // XSetSelectionOwner returns no result, so ownership is asked for again.
    if (XGetSelectionOwner(display, selection) != window) {
        XDestroyWindow(display, window);
        XFlush(display);
        return Claim::heldByAnother;
    }
    g_ownWindow = window;
    return Claim::claimed;
}

void markEnding(bool ending)
{
    Display *display = X11Display::connection();
    if (!display || !g_ownWindow)
        return;
    const Atom property = XInternAtom(display, kEndingProperty, False);
    if (ending) {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits.
        const long value = 1;
        XChangeProperty(display, g_ownWindow, property, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char *>(&value), 1);
    } else {
        XDeleteProperty(display, g_ownWindow, property);
    }
    XFlush(display);
}

} // namespace SingleInstanceDisplay
