/*
 * Starts the application object on a test rig and checks what bootstrap, activation, reopening,
 * sign-out and progress changes do to its services. A case launches the app, calls bootstrap to
 * wire the services, and then drives the rig's fake clock, microphone and input. The first
 * collection sync runs only once the event loop turns, so cases that count syncs wait for it
 * before they act. The last two tests need no app: they check the AuthClient configuration and the
 * shortcut prompt on their own.
 */
#include "App/TavroApp.h"
#include "Models/Account.h"
#include "Models/Persona.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CollectionSync.h"
#include "Services/Account/LocalDataGuard.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Services/LLMCompositionService.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Transcription/TranscriptionRouter.h"
#include "Services/Usage/UsageStore.h"
#include "support/LogCapture.h"
#include "support/TavroAppRig.h"

#include <QGuiApplication>
#include <QTest>

// The slots share no fixture, so each builds its own rig or objects. The exception is the static
// TavroApp::storeRecoveryMessage, which a slot that sets it must also reset.
class TestTavroAppStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUpWiresEveryService_data();
    void startUpWiresEveryService();
    void laterStartUpsKeepSpeechPipelineAndCollectionSyncAndRenewTheRest();
    void theTranscriptionRouterIsBuiltOnce();
    void activation_data();
    void activation();
    void progressChangesScheduleOneSyncFourSecondsLater();
    void reopenOpensTheMainWindowOnlyWithoutVisibleWindows();
    void signOutForgetsAllowanceAndPendingAccounts();
    void backendConfiguration_data();
    void backendConfiguration();
    void shortcutPromptAsksEachAccountOnce();
};

void TestTavroAppStartup::startUpWiresEveryService_data()
{
    QTest::addColumn<bool>("existingHome");
    QTest::newRow("fresh data home") << false;
    QTest::newRow("existing data home, setup complete") << true;
}

void TestTavroAppStartup::startUpWiresEveryService()
{
    QFETCH(bool, existingHome);
    TavroAppRig rig;
    std::optional<QDateTime> earlierAccount;
    if (existingHome) {
        // A first run on the same rig creates the account. Its creation date is kept, and the app
        // is destroyed before the second launch, so the account found later must come from stored
        // data.
        TavroApp &first = rig.launch();
        first.bootstrap();
        earlierAccount = first.accountStore().account()->dateCreated();
        rig.app.reset();
        rig.rig.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
    }
    rig.rig.microphone.opens = true;
    // A grant of accessibility registers the shortcut by itself, so a fresh home has none yet.
    rig.rig.accessibility.trusted = existingHome;
    // Static, so it can be set before the app exists; bootstrap has to carry it into the app
    // state. It is reset right after bootstrap so that it does not reach a later case.
    TavroApp::storeRecoveryMessage = u"Your history could not be opened."_qs;
    TavroApp &app = rig.launch();
    AppState &state = app.appState();

    // Nothing is wired before the main window's content is shown.
    QCOMPARE(app.collectionSync(), nullptr);
    QCOMPARE(state.modelContext(), nullptr);
    QVERIFY(!state.permissions().microphoneGranted());

    app.bootstrap();
    TavroApp::storeRecoveryMessage.reset();

    ModelContext &context = app.sharedModelContainer().mainContext();
    QCOMPARE(state.modelContext(), &context);
    QCOMPARE(app.accountStore().modelContext(), &context);
    QVERIFY(app.accountStore().account());
    QCOMPARE(context.fetch<Account>().size(), 1);
    // An equal creation date shows that the earlier account was found again, not replaced by a new
    // one.
    if (earlierAccount)
        QCOMPARE(app.accountStore().account()->dateCreated(), *earlierAccount);
    QVERIFY(app.collectionSync());
    QCOMPARE(app.collectionSync()->localData(), &app.localData());
    QCOMPARE(app.usage().auth(), &app.authClient());
    QCOMPARE(state.transcriptionService(), rig.pipeline);
    QVERIFY(std::dynamic_pointer_cast<LLMCompositionService>(state.compositionService()));
    // Lightness runs from 0 to 255, so these two bounds ask for a light window with dark text
    // without fixing exact colours.
    QVERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() > 200);
    QVERIFY(QGuiApplication::palette().color(QPalette::WindowText).lightness() < 60);
    QCOMPARE(state.accountStore(), &app.accountStore());
    QCOMPARE(state.usage(), &app.usage());
    QCOMPARE(state.storeRecoveryMessage(), u"Your history could not be opened."_qs);
    QVERIFY(state.permissions().microphoneGranted());
    QCOMPARE(state.permissions().accessibilityGranted(), existingHome);
    QVERIFY(!context.fetch<Persona>().isEmpty());
    // The shortcut is registered only once the first-run setup is complete.
    QCOMPARE(state.hotkeyManager().isRegistered(), existingHome);

    // The sync and the allowance refresh run after the start-up returned.
    QCOMPARE(app.collectionSync()->syncCount(), 0);
    // QTRY_COMPARE runs the event loop while it waits, which lets the queued sync happen; the
    // plain comparison before it does not.
    QTRY_COMPARE(app.collectionSync()->syncCount(), 1);
}

