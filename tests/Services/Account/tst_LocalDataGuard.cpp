/*
 * Checks how the data kept on this machine is tied to the account that signs in. A sign-in
 * reported to LocalDataGuard claims the data, matches the owner held in the settings, or leaves
 * the new address pending while the account store starts counting for it. The question is settled
 * by keepLocalData, by startFresh, or by the owner signing in again. Tests that need state build
 * their own Rig, then read the settings, the account record and the captured log directly. The
 * last test covers ShortcutPromptGuard, which keeps its list of prompted accounts in the same kind
 * of settings file.
 */
#include "Foundation/PlatformTexts.h"
#include "Foundation/UserDefaults.h"
#include "Models/DefaultPersonas.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/Persona.h"
#include "Models/TavroSchema.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/StoreCounts.h"
#include "support/StoreSql.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Verdict = LocalDataOwnership::Verdict;

namespace {

// The tests read this key straight from the settings, so they check what was persisted and not
// merely what the guard reports.
const QString ownerKey = u"localDataOwner"_qs;
// The three addresses are already trimmed and in lower case, the form the guard stores, so they
// serve both as input and as the expected value.
const QString amy = u"amy@example.com"_qs;
const QString bob = u"bob@example.com"_qs;
const QString cal = u"cal@example.com"_qs;
// The complete captured line, level prefix included, because the tests compare whole log lists.
const QString askedLine = u"info: "_qs + PlatformTexts::Account::differentAccountSignedIn.toString();
// A fixed zone and first weekday keep day and week boundaries independent of the machine running
// the tests.
const Calendar kUtc(QTimeZone::utc(), Qt::Monday);

// The guards over their own settings file, and an account store over a store in memory or on
// disk holding some history, two dictionary words and a voice of the user's beside the built-in
// ones.
struct Rig
{
    explicit Rig(const ModelConfiguration &configuration = ModelConfiguration::inMemory())
        : container(tavroSchema(), configuration)
    {
        store.attach(context());
        for (const auto &persona : DefaultPersonas::all(clock))
            context().insert(persona);
        // Taken from a second call to all(), then turned into a voice of the user's: with the
        // built-in flag off it is one that startFresh has to delete while the built-in ones stay.
        auto own = DefaultPersonas::all(clock).first();
        own->setIsBuiltIn(false);
        own->setName(u"Mine"_qs);
        context().insert(own);
        for (int i = 0; i < 3; ++i)
            context().insert(
                std::make_shared<DictationSession>(QUuid::createUuid(), clock.now(), u"Hello"_qs, u"Hello"_qs,
                    std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt));
        for (const QString &word : { u"Tavro"_qs, u"Qt"_qs })
            context().insert(
                std::make_shared<DictionaryEntry>(QUuid::createUuid(), word, std::nullopt, std::nullopt, clock.now()));
        context().save();
        // The 40 words are the marker followed through the tests: they stay for the account that
        // claims the data or is renamed, and read 0 once a different account is being counted.
        store.recordWords(40, clock.now(), kUtc);
    }

    ModelContext &context() { return container.mainContext(); }
    // Dereferences without a check, which relies on the attach in the constructor. It asks the
    // store on each call, so a test that attaches again sees the reloaded record.
    Account &account() { return *store.account(); }
    // Members are built in the order declared and destroyed in reverse. The folder must come
    // before the settings that live in it, the clock before the account store that keeps its
    // address, and the settings before the guard.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(u"defaults.json"_qs) };
    FakeClock clock;
    ModelContainer container;
    AccountStore store { AccountStore::Environment { &clock, [] { return kUtc; } } };
    LocalDataGuard guard { defaults };
};

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which supplies its rows. Renaming one of a pair without the other breaks that link.
class TestLocalDataGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdict_data();
    void verdict();
    void firstAccountClaimsAndTheOwnerAgainChangesNothing();
    void aDifferentAccountIsFlaggedOncePerPendingSpell();
    void anotherAccountOrTheOwnerReplacesThePendingOne();
    void aRenamedAccountKeepsWhatIsItsOwn();
    void keepLocalData();
    void startFresh_data();
    void startFresh();
    void startFreshThatFailsLeavesEverything_data();
    void startFreshThatFailsLeavesEverything();
    void shortcutPrompt();
};

