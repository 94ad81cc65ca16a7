/*
 * Drives the whole settings view against a SettingsRig, which supplies the app state, stored
 * defaults, clock, account and probes. A test usually sets the doubles up, calls make(), asks the
 * rig for a view on one section, and finds widgets by object name. It then clicks them and checks
 * both sides: what the widget shows, and what reached the defaults, the store or a service.
 * Doubles that must hold from the start are set before make(). Views are declared after their rig,
 * so they are destroyed before the state they work on.
 */
#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Features/Account/SignInView.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Features/Settings/PresetChip.h"
#include "Features/Settings/SettingRows.h"
#include "Features/Settings/SettingsPanes.h"
#include "Features/Settings/SettingsSceneRoot.h"
#include "Features/Settings/SettingsView.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/Tile.h"
#include "support/FileSizeLimit.h"
#include "support/SettingsRig.h"
#include "support/StoreSql.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {
// Looks a widget up by its object name and type, so both are part of what these tests rely on. A
// miss logs the name and gives null, which tells a renamed part from a part that behaves
// differently.
template <typename T = QWidget> T *part(const SettingsView &view, const QString &name)
{
    T *found = view.findChild<T *>(name);
    if (!found)
        qWarning("no part named %s", qPrintable(name));
    return found;
}

// Short form for the setting rows, which most of the panes are made of.
SettingRow *row(const SettingsView &view, const QString &name)
{
    return part<SettingRow>(view, name);
}

// Clicks the switch inside the row, as the row's own surface does not toggle.
void flip(SettingRow *row)
{
    row->toggle()->click();
}

// Finds a preset by its visible text or its accessible name, so a chip that shows something other
// than its title can still be found by it. Gives null with a warning when neither matches.
PresetChip *chip(ShortcutRecorderField *recorder, const QString &title)
{
    for (PresetChip *candidate : recorder->chips()) {
        if (candidate->text() == title || candidate->accessibleName() == title)
            return candidate;
    }
    qWarning("no chip %s", qPrintable(title));
    return nullptr;
}

// Counts through the context, which includes dictations that wait to be saved. The number can
// therefore be higher than the one on the privacy pane, which counts what the store holds.
qint64 sessionCount(SettingsRig &rig)
{
    return rig.app.state->modelContext()->fetchCount<DictationSession>();
}

// Picks a button by its label and not by its role, so a test also proves the wording; null when
// neither button has that text.
PillButton *dialogButton(ConfirmationDialog *box, const QString &text)
{
    for (PillButton *button : { box->cancelButton(), box->actionButton() }) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}
} // namespace

// The settings view offscreen over the doubles: its sections and account entry, the account
// card, the sign-in sheet, both dialogs and clearing the history, the trigger test on the fake
// clock, and each pane's behaviour through the stored keys and the services.
class TestSettingsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensOnShortcutsAndTheAccountEntryNavigates();
    void accountCard();
    void signedOutTheVoicesSwitchAndCloudCardOpenSignIn();
    void withoutABackendNothingOffersSignIn();
    void accuracyFaces_data();
    void accuracyFaces();
    void triggerTestOnTheFakeClock();
    void recordersAndTheirDeduplication();
    void modePillStandsAtTheLeadingEdge_data();
    void modePillStandsAtTheLeadingEdge();
    void fixRegistersWithTrustedProbes();
    void writingSwitchesReachAppStateAndTheSuffixSurvives();
    void writingCardsLineUp_data();
    void writingCardsLineUp();
    void runSetupAgain();
    void noMicrophoneIsSaidAsThat_data();
    void noMicrophoneIsSaidAsThat();
    void clearHistory();
    void clearHistoryWhoseSaveFails_data();
    void clearHistoryWhoseSaveFails();
    void retentionPurges();
    void consentSwitches();
    void openAtLogin();
    void openAtLoginReadOnly();
    void versionAndTray();
    void microphonePicker();
    void microphoneNoteSaysWhatSystemDefaultRecords_data();
    void microphoneNoteSaysWhatSystemDefaultRecords();
    void showingSyncsAndRefreshesHidingCancels();
    void wheelOverThePickerScrollsThePane();
    void everyControlTakesTabFocus();
    void sceneRootFollowsThePrivacyPage();
};

// Runs once before the other tests. The expected allowance lines hold numbers such as "1,234",
// whose comma depends on the locale.
void TestSettingsView::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Follows the sidebar through its three kinds of click: another section, the section already open,
// and the account entry, which leads out of the settings instead of to a pane.
void TestSettingsView::opensOnShortcutsAndTheAccountEntryNavigates()
{
    SettingsRig rig;
    rig.make();
    // The test owns the view the rig hands out.
    std::unique_ptr<SettingsView> view(rig.view());
    QCOMPARE(view->section(), SettingsSection::shortcuts);
    QCOMPARE(view->headerTitle()->text(), u"Shortcuts"_qs);
    QCOMPARE(view->headerSubtitle()->text(), u"Press your shortcut to test it."_qs);
    // The rows stand in the order of the sections: 0 is account, 1 shortcuts, 4 sound. The indexes
    // below depend on that order.
    QCOMPARE(view->sidebarRows().size(), 8);
    QVERIFY(view->sidebarRows().at(1)->isSelected());
    // The selected state has to reach assistive technology as well as the row's look.
    QVERIFY(QAccessible::queryAccessibleInterface(view->sidebarRows().at(1))->state().selected);

    QSignalSpy changed(view.get(), &SettingsView::sectionChanged);
    view->sidebarRows().at(4)->click();
    QCOMPARE(view->section(), SettingsSection::sound);
    QCOMPARE(view->headerTitle()->text(), u"Microphone & display"_qs);
    QVERIFY(!view->sidebarRows().at(1)->isSelected() && view->sidebarRows().at(4)->isSelected());
    QCOMPARE(view->pane()->objectName(), u"pane-sound"_qs);
    // Kept so that the comparison after the second click can show that the pane was not built
    // anew.
    QWidget *pane = view->pane();
    view->sidebarRows().at(4)->click(); // already selected: nothing changes
    // Still the one signal from the first click: choosing the open section again announces
    // nothing.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(view->pane(), pane);

    // The account entry: the router goes to the Account tab; the pane stays.
    view->sidebarRows().at(0)->click();
    QCOMPARE(rig.router.tab(), AppRouter::Tab::account);
    QCOMPARE(view->section(), SettingsSection::sound);
    QVERIFY(!view->sidebarRows().at(0)->isSelected());

    // In the settings window it is the window's own choice (the main window on Account).
    std::unique_ptr<SettingsView> windowView(rig.view(SettingsSection::shortcuts, false));
    // Put on History first, so that finding it there after the click proves that the router was
    // left alone and the window's own callback did the work.
    rig.router.setTab(AppRouter::Tab::history);
    windowView->sidebarRows().at(0)->click();
    QCOMPARE(rig.accountOpened, 1);
    QCOMPARE(rig.router.tab(), AppRouter::Tab::history);
}

