/*
 * One executable plays both sides: started with a flag and a value it serves the setting on the
 * bus, otherwise it runs the tests and launches itself as that server. Each row starts its own
 * server process, waits for its ready line, compares the settings read and the resulting decision,
 * and stops the process again. The session bus must have no other portal running, since the
 * service name can have just one owner and the last row expects no answer.
 */
#include "Platform/MotionSettings.h"
#include "Utilities/ReduceMotion.h"
#include "support/ProcessLines.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

// GNOME's animation setting read through the settings portal on the session bus, answered by a
// stand-in portal in a process of its own.
namespace {

// The portal's Settings interface with one setting; Read answers as the portal does, the value
// wrapped in a second variant.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(QVariant animations)
        : m_animations(std::move(animations))
    { }

public Q_SLOTS:
    // The slot's name and signature are the D-Bus method that callers see, so changing either
    // breaks the call. Any other key gets an empty string, not an error.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace == u"org.gnome.desktop.interface" && key == u"enable-animations" && m_animations.isValid())
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_animations)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }

private:
    QVariant m_animations;
};

int runPortal(int argc, char **argv, const QByteArray &value)
{
    QCoreApplication app(argc, argv);
    // Any word but true or false serves the integer 42, the case of a value with the wrong type.
    FakePortal portal(value == "true" ? QVariant(true) : value == "false" ? QVariant(false) : QVariant(42));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so whoever sees the service appear can already
    // call it.
    if (!bus.registerObject(u"/org/freedesktop/portal/desktop"_qs, &portal, QDBusConnection::ExportAllSlots)
        || !bus.registerService(u"org.freedesktop.portal.Desktop"_qs)) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, and the event loop doesn't return, so without the flush the
    // waiting test would not see the line.
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestReduceMotionDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsGnomeThroughThePortal_data();
    void readsGnomeThroughThePortal();
};

void TestReduceMotionDesktop::initTestCase()
{
    // No KDE setting of the user's may decide these cases.
    static QTemporaryDir config;
    // The directory is empty, so no factor is found there, and being static it outlasts this
    // function for all the rows.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("TAVRO_REDUCE_MOTION");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestReduceMotionDesktop::readsGnomeThroughThePortal_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<std::optional<bool>>("enabled");
    QTest::addColumn<bool>("reduced");
    QTest::newRow("animations off") << QByteArray("false") << std::optional(false) << true;
    QTest::newRow("animations on") << QByteArray("true") << std::optional(true) << false;
    // A value of the wrong type counts as no answer, and no answer leaves motion on.
    QTest::newRow("not a boolean") << QByteArray("number") << std::optional<bool>() << false;
    QTest::newRow("no portal") << QByteArray() << std::optional<bool>() << false;
}

void TestReduceMotionDesktop::readsGnomeThroughThePortal()
{
    QFETCH(QByteArray, setting);
    QFETCH(std::optional<bool>, enabled);
    QFETCH(bool, reduced);
    QProcess portal;
    ProcessLines lines(portal);
    if (!setting.isEmpty()) {
        // Only the error output is passed through; standard output stays readable here for the
        // ready line.
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start(QCoreApplication::applicationFilePath(), { u"--fake-portal"_qs, QString::fromLatin1(setting) });
        // Reading the setting before the service is up would look the same as having no portal.
        QVERIFY(!lines.take(u"ready"_qs, 10000).isNull());
    }
    QCOMPARE(MotionSettings::system().animationsEnabled(), enabled);
    QCOMPARE(ReduceMotion::isOn(), reduced);
    // Waiting for the process to end frees the service name, which the next row's server must be
    // able to claim. The row without a portal has nothing to stop.
    if (portal.state() != QProcess::NotRunning) {
        portal.kill();
        portal.waitForFinished(5000);
    }
}

int main(int argc, char *argv[])
{
    // This comes before QTest sees the arguments, as it would reject the unknown flag. The server
    // also creates its own application object, and there may be only one per process.
    if (argc == 3 && std::strcmp(argv[1], "--fake-portal") == 0)
        return runPortal(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    TestReduceMotionDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ReduceMotion_desktop.moc"