void TestLocalDataGuard::verdict_data()
{
    // The type named here must be exactly the one QFETCH asks for, which is why the rows spell out
    // std::optional values and do not pass a bare QString or std::nullopt.
    QTest::addColumn<std::optional<QString>>("owner");
    QTest::addColumn<QString>("signingIn");
    QTest::addColumn<Verdict>("expected");
    QTest::newRow("no owner") << std::optional<QString>() << amy << Verdict::claim;
    QTest::newRow("empty owner") << std::optional<QString>(u""_qs) << amy << Verdict::claim;
    QTest::newRow("same, other capitals and spaces")
        << std::optional(amy) << u"\n Amy@Example.com\t"_qs << Verdict::sameOwner;
    QTest::newRow("another account") << std::optional(amy) << bob << Verdict::differentAccount;
    // The stored owner is compared as stored.
    QTest::newRow("owner stored with capitals")
        << std::optional(u"Amy@example.com"_qs) << amy << Verdict::differentAccount;
}

void TestLocalDataGuard::verdict()
{
    QFETCH(std::optional<QString>, owner);
    QFETCH(QString, signingIn);
    QFETCH(Verdict, expected);
    QCOMPARE(LocalDataOwnership::verdict(owner, signingIn), expected);
}

void TestLocalDataGuard::firstAccountClaimsAndTheOwnerAgainChangesNothing()
{
    Rig rig;
    QSignalSpy pending(&rig.guard, &LocalDataGuard::pendingEmailChanged);
    LogCapture log("com.tavro.app.Account");
    // The claim writes the normalised address, not the one typed, which is what lets the next
    // report in other capitals match.
    QCOMPARE(rig.guard.accountSignedIn(u"  Amy@Example.COM \n"_qs, rig.store), Verdict::claim);
    QCOMPARE(rig.defaults.stringValue(ownerKey), amy);
    QCOMPARE(rig.guard.accountSignedIn(u"AMY@example.com "_qs, rig.store), Verdict::sameOwner);
    QCOMPARE(rig.defaults.stringValue(ownerKey), amy);
    // Only spaces: as if nobody signed in.
    QCOMPARE(rig.guard.accountSignedIn(u" \t"_qs, rig.store), Verdict::sameOwner);
    QCOMPARE(rig.defaults.stringValue(ownerKey), amy);
    QCOMPARE(rig.guard.pendingEmail(), std::nullopt);
    // Neither a claim nor a repeated sign-in may announce anything, since a pendingEmailChanged
    // signal would stand for a question to the user.
    QCOMPARE(pending.size(), 0);
    QCOMPARE(rig.account().wordsAllTime(), 40);
    QCOMPARE(log.lines(), QStringList());
}

void TestLocalDataGuard::aDifferentAccountIsFlaggedOncePerPendingSpell()
{
    Rig rig;
    // Amy claims the data before the spy and the log capture exist, so the counts below belong to
    // Bob alone.
    rig.guard.accountSignedIn(amy, rig.store);
    QSignalSpy pending(&rig.guard, &LocalDataGuard::pendingEmailChanged);
    LogCapture log("com.tavro.app.Account");
    QCOMPARE(rig.guard.accountSignedIn(u" Bob@Example.com"_qs, rig.store), Verdict::differentAccount);
    QCOMPARE(rig.guard.pendingEmail(), bob);
    QCOMPARE(pending.size(), 1);
    // Counting moves to Bob at once, from 0, so Amy's 40 words are not credited to him. The stored
    // owner stays Amy until the user has answered.
    QCOMPARE(rig.account().collectionAccount(), bob);
    QCOMPARE(rig.account().wordsAllTime(), 0);
    QCOMPARE(rig.defaults.stringValue(ownerKey), amy);
    QCOMPARE(log.lines(), QStringList { askedLine });

    // Bob dictates while the question is open; every sync reports him again.
    rig.store.recordWords(7, rig.clock.now(), kUtc);
    // Repeated reports of the pending account must be harmless: resetting the counters each time
    // would lose the 7 words, and signalling each time would ask the user again.
    for (int sync = 0; sync < 3; ++sync)
        QCOMPARE(rig.guard.accountSignedIn(bob, rig.store), Verdict::differentAccount);
    QCOMPARE(rig.account().wordsAllTime(), 7);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(log.lines().size(), 1);

    // Only spaces change nothing, the pending account included.
    QCOMPARE(rig.guard.accountSignedIn(u"   "_qs, rig.store), Verdict::sameOwner);
    // The sameOwner verdict for a blank address therefore does not mean that the question is
    // settled; pendingEmail is what tells that.
    QCOMPARE(rig.guard.pendingEmail(), bob);
}