// The card depends on two things, being signed in and having an allowance, and both are needed for
// the line and the bar. The first rig is signed in and gets its allowance late; the second has an
// allowance but no account.
void TestSettingsView::accountCard()
{
    SettingsRig rig;
    rig.signIn();
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view());
    // Signed in before the backend told an allowance: the sign-in prompt.
    QCOMPARE(view->accountLine()->text(), u"Sign in for Cloud accuracy and voices"_qs);
    // 766 used of 2000 leaves 1234, and 1234 / 2000 = 0.617 is the bar's share. The card follows
    // the new value without the view being built again.
    rig.usage->setQuota(CloudQuota { u"words"_qs, 766, 2000, 1234, std::nullopt, false });
    QCOMPARE(view->accountLine()->text(), u"1,234 Cloud words left this week"_qs);
    QVERIFY(qFuzzyCompare(*view->allowanceFraction(), 0.617));
    QVERIFY(part(*view, u"signInButton"_qs)->isHidden());
    // A limit of 0 has no share to show, so the bar goes away instead of standing empty.
    rig.usage->setQuota(CloudQuota { u"words"_qs, 0, 0, 0, std::nullopt, true });
    QCOMPARE(view->allowanceFraction(), std::nullopt);

    SettingsRig signedOut;
    signedOut.make();
    // An allowance without an account must not show; the prompt to sign in comes first.
    signedOut.usage->setQuota(CloudQuota { u"words"_qs, 766, 2000, 1234, std::nullopt, false });
    std::unique_ptr<SettingsView> outView(signedOut.view());
    QCOMPARE(outView->accountLine()->text(), u"Sign in for Cloud accuracy and voices"_qs);
    auto *button = part<PillButton>(*outView, u"signInButton"_qs);
    QCOMPARE(button->text(), u"Sign in or sign up"_qs);
    button->click();
    QVERIFY(outView->signInSheet());
    outView->signInSheet()->close();
    // The sheet goes away through the event loop, not inside close(), so the test waits for it.
    QTRY_VERIFY(!outView->signInSheet());
}

// Both controls that need an account answer a click by opening the sign-in sheet, and neither may
// change a setting on the way.
void TestSettingsView::signedOutTheVoicesSwitchAndCloudCardOpenSignIn()
{
    SettingsRig rig;
    // Stored as on before the view exists, as it would be after signing out. The row must show off
    // and still leave the stored choice alone.
    rig.app.defaults.setValue(u"aiCleanupEnabled"_qs, true);
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::writing));
    SettingRow *voices = row(*view, u"aiCleanupRow"_qs);
    QVERIFY(!voices->isOn());
    QCOMPARE(voices->detailLabel()->text(), u"Sign in to use voices."_qs);
    flip(voices);
    QVERIFY(view->signInSheet());
    QVERIFY(!voices->isOn());
    // The click opened the sheet but did not write, so the earlier choice is still there to come
    // back after signing in.
    QCOMPARE(rig.app.defaults.boolValue(u"aiCleanupEnabled"_qs), std::optional(true));
    view->signInSheet()->close();
    QTRY_VERIFY(!view->signInSheet());

    view->choose(SettingsSection::accuracy);
    part<QAbstractButton>(*view, u"cloudCard"_qs)->click();
    QVERIFY(view->signInSheet());
    // The cloud card was clicked, yet the key was not even created: a choice that cannot take
    // effect is not stored.
    QVERIFY(!rig.app.defaults.contains(u"cloudAccuracyEnabled"_qs));
    QVERIFY(part<EngineCard>(*view, u"onDeviceCard"_qs)->isSelected());
}

// Without a backend the account features have to be visibly unavailable and also dead to clicks
// and keys. Values stored for them earlier are neither honoured nor removed.
void TestSettingsView::withoutABackendNothingOffersSignIn()
{
    SettingsRig rig;
    // What an earlier build with a backend may have stored stays, but shows and does nothing: its
    // settings, and its session in the keyring, which signs no one in.
    rig.backend.signIn(u"amy@example.com"_qs);
    // Must come before make(), so that the app state is built without the service. The keyring
    // entry is counted next to show that it was left in place.
    QVERIFY(!rig.withoutBackend().isSignedIn());
    QCOMPARE(rig.backend.secrets.count(), 1);
    rig.app.defaults.setValue(u"aiCleanupEnabled"_qs, true);
    rig.app.defaults.setValue(u"cloudAccuracyEnabled"_qs, true);
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::writing));

    // No account card, so no sign-in button.
    QVERIFY(!part<PillButton>(*view, u"signInButton"_qs)->isVisibleTo(view.get()));

    // The voices switch: off, the one line, and neither a click nor Space opens a sheet.
    SettingRow *voices = row(*view, u"aiCleanupRow"_qs);
    QVERIFY(!voices->isOn());
    QCOMPARE(
        voices->detailLabel()->text(), u"Not available in this version of Tavro. Your text stays on this computer."_qs);
    flip(voices);
    // Space goes by way of the keyboard and not click(), so both ways in are tried before looking
    // for a sheet.
    QTest::keyClick(voices->toggle(), Qt::Key_Space);
    QVERIFY(!voices->isOn());
    QVERIFY(!view->signInSheet());
    QVERIFY(!voices->toggle()->isEnabled());

    // Translation: only the languages a package adds on this computer are offered; French and
    // German would need the service.
    auto *translate = part<SegmentedPill>(*view, u"translatePill"_qs);
    auto *note = part<BrandLabel>(*view, u"translateNote"_qs);
    // Collected from the pill itself in order, so an extra language or a changed order fails as
    // well.
    QStringList offered;
    for (const SegmentedPillSegment *segment : translate->segments())
        offered << segment->text();
    QCOMPARE(offered, (QStringList { u"Off"_qs, u"Spanish"_qs }));
    // Index 1 is Spanish here, after "Off", as the list just compared shows.
    translate->segments().at(1)->click();
    QCOMPARE(note->text(),
        u"Everything you dictate is written in Spanish. It runs on your computer when the package apertium-eng-spa "
        "is installed."_qs);

    // The cloud card: not selected, the one line, and a click neither selects it nor opens a sheet.
    view->choose(SettingsSection::accuracy);
    auto *cloud = part<EngineCard>(*view, u"cloudCard"_qs);
    QCOMPARE(cloud->detail(), u"Not available in this version of Tavro. Your audio stays on this computer."_qs);
    QVERIFY(!cloud->isEnabled());
    // And it looks it: its title is drawn faint, nowhere near the ink of a card that can be chosen.
    QLabel *title = nullptr;
    // The title has no object name of its own, so it is found by its text inside the card.
    for (QLabel *label : cloud->findChildren<QLabel *>()) {
        if (label->text() == u"Cloud (best accuracy)")
            title = label;
    }
    QVERIFY(title);
    // Takes only the title's rectangle from the card, so the detail text and the border do not
    // count.
    const QImage titlePixels = cloud->grab(title->geometry()).toImage();
    // Starts at white and keeps the lowest lightness on a scale of 0 to 255. The darkest pixel is
    // the text's ink, since its softened edges are lighter.
    int darkest = 255;
    for (int y = 0; y < titlePixels.height(); ++y) {
        for (int x = 0; x < titlePixels.width(); ++x)
            darkest = std::min(darkest, QColor(titlePixels.pixel(x, y)).lightness());
    }
    // Above 120 the ink counts as faint; the message gives the measured value, which helps when a
    // colour has been changed.
    QVERIFY2(darkest > 120, qPrintable(QString::number(darkest)));
    cloud->click();
    QTest::keyClick(cloud, Qt::Key_Space);
    QVERIFY(!view->signInSheet());
    QVERIFY(!cloud->isSelected());
    QVERIFY(part<EngineCard>(*view, u"onDeviceCard"_qs)->isSelected());
    // Catches a dialog of any kind, not just the sign-in sheet that the view itself knows of.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// The five states of the accuracy pane. Whether one is signed in outranks the stored choice and
// the allowance, and the banner needs all three: signed in, cloud on, used up.
void TestSettingsView::accuracyFaces_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("cloudOn");
    QTest::addColumn<bool>("exhausted");
    QTest::addColumn<bool>("cloudSelected");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("banner");
    const QString signIn = u"Sign in to turn this on."_qs;
    const QString usedUp = u"Used up for now. Dictation continues on-device."_qs;
    const QString best = u"The most accurate. Best with names, accents and noise."_qs;
    // Cloud is stored as on and the allowance is used up, yet the card shows neither: signed out,
    // it asks for signing in and is not selected.
    QTest::newRow("signed out, stored on") << false << true << true << false << signIn << false;
    QTest::newRow("off") << true << false << false << false << best << false;
    // The card says that the allowance is used up, but no banner comes, because the cloud is not
    // what is in use.
    QTest::newRow("off, used up") << true << false << true << false << usedUp << false;
    QTest::newRow("on") << true << true << false << true << best << false;
    // The cloud stays the selected choice although it is used up; the banner and the detail
    // explain it.
    QTest::newRow("on, used up") << true << true << true << true << usedUp << true;
}

