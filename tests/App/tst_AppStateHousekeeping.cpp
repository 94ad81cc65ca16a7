#include "App/AppState.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "support/AppStateRig.h"
#include "support/LogCapture.h"
#include "support/StoreSql.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Only the timestamp matters to a purge, so the other fields are fixed. A fresh id keeps sessions
// distinct even when their times are equal.
std::shared_ptr<DictationSession> session(const QDateTime &timestamp)
{
    return std::make_shared<DictationSession>(QUuid::createUuid(), timestamp, u"hello"_qs, u"Hello."_qs, std::nullopt,
        OutputMode::clean, std::nullopt, std::nullopt, 1.5, std::nullopt, std::nullopt);
}

// Fetches through the context, sorted oldest first, so a comparison shows exactly which sessions
// survived and does not depend on the order they were inserted in.
QList<QDateTime> timestamps(ModelContext &context)
{
    QList<QDateTime> result;
    for (const auto &s : context.fetch(FetchDescriptor<DictationSession> {
             .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp) } }))
        result << s->timestamp();
    return result;
}

// Expected instants are written in UTC so that they stay fixed whatever zone a row uses. QDateTime
// compares instants, so they can be compared with times given in another zone.
QDateTime utc(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// The message of launch at login set on or off.
QString launchAtLogin(bool enabled)
{
    // Built from AppState's own constant, so the tests follow a change of the wording and pin only
    // the value after it.
    return LogCapture::message(AppState::launchAtLoginLog) + (enabled ? u" true"_qs : u" false"_qs);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestAppStateHousekeeping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstPurgeDecidesRetention_data();
    void firstPurgeDecidesRetention();
    void purgeCutsAtCalendarDays_data();
    void purgeCutsAtCalendarDays();
    void noRetentionKeepsEverything_data();
    void noRetentionKeepsEverything();
    void launchAtLoginWritesTheAutostartEntry();
    void launchAtLoginFailureIsReported();
    void startHotkeyListening_data();
    void startHotkeyListening();
    void newMainShortcut();
    void newSecondShortcut();
    void aShortcutChosenAgain();
    void shortcutChangeWithoutDesktopRegistersNothing();
};

void TestAppStateHousekeeping::firstPurgeDecidesRetention_data()
{
    QTest::addColumn<bool>("onDisk");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<bool>("countFails");
    QTest::addColumn<QVariant>("retention"); // invalid: nothing stored

    // A stored 0 means no limit, as noRetentionKeepsEverything shows. The three sessions are 100
    // to 102 days old, so a limit of 30 days would delete them all.
    QTest::newRow("existing history is kept whole") << true << 3 << false << QVariant(0);
    QTest::newRow("a new user keeps 30 days") << true << 0 << false << QVariant(30);
    // The store could not be opened on disk: the user's real history is unknown.
    QTest::newRow("store in memory, with sessions") << false << 3 << false << QVariant();
    QTest::newRow("store in memory, empty") << false << 0 << false << QVariant();
    // The store is empty here, so a failed count taken for zero would look like a new user and
    // store 30. The row demands that nothing is stored.
    QTest::newRow("count fails") << true << 0 << true << QVariant();
}

void TestAppStateHousekeeping::firstPurgeDecidesRetention()
{
    QFETCH(bool, onDisk);
    QFETCH(int, sessions);
    QFETCH(bool, countFails);
    QFETCH(QVariant, retention);

    AppStateRig rig;
    AppState &state = rig.make();
    ModelContext &context
        = rig.openStore(onDisk ? ModelConfiguration::onDisk(rig.storePath()) : ModelConfiguration::inMemory());
    // Every session is older than the 30 days a new user gets, so a wrong decision shows up as
    // lost sessions and not just as a wrong setting.
    for (int i = 0; i < sessions; ++i)
        context.insert(session(rig.clock.now().addDays(-100 - i)));
    context.save();
    // Renaming the table behind the context's back makes the count fail while the store itself
    // stays open.
    const QString table = DictationSession::entityDescription().table;
    if (countFails)
        QCOMPARE(runOnStore(rig.storePath(), "ALTER TABLE " + table.toUtf8() + " RENAME TO ZHIDDEN"), QString());

    state.purgeExpiredSessions();
    // An invalid QVariant differs from one holding 0, so this tells "nothing decided" from
    // "decided to keep everything".
    QCOMPARE(rig.defaults.object(u"retentionDays"_qs), retention);
    // The table needs its name back before timestamps() can fetch from it.
    if (countFails)
        QCOMPARE(runOnStore(rig.storePath(), "ALTER TABLE ZHIDDEN RENAME TO " + table.toUtf8()), QString());
    QCOMPARE(timestamps(context).size(), sessions);

    // Later purges keep what the first one decided.
    state.purgeExpiredSessions();
    // A second purge acts on whatever the first one stored. Had the row with three sessions in
    // memory stored 30, they would vanish here.
    QCOMPARE(timestamps(context).size(), sessions);
}

void TestAppStateHousekeeping::purgeCutsAtCalendarDays_data()
{
    QTest::addColumn<QDateTime>("now");
    // Together, kept and deleted are all the sessions the test inserts; the earliest kept time is
    // the cut-off itself, which must survive.
    QTest::addColumn<QList<QDateTime>>("kept");
    QTest::addColumn<QList<QDateTime>>("deleted");

    // The 08:30 entries below tell calendar days from hours. Into summer time, 168 hours back is
    // 08:00 UTC and would keep 08:30, but the cut-off of 09:00 deletes it. Out of summer time, 168
    // hours back is 09:00 and would delete 08:30, but the cut-off of 08:00 keeps it.
    const QTimeZone berlin("Europe/Berlin");
    // Summer time began on 29 March: seven days before 10:00 on 31 March is 10:00 on 24 March,
    // 09:00 UTC, an hour after the instant 168 hours earlier.
    QTest::newRow("into summer time") << QDateTime(QDate(2026, 3, 31), QTime(10, 0), berlin)
                                      << QList<QDateTime> { utc(2026, 3, 24, 9), utc(2026, 3, 30, 12) }
                                      << QList<QDateTime> { utc(2026, 3, 24, 8, 59, 59), utc(2026, 3, 24, 8, 30),
                                             utc(2026, 2, 1, 12) };
    // Summer time ended on 25 October: the cut-off is 10:00 summer time on 20 October, 08:00
    // UTC, an hour before the instant 168 hours earlier.
    QTest::newRow("out of summer time") << QDateTime(QDate(2026, 10, 27), QTime(10, 0), berlin)
                                        << QList<QDateTime> { utc(2026, 10, 20, 8), utc(2026, 10, 20, 8, 30) }
                                        << QList<QDateTime> { utc(2026, 10, 20, 7, 59, 59) };
    // Where the clocks change at midnight the cut-off is still the same clock time 7 days back.
    const auto around = [](const char *zone, QDate day, const QDateTime &cutoff) {
        // Noon local time exists once on every day used here, so the expected cut-off is never
        // ambiguous.
        const QDateTime now(day, QTime(12, 0), QTimeZone(zone));
        QTest::addRow("%s %s", zone, qPrintable(day.toString(Qt::ISODate)))
            << now << QList<QDateTime> { cutoff, cutoff.addSecs(3600) } << QList<QDateTime> { cutoff.addSecs(-1) };
    };
    // Noon on 2 April is 12:00 UTC in summer time; noon on 26 March, an hour behind UTC, is 13:00
    // UTC. Counting 168 hours would give 12:00 and keep the session one second before the cut-off.
    around("Atlantic/Azores", QDate(2025, 4, 2), utc(2025, 3, 26, 13));
    // The opposite change: now is 13:00 UTC and the cut-off 12:00 UTC, so counting 168 hours would
    // delete the session lying exactly on the cut-off.
    around("Atlantic/Azores", QDate(2025, 10, 30), utc(2025, 10, 23, 12));
    // In the southern hemisphere summer time begins in September: noon is 15:00 UTC on 10
    // September but 16:00 UTC on 3 September.
    around("America/Santiago", QDate(2025, 9, 10), utc(2025, 9, 3, 16));
    around("America/Santiago", QDate(2025, 4, 8), utc(2025, 4, 1, 15));
    // London and New York change their clocks in the small hours and not at midnight; the same
    // rule has to hold there.
    around("Europe/London", QDate(2025, 4, 2), utc(2025, 3, 26, 12));
    around("America/New_York", QDate(2025, 3, 12), utc(2025, 3, 5, 17));
}

void TestAppStateHousekeeping::purgeCutsAtCalendarDays()
{
    QFETCH(QDateTime, now);
    QFETCH(QList<QDateTime>, kept);
    QFETCH(QList<QDateTime>, deleted);

    AppStateRig rig;
    // The days are counted in the row's zone, so the result does not hang on the zone of the
    // machine running the test.
    rig.timeZone = now.timeZone();
    // A zone missing from the system's time zone data would be invalid; stopping here names that
    // cause instead of showing a puzzling list of sessions.
    QVERIFY(rig.timeZone.isValid());
    rig.clock.setNow(now);
    rig.defaults.setValue(u"retentionDays"_qs, 7);
    AppState &state = rig.make();
    ModelContext &context = rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
    for (const QDateTime &time : kept + deleted)
        context.insert(session(time));
    context.save();

    LogCapture persistence("com.tavro.app.Persistence");
    state.purgeExpiredSessions();
    QList<QDateTime> expected = kept;
    // The rows may list times in any order, while timestamps() returns them oldest first.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(timestamps(context), expected);
    // The purge must save its deletions itself; pending changes would mean they exist only in the
    // context.
    QVERIFY(!context.hasChanges());
    // One message carries the total, for example "Purged 3 expired sessions" for the first row,
    // not one message for each session.
    QCOMPARE(persistence.messages(u"com.tavro.app.Persistence"_qs),
        QStringList { u"Purged %1 expired sessions"_qs.arg(deleted.size()) });

    // Nothing left to purge: nothing is written or logged.
    QSignalSpy saved(&context, &ModelContext::didSave);
    state.purgeExpiredSessions();
    // The spy was created after the first purge, so it counts only saves made by the second.
    QCOMPARE(saved.count(), 0);
    QCOMPARE(persistence.messages(u"com.tavro.app.Persistence"_qs).size(), 1);
}

void TestAppStateHousekeeping::noRetentionKeepsEverything_data()
{
    QTest::addColumn<QVariant>("retention");
    QTest::newRow("0") << QVariant(0);
    QTest::newRow("-1") << QVariant(-1);
    // Text is not converted to a number: read as 7, it would delete the session of three years
    // ago.
    QTest::newRow("text") << QVariant(u"7"_qs);
}

void TestAppStateHousekeeping::noRetentionKeepsEverything()
{
    QFETCH(QVariant, retention);
    AppStateRig rig;
    rig.defaults.setValue(u"retentionDays"_qs, retention);
    AppState &state = rig.make();
    ModelContext &context = rig.openStore();
    context.insert(session(rig.clock.now().addYears(-3)));
    context.save();
    state.purgeExpiredSessions();
    QCOMPARE(timestamps(context).size(), 1);
    // A stored value is left as found, even an unusable one. The choice between 0 and 30 is made
    // only when nothing is stored.
    QCOMPARE(rig.defaults.object(u"retentionDays"_qs), retention);
}

void TestAppStateHousekeeping::launchAtLoginWritesTheAutostartEntry()
{
    AppStateRig rig;
    AppState &state = rig.make();
    const QString entry = rig.home.configHome() + u"/autostart/com.tavro.app.desktop"_qs;
    LogCapture log("com.tavro.app.App");

    state.updateLaunchAtLogin(true);
    QVERIFY(QFile::exists(entry));
    QCOMPARE(rig.defaults.boolValue(u"launchAtLogin"_qs), std::optional<bool>(true));
    QCOMPARE(state.launchAtLoginError(), std::nullopt);

    // Already enabled: the entry is left as it is, and the request still counts as done.
    QFile file(entry);
    // Replaces the entry with a marked one. If the next call wrote the file again, the marker
    // would be gone.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Desktop Entry]\nX-Edited-By-User=true\n");
    file.close();
    state.updateLaunchAtLogin(true);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("X-Edited-By-User"));
    file.close();

    state.updateLaunchAtLogin(false);
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(rig.defaults.boolValue(u"launchAtLogin"_qs), std::optional<bool>(false));
    // Not enabled: nothing to remove, and that is success.
    state.updateLaunchAtLogin(false);
    QCOMPARE(rig.defaults.boolValue(u"launchAtLogin"_qs), std::optional<bool>(false));

    // Each request logs once, including the two that had nothing to do. The extra parentheses keep
    // the macro from splitting its argument at the commas in the list.
    QCOMPARE(log.messages(u"com.tavro.app.App"_qs),
        (QStringList { launchAtLogin(true), launchAtLogin(true), launchAtLogin(false), launchAtLogin(false) }));
}

