/*
 * Checks the small parts of the settings one at a time, without an app state or a whole settings
 * view. The typed keys are read through SettingsFields over a settings file in a temporary home,
 * so each case starts from an empty store. The allowance, the heard line, the caption and the
 * microphone entries are static functions of SettingsView, driven from data tables. The switch,
 * the setting row and the sidebar row are real widgets, driven by clicks, keys and their
 * accessible interfaces; the switch also needs the shared animation clock pinned, which its test
 * undoes at the end.
 */
#include "Features/Settings/SettingRows.h"
#include "Features/Settings/SettingsFields.h"
#include "Features/Settings/SettingsSection.h"
#include "Features/Settings/SettingsView.h"
#include "Foundation/UserDefaults.h"
#include "Utilities/Animation.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "support/TemporaryHome.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

// The settings' typed keys, the section list, the account card's line and bar, the trigger
// test's answer, the privacy caption, the microphone entries, and the rows and switch.
class TestSettingsPieces : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
    void aWriteElsewhereIsAnnounced();
    void sectionRawValues();
    void allowance_data();
    void allowance();
    void heard_data();
    void heard();
    void caption_data();
    void caption();
    void microphoneEntries_data();
    void microphoneEntries();
    void switchReadsOnAndOff();
    void settingRowOnlyTheSwitchToggles();
    void sidebarRowCarriesTheSelectedState();
};

namespace {
using Reader = std::function<QVariant(const SettingsFields &)>;

// Wraps a typed getter so that bool, integer and text settings fit one table column. The member
// pointer is copied into the closure and called on whichever SettingsFields the test passes later.
template <typename T> Reader read(T (SettingsFields::*getter)() const)
{
    return [getter](const SettingsFields &fields) { return QVariant::fromValue((fields.*getter)()); };
}
} // namespace

// One row for each key: the getter, what it gives when nothing is stored, a value of a type it
// must refuse, and a good value. The good value differs from the fallback in each row, so a getter
// that ignored the store would fail.
void TestSettingsPieces::keys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("fallback");
    QTest::addColumn<QVariant>("wrongType");
    QTest::addColumn<QVariant>("stored");
    // Text where a switch expects true or false; it has to read as the fallback, not as "on".
    const QVariant aString = u"yes"_qs;
    QTest::newRow("launchAtLogin") << u"launchAtLogin"_qs << read(&SettingsFields::launchAtLogin) << QVariant(false)
                                   << aString << QVariant(true);
    QTest::newRow("soundFeedbackEnabled") << u"soundFeedbackEnabled"_qs << read(&SettingsFields::soundFeedbackEnabled)
                                          << QVariant(true) << aString << QVariant(false);
    QTest::newRow("removeFillerWords") << u"removeFillerWords"_qs << read(&SettingsFields::removeFillerWords)
                                       << QVariant(false) << aString << QVariant(true);
    // The wrong value here is the number 1, so a number must not pass for true either.
    QTest::newRow("autoSuffixEnabled") << u"autoSuffixEnabled"_qs << read(&SettingsFields::autoSuffixEnabled)
                                       << QVariant(false) << QVariant(1) << QVariant(true);
    // The reverse case: a stored true must not turn into the text "true" as the suffix.
    QTest::newRow("autoSuffixText") << u"autoSuffixText"_qs << read(&SettingsFields::autoSuffixText)
                                    << QVariant(QString()) << QVariant(true) << QVariant(u" ✓"_qs);
    QTest::newRow("autoSendEnterEnabled") << u"autoSendEnterEnabled"_qs << read(&SettingsFields::autoSendEnterEnabled)
                                          << QVariant(false) << aString << QVariant(true);
    // The text "7" is not converted to 7 and reads as 30. The good value is 0, which shows that a
    // stored zero is kept apart from an absent key.
    QTest::newRow("retentionDays") << u"retentionDays"_qs << read(&SettingsFields::retentionDays)
                                   << QVariant(qint64(30)) << QVariant(u"7"_qs) << QVariant(qint64(0));
    QTest::newRow("cloudAccuracyEnabled") << u"cloudAccuracyEnabled"_qs << read(&SettingsFields::cloudAccuracyEnabled)
                                          << QVariant(false) << aString << QVariant(true);
    QTest::newRow("aiCleanupEnabled") << u"aiCleanupEnabled"_qs << read(&SettingsFields::aiCleanupEnabled)
                                      << QVariant(false) << aString << QVariant(true);
    // The getter's name and the stored key differ here and in the next row. The key is what lies
    // in the settings file, so it is the one that must not change.
    QTest::newRow("shareCounts") << u"shareAnonymousCounts"_qs << read(&SettingsFields::shareCounts) << QVariant(false)
                                 << aString << QVariant(true);
    QTest::newRow("sendCrashes") << u"sendCrashReports"_qs << read(&SettingsFields::sendCrashes) << QVariant(false)
                                 << aString << QVariant(true);
    // The fallback "mini" is also what a number under this key reads as.
    QTest::newRow("overlayStyle") << u"overlayStyle"_qs << read(&SettingsFields::overlayStyle) << QVariant(u"mini"_qs)
                                  << QVariant(3) << QVariant(u"card"_qs);
    QTest::newRow("copyOnlyOutput") << u"copyOnlyOutput"_qs << read(&SettingsFields::copyOnlyOutput) << QVariant(false)
                                    << aString << QVariant(true);
}

