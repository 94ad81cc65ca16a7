/*
 * Checks how an AppState loads its settings, stores them again and tells observers about changes.
 * Each test builds its own rig, puts stored values into rig.defaults before it calls make(),
 * because loading happens there, and then compares the state, the defaults and signal spies. A
 * further make() on the same rig plays the part of a restart, with whatever the defaults hold by
 * then. Tests that hold a key or dictate also move rig.clock by hand, so they wait for no real
 * time.
 */
#include "App/AppState.h"
#include "Models/Milestone.h"
#include "support/AppStateRig.h"
#include "support/DefaultShortcut.h"
#include "support/DictationRig.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Bools get the spelling used in the "loaded" column, which lets settings of different types share
// one text comparison.
QString text(bool value)
{
    return value ? u"true"_qs : u"false"_qs;
}

// No value reads as "nil", which keeps it apart from an empty text.
QString text(const std::optional<QString> &value)
{
    return value ? *value : u"nil"_qs;
}

// One setting as the table sees it: the property it loads into (empty when none), how it reads
// and how the same value is assigned again.
struct Setting
{
    // Looked up with indexOfProperty(), so it must match the declared property exactly. It may
    // differ from the settings key: outputMode loads into selectedOutputMode.
    const char *property;
    std::function<QString(AppState &)> read;
    // Null for a setting that the table does not assign through the state; settingsTable() then
    // changes the defaults directly instead.
    std::function<void(AppState &)> assignSame;
};

// Maps the key in the defaults to its Setting, and a row in settingsTable_data() needs an entry
// here under the same key. The table is built at the first call and shared by later rows; its
// lambdas take the state as an argument, so nothing of a finished row's rig stays behind.
const QHash<QString, Setting> &settings()
{
    static const QHash<QString, Setting> table {
        { u"hasCompletedOnboarding"_qs,
            { "hasCompletedOnboarding", [](AppState &s) { return text(s.hasCompletedOnboarding()); },
                [](AppState &s) { s.setHasCompletedOnboarding(s.hasCompletedOnboarding()); } } },
        { u"showMenuBarIcon"_qs,
            { "showMenuBarIcon", [](AppState &s) { return text(s.showMenuBarIcon()); },
                [](AppState &s) { s.setShowMenuBarIcon(s.showMenuBarIcon()); } } },
        { u"selectedMicrophoneID"_qs,
            { "selectedMicrophoneID", [](AppState &s) { return text(s.selectedMicrophoneID()); },
                [](AppState &s) { s.setSelectedMicrophoneID(s.selectedMicrophoneID()); } } },
        { u"handsFreeMode"_qs,
            { "handsFreeMode", [](AppState &s) { return text(s.handsFreeMode()); },
                [](AppState &s) { s.setHandsFreeMode(s.handsFreeMode()); } } },
        { u"removeFillerWords"_qs,
            { "removeFillerWords", [](AppState &s) { return text(s.removeFillerWords()); },
                [](AppState &s) { s.setRemoveFillerWords(s.removeFillerWords()); } } },
        { u"autoDetectPersona"_qs,
            { "autoDetectPersona", [](AppState &s) { return text(s.autoDetectPersona()); },
                [](AppState &s) { s.setAutoDetectPersona(s.autoDetectPersona()); } } },
        { u"autoSuffixEnabled"_qs,
            { "autoSuffixEnabled", [](AppState &s) { return text(s.autoSuffixEnabled()); },
                [](AppState &s) { s.setAutoSuffixEnabled(s.autoSuffixEnabled()); } } },
        { u"autoSuffixText"_qs,
            { "autoSuffixText", [](AppState &s) { return s.autoSuffixText(); },
                [](AppState &s) { s.setAutoSuffixText(s.autoSuffixText()); } } },
        { u"autoSendEnterEnabled"_qs,
            { "autoSendEnterEnabled", [](AppState &s) { return text(s.autoSendEnterEnabled()); },
                [](AppState &s) { s.setAutoSendEnterEnabled(s.autoSendEnterEnabled()); } } },
        { u"outputMode"_qs,
            { "selectedOutputMode", [](AppState &s) { return rawValue(s.selectedOutputMode()); },
                [](AppState &s) { s.updateOutputMode(s.selectedOutputMode()); } } },
        { u"translationTarget"_qs,
            { "translationTarget", [](AppState &s) { return rawValue(s.translationTarget()); },
                [](AppState &s) { s.setTranslationTarget(s.translationTarget()); } } },
        { u"overlayStyle"_qs,
            { "", [](AppState &s) { return s.hudStyle() == AppState::HUDStyle::card ? u"card"_qs : u"mini"_qs; },
                nullptr } },
    };
    return table;
}