void TestAppStateHousekeeping::launchAtLoginFailureIsReported()
{
    AppStateRig rig;
    AppState &state = rig.make();
    // A plain file where the autostart folder belongs: the folder cannot be written, also for
    // root, who ignores permissions.
    const QString folder = rig.home.configHome() + u"/autostart"_qs;
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log("com.tavro.app.App");
    QSignalSpy errorChanged(&state, &AppState::launchAtLoginErrorChanged);

    state.updateLaunchAtLogin(true);
    const QString message = u"Couldn't create the folder %1."_qs.arg(folder);
    QCOMPARE(state.launchAtLoginError(), std::optional<QString>(message));
    // The setting records the state reached and not the one asked for: enabling failed, so false
    // is stored.
    QCOMPARE(rig.defaults.boolValue(u"launchAtLogin"_qs), std::optional<bool>(false));
    // Comparing all captured lines also proves that the usual message of success was not logged.
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(QtCriticalMsg, AppState::launchAtLoginFailedLog, u": "_qs + message) });
    QCOMPARE(errorChanged.count(), 1);

    // The next successful change clears the message.
    QVERIFY(QFile::remove(folder));
    state.updateLaunchAtLogin(true);
    QCOMPARE(state.launchAtLoginError(), std::nullopt);
    QCOMPARE(rig.defaults.boolValue(u"launchAtLogin"_qs), std::optional<bool>(true));
}

