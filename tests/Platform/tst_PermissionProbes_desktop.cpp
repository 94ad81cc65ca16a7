/*
 * Runs the accessibility, microphone and speech model probes against the services of the test
 * desktop, then a PermissionsManager on top of them. The accessibility test talks to the session
 * bus itself, so that the effect of a trust request is seen independently of the probe. The
 * manager keeps its settings in a temporary folder.
 */
#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/UserDefaults.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/SpeechModelProbe.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QDBusInterface accessibilityStatus()
{
    return QDBusInterface(
        u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.freedesktop.DBus.Properties"_qs, QDBusConnection::sessionBus());
}

// An empty result means the call failed, which keeps a missing service distinct from one that
// answers false.
std::optional<bool> accessibilityBusEnabled()
{
    QDBusInterface status = accessibilityStatus();
    const QDBusReply<QVariant> reply = status.call(u"Get"_qs, u"org.a11y.Status"_qs, u"IsEnabled"_qs);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().toBool();
}

} // namespace

// The Linux meanings of the three permissions, on the desktop the test services provide.
class TestPermissionProbes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void accessibilityIsXInputAndTheRequestTurnsOnAtSpi();
    void microphoneOpens();
    void speechModelFiles();
    void managerOnTheSystemProbes();
};

void TestPermissionProbes::accessibilityIsXInputAndTheRequestTurnsOnAtSpi()
{
    QVERIFY(AccessibilityProbe::system().isTrusted());

    QDBusInterface status = accessibilityStatus();
    // The property is switched off first, so the true read at the end can only follow from the
    // request. Set expects a variant as its last argument, hence the QDBusVariant around the bool.
    status.call(u"Set"_qs, u"org.a11y.Status"_qs, u"IsEnabled"_qs, QVariant::fromValue(QDBusVariant(false)));
    QCOMPARE(accessibilityBusEnabled(), std::optional<bool>(false));
    QVERIFY(AccessibilityProbe::system().requestTrust());
    QCOMPARE(accessibilityBusEnabled(), std::optional<bool>(true));
}

void TestPermissionProbes::microphoneOpens()
{
    QVERIFY(MicrophoneProbe::system().inputDeviceOpens());
}

void TestPermissionProbes::speechModelFiles()
{
    QVERIFY(SpeechModelProbe::system().isModelInstalled());

    // A copy of the model's file list with one file missing does not count as installed.
    QTemporaryDir dir;
    const QString model = SpeechModelProbe::modelDirectory();
    // QFile::link does not create folders, so the subfolder must be there before the links are
    // made.
    QDir().mkpath(dir.filePath(u"en-us"_qs));
    const QStringList files { u"en-us/mdef"_qs, u"en-us/means"_qs, u"en-us/variances"_qs,
        u"en-us/transition_matrices"_qs, u"en-us/noisedict"_qs, u"en-us/feat.params"_qs, u"cmudict-en-us.dict"_qs,
        u"en-us.lm.bin"_qs };
    for (const QString &file : files)
        QVERIFY(QFile::link(model + u'/' + file, dir.filePath(file)));
    QVERIFY(SpeechModelProbe::modelFilesExist(dir.path()));
    // This removes only the link in the temporary folder; the installed model keeps its file.
    QVERIFY(QFile::remove(dir.filePath(u"en-us.lm.bin"_qs)));
    QVERIFY(!SpeechModelProbe::modelFilesExist(dir.path()));
    // An empty path must count as not installed too.
    QVERIFY(!SpeechModelProbe::modelFilesExist(QString()));
}

void TestPermissionProbes::managerOnTheSystemProbes()
{
    QTemporaryDir dir;
    // The manager gets a pointer to these settings, so they are declared before it and destroyed
    // after it.
    UserDefaults defaults(dir.filePath(u"settings.json"_qs));
    PermissionsManager manager(PermissionsManager::Environment { &defaults });
    int grants = 0;
    manager.setOnAccessibilityGranted([&] { ++grants; });
    manager.checkMicrophonePermission();
    manager.checkSpeechRecognitionPermission();
    manager.checkAccessibilityPermission();
    QVERIFY(manager.allPermissionsGranted());
    // Three checks run, but the callback must fire exactly once, for the accessibility grant.
    QCOMPARE(grants, 1);
    // The grant is also recorded in the settings, not just held by the manager.
    QCOMPARE(defaults.boolValue(PermissionsManager::accessibilityConfirmedKey), std::optional<bool>(true));
}

QTEST_MAIN(TestPermissionProbes)
#include "tst_PermissionProbes_desktop.moc"