// Counts the recorded signals whose first argument is the key, so that writes to other settings
// caught by the same spy do not disturb the result. Each comparison adds 1 or 0: signals for a, b,
// a give 2 for a.
int writesOf(const QSignalSpy &spy, const QString &key)
{
    int count = 0;
    for (const QList<QVariant> &call : spy)
        count += call.at(0).toString() == key;
    return count;
}

} // namespace

// Qt Test runs each slot; one that ends in _data only supplies rows, and the slot of the same name
// without the ending runs once per row. The class has no fields, so no test depends on what
// another left behind.
class TestAppState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshStateFromEmptySettings();
    void settingsTable_data();
    void settingsTable();
    void mainShortcutLoading_data();
    void mainShortcutLoading();
    void oldDefaultIsReplacedOnlyOnce();
    void secondShortcutLoading_data();
    void secondShortcutLoading();
    void handsFreeAssignedAgainLeavesTheTriggerAlone();
    void leavingListeningReleasesTheTrigger();
    void stateChangesReachTheOverlayOnce();
    void observedFieldsNotifyOnlyOnChange();
    void celebrationIsPresentedWithItsAction();
};

// Pins the value of each setting when nothing is stored. The "missing" rows of
// settingsTable_data() expect the same defaults, so a changed default has to be changed in both
// places.
void TestAppState::freshStateFromEmptySettings()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QCOMPARE(state.hasCompletedOnboarding(), false);
    QCOMPARE(state.showMenuBarIcon(), true);
    QCOMPARE(state.selectedMicrophoneID(), std::nullopt);
    QCOMPARE(state.handsFreeMode(), false);
    // The mode is held by the hotkey manager as well as by the state, and the two must agree after
    // loading: hands-free off means push to talk.
    QCOMPARE(state.hotkeyManager().interactionMode(), HotkeyManager::InteractionMode::pushToTalk);
    QCOMPARE(state.removeFillerWords(), false);
    QCOMPARE(state.autoDetectPersona(), true);
    QCOMPARE(state.autoSuffixEnabled(), false);
    QCOMPARE(state.autoSuffixText(), QString());
    QCOMPARE(state.autoSendEnterEnabled(), false);
    QCOMPARE(state.selectedOutputMode(), OutputMode::clean);
    QCOMPARE(state.translationTarget(), TranslationTarget::off);
    // A combo is a key code followed by its modifiers. Key 61 with none is the default that the
    // shortcut tests below expect whenever a stored combo is replaced or refused.
    QCOMPARE(state.hotkeyManager().currentCombo(), KeyCombo({ 61, 0 }));
    QCOMPARE(state.hotkeyManager().secondaryCombo(), std::nullopt);
    // Making a state does not register its shortcuts; tests that press keys call
    // registerShortcuts() first.
    QCOMPARE(state.hotkeyManager().isRegistered(), false);
    // observedFieldsNotifyOnlyOnChange() relies on this starting value: assigning 28 zeros there
    // must count as no change.
    QCOMPARE(state.audioLevels(), QList<double>(28, 0.0));
    QCOMPARE(state.dictationState(), DictationState::idle());
    QCOMPARE(state.currentAudioLevel(), 0.0);
    QVERIFY(state.partialTranscript().isEmpty());
    QCOMPARE(state.activePersona(), nullptr);
    QCOMPARE(state.modelContext(), nullptr);
    QCOMPARE(state.translator(), nullptr);
    QCOMPARE(state.transcriptionService(), rig.transcriber);
    QCOMPARE(state.compositionService(), rig.composer);
    QCOMPARE(state.hudStyle(), AppState::HUDStyle::mini);

    // Loading wrote only the flag that old default shortcuts have been dealt with.
    QCOMPARE(rig.defaults.boolValue(u"hotkeyDefaultsMigratedV2"_qs), std::optional<bool>(true));
    // Defaults stay out of the store. Once written, a default could not be told from a choice of
    // the user, and a later change of the default would not reach that user.
    QVERIFY(!rig.defaults.contains(u"hotkeyKeyCode"_qs));
    QVERIFY(!rig.defaults.contains(u"hotkeyModifiers"_qs));
    QVERIFY(!rig.defaults.contains(u"handsFreeMode"_qs));
}

