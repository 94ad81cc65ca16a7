/*
 * Runs SQL against SQLite and turns failures into a thrown StoreError. A connection prepares
 * statements, either for one use or through a cache keyed by the SQL text; the caller binds
 * values, steps through rows, reads columns and resets. Statements keep a reference to their
 * connection, which must outlive them. Error details describe the connection's latest call, so
 * they are read before any clean-up.
 */
#include "Models/SqliteDatabase.h"

#include "Models/FetchDescriptor.h"
#include "Models/LocalizedCollation.h"

#include <QFile>

#include <sqlite3.h>

namespace {
// Distinct queries are few (one per kind of fetch); the bound keeps a runaway caller harmless.
constexpr qsizetype kStatementCacheLimit = 128;

// SQLite passes lengths in bytes and text without a terminator, so each length is halved into
// UTF-16 units: 10 bytes make a view of 5.
int compareLocalizedCaseInsensitive(void *, int bytes1, const void *text1, int bytes2, const void *text2)
{
    return LocalizedCollation::compare(
        QStringView(static_cast<const char16_t *>(text1), bytes1 / qsizetype(sizeof(char16_t))),
        QStringView(static_cast<const char16_t *>(text2), bytes2 / qsizetype(sizeof(char16_t))));
}
} // namespace

SqliteStatement::SqliteStatement(SqliteDatabase &database, const QString &sql)
    : m_database(database)
{
    const QByteArray utf8 = sql.toUtf8();
    // A failed prepare leaves m_statement null, so throwing here, which skips the destructor,
    // leaks nothing.
    const int rc = sqlite3_prepare_v2(database.handle(), utf8.constData(), int(utf8.size()), &m_statement, nullptr);
    if (rc != SQLITE_OK)
        throw database.lastError(rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid()) {
        rc = sqlite3_bind_null(m_statement, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::QString: {
            const QString text = value.toString();
            // SQLite binds NULL for a null pointer whatever the length, so a null QString is given
            // the address of an empty literal. SQLITE_TRANSIENT makes SQLite copy the text, since
            // the local string dies at the end of this case.
            rc = sqlite3_bind_text16(m_statement, index,
                text.isNull() ? static_cast<const void *>(u"") : static_cast<const void *>(text.utf16()),
                int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(m_statement, index, bytes.isNull() ? "" : bytes.constData(),
                sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_statement, index, value.toDouble());
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
            break;
        default: {
            const QString text = value.toString();
            rc = sqlite3_bind_text16(m_statement, index,
                text.isNull() ? static_cast<const void *>(u"") : static_cast<const void *>(text.utf16()),
                int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw m_database.lastError(rc);
}

void SqliteStatement::bindAll(const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(int(i + 1), values[i]);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Taken before the reset, which is itself a call on the connection and could change what
    // lastError reads.
    const StoreError error = m_database.lastError(rc);
    sqlite3_reset(m_statement);
    throw error;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bound values, so without this a parameter left unbound next time
    // would reuse the old one.
    sqlite3_clear_bindings(m_statement);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QVariant SqliteStatement::column(int index) const
{
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_statement, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, index));
    case SQLITE_TEXT: {
        // The text call comes first because it may convert the value to UTF-16, and the byte count
        // must describe the converted form. fromUtf16 copies, so the result survives the next
        // step.
        const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(m_statement, index));
        const int bytes = sqlite3_column_bytes16(m_statement, index);
        return QVariant(QString::fromUtf16(text, bytes / qsizetype(sizeof(char16_t))));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, index));
        return QVariant(QByteArray(data, sqlite3_column_bytes(m_statement, index)));
    }
    default:
        return QVariant();
    }
}

qint64 SqliteStatement::columnInt64(int index) const
{
    return sqlite3_column_int64(m_statement, index);
}

SqliteDatabase::SqliteDatabase(const QString &path, int flags)
{
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and needs closing. The
        // destructor does not run when a constructor throws, so it is closed here.
        const StoreError error = lastError(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Registered on every connection, so that any query may sort by it.
    const int registered = sqlite3_create_collation_v2(
        m_db, localizedCaseInsensitiveCollation, SQLITE_UTF16, nullptr, &compareLocalizedCaseInsensitive, nullptr);
    if (registered != SQLITE_OK) {
        const StoreError error = lastError(registered);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw error;
    }
}

SqliteDatabase::~SqliteDatabase()
{
    // Members are destroyed only after this body, so the cache is emptied by hand to finalize its
    // statements before the connection closes.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::checkpointTruncatingLog()
{
    int logFrames = 0;
    int copiedFrames = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    if (rc != SQLITE_OK)
        throw lastError(rc);
}

void SqliteDatabase::exec(const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw StoreError::fromSqlite(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc, text);
    }
}

QVariant SqliteDatabase::scalar(const QString &sql)
{
    SqliteStatement statement(*this, sql);
    return statement.step() ? statement.column(0) : QVariant();
}

std::shared_ptr<SqliteStatement> SqliteDatabase::cached(const QString &sql)
{
    auto found = m_cache.constFind(sql);
    if (found != m_cache.cend()) {
        // Callers with the same text share one statement, so this also rewinds a read another
        // holder has under way.
        found.value()->reset();
        return found.value();
    }
    // At 128 entries a new text empties the whole cache and becomes its only entry. Statements
    // that callers still hold stay alive through their shared_ptr.
    if (m_cache.size() >= kStatementCacheLimit)
        m_cache.clear();
    auto statement = std::make_shared<SqliteStatement>(*this, sql);
    m_cache.insert(sql, statement);
    return statement;
}

bool SqliteDatabase::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

qint64 SqliteDatabase::changes() const
{
    return sqlite3_changes64(m_db);
}

StoreError SqliteDatabase::lastError(int resultCode) const
{
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : resultCode;
    // The low byte of an extended code is its primary code. With resultCode 10 and extended 266,
    // 266 & 0xff is 10, so the more specific 266 is kept. When the low bytes differ, the
    // connection's error is not this one, and resultCode stands.
    const int code = (extended & 0xff) == (resultCode & 0xff) ? extended : resultCode;
    const QString message = m_db && (extended & 0xff) == (resultCode & 0xff)
        ? QString::fromUtf8(sqlite3_errmsg(m_db))
        : QString::fromUtf8(sqlite3_errstr(resultCode));
    return StoreError::fromSqlite(code, message);
}
