/*
 * Derives trust from what the X server offers: a display connection, the XTest extension and
 * XInput 2 or later must all be there. Requesting trust first tries to switch on the accessibility
 * status over D-Bus, then makes the same check, so the outcome of the D-Bus calls does not enter
 * the result.
 */
#include "Platform/AccessibilityProbe.h"

#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/X11Display.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

class X11AccessibilityProbe final : public AccessibilityProbe
{
public:
    bool isTrusted() override
    {
        Display *display = X11Display::connection();
        if (!display)
            return false;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            return false;
        int opcode = 0;
        if (!XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase))
            return false;
        // Goes in as the version wanted, 2.0, and comes back as the one the server supports.
        int xiMajor = 2, xiMinor = 0;
        return XIQueryVersion(display, &xiMajor, &xiMinor) == Success && xiMajor >= 2;
    }

    bool requestTrust() override
    {
        QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        if (status.isValid()) {
            const QDBusReply<QVariant> enabled
                = status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
            // A failed read counts as not enabled, so the switch is still tried; its reply is
            // ignored.
            if (!enabled.isValid() || !enabled.value().toBool()) {
                status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                    QVariant::fromValue(QDBusVariant(true)));
            }
        }
        return isTrusted();
    }
};

} // namespace

std::unique_ptr<AccessibilityProbe> LinuxBackends::x11AccessibilityProbe()
{
    return std::make_unique<X11AccessibilityProbe>();
}
