/*
 * Claims one X selection per screen for a running instance, whose owner window carries its socket
 * path as a property. The owner check and the claim run under one server grab, so no other client
 * can take the selection in between. A launch that finds an owner reads the path from that window
 * instead.
 */
#include "Platform/SingleInstanceDisplay.h"

#include "Platform/X11Display.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace SingleInstanceDisplay {

namespace {

constexpr const char *kSocketProperty = "_TAVRO_INSTANCE_SOCKET";

} // namespace

Claim claim(const QString &serverPath, QString *otherServerPath)
{
    Display *display = X11Display::connection();
    if (!display)
        return Claim::unavailable;
    // Screen 0 gives "_TAVRO_S0".
    const QByteArray name = "_TAVRO_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const Atom property = XInternAtom(display, kSocketProperty, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);

    XGrabServer(display);
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner != None) {
        const auto published = X11Display::readProperty(display, owner, kSocketProperty, utf8);
        const QString path = published ? QString::fromUtf8(published->bytes) : QString();
        XUngrabServer(display);
        // Xlib buffers the ungrab, and other clients stay blocked until the server receives it.
        XFlush(display);
        if (otherServerPath)
            *otherServerPath = path;
        return Claim::heldByAnother;
    }
    // An unmapped window of this process's connection: the selection goes with the process.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
    const QByteArray path = serverPath.toUtf8();
    // Published before the selection is taken, so a launch that finds this owner also finds its
    // path.
    XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char *>(path.constData()), int(path.size()));
    XSetSelectionOwner(display, selection, window, CurrentTime);
    XUngrabServer(display);
    XSync(display, False);
    return XGetSelectionOwner(display, selection) == window ? Claim::claimed : Claim::heldByAnother;
}

} // namespace SingleInstanceDisplay