// Each key gets a row without a value, rows with a wrong type or spelling, and rows with a valid
// value. A valid bool is the opposite of its default, since otherwise a load that ignored it would
// pass. The wrong types are chosen likewise: a lenient toBool() would turn the number 0 under
// showMenuBarIcon into false, while the row expects the default, true.
void TestAppState::settingsTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: no value under the key
    QTest::addColumn<QString>("loaded");

    const QVariant missing;
    const auto row = [](const QString &key, const char *what, const QVariant &stored, const QString &loaded) {
        // The format is printf-style, so the QString has to go through qPrintable(). Names come
        // out as "outputMode raw", which tells which setting failed.
        QTest::addRow("%s %s", qPrintable(key), what) << key << stored << loaded;
    };
    row(u"hasCompletedOnboarding"_qs, "missing", missing, u"false"_qs);
    row(u"hasCompletedOnboarding"_qs, "text", QVariant(u"true"_qs), u"false"_qs);
    row(u"hasCompletedOnboarding"_qs, "stored", QVariant(true), u"true"_qs);
    row(u"showMenuBarIcon"_qs, "missing", missing, u"true"_qs);
    row(u"showMenuBarIcon"_qs, "number", QVariant(0), u"true"_qs);
    row(u"showMenuBarIcon"_qs, "stored", QVariant(false), u"false"_qs);
    row(u"selectedMicrophoneID"_qs, "missing", missing, u"nil"_qs);
    row(u"selectedMicrophoneID"_qs, "number", QVariant(3), u"nil"_qs);
    row(u"selectedMicrophoneID"_qs, "stored", QVariant(u"alsa_input.usb-Blue_Yeti"_qs), u"alsa_input.usb-Blue_Yeti"_qs);
    row(u"handsFreeMode"_qs, "missing", missing, u"false"_qs);
    row(u"handsFreeMode"_qs, "text", QVariant(u"yes"_qs), u"false"_qs);
    row(u"handsFreeMode"_qs, "stored", QVariant(true), u"true"_qs);
    row(u"removeFillerWords"_qs, "missing", missing, u"false"_qs);
    row(u"removeFillerWords"_qs, "number", QVariant(1), u"false"_qs);
    row(u"removeFillerWords"_qs, "stored", QVariant(true), u"true"_qs);
    row(u"autoDetectPersona"_qs, "missing", missing, u"true"_qs);
    row(u"autoDetectPersona"_qs, "number", QVariant(0), u"true"_qs);
    row(u"autoDetectPersona"_qs, "stored", QVariant(false), u"false"_qs);
    row(u"autoSuffixEnabled"_qs, "missing", missing, u"false"_qs);
    row(u"autoSuffixEnabled"_qs, "text", QVariant(u"1"_qs), u"false"_qs);
    row(u"autoSuffixEnabled"_qs, "stored", QVariant(true), u"true"_qs);
    row(u"autoSuffixText"_qs, "missing", missing, QString());
    row(u"autoSuffixText"_qs, "number", QVariant(5), QString());
    // The leading space has to survive, so the text must be loaded untrimmed.
    row(u"autoSuffixText"_qs, "stored", QVariant(u" — sent by voice"_qs), u" — sent by voice"_qs);
    row(u"autoSendEnterEnabled"_qs, "missing", missing, u"false"_qs);
    row(u"autoSendEnterEnabled"_qs, "number", QVariant(1), u"false"_qs);
    row(u"autoSendEnterEnabled"_qs, "stored", QVariant(true), u"true"_qs);
    row(u"outputMode"_qs, "missing", missing, u"clean"_qs);
    // Spelling is matched with case: "Structured" is no known mode and falls back to clean, while
    // "structured" below is accepted.
    row(u"outputMode"_qs, "capitalised", QVariant(u"Structured"_qs), u"clean"_qs);
    row(u"outputMode"_qs, "number", QVariant(2), u"clean"_qs);
    row(u"outputMode"_qs, "raw", QVariant(u"raw"_qs), u"raw"_qs);
    row(u"outputMode"_qs, "structured", QVariant(u"structured"_qs), u"structured"_qs);
    // Translation off reads as empty text, so a missing key and a refused value such as "ES"
    // expect the same result.
    row(u"translationTarget"_qs, "missing", missing, QString());
    row(u"translationTarget"_qs, "capitalised", QVariant(u"ES"_qs), QString());
    row(u"translationTarget"_qs, "bool", QVariant(true), QString());
    row(u"translationTarget"_qs, "french", QVariant(u"fr"_qs), u"fr"_qs);
    row(u"overlayStyle"_qs, "missing", missing, u"mini"_qs);
    row(u"overlayStyle"_qs, "capitalised", QVariant(u"Card"_qs), u"mini"_qs);
    row(u"overlayStyle"_qs, "card", QVariant(u"card"_qs), u"card"_qs);
}