void TestTavroAppStartup::laterStartUpsKeepSpeechPipelineAndCollectionSyncAndRenewTheRest()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    app.bootstrap();
    const CollectionSync *firstSync = app.collectionSync();
    // The copied shared pointer keeps the first composer alive, so a new one cannot get the same
    // address and the inequality below is meaningful.
    const auto firstComposer = app.appState().compositionService();
    const auto firstTranslator = app.appState().translator();
    QVERIFY(firstTranslator);
    // Becomes null if the sync object is deleted. Comparing raw addresses alone could miss a
    // deletion followed by a new object at the same place.
    const QPointer<CollectionSync> watched = app.collectionSync();

    app.appState().setStoreRecoveryMessage(std::nullopt); // the banner was dismissed
    TavroApp::storeRecoveryMessage = u"Shown again"_qs;
    app.bootstrap();
    TavroApp::storeRecoveryMessage.reset();

    QCOMPARE(rig.pipelinesBuilt, 1);
    QCOMPARE(app.appState().transcriptionService(), rig.pipeline);
    // One collection sync for the process, whatever pushes it had under way.
    QVERIFY(!watched.isNull());
    QCOMPARE(app.collectionSync(), firstSync);
    QVERIFY(app.appState().compositionService() != firstComposer);
    QVERIFY(app.appState().translator() && app.appState().translator() != firstTranslator);
    QCOMPARE(app.appState().storeRecoveryMessage(), u"Shown again"_qs);

    // Something else took the provider's place: the next start-up puts the pipeline back.
    app.appState().setTranscriptionService(std::make_shared<FakeTranscriptionProvider>());
    app.bootstrap();
    QCOMPARE(app.appState().transcriptionService(), rig.pipeline);
}

void TestTavroAppStartup::theTranscriptionRouterIsBuiltOnce()
{
    TavroAppRig rig;
    // Without the fake pipeline the app has to build its own provider, and the cast below shows
    // that this is a TranscriptionRouter.
    rig.fakePipeline = false;
    TavroApp &app = rig.launch();
    app.bootstrap();
    const auto router = std::dynamic_pointer_cast<TranscriptionRouter>(app.appState().transcriptionService());
    QVERIFY(router);
    QVERIFY(!router->cloudIsEnabled()); // no backend configured
    app.bootstrap();
    QCOMPARE(app.appState().transcriptionService(), router);
}

void TestTavroAppStartup::activation_data()
{
    QTest::addColumn<bool>("setupComplete");
    QTest::addColumn<bool>("inputAvailableAtStartUp");
    QTest::addColumn<bool>("registeredAfterActivation");
    QTest::newRow("before setup: permissions only") << false << true << false;
    QTest::newRow("after setup, registration had failed") << true << false << true;
    QTest::newRow("after setup, already registered") << true << true << true;
}