void TestAppStateHousekeeping::startHotkeyListening_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("trusted"); // the display has XTEST and XInput 2
    QTest::addColumn<bool>("inputOpens");
    QTest::addColumn<bool>("shortcutHeldElsewhere");
    QTest::addColumn<bool>("registered");
    // Whether the log must report the permission as revoked. This is separate from granted, which
    // is the state held after the start.
    QTest::addColumn<bool>("revoked");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("granted");

    QTest::newRow("registered") << true << true << true << false << true << false << 0 << true;
    QTest::newRow("registered, no microphone") << false << true << true << false << true << false << 0 << true;
    // The permission looks granted but watching fails, so the revocation is logged and access
    // requested once. As the permission still reads as granted, polling does not start.
    QTest::newRow("input cannot be watched") << true << true << false << false << false << true << 1 << true;
    // Without the permission there is nothing to revoke: access is requested once and polling
    // waits for it to appear.
    QTest::newRow("no usable display") << true << false << false << false << false << false << 1 << false;
    // Another application holding the shortcut says nothing about the permission.
    QTest::newRow("shortcut held elsewhere") << true << true << true << true << false << false << 0 << true;
}

void TestAppStateHousekeeping::startHotkeyListening()
{
    QFETCH(bool, microphone);
    QFETCH(bool, trusted);
    QFETCH(bool, inputOpens);
    QFETCH(bool, shortcutHeldElsewhere);
    QFETCH(bool, registered);
    QFETCH(bool, revoked);
    QFETCH(int, requests);
    QFETCH(bool, granted);

    AppStateRig rig;
    rig.microphone.opens = microphone;
    rig.speechModel.installed = true;
    rig.accessibility.trusted = trusted;
    rig.input.available = inputOpens;
    // This is the main shortcut AppState uses when none is stored, so holding it leaves nothing
    // registered.
    if (shortcutHeldElsewhere)
        rig.input.inUse.insert(KeyCombo { 61, 0 });
    AppState &state = rig.make();
    LogCapture log("com.tavro.app.Permissions");

    state.startHotkeyListening();
    QCOMPARE(state.permissions().microphoneGranted(), microphone);
    QCOMPARE(state.permissions().speechRecognitionGranted(), true);
    // The audio input is prepared ahead of the first press, but only if the microphone could be
    // opened.
    QCOMPARE(rig.audioInput->prepareCount, microphone ? 1 : 0);
    QCOMPARE(state.hotkeyManager().isRegistered(), registered);
    QCOMPARE(log.messages(u"com.tavro.app.Permissions"_qs)
                 .contains(LogCapture::message(PermissionsManager::accessibilityRevokedLog)),
        revoked);
    QCOMPARE(rig.accessibility.requests, requests);
    QCOMPARE(state.permissions().accessibilityGranted(), granted);
    QCOMPARE(state.permissions().isPolling(), !granted);

    // A microphone reached only later (the sound server not answering as the program started) is
    // made ready then: a press read late by a busy main thread still opens it at once.
    if (!microphone) {
        rig.microphone.opens = true;
        state.permissions().checkMicrophonePermission();
        QCOMPARE(rig.audioInput->prepareCount, registered ? 1 : 0);
        // Ends the test if no handler for early presses was installed, before the next line would
        // call it.
        QVERIFY(rig.input.earlyPress);
        rig.input.earlyPress(rig.clock.monotonicSeconds());
        QCOMPARE(rig.audioInput->isRunning(), registered);
    }
}

