/*
 * Checks when the restart hint is visible and what its two buttons do. Each test creates a Rig,
 * drives its PermissionsManager and reads the hint, while the fakes count requests, opened panes
 * and relaunches.
 */
#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/UserDefaults.h"
#include "Utilities/AccessibilityRestartHint.h"
#include "Utilities/Brand.h"
#include "Utilities/PillButton.h"
#include "support/FakePermissionProbes.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The order of the members matters: each is built from the ones before it, and the directory is
// removed only after the others are gone.
struct Rig : FakePermissionServices
{
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(u"settings.json"_qs) };
    PermissionsManager permissions { environment(defaults) };
    AccessibilityRestartHint hint { permissions, Brand::body };
};

} // namespace

class TestAccessibilityRestartHint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsOnlyWhileAwaitingAndNotGranted()
    {
        Rig rig;
        rig.hint.show();
        QVERIFY(!rig.hint.isShowing()); // not yet sent to the settings
        QVERIFY(!rig.hint.repairButton()->isVisible());

        rig.permissions.openAccessibilitySettings();
        QVERIFY(rig.hint.isShowing());
        QVERIFY(rig.hint.repairButton()->isVisible());
        QVERIFY(rig.hint.restartButton()->isVisible());

        rig.permissions.markAccessibilityGranted();
        QVERIFY(!rig.hint.isShowing());
        QVERIFY(!rig.hint.repairButton()->isVisible());
    }

    // Awaiting a restart is not enough by itself: a permission already granted keeps the hint
    // hidden.
    void grantedBeforeBeingSentStaysEmpty()
    {
        Rig rig;
        rig.permissions.markAccessibilityGranted();
        rig.permissions.openAccessibilitySettings();
        QVERIFY(rig.permissions.awaitingAccessibilityRestart());
        QVERIFY(!rig.hint.isShowing());
    }

    void buttonsRepairAndRelaunch()
    {
        Rig rig;
        rig.hint.show();
        rig.permissions.openAccessibilitySettings();
        // Forgets what was recorded so far, so the list compared below holds only what the click
        // opened.
        rig.links.opened.clear();

        QTest::mouseClick(rig.hint.repairButton(), Qt::LeftButton);
        QCOMPARE(rig.accessibility.requests, 1);
        QCOMPARE(rig.links.opened, QList { SystemSettingsLinks::Pane::accessibility });
        QCOMPARE(rig.relauncher.launches, 0);

        // Restarting takes both a launch and a termination, one of each.
        QTest::mouseClick(rig.hint.restartButton(), Qt::LeftButton);
        QCOMPARE(rig.relauncher.launches, 1);
        QCOMPARE(rig.relauncher.terminations, 1);
    }
};

QTEST_MAIN(TestAccessibilityRestartHint)
#include "tst_AccessibilityRestartHint.moc"
