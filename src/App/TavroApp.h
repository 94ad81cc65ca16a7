#pragma once

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Models/ModelContainer.h"
#include "Models/Special.h"
#include "Services/Analytics/UsageAnalytics.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountStore;
class AppUpdater;
class AuthClient;
class Clock;
class CloudAuthorizing;
class CollectionSync;
class QNetworkAccessManager;
class HTTPClient;
class KeychainStore;
class LocalDataGuard;
class ShortcutPromptGuard;
class TranscriptionProvider;
class UsageStore;
class UserDefaults;

// The application's answers to the desktop: closing the last window keeps Tavro running, and a
// request to reopen it with no window visible opens the main window.
class TavroAppDelegate final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Set by start-up: opens the main window on the History tab.
    std::function<void()> onReopen;

    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
};

// The application object: makes, once per process, every long-lived object the windows observe,
// opens the local store, and wires the account and cloud services into AppState in a start-up
// that runs each time the main window's content is shown. It also reacts to sign-in and sign-out,
// with or without a window, and to the application becoming active. Main thread only.
class TavroApp final : public QObject
{
    Q_OBJECT
public:
    // What the application is made of; unset entries mean this desktop's own.
    struct Environment
    {
        UserDefaults *defaults = nullptr;
        Clock *clock = nullptr;
        HTTPClient *http = nullptr;
        KeychainStore *keychain = nullptr;
        std::function<std::unique_ptr<AppState>()> makeAppState;
        std::function<std::unique_ptr<ModelContainer>()> makeModelContainer;
        // The transcription provider of dictation, made at the first start-up only; by default
        // the router between the cloud and this computer.
        std::function<std::shared_ptr<TranscriptionProvider>(TavroApp &)> makeSpeechPipeline;
        // Gives the dictation overlay the application state; start-up asks for it every time
        // (the overlay keeps the first).
        std::function<void(AppState &)> attachOverlay;
        // Whether the process is the host of an automated test run: by default, whether the
        // environment holds "XCTestConfigurationFilePath", whatever its value, read once per
        // process. A test host keeps its store in memory, restores no session from the keyring,
        // runs no start-up, crash reporting or update check, and shows no window, tray item,
        // overlay or celebration.
        bool runningTests = testHostRequested();
    };

    explicit TavroApp(QObject *parent = nullptr);
    explicit TavroApp(Environment environment, QObject *parent = nullptr);
    ~TavroApp() override;

    // The test switch the application was made with (Environment::runningTests).
    bool isRunningTests() const { return m_runningTests; }

    TavroAppDelegate &appDelegate() { return m_appDelegate; }
    AppState &appState() const { return *m_appState; }
    AccountStore &accountStore() const { return *m_accountStore; }
    AuthClient &authClient() const { return *m_authClient; }
    UsageStore &usage() const { return *m_usage; }
    LocalDataGuard &localData() const { return *m_localData; }
    ShortcutPromptGuard &shortcutPrompt() const { return *m_shortcutPrompt; }
    // The settings and the clock the application was made with, for the screens it shows.
    UserDefaults &defaults() const { return m_defaults; }
    Clock &clock() const { return m_clock; }
    // Made by every start-up; null before the first.
    CollectionSync *collectionSync() const { return m_collectionSync.get(); }
    AppRouter &router() { return m_router; }
    AppRouter &settingsRouter() { return m_settingsRouter; }
    // Made the first time it is asked for, when the menus are first built.
    AppUpdater &updater();
    ModelContainer &sharedModelContainer() const { return *m_sharedModelContainer; }

    // Longest wait at the end of a run for keyring work and a collection push under way.
    static constexpr std::chrono::milliseconds unfinishedWorkLimit { 2000 };
    // How long the launch waits for the keyring's session before the windows and the shortcut
    // come up: an awake keyring answers well within it, so the first window shows the account
    // as it is; a later answer is taken up as it comes, and costs the shortcut nothing.
    static constexpr std::chrono::milliseconds sessionWaitLimit { 200 };
    static constexpr const char *unfinishedWorkLog
        = "Ended before the keyring stored the sign-in; the next launch may ask to sign in again";
    // The log lines of opening the history, each but the import followed by ": " and why: a store
    // that cannot be opened and is used in memory, one that is damaged and set aside, a data
    // folder that cannot be made, and the history of the shared store taken over, or not.
    static constexpr const char *inMemoryStoreLog = "Could not open store, using in-memory store";
    static constexpr const char *recoveringStoreLog = "Could not open store, attempting recovery";
    static constexpr const char *noDataFolderLog = "Could not create data folder";
    static constexpr const char *legacyImportedLog = "Imported history from legacy shared store";
    static constexpr const char *legacyImportFailedLog = "Legacy store import failed";