void TestAppStateHousekeeping::newMainShortcut()
{
    const KeyCombo middle { 1002, 0 };
    const KeyCombo ctrlShiftK { 40, 0x60000 };
    AppStateRig rig;
    rig.accessibility.trusted = true;
    // Stored before make(), because AppState reads its shortcuts from the settings when it is
    // created.
    rig.defaults.setValue(u"secondaryHotkeyKeyCode"_qs, 1002);
    rig.defaults.setValue(u"secondaryHotkeyModifiers"_qs, 0);
    AppState &state = rig.make();
    QCOMPARE(state.hotkeyManager().secondaryCombo(), std::optional(middle));
    state.hotkeyManager().registerShortcuts();

    state.updateHotkey(ctrlShiftK);
    QVERIFY(state.hotkeyManager().isRegistered());
    // The two shortcuts take different routes: the key combination is grabbed as a hot key, while
    // the middle button is only watched.
    QCOMPARE(rig.input.hotKeys, QList<KeyCombo> { ctrlShiftK });
    QCOMPARE(rig.input.watched, QList<KeyCombo> { middle });
    QCOMPARE(rig.defaults.integerValue(u"hotkeyKeyCode"_qs), std::optional<qint64>(40));
    QCOMPARE(rig.defaults.integerValue(u"hotkeyModifiers"_qs), std::optional<qint64>(0x60000));
    QCOMPARE(rig.defaults.integerValue(u"secondaryHotkeyKeyCode"_qs), std::optional<qint64>(1002));

    // The second shortcut becoming the main one: it is dropped, with its keys.
    state.updateHotkey(middle);
    QCOMPARE(state.hotkeyManager().currentCombo(), middle);
    QCOMPARE(state.hotkeyManager().secondaryCombo(), std::nullopt);
    QVERIFY(!rig.defaults.contains(u"secondaryHotkeyKeyCode"_qs));
    QVERIFY(!rig.defaults.contains(u"secondaryHotkeyModifiers"_qs));
    // A second AppState made from the same settings shows that the change would survive a restart.
    QCOMPARE(rig.make().hotkeyManager().currentCombo(), middle);
}