// Checks the pane as it opens in one state, then clicks through the cards and checks that the
// stored choice, the selection and the banner follow.
void TestSettingsView::accuracyFaces()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, cloudOn);
    QFETCH(bool, exhausted);
    QFETCH(bool, cloudSelected);
    QFETCH(QString, detail);
    QFETCH(bool, banner);
    SettingsRig rig;
    if (signedIn)
        rig.signIn();
    // Written before make(), so the state under test is one found at start and not one reached by
    // clicking.
    rig.app.defaults.setValue(u"cloudAccuracyEnabled"_qs, cloudOn);
    rig.make();
    rig.usage->setQuota(CloudQuota { u"words"_qs, 2000, 2000, exhausted ? 0 : 500, std::nullopt, exhausted });
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::accuracy));
    auto *cloud = part<EngineCard>(*view, u"cloudCard"_qs);
    auto *onDevice = part<EngineCard>(*view, u"onDeviceCard"_qs);
    QCOMPARE(cloud->isSelected(), cloudSelected);
    // One of the two cards is selected in each state, never both and never neither.
    QCOMPARE(onDevice->isSelected(), !cloudSelected);
    QCOMPARE(QAccessible::queryAccessibleInterface(cloud)->state().selected, cloudSelected);
    QCOMPARE(cloud->detail(), detail);
    // isHidden and not isVisible: the view is not shown in this test, so isVisible would be false
    // for the banner in each row.
    QCOMPARE(!part(*view, u"usedUpBanner"_qs)->isHidden(), banner);
    QCOMPARE(onDevice->detail(), u"On-device speech recognition on this computer. Private and works offline."_qs);

    // Choosing a card stores the choice at once.
    onDevice->click();
    QCOMPARE(rig.app.defaults.boolValue(u"cloudAccuracyEnabled"_qs), std::optional(false));
    QVERIFY(onDevice->isSelected());
    // Signed out, the cloud card would open the sign-in sheet instead of storing a choice, so that
    // half is left to the signed-in rows.
    if (signedIn) {
        cloud->click();
        QCOMPARE(rig.app.defaults.boolValue(u"cloudAccuracyEnabled"_qs), std::optional(true));
        QVERIFY(cloud->isSelected());
        // Choosing the cloud again brings the banner back exactly when the allowance is used up.
        QCOMPARE(!part(*view, u"usedUpBanner"_qs)->isHidden(), exhausted);
    }
}

// Walks the line through a press and its 2.5 s on the rig's clock. refresh() is called by hand
// after each step, so the test does not wait for the line's own timer.
void TestSettingsView::triggerTestOnTheFakeClock()
{
    SettingsRig rig;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view());
    view->resize(960, 640);
    // The line ticks while it is on the screen, so the view has to be shown before isTicking is
    // checked.
    view->show();
    auto *trigger = part<TriggerTest>(*view, u"triggerTest"_qs);
    QVERIFY(!trigger->isHeard());
    QCOMPARE(trigger->text(), u"Press your shortcut to test it"_qs);
    QVERIFY(trigger->isTicking());

    HotkeyManager &hotkeys = rig.app.state->hotkeyManager();
    // The press is fed straight to the hotkey manager, so no registered shortcut or key event is
    // needed.
    hotkeys.handleKeyDown(1.0);
    hotkeys.handleKeyUp(1.1);
    QVERIFY(trigger->isHeard());
    QCOMPARE(trigger->text(), u"Heard it. That shortcut works."_qs);
    rig.app.clock.advance(2490ms);
    trigger->refresh();
    QVERIFY(trigger->isHeard());
    // 2490 + 10 = 2500 ms: at exactly 2.5 s the line is already out.
    rig.app.clock.advance(10ms);
    trigger->refresh();
    QVERIFY(!trigger->isHeard());

    // The wall clock set back an hour changes nothing: the line goes out 2.5 s after the press.
    hotkeys.handleKeyDown(10.0);
    hotkeys.handleKeyUp(10.1);
    // Sets the wall time alone. If the line's age were taken from it, the press would now lie an
    // hour ahead and the line would be out at once.
    rig.app.clock.setNow(rig.app.clock.now().addSecs(-3600));
    trigger->refresh();
    QVERIFY(trigger->isHeard());
    rig.app.clock.advance(2500ms);
    trigger->refresh();
    QVERIFY(!trigger->isHeard());

    // Hidden, it stops looking.
    view->choose(SettingsSection::general);
    QVERIFY(!trigger->isTicking() || !view->findChild<TriggerTest *>());
}

// Works the two recorders together, because a choice in one can change the other. Each step is
// checked in the hotkey manager and in the stored keys.
void TestSettingsView::recordersAndTheirDeduplication()
{
    SettingsRig rig;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view());
    view->resize(960, 640);
    view->show();
    AppState &app = *rig.app.state;
    auto *main = part<ShortcutRecorderField>(*view, u"mainRecorder"_qs);
    auto *second = part<ShortcutRecorderField>(*view, u"secondRecorder"_qs);
    const QString secondKey = u"secondaryHotkeyKeyCode"_qs;

    // A mouse button as the second shortcut, then "None".
    chip(second, u"Middle Click"_qs)->click();
    // A mouse button is held like a key, here as code 1002 without modifiers, so it is stored
    // under the same name as a keyboard shortcut.
    QCOMPARE(app.hotkeyManager().secondaryCombo(), std::optional(KeyCombo { 1002, 0 }));
    QCOMPARE(rig.app.defaults.integerValue(secondKey), std::optional(qint64(1002)));
    chip(second, u"None"_qs)->click();
    QCOMPARE(app.hotkeyManager().secondaryCombo(), std::nullopt);
    // "None" removes both the code and the modifiers instead of storing an empty value: an absent
    // key is what means no second shortcut.
    QVERIFY(!rig.app.defaults.contains(secondKey));
    QVERIFY(!rig.app.defaults.contains(u"secondaryHotkeyModifiers"_qs));

    // The main shortcut taking the second one's combination drops the second.
    app.updateSecondaryHotkey(KeyCombo::rightCommandOption());
    // Makes sure that the second shortcut is really stored, or its absence further down would
    // prove nothing.
    QVERIFY(rig.app.defaults.contains(secondKey));
    // The chip is found by the combination's own display text, so the two cannot drift apart.
    chip(main, KeyCombo::rightCommandOption().displayString())->click();
    QCOMPARE(app.hotkeyManager().currentCombo(), KeyCombo::rightCommandOption());
    // One combination may not serve both shortcuts. The main one wins, and the second goes from
    // the manager and from the defaults.
    QCOMPARE(app.hotkeyManager().secondaryCombo(), std::nullopt);
    QVERIFY(!rig.app.defaults.contains(secondKey));
    QCOMPARE(rig.app.defaults.integerValue(u"hotkeyKeyCode"_qs),
        std::optional(qint64(KeyCombo::rightCommandOption().keyCode)));

    // While one recorder captures, the other column, the test line and the mode card hide.
    main->setRecording(true);
    QVERIFY(view->isRecordingShortcut());
    QVERIFY(part(*view, u"secondColumn"_qs)->isHidden());
    QVERIFY(part(*view, u"triggerTest"_qs)->isHidden());
    QVERIFY(part(*view, u"modeCard"_qs)->isHidden());
    main->setRecording(false);
    // The parts come back when capturing ends, even though no new shortcut was recorded.
    QVERIFY(!part(*view, u"modeCard"_qs)->isHidden());

    // The mode picker and its note.
    auto *mode = part<SegmentedPill>(*view, u"modePill"_qs);
    // The second segment is the hands-free way; it reaches the app state, the stored key and the
    // note together.
    mode->segments().at(1)->click();
    QVERIFY(app.handsFreeMode());
    QCOMPARE(rig.app.defaults.boolValue(u"handsFreeMode"_qs), std::optional(true));
    QVERIFY(part<BrandLabel>(*view, u"modeNote"_qs)->text().startsWith(u"Press once to start"_qs));
}