// Each setting loads its default when the key is missing or holds another type, and an
// assignment of the value it already has stores it again without notifying anyone.
void TestAppState::settingsTable()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, loaded);
    // operator[] on a const QHash returns a copy, which this reference keeps alive. A key absent
    // from the table would give a Setting with an empty read, and calling that throws
    // std::bad_function_call.
    const Setting &setting = settings()[key];

    AppStateRig rig;
    // An invalid variant means that the key stays absent, which is a different case from a stored
    // value of the wrong type.
    if (stored.isValid())
        rig.defaults.setValue(key, stored);
    AppState &state = rig.make();
    QCOMPARE(setting.read(state), loaded);

    // There is no property to spy on in this case, so the row ends after the stored style has been
    // flipped: card becomes mini, and mini becomes card.
    if (!setting.assignSame) {
        // Read at every use: a change made by the settings screen shows at once.
        rig.defaults.setValue(key, loaded == u"card"_qs ? u"mini"_qs : u"card"_qs);
        QVERIFY(setting.read(state) != loaded);
        return;
    }
    // Finding the notify signal through the property lets one test body serve every setting. A
    // misspelt name gives -1, and the check below ends the row before property() is asked for it.
    const int propertyIndex = state.metaObject()->indexOfProperty(setting.property);
    QVERIFY(propertyIndex >= 0);
    QSignalSpy notified(&state, state.metaObject()->property(propertyIndex).notifySignal());
    // Created after make(), so that what loading itself writes, such as the migration flag, is not
    // counted.
    QSignalSpy written(&rig.defaults, &UserDefaults::valueChanged);
    setting.assignSame(state);
    setting.assignSame(state);
    QCOMPARE(notified.count(), 0);
    // Equal values are stored all the same, once per call. This is how a value of the wrong type
    // gets replaced: the number 0 under showMenuBarIcon loads as true, and the assignment then
    // stores true.
    QCOMPARE(writesOf(written, key), 2);
    // Off is stored as the empty text, not removed.
    if (key == u"translationTarget"_qs)
        QCOMPARE(rig.defaults.stringValue(key), std::optional<QString>(loaded));
    // A state made afresh must read back what the two assignments stored. In a "missing" row that
    // is the default, which now comes from the store.
    QCOMPARE(setting.read(rig.make()), loaded);
}