void TestAppStateHousekeeping::newSecondShortcut()
{
    const KeyCombo f5 { 96, 0 };
    AppStateRig rig;
    AppState &state = rig.make();
    state.hotkeyManager().registerShortcuts();

    state.updateSecondaryHotkey(f5);
    QVERIFY(state.hotkeyManager().isRegistered());
    QCOMPARE(rig.input.hotKeys, QList<KeyCombo> { f5 });
    QCOMPARE(rig.defaults.integerValue(u"secondaryHotkeyKeyCode"_qs), std::optional<qint64>(96));
    QCOMPARE(rig.defaults.integerValue(u"secondaryHotkeyModifiers"_qs), std::optional<qint64>(0));
    QCOMPARE(rig.make().hotkeyManager().secondaryCombo(), std::optional(f5));

    // The main shortcut as the second one counts as none.
    rig.state->updateSecondaryHotkey(KeyCombo { 61, 0 });
    // From here the test goes through rig.state, since make() has been called again after the
    // first reference was taken.
    QCOMPARE(rig.state->hotkeyManager().secondaryCombo(), std::nullopt);
    QVERIFY(!rig.defaults.contains(u"secondaryHotkeyKeyCode"_qs));
    QVERIFY(!rig.defaults.contains(u"secondaryHotkeyModifiers"_qs));
}