// Two widths, so that the pill is measured both near the smallest size and with room to spare.
void TestSettingsView::modePillStandsAtTheLeadingEdge_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("smallest window") << 960;
    QTest::newRow("wide window") << 1500;
}

// The pill fills a frame of at most 420 under the card's title, from its leading edge.
void TestSettingsView::modePillStandsAtTheLeadingEdge()
{
    QFETCH(int, width);
    SettingsRig rig;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view());
    view->resize(width, 800);
    view->show();
    // Lets the layout settle, since the positions read below are not final until pending events
    // have run.
    QApplication::processEvents();
    auto *card = part<Tile>(*view, u"modeCard"_qs);
    auto *pill = part<SegmentedPill>(*view, u"modePill"_qs);
    QLabel *title = nullptr;
    // The title is found by its text, as the card gives no name for it here.
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text() == u"How it records")
            title = label;
    }
    QVERIFY(title);
    const QWidget *content = card->content();
    // Pill and title are both put into the content's coordinates, for they may have different
    // parents and their own positions could not be compared.
    const QRect shown(pill->mapTo(content, QPoint(0, 0)), pill->size());
    QCOMPARE(shown.left(), title->mapTo(content, QPoint(0, 0)).x());
    // In a wide card the pill stops at 420; in a narrower one it takes the full width of the
    // content.
    QCOMPARE(shown.width(), std::min(420, content->width()));
}

// Opens the pane with no shortcut registered, though the probes already say yes. Pressing Fix has
// to ask them again, register the shortcut and take the warning away, all before click() returns.
void TestSettingsView::fixRegistersWithTrustedProbes()
{
    SettingsRig rig;
    // Microphone, speech model and accessibility all answer yes, so there is nothing left for Fix
    // to ask the user.
    rig.app.microphone.opens = true;
    rig.app.speechModel.installed = true;
    rig.app.accessibility.trusted = true;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view());
    view->resize(960, 640);
    view->show();
    QWidget *warning = part(*view, u"warningRow"_qs);
    // Checks the starting point: good probes alone do not register anything before the button is
    // pressed.
    QVERIFY(!rig.app.state->hotkeyManager().isRegistered());
    QVERIFY(warning->isVisible());
    QCOMPARE(part<BrandLabel>(*view, u"warningText"_qs)->text(), u"Shortcut isn't active yet"_qs);
    part<QAbstractButton>(*view, u"fixButton"_qs)->click();
    QVERIFY(rig.app.state->hotkeyManager().isRegistered());
    QVERIFY(rig.app.state->permissions().accessibilityGranted());
    QVERIFY(!warning->isVisible());
}

// Goes through the writing pane switch by switch and checks the app state beside the stored key,
// so that a switch that wrote a key the app does not follow would be caught. Signed in, because
// the voices switch needs an account.
void TestSettingsView::writingSwitchesReachAppStateAndTheSuffixSurvives()
{
    SettingsRig rig;
    rig.signIn();
    rig.make();
    AppState &app = *rig.app.state;
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::writing));
    view->resize(960, 900);
    view->show();

    SettingRow *voices = row(*view, u"aiCleanupRow"_qs);
    flip(voices);
    QCOMPARE(rig.app.defaults.boolValue(u"aiCleanupEnabled"_qs), std::optional(true));
    QVERIFY(!view->signInSheet());

    QVERIFY(row(*view, u"matchVoiceRow"_qs)->isOn()); // absent means on
    flip(row(*view, u"matchVoiceRow"_qs));
    QVERIFY(!app.autoDetectPersona());

    flip(row(*view, u"fillerRow"_qs));
    QVERIFY(app.removeFillerWords());
    QCOMPARE(rig.app.defaults.boolValue(u"removeFillerWords"_qs), std::optional(true));
    flip(row(*view, u"returnRow"_qs));
    QVERIFY(app.autoSendEnterEnabled());

    // The box around the suffix field follows the suffix switch, while the text in it lives on its
    // own.
    QWidget *fieldBox = part(*view, u"suffixFieldBox"_qs);
    QVERIFY(fieldBox->isHidden());
    flip(row(*view, u"suffixRow"_qs));
    QVERIFY(app.autoSuffixEnabled());
    QVERIFY(fieldBox->isVisible());
    auto *field = part<QLineEdit>(*view, u"suffixField"_qs);
    // Typed key by key; the text reaches the app state and the defaults without a press of Return
    // or a loss of focus. The leading space is part of the suffix and must not be trimmed.
    QTest::keyClicks(field, u" ok"_qs);
    QCOMPARE(app.autoSuffixText(), u" ok"_qs);
    QCOMPARE(rig.app.defaults.stringValue(u"autoSuffixText"_qs), std::optional(u" ok"_qs));
    // Off and on again: the field is hidden, but its text stays stored and comes back unchanged,
    // so trying the switch costs the user nothing.
    flip(row(*view, u"suffixRow"_qs));
    QVERIFY(fieldBox->isHidden());
    QCOMPARE(rig.app.defaults.stringValue(u"autoSuffixText"_qs), std::optional(u" ok"_qs));
    flip(row(*view, u"suffixRow"_qs));
    QCOMPARE(field->text(), u" ok"_qs);

    // A write elsewhere shows at once.
    rig.app.defaults.setValue(u"removeFillerWords"_qs, false);
    // The row follows the defaults and not just its own clicks, so two places that show one
    // setting stay alike.
    QVERIFY(!row(*view, u"fillerRow"_qs)->isOn());

    // The two pills.
    part<SegmentedPill>(*view, u"stylePill"_qs)->segments().at(0)->click();
    // The first segment is the raw mode, kept by the app state as an enum value and in the
    // defaults as the text "raw".
    QCOMPARE(app.selectedOutputMode(), OutputMode::raw);
    QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs), std::optional(u"raw"_qs));
    QCOMPARE(part<BrandLabel>(*view, u"styleNote"_qs)->text(), u"Exactly what you said, with no cleanup."_qs);
    part<SegmentedPill>(*view, u"translatePill"_qs)->segments().at(1)->click();
    // The second segment is Spanish; its note names the package the translation needs.
    QCOMPARE(app.translationTarget(), TranslationTarget::spanish);
    QVERIFY(part<BrandLabel>(*view, u"translateNote"_qs)->text().contains(u"apertium-eng-spa"_qs));
}

// The translation target changes the length of one note, and the width changes how both notes
// wrap.
void TestSettingsView::writingCardsLineUp_data()
{
    QTest::addColumn<TranslationTarget>("target");
    QTest::addColumn<int>("width");
    QTest::newRow("off, smallest window") << TranslationTarget::off << 960;
    QTest::newRow("Spanish, smallest window") << TranslationTarget::spanish << 960;
    QTest::newRow("Spanish, wide window") << TranslationTarget::spanish << 1400;
}

