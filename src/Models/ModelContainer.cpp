#include "Models/ModelContainer.h"

#include "Foundation/PrivateFiles.h"
#include "Models/SqliteDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace {

QString sqlLiteral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? u"1"_qs : u"0"_qs;
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return u'\'' + value.toString().replace(u'\'', u"''"_qs) + u'\'';
    }
}

QStringList userTables(SqliteDatabase &database)
{
    SqliteStatement statement(
        database, u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"_qs);
    QStringList tables;
    while (statement.step())
        tables.append(statement.column(0).toString());
    return tables;
}

void createSchema(SqliteDatabase &database, const Schema &schema)
{
    for (const EntityDescription *entity : schema.entities) {
        QStringList columns { u"Z_PK INTEGER PRIMARY KEY"_qs };
        for (const AttributeDescription &attribute : entity->attributes) {
            QString column = attribute.column + u' ' + QLatin1String(attribute.sqlType);
            if (attribute.declaredDefault.isValid())
                column += u" DEFAULT "_qs + sqlLiteral(attribute.declaredDefault);
            columns.append(column);
        }
        database.exec(u"CREATE TABLE %1 (%2)"_qs.arg(entity->table, columns.join(u", ")));
        for (const QString &name : entity->indexedAttributes) {
            const QString column = entity->attribute(name)->column;
            database.exec(u"CREATE INDEX %1_%2_INDEX ON %1 (%2)"_qs.arg(entity->table, column));
        }
    }
    database.exec(u"PRAGMA user_version = %1"_qs.arg(schema.version.encoded()));
}

void verifySchema(SqliteDatabase &database, const Schema &schema, int version)
{
    if (version != schema.version.encoded()) {
        throw StoreError(StoreError::Code::incompatibleSchema,
            u"The store file was not made by this version of Tavro (schema %1)"_qs.arg(version));
    }
    for (const EntityDescription *entity : schema.entities) {
        SqliteStatement info(database, u"PRAGMA table_info(%1)"_qs.arg(entity->table));
        QSet<QString> columns;
        while (info.step())
            columns.insert(info.column(1).toString());
        for (const AttributeDescription &attribute : entity->attributes) {
            if (!columns.contains(attribute.column)) {
                throw StoreError(StoreError::Code::incompatibleSchema,
                    u"The store file has no column %1 for %2"_qs.arg(attribute.column, entity->name));
            }
        }
    }
}

// Checks the file before anything is written to it, so that a file that is not ours is left
// exactly as it was; then switches an on-disk store to write-ahead logging and creates the
// tables of a new or empty file.
void prepareSchema(SqliteDatabase &database, const Schema &schema, bool inMemory)
{
    // The first statement reads the file's header: a file that is not a database fails here.
    int version = database.scalar(u"PRAGMA user_version"_qs).toInt();
    // What the user deletes is overwritten in the file, not only unlinked from it.
    database.exec(u"PRAGMA secure_delete = ON"_qs);
    const bool fresh = version == 0 && userTables(database).isEmpty();
    if (!fresh)
        verifySchema(database, schema, version);
    if (!inMemory) {
        // SQLite quietly opens a file it may not write (mode 0444, a read-only mount) for
        // reading only; every save would then fail. It is refused like a locked store.
        if (sqlite3_db_readonly(database.handle(), "main") == 1)
            throw StoreError(StoreError::Code::readOnly, u"The store file is read-only"_qs);
        const QString mode = database.scalar(u"PRAGMA journal_mode = WAL"_qs).toString();
        if (mode.compare(u"wal", Qt::CaseInsensitive) != 0) {
            throw StoreError(StoreError::Code::readOnly,
                u"The store file cannot be opened for writing (journal mode %1)"_qs.arg(mode));
        }
        // A save that returned is on disk, even across a power loss.
        database.exec(u"PRAGMA synchronous = FULL"_qs);
    }
    if (!fresh)
        return;
    // Another process may be creating the same schema: decide again under the write lock.
    database.exec(u"BEGIN IMMEDIATE"_qs);
    try {
        version = database.scalar(u"PRAGMA user_version"_qs).toInt();
        if (version != 0 || !userTables(database).isEmpty())
            verifySchema(database, schema, version);
        else
            createSchema(database, schema);
        database.exec(u"COMMIT"_qs);
    } catch (const StoreError &) {
        if (database.inTransaction())
            sqlite3_exec(database.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Refuses a file that cannot be one of our stores before SQLite opens it: SQLite deletes the
// "-wal" and "-shm" files beside a file that is not in write-ahead mode, and those are kept
// as part of the backup when a damaged store is moved aside.
void checkHeader(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0 || !file.open(QIODevice::ReadOnly))
        return; // new, empty, or for SQLite to report
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        throw StoreError(StoreError::Code::notADatabase, u"file is not a database"_qs);
    if (header[18] != 2 || header[19] != 2) {
        throw StoreError(
            StoreError::Code::incompatibleSchema, u"The store file was not made by Tavro (not in WAL mode)"_qs);
    }
}

// The store and its side files are reached only as files of their own: a link at any of their
// names (to another file of the user's, or dangling into a folder elsewhere) is refused as it
// stands, neither followed nor changed.
void refuseLinks(const QString &path)
{
    for (const QString &name : { path, path + u"-wal"_qs, path + u"-shm"_qs }) {
        if (PrivateFiles::isLink(name)) {
            throw StoreError(StoreError::Code::cannotOpen,
                u"%1 is a link, not the store's own file"_qs.arg(QFileInfo(name).fileName()));
        }
    }
}

} // namespace

ModelConfiguration ModelConfiguration::onDisk(const QString &path)
{
    ModelConfiguration configuration;
    configuration.path = path;
    return configuration;
}

ModelConfiguration ModelConfiguration::inMemory()
{
    ModelConfiguration configuration;
    configuration.isStoredInMemoryOnly = true;
    return configuration;
}

ModelContainer::ModelContainer(const Schema &schema, const ModelConfiguration &configuration)
    : m_configuration(configuration)
{
    const bool inMemory = configuration.isStoredInMemoryOnly;
    QString path = u":memory:"_qs;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (!inMemory) {
        refuseLinks(configuration.path);
        checkHeader(configuration.path);
        // SQLite refuses a link in any part of the name it is given, so it is given the folder's
        // own name (links above the folder are the user's way of placing it) and refuses a link
        // at the store itself. It never follows one at the side files.
        const QFileInfo file(configuration.path);
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        path = folder.isEmpty() ? configuration.path : folder + u'/' + file.fileName();
        flags |= SQLITE_OPEN_NOFOLLOW;
    }
    auto database = std::make_unique<SqliteDatabase>(path, flags);
    sqlite3_busy_timeout(database->handle(), int(configuration.busyTimeout.count()));
    prepareSchema(*database, schema, inMemory);
    m_context.reset(new ModelContext(std::move(database), schema, inMemory));
}

ModelContainer::~ModelContainer() = default;

void ModelContainer::checkpoint()
{
    if (!m_context->m_inMemory)
        m_context->m_database->checkpointTruncatingLog();
}