void TestLocalDataGuard::anotherAccountOrTheOwnerReplacesThePendingOne()
{
    Rig rig;
    rig.guard.accountSignedIn(amy, rig.store);
    rig.guard.accountSignedIn(bob, rig.store);
    // Records the value held at the moment of each signal, because the order of the changes
    // matters here and a spy would only count them.
    QList<std::optional<QString>> seen;
    connect(
        &rig.guard, &LocalDataGuard::pendingEmailChanged, &rig.guard, [&] { seen.append(rig.guard.pendingEmail()); });
    LogCapture log("com.tavro.app.Account");

    QCOMPARE(rig.guard.accountSignedIn(cal, rig.store), Verdict::differentAccount);
    // Going from Bob to Cal passes through "nobody pending", so a listener sees the old question
    // close before the new one opens.
    QCOMPARE(seen, (QList<std::optional<QString>> { std::nullopt, cal }));
    QCOMPARE(rig.account().collectionAccount(), cal);
    // The capture began after Bob was flagged, so this one line is Cal's: a new pending account is
    // logged again.
    QCOMPARE(log.lines(), QStringList { askedLine });

    // The owner signs in again: nothing is asked any more, and nothing is touched.
    QCOMPARE(rig.guard.accountSignedIn(u"Amy@example.com"_qs, rig.store), Verdict::sameOwner);
    QCOMPARE(rig.guard.pendingEmail(), std::nullopt);
    QCOMPARE(rig.defaults.stringValue(ownerKey), amy);
    QCOMPARE(log.lines().size(), 1);
}

// An account named by a new address keeps its ownership, its counters and its prompt under it;
// its next report is the owner's, never a different account's.
void TestLocalDataGuard::aRenamedAccountKeepsWhatIsItsOwn()
{
    Rig rig;
    ShortcutPromptGuard prompt(rig.defaults);
    rig.guard.accountSignedIn(amy, rig.store);
    // Ties the counters to Amy before the rename. The same call under the new address further down
    // must then find its own account and leave the counters alone.
    rig.store.prepareCollectionSync(amy);
    prompt.onboardingCompleted(amy);
    LogCapture log("com.tavro.app.Account");
    const QString renamed = u"amy.new@example.com"_qs;
    // The guard, the account store and the prompt each hold their own copy of the address, so a
    // rename has to be passed to all three. The guard normalises both arguments, as the mixed
    // capitals here show.
    rig.guard.accountRenamed(u" Amy@Example.com"_qs, u"Amy.New@example.com"_qs);
    rig.store.renameAccount(amy, u"Amy.New@example.com"_qs);
    prompt.accountRenamed(amy, renamed);
    QCOMPARE(rig.defaults.stringValue(ownerKey), renamed);
    QCOMPARE(rig.account().collectionAccount(), renamed);
    QVERIFY(prompt.asked().contains(renamed));
    // A dictation pressed under the old address counts for the account under the new one.
    QVERIFY(rig.store.countsWordsOf(amy, renamed));
    // Amy's words also count when no account is named, but not when Bob is.
    QVERIFY(rig.store.countsWordsOf(amy, std::nullopt));
    QVERIFY(!rig.store.countsWordsOf(amy, bob));

    QCOMPARE(rig.guard.accountSignedIn(renamed, rig.store), Verdict::sameOwner);
    rig.store.prepareCollectionSync(renamed);
    // Had the new address been taken for a different account, the counters would have started
    // again at 0, as they do for Bob in the test of a flagged account.
    QCOMPARE(rig.account().wordsUnsynced(), 40);
    QCOMPARE(rig.account().wordsAllTime(), 40);
    QCOMPARE(rig.guard.pendingEmail(), std::nullopt);
    QCOMPARE(log.lines(), QStringList());

    // A pending account renamed waits under its new address; the record loaded again later in the
    // run follows the rename.
    rig.guard.accountSignedIn(bob, rig.store);
    rig.guard.accountRenamed(bob, u"bob.new@example.com"_qs);
    QCOMPARE(rig.guard.pendingEmail(), u"bob.new@example.com"_qs);
    rig.store.renameAccount(bob, u"bob.new@example.com"_qs);
    // Attaching again stands for loading the record later in the run: the new address has to
    // survive it.
    rig.store.attach(rig.context());
    QCOMPARE(rig.account().collectionAccount(), u"bob.new@example.com"_qs);
}