// Takes one key through its three states in order: absent, stored with the wrong type, stored
// properly. The key must also be listed in SettingsFields::keys().
void TestSettingsPieces::keys()
{
    QFETCH(QString, key);
    QFETCH(Reader, reader);
    QFETCH(QVariant, fallback);
    QFETCH(QVariant, wrongType);
    QFETCH(QVariant, stored);
    QVERIFY(SettingsFields::keys().contains(key));
    TemporaryHome home;
    UserDefaults defaults(home.path() + u"/settings.json"_qs);
    SettingsFields fields(defaults);

    QCOMPARE(reader(fields), fallback);
    QVERIFY(!defaults.contains(key)); // reading writes nothing
    // A value of the wrong type is stored but read as if the key were absent, so a damaged
    // settings file gives the fallback.
    defaults.setValue(key, wrongType);
    QCOMPARE(reader(fields), fallback);
    // The same fields object sees the new value, so getters must not hold on to what they read
    // first.
    defaults.setValue(key, stored);
    QCOMPARE(reader(fields), stored);
}

// Writes go straight to the defaults and not through the fields, yet the fields must announce
// them, with the key as the signal's argument. Three writes give two signals, since handsFreeMode
// is not one of the listed keys.
void TestSettingsPieces::aWriteElsewhereIsAnnounced()
{
    // Pins the count, so adding a key makes this fail until the table in keys_data has been looked
    // at as well.
    QCOMPARE(SettingsFields::keys().size(), 13);
    TemporaryHome home;
    UserDefaults defaults(home.path() + u"/settings.json"_qs);
    SettingsFields fields(defaults);
    QSignalSpy changed(&fields, &SettingsFields::changed);
    defaults.setValue(u"removeFillerWords"_qs, true); // as AppState stores it
    defaults.setValue(u"handsFreeMode"_qs, true); // not one of the thirteen
    // Removing a key is announced like a write, even though this test stored nothing under it.
    defaults.remove(u"overlayStyle"_qs);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toString(), u"removeFillerWords"_qs);
    QCOMPARE(changed.at(1).at(0).toString(), u"overlayStyle"_qs);
    QVERIFY(fields.removeFillerWords());
}