// The Style and Translate into cards stand side by side as tall as the taller one; whatever their
// notes' lengths, their titles and pills are level and their notes start level.
void TestSettingsView::writingCardsLineUp()
{
    QFETCH(TranslationTarget, target);
    QFETCH(int, width);
    SettingsRig rig;
    rig.make();
    // Set before the view is built, so the note has its full text at the first layout.
    rig.app.state->setTranslationTarget(target);
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::writing));
    view->resize(width, 900);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Heights are compared in the view's coordinates, because the two cards have separate parents.
    const auto top = [&view](const QWidget *widget) { return widget->mapTo(view.get(), QPoint(0, 0)).y(); };
    // Finds a visible label by its text; hidden ones are passed over so that a label out of sight
    // cannot be measured in its place.
    const auto titled = [&view](const QString &text) -> QWidget * {
        for (BrandLabel *label : view->findChildren<BrandLabel *>()) {
            if (label->isVisible() && label->text() == text)
                return label;
        }
        return nullptr;
    };
    QWidget *style = titled(u"Style"_qs);
    QWidget *translate = titled(u"Translate into"_qs);
    QVERIFY(style && translate);
    auto *styleNote = part<BrandLabel>(*view, u"styleNote"_qs);
    auto *translateNote = part<BrandLabel>(*view, u"translateNote"_qs);
    // A condition for the test to mean something: with notes of equal height the cards would line
    // up without any care taken.
    QVERIFY(styleNote->height() != translateNote->height());
    // The titles' text is centred in their labels: level labels of one height.
    QCOMPARE(top(style), top(translate));
    QCOMPARE(style->height(), translate->height());
    QCOMPARE(top(part(*view, u"stylePill"_qs)), top(part(*view, u"translatePill"_qs)));
    QCOMPARE(top(styleNote), top(translateNote));
}

// Opens the confirmation twice, once to cancel and once to confirm. Cancelling must leave the
// onboarding flag as it is; confirming stores false under it.
void TestSettingsView::runSetupAgain()
{
    SettingsRig rig;
    rig.app.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::permissions));
    view->show();
    auto *rerun = part<QAbstractButton>(*view, u"rerunSetupButton"_qs);
    rerun->click();
    // click() has returned with the dialog still open, so it does not block and the test can press
    // its buttons.
    ConfirmationDialog *box = view->rerunSetupDialog();
    QVERIFY(box);
    // Modal to its own window alone, so the app's other windows can still be used.
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->title(), u"Run setup again?"_qs);
    QCOMPARE(box->message(),
        u"You'll walk through permissions, your shortcut and a test dictation. Your settings and history are kept."_qs);
    dialogButton(box, u"Cancel"_qs)->click();
    QVERIFY(rig.app.state->hasCompletedOnboarding());
    // The closed dialog is let go through the event loop; waiting for that makes sure that the
    // second click gets a new one.
    QTRY_VERIFY(!view->rerunSetupDialog());

    rerun->click();
    dialogButton(view->rerunSetupDialog(), u"Run Setup"_qs)->click();
    QVERIFY(!rig.app.state->hasCompletedOnboarding());
    // The flag is stored as false and not removed.
    QCOMPARE(rig.app.defaults.boolValue(u"hasCompletedOnboarding"_qs), std::optional(false));
    // Running setup again does not close the settings by itself.
    QVERIFY(view->isVisible());
}

// Two reasons for a missing microphone, and for the first of them a desktop with and one without a
// sound settings tool. The sentence depends on the reason and not on the tool.
void TestSettingsView::noMicrophoneIsSaidAsThat_data()
{
    QTest::addColumn<bool>("toolInstalled");
    QTest::addColumn<MicrophoneProbe::Availability>("missing");
    QTest::addColumn<QString>("sentence");
    const QString noMicrophone = u"No microphone found — plug one in."_qs;
    QTest::newRow("the sound settings open") << true << MicrophoneProbe::Availability::noMicrophone << noMicrophone;
    QTest::newRow("no sound tool") << false << MicrophoneProbe::Availability::noMicrophone << noMicrophone;
    // The sound server is what keeps the microphone away: it is named instead.
    QTest::newRow("no sound server") << true << MicrophoneProbe::Availability::noSoundServer
                                     << u"No sound server found — start PipeWire or PulseAudio."_qs;
}

// Without a microphone there is nothing to allow: the row says at once that none is found, in the
// words every screen uses; its button looks again.
void TestSettingsView::noMicrophoneIsSaidAsThat()
{
    QFETCH(bool, toolInstalled);
    QFETCH(MicrophoneProbe::Availability, missing);
    QFETCH(QString, sentence);
    SettingsRig rig;
    rig.app.microphone.opens = false;
    rig.app.microphone.missing = missing;
    rig.app.settingsLinks.toolInstalled = toolInstalled;
    rig.make();
    // Asks the probe once before the view is built, so that the row opens with the answer already
    // known.
    rig.app.state->permissions().checkMicrophonePermission();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::permissions));
    view->show();
    QWidget *row = part(*view, u"permission-Microphone"_qs);
    // Gathers the texts a user could meet in the row: visible labels, and visible buttons with
    // their accessible names. It is called anew for each check, since the row changes in between.
    const auto shown = [row] {
        QStringList texts;
        for (QLabel *label : row->findChildren<QLabel *>()) {
            if (label->isVisible())
                texts << label->text();
        }
        for (QAbstractButton *button : row->findChildren<QAbstractButton *>()) {
            if (button->isVisible())
                texts << button->text() << button->accessibleName();
        }
        return texts;
    };
    const QString noMicrophone = sentence;
    QVERIFY2(shown().contains(noMicrophone), qPrintable(shown().join(u" | "_qs)));
    QVERIFY2(shown().contains(u"Check Again"_qs), qPrintable(shown().join(u" | "_qs)));
    // No text may hold "Allow", which also rules out "Allowed": permission is not the matter while
    // there is no microphone.
    for (const QString &text : shown())
        QVERIFY2(!text.contains(u"Allow"_qs), qPrintable(text));
    // The button keeps its object name "allow" although it now reads "Check Again".
    auto *check = row->findChild<QAbstractButton *>(u"allow"_qs);
    check->click();
    // Still none: the desktop's sound settings open where there are some, and the line stays.
    QTRY_COMPARE(rig.app.settingsLinks.opened.size(), 1);
    QVERIFY(shown().contains(noMicrophone));

    // Plugged in: the next press finds it, and the line goes.
    rig.app.microphone.opens = true;
    check->click();
    // The press asks the probe again, and the answer may come later, hence the wait.
    QTRY_VERIFY(rig.app.state->permissions().microphoneGranted());
    QVERIFY(!shown().contains(noMicrophone));
    QVERIFY(shown().contains(u"Allowed"_qs));
}

// Clears an empty history, cancels a clear, and then goes through with one. The count on the pane
// is checked beside the store's own, because the user judges the result by it.
void TestSettingsView::clearHistory()
{
    SettingsRig rig;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::privacy));
    view->show();
    auto *count = part<BrandLabel>(*view, u"savedCount"_qs);
    QCOMPARE(count->text(), u"0"_qs);

    // Empty: nothing to delete, no notice.
    view->clearHistory();
    QCOMPARE(rig.app.state->notice(), std::nullopt);

    rig.addSessions(3);
    // The label follows the new dictations by itself, without the pane being opened again.
    QCOMPARE(count->text(), u"3"_qs);
    QCOMPARE(part<BrandLabel>(*view, u"savedCaption"_qs)->text(), u"saved dictations, on this computer only"_qs);
    auto *clear = part<QAbstractButton>(*view, u"clearHistoryButton"_qs);
    clear->click();
    ConfirmationDialog *box = view->clearHistoryDialog();
    QVERIFY(box);
    QCOMPARE(box->title(), u"Clear all history?"_qs);
    QCOMPARE(
        box->message(), u"This permanently deletes every saved dictation on this computer. This cannot be undone."_qs);
    dialogButton(box, u"Cancel"_qs)->click();
    // All three are still there: opening and cancelling the dialog deletes nothing.
    QCOMPARE(sessionCount(rig), 3);
    QTRY_VERIFY(!view->clearHistoryDialog());

    clear->click();
    dialogButton(view->clearHistoryDialog(), u"Clear History"_qs)->click();
    QCOMPARE(sessionCount(rig), 0);
    QCOMPARE(count->text(), u"0"_qs);
    // A clear that worked leaves no notice; the count going to 0 is the sign of it.
    QCOMPARE(rig.app.state->notice(), std::nullopt);
}

// Two ways for the deletion to fail, one inside the database and one below it, which must look the
// same to the user.
void TestSettingsView::clearHistoryWhoseSaveFails_data()
{
    QTest::addColumn<bool>("diskFull"); // else the store refuses the deletion
    QTest::newRow("the store refuses") << false;
    QTest::newRow("the disk is full") << true;
}

