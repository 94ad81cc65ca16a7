#pragma once

#include "Models/ModelContainer.h"

#include <QString>

#include <memory>
#include <optional>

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
};