void TestLocalDataGuard::keepLocalData()
{
    Rig rig;
    rig.guard.accountSignedIn(amy, rig.store);
    const StoreCounts before = StoreCounts::of(rig.context());
    // Without a pending account the call must leave the owner alone and not overwrite it with
    // nothing.
    rig.guard.keepLocalData(); // nothing pending
    QCOMPARE(rig.defaults.stringValue(ownerKey), amy);

    rig.guard.accountSignedIn(bob, rig.store);
    rig.guard.keepLocalData();
    QCOMPARE(rig.defaults.stringValue(ownerKey), bob);
    QCOMPARE(rig.guard.pendingEmail(), std::nullopt);
    // Keeping the data changes who owns it, not the records: the counts equal those taken before
    // Bob appeared.
    QCOMPARE(StoreCounts::of(rig.context()), before);
    QCOMPARE(rig.guard.accountSignedIn(bob, rig.store), Verdict::sameOwner);
}

void TestLocalDataGuard::startFresh_data()
{
    QTest::addColumn<bool>("pending");
    QTest::newRow("for the pending account") << true;
    QTest::newRow("nothing pending") << false;
}

void TestLocalDataGuard::startFresh()
{
    QFETCH(bool, pending);
    // A folder apart from the Rig's own, since the store file has to outlive the Rig to be opened
    // a second time.
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tavro.store"_qs);
    {
        Rig rig(ModelConfiguration::onDisk(path));
        rig.guard.accountSignedIn(amy, rig.store);
        if (pending)
            rig.guard.accountSignedIn(bob, rig.store);
        // Created after the sign-ins, so that it counts the saves made by startFresh and no
        // others.
        QSignalSpy saved(&rig.context(), &ModelContext::didSave);
        rig.guard.startFresh(rig.context());
        QCOMPARE(saved.size(), 1); // one unit
        // With Bob pending the emptied store becomes his; with nobody pending Amy remains the
        // owner of it.
        QCOMPARE(rig.defaults.stringValue(ownerKey), pending ? bob : amy);
        QCOMPARE(rig.guard.pendingEmail(), std::nullopt);
        QVERIFY(!rig.context().hasChanges());
        // The account record is not left missing or doubled: exactly one exists after the reset.
        QCOMPARE(rig.context().fetchCount<Account>(), 1);
    }
    // The first container is gone by now, so these counts come from the file and not from objects
    // still in memory. One count is 4 and the others are 0.
    ModelContainer reopened(tavroSchema(), ModelConfiguration::onDisk(path));
    QCOMPARE(StoreCounts::of(reopened.mainContext()), (StoreCounts { 0, 0, 4, 0 }));
}

void TestLocalDataGuard::startFreshThatFailsLeavesEverything_data()
{
    QTest::addColumn<bool>("waiting"); // two dictations whose save failed wait for the next save
    QTest::newRow("everything saved") << false;
    QTest::newRow("dictations waiting to be saved") << true;
}

void TestLocalDataGuard::startFreshThatFailsLeavesEverything()
{
    QFETCH(bool, waiting);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Tavro.store"_qs);
    StoreCounts before {};
    {
        // The store has to be on disk because the failures below are provoked by running SQL on
        // its file.
        Rig rig(ModelConfiguration::onDisk(path));
        rig.guard.accountSignedIn(amy, rig.store);
        rig.guard.accountSignedIn(bob, rig.store);
        // A history record held in memory, as the history screen holds them.
        const auto shown = rig.context().fetch<DictationSession>().first();
        before = StoreCounts::of(rig.context());
        if (waiting) {
            // The trigger aborts each insert into the history table, so the save throws and the
            // two new dictations stay behind as unsaved insertions. An empty string from
            // runOnStore means that the statement succeeded.
            QCOMPARE(runOnStore(path,
                         "CREATE TRIGGER refuse BEFORE INSERT ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'full'); "
                         "END;"),
                QString());
            for (int i = 0; i < 2; ++i)
                rig.context().insert(std::make_shared<DictationSession>(QUuid::createUuid(), rig.clock.now(),
                    u"Waiting"_qs, u"Waiting"_qs, std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 1.0,
                    std::nullopt, std::nullopt));
            QVERIFY_THROWS_EXCEPTION(StoreError, rig.context().save());
            // The trigger must go before startFresh, or the final save of this test would be
            // refused as well.
            QCOMPARE(runOnStore(path, "DROP TRIGGER refuse;"), QString());
            // The counts taken from the context include insertions still waiting, so 3 stored
            // dictations become 5.
            before.sessions += 2;
        }

        // The voices cannot be deleted: the history and the dictionary went first.
        QCOMPARE(runOnStore(path, "ALTER TABLE ZPERSONA RENAME TO ZPERSONA_AWAY"), QString());
        QVERIFY_THROWS_EXCEPTION(StoreError, rig.guard.startFresh(rig.context()));
        // Pending account and owner are as before: the settings must not name Bob as owner of a
        // store that was never emptied.
        QCOMPARE(rig.guard.pendingEmail(), bob);
        QCOMPARE(rig.defaults.stringValue(ownerKey), amy);
        // Undoing the deletions must not discard older unsaved work: two waiting dictations are
        // still two, and with none waiting the context has no changes left.
        QCOMPARE(rig.context().hasChanges(), waiting);
        QCOMPARE(rig.context().unsavedInsertions<DictationSession>(), waiting ? 2 : 0);
        // Given its name back before the counts, which need to read the table.
        QCOMPARE(runOnStore(path, "ALTER TABLE ZPERSONA_AWAY RENAME TO ZPERSONA"), QString());

        QCOMPARE(StoreCounts::of(rig.context()), before);
        // Compares pointers: the very object held since before the failure is the stored record
        // again, so the edit made through it below reaches the file.
        QCOMPARE(rig.context().fetch<DictationSession>().first(), shown); // a stored record again
        // The user keeps the data; the next save writes only what is new.
        rig.guard.keepLocalData();
        rig.store.recordWords(3, rig.clock.now(), kUtc);
        shown->setCleanTranscript(u"Edited"_qs);
        rig.context().save();
        QCOMPARE(rig.defaults.stringValue(ownerKey), bob);
    }
    ModelContainer reopened(tavroSchema(), ModelConfiguration::onDisk(path));
    // Read from the reopened file, this shows that the waiting dictations were written once and
    // that none of the old records was lost or inserted twice.
    QCOMPARE(StoreCounts::of(reopened.mainContext()), before);
    QCOMPARE(
        reopened.mainContext().fetchCount<DictationSession>(key(&DictationSession::cleanTranscript) == u"Edited"_qs),
        1);
}