// The raw values are the sections' identity as text, so the test fixes their spelling and their
// order, and checks that each one converts both ways.
void TestSettingsPieces::sectionRawValues()
{
    // In the order of allCases, which is compared index by index below: "account" at 0, "sound" at
    // 4, "general" at 7.
    const QStringList raws { u"account"_qs, u"shortcuts"_qs, u"accuracy"_qs, u"writing"_qs, u"sound"_qs,
        u"permissions"_qs, u"privacy"_qs, u"general"_qs };
    QCOMPARE(allCases<SettingsSection>().size(), raws.size());
    for (int i = 0; i < raws.size(); ++i) {
        const SettingsSection section = allCases<SettingsSection>().at(i);
        QCOMPARE(rawValue(section), raws.at(i));
        QCOMPARE(fromRawValue<SettingsSection>(raws.at(i)), std::optional(section));
    }
    // The match is exact: a capital letter, an empty text and a section's title all give no
    // section. "Microphone & display" is the title of the section whose raw value is "sound".
    QCOMPARE(fromRawValue<SettingsSection>(u"Sound"), std::nullopt);
    QCOMPARE(fromRawValue<SettingsSection>(u""), std::nullopt);
    QCOMPARE(fromRawValue<SettingsSection>(u"Microphone & display"), std::nullopt);
    QCOMPARE(SettingsSections::title(SettingsSection::sound), u"Microphone & display"_qs);
    QCOMPARE(SettingsSections::subtitle(SettingsSection::permissions), u"What your desktop lets Tavro do."_qs);
    QCOMPARE(SettingsSections::subtitle(SettingsSection::privacy), u"Everything here stays on this computer."_qs);
    // The account section has an empty subtitle, not a missing one.
    QCOMPARE(SettingsSections::subtitle(SettingsSection::account), QString());
}

// Each row pairs an allowance with the line and the share of the bar it should give; an empty
// fraction means that there is no bar.
void TestSettingsPieces::allowance_data()
{
    QTest::addColumn<std::optional<CloudQuota>>("quota");
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<qreal>>("fraction");
    // Works out the two fields that follow from the others: used is limit minus remaining, and
    // exhausted holds once remaining is zero or less. For 2000 and 1234 that makes 766 used and
    // not exhausted.
    const auto quota = [](const QString &unit, qint64 limit, qint64 remaining) {
        return std::optional(CloudQuota { unit, limit - remaining, limit, remaining, std::nullopt, remaining <= 0 });
    };
    // The bar shows what is left, not what is used: 1234 / 2000 = 0.617.
    QTest::newRow("words") << quota(u"words"_qs, 2000, 1234) << u"1,234 Cloud words left this week"_qs
                           << std::optional<qreal>(0.617);
    // Seconds are told in hours: 5400 / 3600 = 1.5, and the bar is 5400 / 36000 = 0.15.
    QTest::newRow("seconds") << quota(u"seconds"_qs, 36000, 5400) << u"1.5 hours left this month"_qs
                             << std::optional<qreal>(0.15);
    // With a limit of 0 there is no share to work out, so the fraction is absent and no division
    // by zero takes place.
    QTest::newRow("limit 0") << quota(u"words"_qs, 0, 0) << u"0 Cloud words left this week"_qs
                             << std::optional<qreal>();
    // The line keeps the negative number, while the bar stops at 0 instead of taking -5 / 2000.
    QTest::newRow("overdrawn") << quota(u"words"_qs, 2000, -5) << u"-5 Cloud words left this week"_qs
                               << std::optional<qreal>(0);
    QTest::newRow("signed out") << std::optional<CloudQuota>() << u"Sign in for Cloud accuracy and voices"_qs
                                << std::optional<qreal>();
}

// Checks the line and the bar of one row through the same static functions the account card's
// figures come from.
void TestSettingsPieces::allowance()
{
    QFETCH(std::optional<CloudQuota>, quota);
    QFETCH(QString, line);
    QFETCH(std::optional<qreal>, fraction);
    // The expected lines have a comma between thousands, so the locale is fixed and the machine's
    // own has no say.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // For units other than words the expected line must equal the quota's own summary, which ties
    // the two texts together. A words allowance is left out of that comparison.
    if (quota && quota->unit != u"words")
        QCOMPARE(line, quota->summary());
    QCOMPARE(SettingsView::allowanceLine(quota), line);
    const std::optional<qreal> shown = SettingsView::allowanceFraction(quota);
    QCOMPARE(shown.has_value(), fraction.has_value());
    // qFuzzyCompare works relative to its operands and is of no use around zero, so both sides are
    // moved up by 1; the overdrawn row compares 0 with 0.
    if (fraction)
        QVERIFY(qFuzzyCompare(1 + *shown, 1 + *fraction));
}