// The clear that failed is told as a failure, never in the success look, and nothing of it is
// written later; the dictations whose save had failed before still wait, and are saved by the next
// save. The count is of the dictations the store holds.
void TestSettingsView::clearHistoryWhoseSaveFails()
{
    // Needs two groups of dictations before the clear: two that the store holds, and two that wait
    // in the context because their save failed. Only then can it be seen that a failed clear
    // disturbs neither.
    QFETCH(bool, diskFull);
    SettingsRig rig;
    rig.make(true);
    rig.addSessions(2);
    ModelContext &context = *rig.app.state->modelContext();
    // The trigger makes the next insertion fail. It is dropped again right after, so that the two
    // unsaved dictations are the only trace it leaves.
    QCOMPARE(runOnStore(rig.app.storePath(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'full'); END;"),
        QString());
    QVERIFY_THROWS_EXCEPTION(StoreError, rig.addSessions(2));
    QCOMPARE(runOnStore(rig.app.storePath(), "DROP TRIGGER refuse;"), QString());
    // Checks the starting point: the failed save kept both new dictations waiting instead of
    // dropping them.
    QCOMPARE(context.unsavedInsertions<DictationSession>(), 2);
    // The refusing trigger stands in the store itself; the other row needs none, because there the
    // limit on file size makes the write fail.
    if (!diskFull) {
        QCOMPARE(runOnStore(rig.app.storePath(),
                     "CREATE TRIGGER keep BEFORE DELETE ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'kept'); END;"),
            QString());
    }
    // Built before the clear, so that it is there to put the notice up as a banner.
    BannerStack banners(*rig.app.state, {});
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::privacy));
    view->show();
    auto *count = part<BrandLabel>(*view, u"savedCount"_qs);
    // Two and not four, as the label counts what the store holds and leaves out the two that wait.
    QCOMPARE(count->text(), u"2"_qs);
    part<QAbstractButton>(*view, u"clearHistoryButton"_qs)->click();
    {
        // No room for a byte more in any file.
        std::optional<FileSizeLimit> full;
        // The limit lives no longer than this block. It has to be gone before the checks, which
        // need to write to files again.
        if (diskFull) {
            full.emplace(0);
            QVERIFY(full->applies());
        }
        dialogButton(view->clearHistoryDialog(), u"Clear History"_qs)->click();
    }
    const std::optional<QString> notice = rig.app.state->notice();
    // The opening words are 24 characters long, so a longer notice shows that a reason follows
    // them.
    QVERIFY(notice && notice->startsWith(u"Couldn't clear history: "_qs) && notice->size() > 24);
    // Takes the last banner. On an empty list value(-1) gives null, so the next check fails
    // instead of the test crashing.
    auto *banner = qobject_cast<Banner *>(banners.banners().value(banners.banners().size() - 1));
    QVERIFY(banner);
    QCOMPARE(banner->text(), *notice);
    QCOMPARE(banner->icon(), u"exclamationmark.circle.fill"_qs);
    QCOMPARE(banner->tone(), Banner::Tone::warning);
    // Removed so that the last save below is not held up by the trigger.
    if (!diskFull)
        QCOMPARE(runOnStore(rig.app.storePath(), "DROP TRIGGER keep;"), QString());
    // The label still counts 2 stored, while the context counts 2 stored and 2 waiting, which
    // makes 4.
    QCOMPARE(count->text(), u"2"_qs);
    QCOMPARE(sessionCount(rig), 4);
    QCOMPARE(context.unsavedInsertions<DictationSession>(), 2);
    // Nothing of the failed clear is written later; the waiting dictations are, with the next.
    rig.addSessions(1);
    // 2 stored before, 2 that had waited and 1 new make 5. Had the failed deletion been kept back
    // for the next save, the first two would be missing.
    QCOMPARE(context.storedCount<DictationSession>(), 5);
    QCOMPARE(count->text(), u"5"_qs);
}

// Changing how long dictations are kept takes effect at once: a shorter time deletes what is older
// as soon as it is chosen.
void TestSettingsView::retentionPurges()
{
    SettingsRig rig;
    rig.make();
    rig.addSessions(40); // one a day, back from today
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::privacy));
    auto *picker = part<QComboBox>(*view, u"retentionPicker"_qs);
    QCOMPARE(picker->currentText(), u"30 days"_qs); // the fallback; nothing stored
    // The picker shows the fallback without writing it, so opening the pane settles nothing on the
    // user's behalf.
    QVERIFY(!rig.app.defaults.contains(u"retentionDays"_qs));

    // setCurrentIndex alone does not emit activated, which Qt keeps for a user's choice, so the
    // test sends the signal itself.
    picker->setCurrentIndex(3);
    Q_EMIT picker->activated(3);
    // "Forever" is stored as 0 days; it must not be taken as a limit that everything is older
    // than.
    QCOMPARE(rig.app.defaults.integerValue(u"retentionDays"_qs), std::optional(qint64(0)));
    QCOMPARE(sessionCount(rig), 40); // "Forever" deletes nothing

    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    QCOMPARE(rig.app.defaults.integerValue(u"retentionDays"_qs), std::optional(qint64(7)));
    // With one dictation a day over 40 days, a limit of 7 days has to remove some. The exact
    // number is left open, and the label is compared with the store's count.
    QVERIFY(sessionCount(rig) < 40);
    QCOMPARE(part<BrandLabel>(*view, u"savedCount"_qs)->text(), QString::number(sessionCount(rig)));
}

// Three builds in turn: one with an account service, one without, and one that has an address for
// crash reports. What the privacy pane offers, and how it words it, depends on which it is.
void TestSettingsView::consentSwitches()
{
    SettingsRig rig;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::privacy));
    // Without an address there is no crash row at all. findChild is used directly because a miss
    // is expected here and needs no warning.
    QVERIFY(!view->findChild<SettingRow *>(u"crashReportsRow"_qs));
    SettingRow *share = row(*view, u"shareCountsRow"_qs);
    flip(share);
    QCOMPARE(rig.app.defaults.boolValue(u"shareAnonymousCounts"_qs), std::optional(true));
    // Agreeing creates the install id and withdrawing removes it, so that no id outlives the
    // consent. The decision itself stays on record under its own key.
    QVERIFY(rig.app.defaults.contains(u"analyticsInstallID"_qs));
    QVERIFY(share->isOn());
    flip(share);
    QVERIFY(!rig.app.defaults.contains(u"analyticsInstallID"_qs));
    QCOMPARE(rig.app.defaults.boolValue(u"analyticsDecided"_qs), std::optional(true));
    QVERIFY(!share->isOn());
    QCOMPARE(share->title(), u"Share anonymous daily counts"_qs);

    // A build that names no account service has nowhere to send the counts: the switch keeps
    // them on this computer, and says so.
    SettingsRig local;
    local.withoutBackend();
    local.make();
    std::unique_ptr<SettingsView> localView(local.view(SettingsSection::privacy));
    SettingRow *keep = row(*localView, u"shareCountsRow"_qs);
    QCOMPARE(keep->title(), u"Keep anonymous daily counts"_qs);
    QCOMPARE(keep->detailLabel()->text(),
        u"Days used, words and minutes, on this computer only. Nothing is sent. Off until you turn it on."_qs);
    // The switch works the same way without a service: the consent is stored and the row shows on.
    flip(keep);
    QCOMPARE(local.app.defaults.boolValue(u"shareAnonymousCounts"_qs), std::optional(true));
    QVERIFY(keep->isOn());

    SettingsRig withAddress;
    // Set before make(); the row's existence depends on it.
    withAddress.crashReportAddress = u"https://crashes.example.com/report"_qs;
    withAddress.make();
    std::unique_ptr<SettingsView> crashView(withAddress.view(SettingsSection::privacy));
    SettingRow *crashes = row(*crashView, u"crashReportsRow"_qs);
    QVERIFY(crashes);
    flip(crashes);
    flip(crashes);
    flip(crashes);
    // Each flip passes its new state on, in order and without repeats; starting from off, three
    // flips give true, false, true.
    QCOMPARE(withAddress.crashReportCalls, (QList<bool> { true, false, true }));
    QVERIFY(crashes->isOn());
}