// The flag passed to accountSignedIn tells whether the first-run setup is done. An account is
// prompted when the flag is true, the address is not blank, and it is not yet in the stored list.
void TestLocalDataGuard::shortcutPrompt()
{
    Rig rig;
    ShortcutPromptGuard guard(rig.defaults);
    QSignalSpy pending(&guard, &ShortcutPromptGuard::pendingEmailChanged);
    guard.accountSignedIn(u" Zed@Example.com "_qs, false);
    QCOMPARE(guard.pendingEmail(), std::nullopt); // not before the first-run setup
    guard.accountSignedIn(u"   "_qs, true);
    QCOMPARE(guard.pendingEmail(), std::nullopt);
    guard.accountSignedIn(u" Zed@Example.com "_qs, true);
    QCOMPARE(guard.pendingEmail(), u"zed@example.com"_qs);
    guard.accountSignedIn(amy, false); // changes nothing, the pending account stays
    QCOMPARE(guard.pendingEmail(), u"zed@example.com"_qs);
    guard.promptDismissed();
    QCOMPARE(guard.pendingEmail(), std::nullopt);
    // One signal for Zed becoming pending and one for the dismissal; the ignored calls sent none.
    QCOMPARE(pending.size(), 2);

    // Another account went through the setup; its address sorts first and has capitals.
    guard.onboardingCompleted(u" Amy@Example.com"_qs);
    // The same account in another spelling must not be listed twice, and the blank address after
    // it must not be listed at all.
    guard.onboardingCompleted(u"amy@example.com"_qs);
    guard.onboardingCompleted(u" "_qs);
    guard.promptDismissed(); // nothing pending: nothing recorded
    // Zed was recorded by the dismissal and Amy by the setup. The list is sorted, so Amy comes
    // first although she was added later.
    QCOMPARE(rig.defaults.stringListValue(u"shortcutPromptedAccounts"_qs), QStringList({ amy, u"zed@example.com"_qs }));
    // Both accounts are in the list, so neither is prompted again, whatever the capitals.
    guard.accountSignedIn(amy, true);
    guard.accountSignedIn(u"ZED@example.com"_qs, true);
    QCOMPARE(guard.pendingEmail(), std::nullopt);

    // The setup finishing for the pending account ends its prompt.
    guard.accountSignedIn(bob, true);
    QCOMPARE(guard.pendingEmail(), bob);
    guard.onboardingCompleted(u"BOB@example.com"_qs);
    QCOMPARE(guard.pendingEmail(), std::nullopt);
    // Bob joins the list through the finished setup, without any dismissal, and lands in sorted
    // place between the two others.
    QCOMPARE(
        rig.defaults.stringListValue(u"shortcutPromptedAccounts"_qs), QStringList({ amy, bob, u"zed@example.com"_qs }));
    guard.accountSignedOut();
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalDataGuard)
#include "tst_LocalDataGuard.moc"