// A press counts as heard from its own moment up to, but not including, 2.5 s later. The rows
// stand on both edges of that span.
void TestSettingsPieces::heard_data()
{
    QTest::addColumn<std::optional<std::chrono::nanoseconds>>("press");
    QTest::addColumn<std::chrono::nanoseconds>("now");
    QTest::addColumn<bool>("heard");
    const std::chrono::nanoseconds t = 1000s;
    // Without a press there is nothing to measure from, so the answer is false whatever the time.
    QTest::newRow("never pressed") << std::optional<std::chrono::nanoseconds>() << t << false;
    QTest::newRow("at once") << std::optional(t) << t << true;
    QTest::newRow("2.49 s") << std::optional(t) << t + 2490ms << true;
    // Exactly 2.5 s is already too late; 2.49 s, one row up, is not.
    QTest::newRow("2.5 s") << std::optional(t) << t + 2500ms << false;
    // A time before the press gives a negative age, which must not pass as less than 2.5 s.
    QTest::newRow("before the press") << std::optional(t) << t - 1ms << false;
}

void TestSettingsPieces::heard()
{
    QFETCH(std::optional<std::chrono::nanoseconds>, press);
    QFETCH(std::chrono::nanoseconds, now);
    QFETCH(bool, heard);
    QCOMPARE(SettingsView::isHeard(press, now), heard);
}

// The caption leaves out the number itself and is singular for 1 alone; 0 takes the plural.
void TestSettingsPieces::caption_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("caption");
    QTest::newRow("0") << qint64(0) << u"saved dictations, on this computer only"_qs;
    QTest::newRow("1") << qint64(1) << u"saved dictation, on this computer only"_qs;
    QTest::newRow("2") << qint64(2) << u"saved dictations, on this computer only"_qs;
}

void TestSettingsPieces::caption()
{
    QFETCH(qint64, count);
    QFETCH(QString, caption);
    QCOMPARE(SettingsView::savedCaption(count), caption);
}

// The list starts with System Default, whose id is empty, then holds the devices in the order
// given. A stored device that is not among them comes last.
void TestSettingsPieces::microphoneEntries_data()
{
    using Entries = QList<std::pair<QString, QString>>;
    QTest::addColumn<QList<AudioInputDeviceInfo>>("devices");
    QTest::addColumn<std::optional<QString>>("selected");
    QTest::addColumn<Entries>("entries");
    const QList<AudioInputDeviceInfo> devices { { u"usb"_qs, u"USB Mic"_qs }, { u"hdmi"_qs, u"Webcam"_qs } };
    const std::pair<QString, QString> systemDefault { u"System Default"_qs, QString() };
    QTest::newRow("none stored") << devices << std::optional<QString>()
                                 << Entries { systemDefault, { u"USB Mic"_qs, u"usb"_qs },
                                        { u"Webcam"_qs, u"hdmi"_qs } };
    // The same entries as with nothing stored: a selected device that is present must not be
    // listed twice.
    QTest::newRow("present") << devices << std::optional(u"hdmi"_qs)
                             << Entries { systemDefault, { u"USB Mic"_qs, u"usb"_qs }, { u"Webcam"_qs, u"hdmi"_qs } };
    // The missing device keeps its id "gone" under a general name, so the stored choice still has
    // an entry to stand on.
    QTest::newRow("absent") << devices << std::optional(u"gone"_qs)
                            << Entries { systemDefault, { u"USB Mic"_qs, u"usb"_qs }, { u"Webcam"_qs, u"hdmi"_qs },
                                   { u"Unavailable device"_qs, u"gone"_qs } };
    QTest::newRow("empty list") << QList<AudioInputDeviceInfo>() << std::optional(u"gone"_qs)
                                << Entries { systemDefault, { u"Unavailable device"_qs, u"gone"_qs } };
    // With no devices and nothing stored, System Default remains, so the picker is not empty.
    QTest::newRow("empty, none stored") << QList<AudioInputDeviceInfo>() << std::optional<QString>()
                                        << Entries { systemDefault };
}

// Compares names, ids and order together, since an entry's position is part of what is expected.
void TestSettingsPieces::microphoneEntries()
{
    using Entries = QList<std::pair<QString, QString>>;
    QFETCH(QList<AudioInputDeviceInfo>, devices);
    QFETCH(std::optional<QString>, selected);
    QFETCH(Entries, entries);
    QCOMPARE(SettingsView::microphoneEntries(devices, selected), entries);
}