// Turns opening at login on and off, and looks for the entry on disk as well as at the switch,
// since that file is what the desktop reads.
void TestSettingsView::openAtLogin()
{
    SettingsRig rig;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::general));
    SettingRow *login = row(*view, u"loginRow"_qs);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(login->toggle());
    QCOMPARE(accessible->text(QAccessible::Name), u"Open at login"_qs);
    QCOMPARE(accessible->text(QAccessible::Value), u"Off"_qs);
    flip(login);
    QCOMPARE(rig.app.loginItem.status(), LoginItem::Status::enabled);
    // The entry's existence is the real outcome; the stored key beside it is a copy of the answer.
    QVERIFY(QFile::exists(rig.app.loginItem.entryPath()));
    QVERIFY(login->isOn());
    QCOMPARE(accessible->text(QAccessible::Value), u"On"_qs);
    QCOMPARE(rig.app.defaults.boolValue(u"launchAtLogin"_qs), std::optional(true));
    QVERIFY(part(*view, u"loginError"_qs)->isHidden());
    flip(login);
    QVERIFY(!QFile::exists(rig.app.loginItem.entryPath()));
    QVERIFY(!login->isOn());
}

// When the entry cannot be written, the switch must go back to off and give the reason beneath it,
// and a later success must take the reason away.
void TestSettingsView::openAtLoginReadOnly()
{
    SettingsRig rig;
    rig.make();
    // The autostart folder cannot be made (a file stands in its place; permissions alone do not
    // stop the tests' root user).
    const QString folder = QFileInfo(rig.app.loginItem.entryPath()).absolutePath();
    // The folder above has to exist, or the file that blocks the way could not be created.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    {
        // Its block closes the file at once; an empty file in the folder's place is enough.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::general));
    view->show();
    SettingRow *login = row(*view, u"loginRow"_qs);
    flip(login);
    // The switch shows what is so and not what was asked for: no entry, so it is off, and false is
    // stored.
    QVERIFY(!login->isOn());
    QCOMPARE(rig.app.defaults.boolValue(u"launchAtLogin"_qs), std::optional(false));
    auto *error = part<BrandLabel>(*view, u"loginError"_qs);
    QVERIFY(error->isVisible());
    QVERIFY(error->text().startsWith(u"Couldn't change this: "_qs));
    // The opening words are 22 characters long, so anything beyond that is the reason.
    QVERIFY(error->text().size() > 22);
    QVERIFY(QFile::remove(folder));
    // With the obstacle gone the same switch works, without the pane being opened again.
    flip(login);
    QVERIFY(login->isOn());
    QVERIFY(error->isHidden());
}

// The general pane's version line and tray switch, with a tray and without one.
void TestSettingsView::versionAndTray()
{
    SettingsRig rig;
    rig.appVersion = u"2.3"_qs;
    rig.buildNumber = u"57"_qs;
    rig.make();
    // Built on the same app state as the view, so it shows that the switch reaches the real tray
    // item and not just the stored key.
    MenuBarItem item(*rig.app.state);
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::general));
    QCOMPARE(part<BrandLabel>(*view, u"versionLine"_qs)->text(), u"Tavro 2.3 (57)"_qs);
    SettingRow *tray = row(*view, u"trayRow"_qs);
    QCOMPARE(tray->title(), u"Show in system tray"_qs);
    QVERIFY(tray->isOn());
    QVERIFY(item.isInserted());
    flip(tray);
    QVERIFY(!rig.app.state->showMenuBarIcon());
    QVERIFY(!item.isInserted());
    QCOMPARE(rig.app.defaults.boolValue(u"showMenuBarIcon"_qs), std::optional(false));

    SettingsRig plain;
    plain.trayAvailable = false;
    plain.make();
    std::unique_ptr<SettingsView> plainView(plain.view(SettingsSection::general));
    // What the line reads when the rig is given neither a version nor a build number.
    QCOMPARE(part<BrandLabel>(*plainView, u"versionLine"_qs)->text(), u"Tavro 1.0 (1)"_qs);
    // On a desktop without a tray the row stays and says why the switch cannot show anything.
    QVERIFY(row(*plainView, u"trayRow"_qs)->detailLabel()->text().contains(u"no system tray"_qs));
}

// Starts from a stored microphone that is no longer there, then goes back to System Default. The
// pane's other controls follow, each checked by its stored key.
void TestSettingsView::microphonePicker()
{
    SettingsRig rig;
    // Stored before make(), as an earlier run would have left it; the picker has to show an entry
    // for it instead of falling back without a word.
    rig.app.defaults.setValue(u"selectedMicrophoneID"_qs, u"gone"_qs);
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::sound));
    view->show();
    auto *picker = part<QComboBox>(*view, u"microphonePicker"_qs);
    QCOMPARE(picker->currentText(), u"Unavailable device"_qs);
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    // System Default is kept as no choice at all: the app state holds nothing and the key is
    // removed.
    QCOMPARE(rig.app.state->selectedMicrophoneID(), std::nullopt);
    QVERIFY(!rig.app.defaults.contains(u"selectedMicrophoneID"_qs));
    // The entry for the missing device was there only because it was selected, so it goes with the
    // selection.
    QCOMPARE(picker->findText(u"Unavailable device"_qs), -1);
    QCOMPARE(picker->currentText(), u"System Default"_qs);

    part<SegmentedPill>(*view, u"overlayPill"_qs)->segments().at(1)->click();
    QCOMPARE(rig.app.defaults.stringValue(u"overlayStyle"_qs), std::optional(u"card"_qs));
    part<SegmentedPill>(*view, u"outputPill"_qs)->segments().at(1)->click();
    QCOMPARE(rig.app.defaults.boolValue(u"copyOnlyOutput"_qs), std::optional(true));
    flip(row(*view, u"soundRow"_qs));
    QCOMPARE(rig.app.defaults.boolValue(u"soundFeedbackEnabled"_qs), std::optional(false));
}

// The note must name what System Default would really record from, which is not always the
// desktop's default input: a monitor gives back what the speakers play.
void TestSettingsView::microphoneNoteSaysWhatSystemDefaultRecords_data()
{
    QTest::addColumn<QString>("defaultInput");
    QTest::addColumn<bool>("monitorOnly");
    QTest::addColumn<QString>("note");
    const QString follows = u"System Default follows your desktop's sound settings."_qs;
    QTest::newRow("the default input is a microphone") << u"mic-builtin"_qs << false << follows;
    QTest::newRow("the default input is the speakers' monitor")
        << u"speakers.monitor"_qs << false
        << u"Your desktop's default input is not a microphone, so System Default records from USB Microphone."_qs;
    QTest::newRow("no default input") << QString() << false
                                      << u"Your desktop's default input is not a microphone, so System Default "
                                         "records from USB Microphone."_qs;
    // No microphone, only what the speakers play: System Default has nothing to record, and the
    // note says what every screen says.
    QTest::newRow("nothing but the monitor")
        << u"speakers.monitor"_qs << true << u"No microphone found — plug one in."_qs;
}