// An invalid variant stands for an absent key. The last column tells a replaced combo from a
// refused one, although both load as 61: an old default is overwritten in the store, 49 becoming
// 61, while a refused key code such as 40 stays there as it was.
void TestAppState::mainShortcutLoading_data()
{
    QTest::addColumn<QVariant>("keyCode");
    QTest::addColumn<QVariant>("modifiers");
    QTest::addColumn<QVariant>("migrated");
    QTest::addColumn<int>("expectedKeyCode");
    QTest::addColumn<qint64>("expectedModifiers");
    QTest::addColumn<QVariant>("storedKeyCode"); // afterwards; invalid: absent

    const QVariant none;
    // Each value must have exactly its column's type. qint64 is long long, hence 0LL: a plain 0 is
    // an int and Qt Test would reject it.
    QTest::newRow("nothing stored") << none << none << none << 61 << 0LL << none;
    QTest::newRow("old Cmd-Shift-Space, first start")
        << QVariant(49) << QVariant(0x120000) << none << 61 << 0LL << QVariant(61);
    // The same pair as in the row above, kept this time: the flag decides whether an old default
    // is replaced, not the pair alone.
    QTest::newRow("old Cmd-Shift-Space, already migrated")
        << QVariant(49) << QVariant(0x120000) << QVariant(true) << 49 << 0x120000LL << QVariant(49);
    QTest::newRow("old fn alone, first start") << QVariant(63) << QVariant(0) << none << 61 << 0LL << QVariant(61);
    // Shares key code 49 with an old default but not its modifiers, so a migration that compared
    // the key code alone would fail here.
    QTest::newRow("Alt-Space is kept") << QVariant(49) << QVariant(0x80000) << none << 49 << 0x80000LL << QVariant(49);
    // Key code 1002 is accepted without modifiers, unlike 40 in the next row.
    QTest::newRow("middle button is kept") << QVariant(1002) << QVariant(0) << none << 1002 << 0LL << QVariant(1002);
    QTest::newRow("a letter alone is no trigger")
        << QVariant(40) << QVariant(0) << QVariant(true) << 61 << 0LL << QVariant(40);
    // 70000 does not fit the 16 bits of a key code. Cut to size it would be 4464, another key
    // altogether; the row expects the default, with the stored number left alone.
    QTest::newRow("key code out of range")
        << QVariant(70000) << QVariant(0) << QVariant(true) << 61 << 0LL << QVariant(70000);
    // Text is not converted, even when it spells a number. It is not overwritten either, although
    // this is a first start.
    QTest::newRow("stored as text") << QVariant(u"96"_qs) << none << none << 61 << 0LL << QVariant(u"96"_qs);
}

void TestAppState::mainShortcutLoading()
{
    QFETCH(QVariant, keyCode);
    QFETCH(QVariant, modifiers);
    QFETCH(QVariant, migrated);
    QFETCH(int, expectedKeyCode);
    QFETCH(qint64, expectedModifiers);
    QFETCH(QVariant, storedKeyCode);

    AppStateRig rig;
    // The parts are stored independently, so a row can hold half a pair, as "stored as text" does
    // with its missing modifiers.
    if (keyCode.isValid())
        rig.defaults.setValue(u"hotkeyKeyCode"_qs, keyCode);
    if (modifiers.isValid())
        rig.defaults.setValue(u"hotkeyModifiers"_qs, modifiers);
    if (migrated.isValid())
        rig.defaults.setValue(u"hotkeyDefaultsMigratedV2"_qs, migrated);
    AppState &state = rig.make();

    // The casts are needed because braces refuse to narrow an int or a qint64 to the combo's 16
    // and 32 bits. The expected values all fit.
    QCOMPARE(state.hotkeyManager().currentCombo(), KeyCombo({ quint16(expectedKeyCode), quint32(expectedModifiers) }));
    // With nothing stored, both sides are invalid variants: the default combo is used without
    // being written.
    QCOMPARE(rig.defaults.object(u"hotkeyKeyCode"_qs), storedKeyCode);
    // The flag is set by the first load whether or not it replaced anything. Otherwise an old
    // default that the user picks later would be taken for a leftover.
    QCOMPARE(rig.defaults.boolValue(u"hotkeyDefaultsMigratedV2"_qs), std::optional<bool>(true));
}