void TestAppStateHousekeeping::aShortcutChosenAgain()
{
    // The shortcuts in force chosen again are not given back (which would end a dictation they
    // record); one another application held is tried again.
    const KeyCombo rightAlt { 61, 0 };
    const KeyCombo f5 { 96, 0 };
    AppStateRig rig;
    rig.accessibility.trusted = true;
    rig.input.inUse.insert(f5);
    AppState &state = rig.make();
    state.updateSecondaryHotkey(f5);
    // One shortcut is enough to count as registered: the main one works although F5 is held
    // elsewhere and listed as in use.
    QVERIFY(state.hotkeyManager().isRegistered());
    QCOMPARE(state.hotkeyManager().shortcutsInUse(), QList<KeyCombo> { f5 });
    LogCapture log("com.tavro.app.Hotkeys");
    const QString unregistered = LogCapture::line(QtInfoMsg, HotkeyManager::unregisteredLog);

    state.updateHotkey(rightAlt);
    QVERIFY(!log.lines().contains(unregistered));

    rig.input.inUse.clear();
    state.updateSecondaryHotkey(f5);
    // Retrying gives back the current registration and registers anew, so the message that was
    // forbidden above is required here.
    QVERIFY(log.lines().contains(unregistered));
    QCOMPARE(rig.input.hotKeys, QList<KeyCombo> { f5 });
    QVERIFY(state.hotkeyManager().shortcutsInUse().isEmpty());

    // Clears the message left by the retry, which would otherwise fail the check below.
    log.clear();
    state.updateSecondaryHotkey(f5);
    state.updateHotkey(rightAlt);
    QVERIFY(!log.lines().contains(unregistered));
    QVERIFY(state.hotkeyManager().isRegistered());
}

void TestAppStateHousekeeping::shortcutChangeWithoutDesktopRegistersNothing()
{
    AppStateRig rig;
    rig.accessibility.trusted = false;
    AppState &state = rig.make();
    state.updateHotkey({ 96, 0 });
    state.updateSecondaryHotkey(KeyCombo { 1003, 0 });
    QVERIFY(!state.hotkeyManager().isRegistered());
    // Not even an attempt to open the input is made, yet both choices are stored for a later
    // start.
    QCOMPARE(rig.input.openCalls, 0);
    QCOMPARE(rig.defaults.integerValue(u"hotkeyKeyCode"_qs), std::optional<qint64>(96));
    QCOMPARE(rig.defaults.integerValue(u"secondaryHotkeyKeyCode"_qs), std::optional<qint64>(1003));
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestAppStateHousekeeping)
#include "tst_AppStateHousekeeping.moc"
