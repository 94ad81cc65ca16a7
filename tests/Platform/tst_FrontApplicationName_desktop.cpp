/*
 * Puts a real window in front on an X11 desktop, optionally marks it with the property a toolkit
 * would set, and checks which id and display name ActiveAppContext reports for it. The window
 * cases are table-driven: a row decides whether a desktop entry is written to a temporary home and
 * whether a property goes on the window. A separate test asks DesktopEntry directly, to check how
 * the locale chooses among several names.
 */
#include "Models/ActiveAppContext.h"
#include "Platform/FrontWindows.h"
#include "Platform/Linux/DesktopEntry.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

void writeDesktopEntry(const TemporaryHome &home, const QString &id, const QByteArray &body)
{
    // QVERIFY returns from this helper only: a failure here marks the test as failed, but the
    // calling test runs on.
    QVERIFY(QDir().mkpath(home.dataHome() + u"/applications"_qs));
    QFile entry(home.dataHome() + u"/applications/"_qs + id + u".desktop"_qs);
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(body);
}

// Sets a text property on a window, as GTK and KDE applications name their desktop entry.
void setWindowProperty(WId window, const char *name, const QByteArray &value)
{
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    // Format 8 means the value is sent as bytes, so the length is the byte count of the UTF-8
    // text, without a terminating null.
    XChangeProperty(display, Window(window), XInternAtom(display, name, False),
        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
        reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    // Closing also flushes the queued property change to the server; until then it may sit in this
    // connection's buffer.
    XCloseDisplay(display);
}

} // namespace

// What a dictation records about the application in front (Xvfb with openbox): its desktop id
// or window class, and the display name of its desktop entry.
class TestFrontApplicationName : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frontWindowNamesItsApplication_data();
    void frontWindowNamesItsApplication();
    void desktopEntryNames();
};

void TestFrontApplicationName::frontWindowNamesItsApplication_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("desktopId");
    QTest::addColumn<QString>("expectedId");
    QTest::addColumn<QString>("expectedName");
    // A Qt window names neither: its WM_CLASS (this program's name, twice) stands in.
    const QString className = QCoreApplication::applicationName();
    QTest::newRow("window class only") << QByteArray() << QString() << className << className;
    // No property is set, yet an entry is written under the class name: the id stays the class,
    // and only the display name changes.
    QTest::newRow("desktop entry of the window class") << QByteArray() << className << className << u"Tavro Probe"_qs;
    QTest::newRow("GTK application id") << QByteArray("_GTK_APPLICATION_ID") << u"org.example.TavroProbe"_qs
                                        << u"org.example.TavroProbe"_qs << u"Tavro Probe"_qs;
    QTest::newRow("KDE desktop file") << QByteArray("_KDE_NET_WM_DESKTOP_FILE") << u"org.example.KdeProbe"_qs
                                      << u"org.example.KdeProbe"_qs << u"Tavro Probe"_qs;
    // The id from the property is kept even though no entry exists for it; only the name falls
    // back to the window class.
    QTest::newRow("application id without an entry")
        << QByteArray("_GTK_APPLICATION_ID") << u"org.example.NoEntry"_qs << u"org.example.NoEntry"_qs << className;
}

void TestFrontApplicationName::frontWindowNamesItsApplication()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, desktopId);
    QFETCH(QString, expectedId);
    QFETCH(QString, expectedName);
    TemporaryHome home;
    if (!desktopId.isEmpty() && desktopId != u"org.example.NoEntry") {
        // The second group has a Name too, so "Other" as the result would mean the reader ran past
        // [Desktop Entry].
        writeDesktopEntry(home, desktopId,
            "[Desktop Entry]\nType=Application\nName=Tavro Probe\nExec=true\n[Desktop Action x]\nName=Other\n");
    }

    QWidget window;
    window.setWindowTitle(u"A title that is not the application's name"_qs);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!property.isEmpty())
        setWindowProperty(window.winId(), property.constData(), desktopId.toUtf8());
    window.activateWindow();
    // Activation goes through the window manager and completes later, so the front application is
    // polled rather than read once.
    QTRY_COMPARE_WITH_TIMEOUT(ActiveAppContext::current().bundleIdentifier, std::optional<QString>(expectedId), 5000);
    const ActiveAppContext context = ActiveAppContext::current();
    QCOMPARE(context.appName, std::optional<QString>(expectedName));
    QVERIFY(!context.windowTitle);
}

void TestFrontApplicationName::desktopEntryNames()
{
    TemporaryHome home;
    writeDesktopEntry(
        home, u"org.example.Localized"_qs, "# comment\n[Desktop Entry]\nName[xx]=Nope\nName=Plain\nName[de]=Deutsch\n");
    // The first id has no entry, so a name is found only if the lookup goes on to the second.
    const QStringList ids { u"org.example.Missing"_qs, u"org.example.Localized"_qs };
    // de_DE has to match the key Name[de], which carries no country. Under en_GB below no key
    // matches, and the plain Name is used.
    QLocale::setDefault(QLocale(u"de_DE"_qs));
    QCOMPARE(DesktopEntry::name(ids), std::optional<QString>(u"Deutsch"_qs));
    QLocale::setDefault(QLocale(u"en_GB"_qs));
    QCOMPARE(DesktopEntry::name(ids), std::optional<QString>(u"Plain"_qs));
    QVERIFY(!DesktopEntry::name({ u"org.example.Missing"_qs }));
    // This path leads back to the entry written above, so an empty result means the id itself was
    // refused, not that the file was absent.
    QVERIFY(!DesktopEntry::name({ u"../applications/org.example.Localized"_qs }));
}

QTEST_MAIN(TestFrontApplicationName)
#include "tst_FrontApplicationName_desktop.moc"