// The first load replaces both stored parts, 49 and 0x120000 becoming 61 and 0, and sets the flag.
// From then on the flag protects the same pair when it is chosen on purpose.
void TestAppState::oldDefaultIsReplacedOnlyOnce()
{
    AppStateRig rig;
    rig.defaults.setValue(u"hotkeyKeyCode"_qs, 49);
    rig.defaults.setValue(u"hotkeyModifiers"_qs, 0x120000);
    QCOMPARE(rig.make().hotkeyManager().currentCombo(), KeyCombo({ 61, 0 }));
    QCOMPARE(rig.defaults.integerValue(u"hotkeyModifiers"_qs), std::optional<qint64>(0));
    QCOMPARE(rig.make().hotkeyManager().currentCombo(), KeyCombo({ 61, 0 }));

    // The user picks the old default again: it stays from now on.
    rig.state->updateHotkey({ 49, 0x120000 });
    QCOMPARE(rig.make().hotkeyManager().currentCombo(), KeyCombo({ 49, 0x120000 }));
    // Loaded once more because a replacement that the previous load had only written to the store
    // would not show until now.
    QCOMPARE(rig.make().hotkeyManager().currentCombo(), KeyCombo({ 49, 0x120000 }));
}

// Unlike the main shortcut, this one has no default to fall back to: an absent or refused combo
// loads as none.
void TestAppState::secondShortcutLoading_data()
{
    QTest::addColumn<QVariant>("keyCode");
    QTest::addColumn<QVariant>("modifiers");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("none stored") << QVariant() << QVariant() << false;
    // Missing modifiers count as 0, which makes this the combo { 1002, 0 }.
    QTest::newRow("middle button") << QVariant(1002) << QVariant() << true;
    QTest::newRow("Ctrl-Shift-K") << QVariant(40) << QVariant(0x60000) << true;
    QTest::newRow("a letter alone") << QVariant(40) << QVariant() << false;
    // This is 2 to the power of 32, one more than the largest value of a quint32.
    QTest::newRow("modifiers out of range") << QVariant(40) << QVariant(0x1'0000'0000LL) << false;
}

void TestAppState::secondShortcutLoading()
{
    QFETCH(QVariant, keyCode);
    QFETCH(QVariant, modifiers);
    QFETCH(bool, loaded);

    AppStateRig rig;
    if (keyCode.isValid())
        rig.defaults.setValue(u"secondaryHotkeyKeyCode"_qs, keyCode);
    if (modifiers.isValid())
        rig.defaults.setValue(u"secondaryHotkeyModifiers"_qs, modifiers);
    AppState &state = rig.make();
    // The expectation comes from the row's own input, so the table needs no columns for it: 1002
    // without modifiers becomes { 1002, 0 }. The conversions are reached only in rows whose combo
    // is accepted, where both numbers fit.
    const std::optional<KeyCombo> expected = loaded ? std::optional(KeyCombo { quint16(keyCode.toInt()),
                                                 quint32(modifiers.isValid() ? modifiers.toLongLong() : 0) })
                                                    : std::nullopt;
    QCOMPARE(state.hotkeyManager().secondaryCombo(), expected);
    // Nothing is written back, also for a pair that was refused.
    QCOMPARE(rig.defaults.object(u"secondaryHotkeyKeyCode"_qs), keyCode);
    QCOMPARE(rig.defaults.object(u"secondaryHotkeyModifiers"_qs), modifiers);
}

