#pragma once

#include "Models/ModelContainer.h"
#include "Models/Special.h"
#include "Services/Analytics/UsageAnalytics.h"

#include <QString>

#include <memory>
#include <optional>

class AccountStore;
class AppState;
class Clock;
class CloudAuthorizing;
class QNetworkAccessManager;

// The application object. For now it holds the test-environment switch that start-up, the
// store, the windows and the dictation control read, and opens the local store.
class TavroApp
{
public:
    // True when the process was started as the host of an automated test run: the environment
    // holds "XCTestConfigurationFilePath", whatever its value. Decided once, on first use.
    static bool isRunningTests();

    // --- The local store (TavroAppStore.cpp) ---

    // Opens the store for this process. Never fails: it gives the user's store, a fresh one
    // after moving a damaged file aside, or a store in memory, and sets storeRecoveryMessage
    // when the result is not the user's normal store.
    static std::unique_ptr<ModelContainer> makeModelContainer();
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
};