void TestTavroAppStartup::activation()
{
    QFETCH(bool, setupComplete);
    QFETCH(bool, inputAvailableAtStartUp);
    QFETCH(bool, registeredAfterActivation);
    TavroAppRig rig;
    rig.rig.defaults.setValue(u"hasCompletedOnboarding"_qs, setupComplete);
    // With no input available the shortcut cannot be registered at start-up, which leaves the
    // registration for the activation to make.
    rig.rig.input.available = inputAvailableAtStartUp;
    TavroApp &app = rig.launch();
    app.bootstrap();
    // The start-up sync must be over first, so that the count of 2 further down can only come from
    // the activation.
    QTRY_COMPARE(app.collectionSync()->syncCount(), 1);
    const int opensBefore = rig.rig.input.openCalls;

    rig.rig.input.available = true;
    rig.rig.microphone.opens = true;
    app.handleActivation();
    QVERIFY(app.appState().permissions().microphoneGranted());
    QCOMPARE(app.appState().hotkeyManager().isRegistered(), registeredAfterActivation);
    if (inputAvailableAtStartUp)
        QCOMPARE(rig.rig.input.openCalls, opensBefore); // nothing registered again

    // The collection syncs on activation at most once a minute.
    QTRY_COMPARE(app.collectionSync()->syncCount(), 2);
    rig.rig.clock.advance(std::chrono::seconds(30));
    app.handleActivation();
    // Gives the event loop time to run a wrongly queued sync, which an immediate comparison would
    // miss.
    QTest::qWait(20);
    QCOMPARE(app.collectionSync()->syncCount(), 2);
    // 30 + 31 = 61 seconds since the activation that synced, just over the minute. The refused
    // activation at 30 seconds must not have restarted that minute.
    rig.rig.clock.advance(std::chrono::seconds(31));
    app.handleActivation();
    QTRY_COMPARE(app.collectionSync()->syncCount(), 3);
}

void TestTavroAppStartup::progressChangesScheduleOneSyncFourSecondsLater()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    app.bootstrap();
    QTRY_COMPARE(app.collectionSync()->syncCount(), 1);

    // The second change restarts the wait. With changes at 0 s and 3 s, the clock passes 4 s
    // without a sync, the count is still 1 at 6.9 s, and the sync comes at 7.0 s, four seconds
    // after the last change.
    app.accountStore().recordWords(5, rig.rig.clock.now(), Calendar(QTimeZone::utc()));
    rig.rig.clock.advance(std::chrono::seconds(3));
    app.accountStore().recordWords(5, rig.rig.clock.now(), Calendar(QTimeZone::utc()));
    rig.rig.clock.advance(std::chrono::milliseconds(3900));
    QCOMPARE(app.collectionSync()->syncCount(), 1);
    rig.rig.clock.advance(std::chrono::milliseconds(100));
    QCOMPARE(app.collectionSync()->syncCount(), 2);
    rig.rig.clock.advance(std::chrono::seconds(10));
    // Ten more seconds bring nothing, so the two changes together cost one sync.
    QCOMPARE(app.collectionSync()->syncCount(), 2);
}

void TestTavroAppStartup::reopenOpensTheMainWindowOnlyWithoutVisibleWindows()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    app.bootstrap();
    QList<AppRouter::Tab> opened;
    // Records the requested tabs in place of opening a window. The delegate returns true in both
    // calls, so the list is what tells them apart.
    app.appState().setOpenMainWindow([&opened](AppRouter::Tab tab) { opened.append(tab); });
    QVERIFY(app.appDelegate().applicationShouldHandleReopen(true));
    QVERIFY(opened.isEmpty());
    QVERIFY(app.appDelegate().applicationShouldHandleReopen(false));
    QCOMPARE(opened, QList<AppRouter::Tab> { AppRouter::Tab::history });
}