void TestAppState::handsFreeAssignedAgainLeavesTheTriggerAlone()
{
    AppStateRig rig;
    AppState &state = rig.make();
    int starts = 0;
    int stops = 0;
    // The comma counts the press and then returns true, which is the callback's answer to the
    // manager. With both callbacks replaced by counters, the trigger is tested apart from any real
    // dictation.
    state.hotkeyManager().onStartDictation = [&](const HotkeyManager::Press &) { return ++starts, true; };
    state.hotkeyManager().onStopDictation = [&](double) { ++stops; };
    state.hotkeyManager().registerShortcuts();
    QVERIFY(state.hotkeyManager().isRegistered());

    QSignalSpy notified(&state, &AppState::handsFreeModeChanged);
    QSignalSpy written(&rig.defaults, &UserDefaults::valueChanged);

    // A hold that is still going when the same mode is assigned again: nothing changed for the
    // trigger, so the release stops the recording as ever.
    pressRightAlt(rig.input, true);
    rig.clock.advance(500ms);
    // Checked after the clock has moved, so that a start which comes with a delay is counted too.
    QCOMPARE(starts, 1);
    state.setHandsFreeMode(false);
    // A trigger that was reset by the assignment would show here as an early stop, or after the
    // release as a missing one.
    QCOMPARE(stops, 0);
    pressRightAlt(rig.input, false);
    QCOMPARE(stops, 1);
    QCOMPARE(notified.count(), 0);

    state.setHandsFreeMode(true);
    state.setHandsFreeMode(true);
    // Two assignments but one change, from false to true. The earlier assignment of false matched
    // what was loaded.
    QCOMPARE(notified.count(), 1);
    // One write for false during the hold and two for true: storing does not depend on a change.
    QCOMPARE(writesOf(written, u"handsFreeMode"_qs), 3);
    QCOMPARE(state.hotkeyManager().interactionMode(), HotkeyManager::InteractionMode::handsFree);
    QCOMPARE(rig.defaults.boolValue(u"handsFreeMode"_qs), std::optional<bool>(true));
}

// Compares two holds on the same state, one cancelled before its release and one not. Cancelling
// has to end the trigger's hold as well, or the late release would act on a dictation that is
// already gone.
void TestAppState::leavingListeningReleasesTheTrigger()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    state.hotkeyManager().registerShortcuts();

    // A hold whose dictation is cancelled: its release stops nothing.
    pressRightAlt(rig.input, true);
    rig.clock.advance(500ms);
    QCOMPARE(state.dictationState(), DictationState::listening());
    state.cancelDictation();
    pressRightAlt(rig.input, false);
    rig.clock.advance(1s);
    // Read a second after the release, to give anything that the release might have set off time
    // to show.
    QCOMPARE(state.dictationState(), DictationState::idle());
    QVERIFY(rig.transcriber->transcribed.isEmpty());

    // Without leaving listening the hold ends with a stop as usual.
    pressRightAlt(rig.input, true);
    rig.deliverChunk();
    rig.clock.advance(500ms);
    pressRightAlt(rig.input, false);
    // Reaching this state also shows that the cancelled hold left the trigger ready for another
    // press.
    QCOMPARE(state.dictationState(), DictationState::processing());
}

// Five calls make three changes: the second start is refused while listening, and the repeated
// error "A" equals the state already shown. "B" counts because error states are compared with
// their message.
void TestAppState::stateChangesReachTheOverlayOnce()
{
    DictationRig rig;
    AppState &state = rig.makeReady();
    QSignalSpy notified(&state, &AppState::dictationStateChanged);
    QVERIFY(state.startDictation());
    QVERIFY(!state.startDictation());
    state.showError(u"A"_qs, false);
    state.showError(u"A"_qs, false);
    state.showError(u"B"_qs, false);
    // The list begins with listening: nothing is sent to the overlay before the dictation starts.
    const QList<DictationState> expected { DictationState::listening(), DictationState::error(u"A"_qs),
        DictationState::error(u"B"_qs) };
    QCOMPARE(rig.overlayStates, expected);
    QCOMPARE(notified.count(), 3);
}

