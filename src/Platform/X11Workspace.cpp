/*
 * Finds the front application by asking the X server for the active window and reading that
 * window's properties. frontApplication() opens the connection on its first call, then takes an
 * identifier from the desktop id properties or WM_CLASS, and looks for a readable name in the
 * matching desktop entry. Missing or blank values become nullopt on the way, which is what lets
 * each source fall back to the next. The connection stays open until the workspace is destroyed.
 */
#include "Platform/X11Workspace.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A window may close while it is being asked about; such errors are expected and ignored
// while the calls below run.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

class ScopedErrorHandler
{
public:
    explicit ScopedErrorHandler(Display *display)
        : m_display(display)
        , m_previous(XSetErrorHandler(&ignoreErrors))
    { }
    ~ScopedErrorHandler()
    {
        // Errors arrive asynchronously: the sync brings in those of the requests made so far while
        // they are still ignored. Restoring the handler first would hand them to the previous one.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }

private:
    Display *m_display;
    XErrorHandler m_previous;
};

QByteArray property(Display *display, Window window, Atom name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QByteArray result;
    // The length is counted in 32-bit units, so at most 4096 bytes are read. A missing property,
    // another type or items that are not bytes give an empty array.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actualType, &format, &count, &remaining, &data)
            == Success
        && data && format == 8)
        result = QByteArray(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return result;
}

Window activeWindow(Display *display)
{
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    Window window = None;
    // Xlib hands over 32-bit items as an array of unsigned long, even where a long has 64 bits,
    // hence the cast below.
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &actualType, &format,
            &count, &remaining, &data)
            == Success
        && data && format == 32 && count == 1)
        window = Window(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return window;
}

std::optional<QString> text(const QByteArray &bytes)
{
    const QString value = QString::fromUtf8(bytes).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional(value);
}

} // namespace

struct X11Workspace::Connection
{
    Display *display = nullptr;
};

X11Workspace::X11Workspace(QByteArray displayName)
    : m_displayName(std::move(displayName))
{ }

X11Workspace::~X11Workspace()
{
    if (m_connection && m_connection->display)
        XCloseDisplay(m_connection->display);
    delete m_connection;
}

std::optional<FrontApplication> X11Workspace::frontApplication() const
{
    // A failed open is remembered too: the Connection then holds a null display, and later calls
    // return nothing without trying again.
    if (!m_connection) {
        m_connection = new Connection;
        m_connection->display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    }
    Display *display = m_connection->display;
    if (!display)
        return std::nullopt;

    // Must exist before the first request about the window, and lasts through every return below.
    ScopedErrorHandler guard(display);
    const Window window = activeWindow(display);
    // A window manager may leave a window that was just hidden or closed as the active one.
    XWindowAttributes attributes;
    if (window == None || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::optional<QString> desktopId
        = text(property(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False), utf8));
    if (!desktopId)
        desktopId = text(property(display, window, XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False), utf8));
    // The suffix is 8 characters long: "org.example.App.desktop" becomes "org.example.App", the
    // form desktopEntryName() expects, since it adds the suffix itself.
    if (desktopId && desktopId->endsWith(u".desktop"_qs))
        desktopId->chop(8);
    // WM_CLASS holds the instance name and the class name, each ending in a zero byte.
    const QList<QByteArray> wmClass = property(display, window, XA_WM_CLASS, XA_STRING).split('\0');
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty rest. value() gives an empty
    // array for an index out of range, so a window without the property has neither name.
    const std::optional<QString> className = text(wmClass.value(1));
    const std::optional<QString> instanceName = text(wmClass.value(0));

    FrontApplication front;
    front.bundleIdentifier = desktopId ? desktopId : (className ? className : instanceName);
    if (desktopId)
        front.name = desktopEntryName(*desktopId);
    // Also tried when a desktop id was found but its entry gave no name.
    if (!front.name && instanceName)
        front.name = desktopEntryName(*instanceName);
    if (!front.name)
        front.name = className ? className : instanceName;
    return front;
}

std::optional<QString> X11Workspace::desktopEntryName(const QString &desktopId)
{
    // A slash would make the id a path into another folder than "applications".
    if (desktopId.isEmpty() || desktopId.contains(u'/'))
        return std::nullopt;
    const QString path
        = QStandardPaths::locate(QStandardPaths::GenericDataLocation, u"applications/"_qs + desktopId + u".desktop"_qs);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString locale = QLocale().name(); // e.g. "de_DE"
    // From most to least specific: for "de_DE" these are Name[de_DE], Name[de] and Name.
    const QStringList keys { u"Name["_qs + locale + u']', u"Name["_qs + locale.section(u'_', 0, 0) + u']', u"Name"_qs };
    QString found[3];
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as those of an entry's actions, have Name keys of their own,
            // which must not be taken for the application's.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The keys may come in any order in the file, so all three are collected before choosing.
        // The first value that is not empty wins for each.
        for (int i = 0; i < 3; ++i) {
            if (key == keys[i] && found[i].isEmpty())
                found[i] = line.mid(equals + 1).trimmed();
        }
    }
    for (const QString &name : found) {
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

Workspace &Workspace::shared()
{
    static X11Workspace workspace;
    return workspace;
}