    // The start-up wiring, run each time the main window's content is shown; nothing under tests.
    void bootstrap();
    // The last of a run, once its event loop has ended: the sign-in tokens on their way to the
    // keyring are stored and the answer of a collection push under way is merged (waiting at most
    // unfinishedWorkLimit for both; a push still unanswered then is given up, see
    // CollectionSync::giveUpPushUnderWay), and the store's write-ahead log is copied into the
    // store file. Immediate when nothing is under way.
    void finishRun();
    // The value of AuthClient::isSignedIn changed to `signedIn` (heard by the application itself,
    // outside a test host): the data owner and shortcut prompt, the collection sync and the
    // allowance on a sign-in; the allowance and the pending questions forgotten on a sign-out.
    void handleSignInChange(bool signedIn);
    // Marks the signed-in account for the shortcut prompt when it has not been asked yet.
    void considerShortcutPrompt();
    // The application became active while the main window's content exists.
    void handleActivation();

    // --- The local store (TavroAppStore.cpp) ---

    // Opens the store for this process. Never fails: it gives the user's store, a fresh one
    // after moving a damaged file aside, or a store in memory, and sets storeRecoveryMessage
    // when the result is not the user's normal store. A test host's store is in memory; without
    // `runningTests`, the process's own switch (Environment::runningTests) says.
    static std::unique_ptr<ModelContainer> makeModelContainer();
    static std::unique_ptr<ModelContainer> makeModelContainer(bool runningTests);
    // $XDG_DATA_HOME/Tavro/Tavro.store, after making sure the folder exists; none when there is
    // no data folder or it cannot be made.
    static std::optional<QString> dedicatedStoreURL();
    // Copies the legacy store ("default.store" in the folder above the store's folder, with its
    // side files) to `storePath` once: only while no store exists there, and only when the
    // legacy file holds Tavro's history.
    static void importLegacyStoreIfNeeded(const QString &storePath);
    // Whether the file is a SQLite database holding both tables of Tavro's history.
    static bool legacyStoreHasTavroData(const QString &path);
    // What the user is told about the store, set by makeModelContainer; none when all is well.
    static inline std::optional<QString> storeRecoveryMessage;

    // --- The welcome character and the anonymous counts (TavroAppUsage.cpp) ---

    // The first character of the collection, given for signing up.
    static Special welcomeSpecial();
    // While signed in, unlocks the welcome character once per account record and celebrates it
    // 1.5 s later.
    static void unlockWelcomeTavry(
        const CloudAuthorizing &auth, AccountStore &accountStore, AppState &appState, Clock &clock);
    // Delivers the anonymous counts' payloads to the backend's "checkin" function through
    // `session`. `auth` must outlive every delivery.
    static UsageAnalytics::Transport checkinTransport(CloudAuthorizing &auth, QNetworkAccessManager *session);
    // Installs the check-in transport in the counts, replacing any earlier one, and starts them.
    static void startAnonymousCounts(
        CloudAuthorizing &auth, QNetworkAccessManager *session, UsageAnalytics &analytics = UsageAnalytics::shared());
    // From now on an account named by a new address (a refresh, or a sign-in under the address it
    // has now while this computer knows it by an older one) keeps what this computer holds for it
    // under the old one: its counters and unsent words, its ownership of the local data, its
    // shortcut prompt. Never the different-account question. The address each account identifier
    // was last seen with is kept in `defaults`.
    static void followAccountRenames(AuthClient &auth, AccountStore &accounts, LocalDataGuard &localData,
        ShortcutPromptGuard &shortcutPrompt, UserDefaults &defaults);

private:
    // Whether the environment holds "XCTestConfigurationFilePath". Decided once, on first use.
    static bool testHostRequested();
    void unlockWelcomeTavry();
    void readPermissions();
    void installSpeechPipeline();
    std::shared_ptr<TranscriptionProvider> makeTranscriptionRouter();
    // Runs `work` on the main thread after the current step returns.
    void later(std::function<void()> work);

    const bool m_runningTests;
    UserDefaults &m_defaults;
    Clock &m_clock;
    HTTPClient &m_http;
    std::function<std::shared_ptr<TranscriptionProvider>(TavroApp &)> m_makeSpeechPipeline;
    std::function<void(AppState &)> m_attachOverlay;

    TavroAppDelegate m_appDelegate;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<AccountStore> m_accountStore;
    std::unique_ptr<AuthClient> m_authClient;
    std::unique_ptr<UsageStore> m_usage;
    std::unique_ptr<LocalDataGuard> m_localData;
    std::unique_ptr<ShortcutPromptGuard> m_shortcutPrompt;
    std::unique_ptr<CollectionSync> m_collectionSync;
    AppRouter m_router;
    AppRouter m_settingsRouter;
    std::unique_ptr<AppUpdater> m_updater;
    std::unique_ptr<ModelContainer> m_sharedModelContainer;
    // The provider the first start-up installed; a later one keeps it.
    std::shared_ptr<TranscriptionProvider> m_speechPipeline;
};