// Sets the default input and the devices, then compares the visible notes with the one expected.
void TestSettingsView::microphoneNoteSaysWhatSystemDefaultRecords()
{
    QFETCH(QString, defaultInput);
    QFETCH(bool, monitorOnly);
    QFETCH(QString, note);
    SettingsRig rig;
    rig.app.audioInput->defaultId = defaultInput;
    // The list is replaced by a single device that is marked as a monitor, so there is no
    // microphone to fall back on.
    if (monitorOnly)
        rig.app.audioInput->deviceList = { { u"speakers.monitor"_qs, u"Monitor of Speakers"_qs, true } };
    rig.app.microphone.opens = !monitorOnly;
    rig.make();
    // The probe's answer has to be known before the pane is built, because it decides between the
    // two kinds of note.
    rig.app.state->permissions().checkMicrophonePermission();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::sound));
    view->show();
    QStringList shown;
    for (QLabel *label : view->pane()->findChildren<QLabel *>()) {
        // Hidden labels are left out, and both kinds of note are looked for.
        if (label->isVisible()
            && (label->text().contains(u"System Default"_qs) || label->text().startsWith(u"No microphone"_qs)))
            shown << label->text();
    }
    // Compares the whole list, so a second note beside the right one would fail too.
    QCOMPARE(shown, QStringList { note });
    // A microphone plugged in since: the note follows the next look.
    if (monitorOnly) {
        // Only the probe's answer changes, and the check that follows is what brings the open pane
        // up to date.
        rig.app.microphone.opens = true;
        rig.app.state->permissions().checkMicrophonePermission();
        QStringList now;
        for (QLabel *label : view->pane()->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().startsWith(u"System Default"_qs))
                now << label->text();
        }
        QCOMPARE(now, QStringList { u"System Default follows your desktop's sound settings."_qs });
    }
}

// Showing the view does two things, taking over the login item's real state and asking for the
// allowance; hiding it calls the second off.
void TestSettingsView::showingSyncsAndRefreshesHidingCancels()
{
    SettingsRig rig;
    rig.signIn();
    rig.make();
    // The stored key says off while the login item says on. Showing has to settle the difference
    // in favour of the login item.
    rig.app.defaults.setValue(u"launchAtLogin"_qs, false);
    rig.app.loginItem.registerItem(); // approved elsewhere while the window was closed
    const QJsonObject fresh { { u"quota"_qs, BackendDouble::quota(u"words"_qs, 100, 2000) } };
    rig.backend.backend.setReply(u"functions/v1/usage"_qs, BackendDouble::json(fresh, 200, 300));
    std::unique_ptr<SettingsView> view(rig.view());
    view->show();
    // Already right when show() has returned, with no waiting.
    QCOMPARE(rig.app.defaults.boolValue(u"launchAtLogin"_qs), std::optional(true));
    // Hidden before the allowance arrives: the answer is dropped.
    view->hide();
    QVERIFY(rig.backend.backend.waitForRequests(u"functions/v1/usage"_qs, 1));
    // Gives the late answer time to arrive. Without this pause an empty allowance could merely
    // mean that the answer was still on its way.
    QTest::qWait(600);
    QCOMPARE(rig.usage->quota(), std::nullopt);
    // Shown again, it arrives.
    view->show();
    QTRY_VERIFY(rig.usage->quota().has_value());
    // 100 used of 2000 leaves 1900.
    QCOMPARE(view->accountLine()->text(), u"1,900 Cloud words left this week"_qs);
}

// A wheel turned over the picker must not change how long dictations are kept, since a shorter
// time deletes some; the turn belongs to the pane.
void TestSettingsView::wheelOverThePickerScrollsThePane()
{
    SettingsRig rig;
    // Adds the crash report row to the pane.
    rig.crashReportAddress = u"https://crashes.example.com/report"_qs;
    rig.make();
    std::unique_ptr<SettingsView> view(rig.view(SettingsSection::privacy));
    view->resize(960, 640);
    view->show();
    view->scrollArea()->widget()->setMinimumHeight(2000); // long enough to scroll
    auto *picker = part<QComboBox>(*view, u"retentionPicker"_qs);
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    // The scroll range appears once the layout has taken in the new height, hence the wait.
    QTRY_VERIFY(bar->maximum() > 0);
    const int index = picker->currentIndex();
    const QPoint at = picker->rect().center();
    // One notch downwards: 120 is the angle of one step of an ordinary wheel.
    QWheelEvent wheel(
        at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picker, &wheel);
    QCOMPARE(picker->currentIndex(), index);
    // Left to the widgets under it, as a real wheel event is: the pane scrolls.
    QVERIFY(!wheel.isAccepted());
    // sendEvent reaches this one picker, so the second event plays the part of the ignored one,
    // sent at the same spot in the scroll area's viewport.
    const QPoint inViewport = picker->mapTo(view->scrollArea()->viewport(), at);
    QWheelEvent passedOn(inViewport, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->scrollArea()->viewport(), &passedOn);
    QVERIFY(bar->value() > 0);
    // Nothing was stored either, which an unchanged index alone would not show.
    QVERIFY(!rig.app.defaults.contains(u"retentionDays"_qs));
}

// Goes through each section so that a new control without keyboard focus or without a name for
// screen readers is caught wherever it is added.
void TestSettingsView::everyControlTakesTabFocus()
{
    SettingsRig rig;
    rig.crashReportAddress = u"https://crashes.example.com/report"_qs;
    rig.make();
    for (SettingsSection section : allCases<SettingsSection>()) {
        std::unique_ptr<SettingsView> view(rig.view(section));
        view->resize(960, 900);
        view->show();
        int controls = 0;
        for (QWidget *widget : view->findChildren<QWidget *>()) {
            // Buttons, pickers and text fields are what counts as a control here; a control of
            // another base class would have to be added.
            const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
                || qobject_cast<QLineEdit *>(widget);
            // Hidden controls are out of a user's reach at that moment, so they are not held to
            // the rule.
            if (!control || !widget->isVisible())
                continue;
            ++controls;
            QVERIFY2(widget->focusPolicy() & Qt::TabFocus, qPrintable(widget->objectName()));
            const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(widget->metaObject()->className()));
        }
        // The sidebar's eight rows are buttons themselves, so more than 8 means that the pane
        // added at least one of its own.
        QVERIFY(controls > 8);
    }
}

// The root swaps the settings for the privacy page and back as the router says. The settings view
// must outlive the swap, or its section and the keyboard's place would be lost.
void TestSettingsView::sceneRootFollowsThePrivacyPage()
{
    SettingsRig rig;
    rig.make();
    SettingsSceneRoot root(
        rig.router,
        [&rig](QWidget *parent) {
            // The rig's view comes without a parent; giving it one hands its lifetime to the root.
            SettingsView *view = rig.view();
            view->setParent(parent);
            return view;
        },
        [](QWidget *parent) {
            auto *page = new PlaceholderView(u"PrivacyView"_qs, parent);
            page->layout()->addWidget(new QPushButton(u"Back to Settings"_qs, page));
            return page;
        });
    root.resize(1000, 700);
    root.show();
    // Keyboard focus goes to widgets of the active window only, so the focus checks have to wait
    // for this.
    QVERIFY(QTest::qWaitForWindowActive(&root));
    // Turns null if the view is deleted, so the comparison after the way back fails if another
    // view has been built in its place.
    QPointer<SettingsView> view = qobject_cast<SettingsView *>(root.content());
    QVERIFY(view);
    view->choose(SettingsSection::privacy);
    auto *opener = part<QAbstractButton>(*view, u"privacyPageButton"_qs);
    // Opened from the keyboard, so that there is a focused control to come back to.
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Space);
    QVERIFY(rig.router.showPrivacy());
    QVERIFY(qobject_cast<PlaceholderView *>(root.content()));
    // Put out of sight but kept; the pointer is still good here.
    QVERIFY(!view->isVisible());
    // The page has the keyboard, on its first control.
    QTRY_VERIFY(QApplication::focusWidget() && root.content()->isAncestorOf(QApplication::focusWidget()));
    rig.router.setShowPrivacy(false);
    // The settings come back as they were, with the keyboard on the control that opened the page.
    QCOMPARE(root.content(), view.data());
    QCOMPARE(view->section(), SettingsSection::privacy);
    QVERIFY(view->isVisible());
    QCOMPARE(QApplication::focusWidget(), opener);
}

QTEST_MAIN(TestSettingsView)
#include "tst_SettingsView.moc"