void TestTavroAppStartup::signOutForgetsAllowanceAndPendingAccounts()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    app.bootstrap();
    // Quota and both pending addresses are filled in first, because empty values would pass the
    // checks below even if sign-out cleared nothing.
    app.usage().setQuota(CloudQuota { u"words"_qs, 1850, 2000, 150, std::nullopt, false });
    app.localData().setPendingEmail(u"other@example.com"_qs);
    app.shortcutPrompt().setPendingEmail(u"other@example.com"_qs);

    app.handleSignInChange(false);
    QCOMPARE(app.usage().quota(), std::nullopt);
    QCOMPARE(app.localData().pendingEmail(), std::nullopt);
    QCOMPARE(app.shortcutPrompt().pendingEmail(), std::nullopt);
}

void TestTavroAppStartup::backendConfiguration_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("loggedMalformed");
    QTest::newRow("nothing configured") << QString() << QString() << false << false;
    // Text without a host is the one input here that counts as malformed and is logged. A missing
    // address or key just leaves sign-in unconfigured, silently.
    QTest::newRow("address without host") << u"not a url"_qs << u"key"_qs << false << true;
    QTest::newRow("no public key") << u"https://backend.example"_qs << QString() << false << false;
    QTest::newRow("configured") << u"https://backend.example"_qs << u"key"_qs << true << false;
}

void TestTavroAppStartup::backendConfiguration()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, configured);
    QFETCH(bool, loggedMalformed);
    // Has to exist before the AuthClient so that a line logged during its construction is caught.
    // Locals are destroyed in reverse order, so the secrets and the clock also outlive the store
    // and client built on them.
    LogCapture log;
    InMemorySecretStore secrets;
    FakeClock clock;
    KeychainStore keychain(secrets, clock);
    AuthClient auth(HTTPClient::shared(), keychain, AuthClient::Configuration { url, key }, clock);
    QCOMPARE(auth.isConfigured(), configured);
    QVERIFY(!auth.isSignedIn());
    // Holds for each row, so the base address has a host even when nothing usable was configured.
    QVERIFY(!auth.baseURL().host().isEmpty());
    QCOMPARE(log.lines().join(u'\n').contains(u"Ignoring malformed SUPABASE_URL; auth disabled"_qs), loggedMalformed);
}

void TestTavroAppStartup::shortcutPromptAsksEachAccountOnce()
{
    AppStateRig rig;
    ShortcutPromptGuard guard(rig.defaults);
    guard.accountSignedIn(u"  Zed@Example.com "_qs, false);
    QCOMPARE(guard.pendingEmail(), std::nullopt); // not before the first-run setup
    guard.accountSignedIn(u"  Zed@Example.com "_qs, true);
    // The address is trimmed and lower-cased before it is kept, which is what lets a later sign-in
    // with other capitals be recognised.
    QCOMPARE(guard.pendingEmail(), u"zed@example.com"_qs);
    // Dismissing both clears the pending address and records the account as asked.
    guard.promptDismissed();
    QCOMPARE(guard.pendingEmail(), std::nullopt);
    guard.accountSignedIn(u"amy@example.com"_qs, true);
    guard.promptDismissed();
    // The stored list is sorted, not in order of asking: zed was dismissed first, yet amy comes
    // first.
    QCOMPARE(rig.defaults.stringListValue(u"shortcutPromptedAccounts"_qs),
        QStringList({ u"amy@example.com"_qs, u"zed@example.com"_qs }));
    guard.accountSignedIn(u"ZED@example.com"_qs, true);
    QCOMPARE(guard.pendingEmail(), std::nullopt);
}

// The palette checks need a QGuiApplication, which QTEST_MAIN creates only when the test is built
// with Qt Gui or Widgets.
QTEST_MAIN(TestTavroAppStartup)
#include "tst_TavroAppStartup.moc"