// Assigns equal values in succession and counts the signals. Most fields compare before they
// notify, the provider slots do not, and the output mode separates notifying from storing.
void TestAppState::observedFieldsNotifyOnlyOnChange()
{
    AppStateRig rig;
    AppState &state = rig.make();

    QSignalSpy insertion(&state, &AppState::lastInsertionChanged);
    const AppState::InsertionSummary summary { u"Slack"_qs, 3, u"See you soon."_qs, false };
    state.display().setLastInsertion(summary);
    state.display().setLastInsertion(summary);
    // Differs from the summary before it in the last field alone, so the count of 2 shows that
    // this field takes part in the comparison.
    state.display().setLastInsertion(AppState::InsertionSummary { u"Slack"_qs, 3, u"See you soon."_qs, true });
    QCOMPARE(insertion.count(), 2);

    QSignalSpy levels(&state, &AppState::audioLevelsChanged);
    // Zeros equal the starting levels and notify nobody, but a NaN is unequal even to itself, so
    // both assignments of this list notify: 0 + 1 + 1 = 2. The elements have to be compared for
    // this: QList's own == takes two lists that share their data as equal without looking at them.
    QList<double> withNaN(28, 0.0);
    withNaN[5] = std::numeric_limits<double>::quiet_NaN();
    state.display().setAudioLevels(QList<double>(28, 0.0));
    state.display().setAudioLevels(withNaN);
    state.display().setAudioLevels(withNaN);
    QCOMPARE(levels.count(), 2);

    QSignalSpy context(&state, &AppState::activeAppContextChanged);
    // The time is part of the context, so both assignments use this one object.
    const ActiveAppContext slack { u"com.slack.Slack"_qs, u"Slack"_qs, std::nullopt, rig.clock.now() };
    state.display().setAppContext(slack);
    state.display().setAppContext(slack);
    QCOMPARE(context.count(), 1);

    // The provider slots have no comparison: every assignment is news.
    QSignalSpy providers(&state, &AppState::transcriptionServiceChanged);
    state.setTranscriptionService(rig.transcriber);
    state.setTranscriptionService(rig.transcriber);
    QCOMPARE(providers.count(), 2);

    // The mode alone changes nothing stored; updateOutputMode stores it every time.
    QSignalSpy mode(&state, &AppState::selectedOutputModeChanged);
    state.setSelectedOutputMode(OutputMode::raw);
    QVERIFY(!rig.defaults.contains(u"outputMode"_qs));
    state.updateOutputMode(OutputMode::raw);
    // The change from clean to raw came with the first call. updateOutputMode() then found raw
    // already set, so it stored the mode without notifying.
    QCOMPARE(mode.count(), 1);
    QCOMPARE(rig.defaults.stringValue(u"outputMode"_qs), std::optional<QString>(u"raw"_qs));
}

// Presenting and notifying follow different rules: each assignment of an unlock is presented, even
// an equal one, while the signal needs a change. Clearing the celebration presents nothing.
void TestAppState::celebrationIsPresentedWithItsAction()
{
    AppStateRig rig;
    AppState &state = rig.make();
    QList<AppRouter::Tab> opened;
    state.setOpenMainWindow([&](AppRouter::Tab tab) { opened.append(tab); });

    // first() needs at least one element, so the list of milestones must not be empty.
    const Unlock unlock { Milestones::all().first().character, u"You've now written 100 words"_qs };
    QSignalSpy notified(&state, &AppState::celebrationChanged);
    state.setCelebration(unlock);
    state.setCelebration(unlock);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(rig.celebrations, (QList<Unlock> { unlock, unlock }));
    QCOMPARE(notified.count(), 1);

    // This is the action handed over with the celebration. Calling it takes the path of a click in
    // the panel: through the state to the callback set above, with the collection tab.
    rig.openCollection();
    QCOMPARE(opened, QList<AppRouter::Tab> { AppRouter::Tab::collection });

    state.setCelebration(std::nullopt);
    QCOMPARE(rig.celebrations.size(), 2);

    // The panel's action outlives the state without harm.
    const std::function<void()> action = rig.openCollection;
    rig.state.reset();
    action();
    // Still the single tab from before: once the state is gone the action does nothing, though the
    // callback's list is still there to record a call.
    QCOMPARE(opened.size(), 1);
}

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_AppState.moc"