// Works the switch by mouse, key and accessibility action, and checks that what a screen reader
// reads keeps step with the checked state.
void TestSettingsPieces::switchReadsOnAndOff()
{
    // Pinned, the clock moves only when advance is called, so the knob can be caught half way
    // without waiting.
    AnimationClock::shared().pin();
    TavroSwitch toggle(u"Open at login"_qs);
    QCOMPARE(toggle.sizeHint(), QSize(46, 28));
    toggle.resize(toggle.sizeHint());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&toggle);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), u"Open at login"_qs);
    QCOMPARE(accessible->text(QAccessible::Value), u"Off"_qs);
    QVERIFY(accessible->state().checkable && !accessible->state().checked);

    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(toggle.isChecked());
    // Read before the clock has moved: the value follows the checked state, not the knob, which is
    // still at its start.
    QCOMPARE(accessible->text(QAccessible::Value), u"On"_qs);
    // The knob slides over 0.2 s.
    QCOMPARE(toggle.knobPosition(), 0.0);
    // 100 ms of the 200 ms slide, so the knob must lie strictly between its ends; the next 100 ms
    // bring it to exactly 1.
    AnimationClock::shared().advance(100);
    QVERIFY(toggle.knobPosition() > 0 && toggle.knobPosition() < 1);
    AnimationClock::shared().advance(100);
    QCOMPARE(toggle.knobPosition(), 1.0);

    // The keyboard and assistive technology toggle it too.
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    QCOMPARE(accessible->text(QAccessible::Value), u"Off"_qs);
    // The action toggles rather than sets: Space has just turned the switch off, so this turns it
    // on again.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(toggle.isChecked());
    QVERIFY(toggle.focusPolicy() & Qt::TabFocus);
    // The clock is shared by the whole process, so it has to run again for the tests that follow.
    AnimationClock::shared().unpin();
}

// Clicks on the title side and on the detail text must do nothing, so that a stray click on the
// row does not change a setting.
void TestSettingsPieces::settingRowOnlyTheSwitchToggles()
{
    SettingRow row(u"Sound effects"_qs, u"When recording starts and stops."_qs, true);
    row.resize(500, row.sizeHint().height());
    row.show();
    QSignalSpy toggled(&row, &SettingRow::toggled);
    // Ten pixels from the left edge, half way down: well away from the switch.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(10, row.height() / 2));
    QTest::mouseClick(row.detailLabel(), Qt::LeftButton);
    QCOMPARE(toggled.size(), 0);
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    QCOMPARE(toggled.size(), 1);
    // The row was made switched on, so the first toggle reports false.
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    // Shown from outside: no announcement.
    row.setOn(true);
    QCOMPARE(toggled.size(), 1);
    QVERIFY(row.isOn());

    // Without a detail text the row has no detail label at all, so callers have to expect null
    // there.
    SettingRow bare(u"Alone"_qs, std::nullopt, false);
    QCOMPARE(bare.detailLabel(), nullptr);
}

// Selection is a state that the owner sets; the row shows it, also to a screen reader, but a click
// leaves it as it was.
void TestSettingsPieces::sidebarRowCarriesTheSelectedState()
{
    SidebarRow row(SettingsSection::privacy, false);
    QCOMPARE(row.text(), u"Privacy & history"_qs);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&row);
    QVERIFY(!accessible->state().selected);
    row.setSelected(true);
    QVERIFY(accessible->state().selected);
    // A click is the settings view's to act on: it does not select by itself.
    row.setSelected(false);
    row.click();
    QVERIFY(!row.isSelected());
    // A narrow row shrinks its title to no less than 0.85 of its size.
    row.resize(90, row.sizeHint().height());
    // The expected size goes through the same font helper, so that 14 * 0.85 = 11.9 is rounded the
    // same way on both sides.
    QCOMPARE(row.titleFont().pixelSize(), kfont(14 * 0.85, BrandFont::bold, 0).pixelSize());
    row.resize(400, row.sizeHint().height());
    // Given room again, the title goes back to its full size, so the shrinking does not build up.
    QCOMPARE(row.titleFont().pixelSize(), 14);
}

QTEST_MAIN(TestSettingsPieces)
#include "tst_SettingsPieces.moc"
