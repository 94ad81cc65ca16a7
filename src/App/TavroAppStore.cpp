#include "App/TavroApp.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PrivateFiles.h"
#include "Models/TavroSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include <sqlite3.h>

namespace {

const QString kNoDataFolderMessage
    = u"Tavro couldn't create its data folder. Dictation works, but history won't be kept after you quit."_qs;
const QString kStartedFreshMessage
    = u"Your history couldn't be loaded, so Tavro started fresh. The old data was kept in a backup file."_qs;
const QString kCannotSaveMessage
    = u"Tavro couldn't save to disk. Dictation works, but history won't be kept after you quit."_qs;

// The store file itself, then its write-ahead log and shared-memory index, always in this order.
const QString kSuffixes[] = { QString(), u"-wal"_qs, u"-shm"_qs };

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::unique_ptr<ModelContainer> makeInMemoryContainer()
{
    try {
        return std::make_unique<ModelContainer>(tavroSchema(), ModelConfiguration::inMemory());
    } catch (const StoreError &error) {
        // Memory alone failing leaves nothing to run on.
        qFatal("Could not create an in-memory store: %s", qUtf8Printable(error.description()));
    }
}

// Moves the store file and its side files to "<name>.corrupt-<seconds>", the same seconds for
// all three. A file that cannot be moved is left where it is.
void moveStoreAside(const QString &storePath)
{
    const qint64 seconds = Clock::system().now().toMSecsSinceEpoch() / 1000;
    for (const QString &suffix : kSuffixes)
        PrivateFiles::moveAside(storePath + suffix, seconds);
}

// The history is the user's alone: the store and its side files are 0600, also those an
// earlier version left readable by others. SQLite gives the side files it creates the store
// file's mode, so the store file is created private before SQLite first opens it. A link at any
// of the names is left as it is (the store refuses it), and then no store file is created beside
// it either.
void makeStorePrivate(const QString &storePath)
{
    const bool linked = std::any_of(std::begin(kSuffixes), std::end(kSuffixes),
        [&storePath](const QString &suffix) { return PrivateFiles::isLink(storePath + suffix); });
    for (const QString &suffix : kSuffixes)
        PrivateFiles::restrictFile(storePath + suffix, suffix.isEmpty() && !linked);
}

} // namespace

std::unique_ptr<ModelContainer> TavroApp::makeModelContainer()
{
    return makeModelContainer(Environment().runningTests);
}

std::unique_ptr<ModelContainer> TavroApp::makeModelContainer(bool runningTests)
{
    storeRecoveryMessage.reset();
    if (runningTests)
        return makeInMemoryContainer();

    const std::optional<QString> storePath = dedicatedStoreURL();
    if (!storePath) {
        storeRecoveryMessage = kNoDataFolderMessage;
        return makeInMemoryContainer();
    }
    importLegacyStoreIfNeeded(*storePath);
    makeStorePrivate(*storePath);
    const ModelConfiguration configuration = ModelConfiguration::onDisk(*storePath);

    try {
        return std::make_unique<ModelContainer>(tavroSchema(), configuration);
    } catch (const StoreError &error) {
        if (!error.isDamage()) {
            // Locked by another program, read-only or out of space: the file itself is fine, so
            // it stays where it is, untouched, and this run keeps its history in memory.
            qCCritical(Logger::persistence, "%s: %s", inMemoryStoreLog, qUtf8Printable(error.description()));
            storeRecoveryMessage = kCannotSaveMessage;
            return makeInMemoryContainer();
        }
        qCCritical(Logger::persistence, "%s: %s", recoveringStoreLog, qUtf8Printable(error.description()));
        moveStoreAside(*storePath);
    }

    try {
        makeStorePrivate(*storePath);
        auto container = std::make_unique<ModelContainer>(tavroSchema(), configuration);
        storeRecoveryMessage = kStartedFreshMessage;
        return container;
    } catch (const StoreError &error) {
        qCCritical(
            Logger::persistence, "Fresh store failed, using in-memory store: %s", qUtf8Printable(error.description()));
        storeRecoveryMessage = kCannotSaveMessage;
        return makeInMemoryContainer();
    }
}

std::optional<QString> TavroApp::dedicatedStoreURL()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return std::nullopt;
    const QString folder = QDir(dataHome).filePath(u"Tavro"_qs);
    // The folders above it are the user's own business (a link among them included).
    std::error_code ignored;
    std::filesystem::create_directories(fsPath(dataHome), ignored);
    QString error;
    // Made without following a link at its name, and refused when it is not a folder of the
    // user's own: the history is never written to a place the folder's name only points at.
    if (!PrivateFiles::makePrivateFolder(folder, &error)) {
        qCCritical(Logger::persistence, "%s: %s", noDataFolderLog, qUtf8Printable(error));
        return std::nullopt;
    }
    return QDir(folder).filePath(u"Tavro.store"_qs);
}

void TavroApp::importLegacyStoreIfNeeded(const QString &storePath)
{
    // Only before the first store exists, so the import happens at most once.
    if (QFileInfo::exists(storePath))
        return;
    const QString legacyPath = QDir::cleanPath(QFileInfo(storePath).absolutePath() + u"/../default.store"_qs);
    if (!QFileInfo::exists(legacyPath) || !legacyStoreHasTavroData(legacyPath))
        return;

    for (const QString &suffix : kSuffixes) {
        if (!QFileInfo::exists(legacyPath + suffix))
            continue;
        // Private from the start: the legacy files may be readable by others.
        QString error;
        if (!PrivateFiles::copyPrivately(legacyPath + suffix, storePath + suffix, &error)) {
            for (const QString &removed : kSuffixes) {
                std::error_code ignored;
                if (!PrivateFiles::isLink(storePath + removed))
                    std::filesystem::remove(fsPath(storePath + removed), ignored);
            }
            qCCritical(Logger::persistence, "%s: %s", legacyImportFailedLog, qUtf8Printable(error));
            return;
        }
    }
    qCInfo(Logger::persistence, "%s", legacyImportedLog);
}

bool TavroApp::legacyStoreHasTavroData(const QString &path)
{
    sqlite3 *db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        const char *sql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('ZPERSONA', "
                          "'ZDICTATIONSESSION')";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            found = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) == 2;
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return found;
}
