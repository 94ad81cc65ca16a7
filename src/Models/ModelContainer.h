#pragma once

#include "Models/ModelContext.h"
#include "Models/PersistentModel.h"

#include <QString>

#include <chrono>
#include <memory>

// Where a store keeps its records: a SQLite file (with its "-wal" and "-shm" side files) or
// memory only.
struct ModelConfiguration
{
    static ModelConfiguration onDisk(const QString &path);
    static ModelConfiguration inMemory();

    QString path; // empty when in memory
    bool isStoredInMemoryOnly = false;
    // How long opening and writing wait for a lock that another connection holds.
    std::chrono::milliseconds busyTimeout { 2000 };
};

// An open store: the file (or memory) and its main context.
//
// Opening a file that does not exist, or an empty one, creates the schema's tables. A file that
// is not a SQLite database, is corrupt, or holds another schema or version is refused with a
// StoreError for which isDamage() is true; a file that is only locked or cannot be written is
// refused with a StoreError that is not damage. Nothing is changed in a refused file.
class ModelContainer
{
public:
    ModelContainer(const Schema &schema, const ModelConfiguration &configuration);
    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *m_context; }
    const ModelConfiguration &configuration() const { return m_configuration; }

    // Copies what the write-ahead log holds into the store file and empties the log, so that the
    // file alone (a copy of it, a backup) holds every saved record. Nothing for a store in
    // memory. Throws StoreError when it could not complete.
    void checkpoint();

private:
    ModelConfiguration m_configuration;
    std::unique_ptr<ModelContext> m_context;
};
