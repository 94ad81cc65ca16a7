#pragma once

#include "Models/StoreError.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDatabase;

// One prepared statement. step() throws StoreError on failure and returns whether a row is ready.
class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase &database, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Binds by position, from 1. An invalid QVariant binds NULL; a QString binds text (a null
    // QString an empty text), a QByteArray a blob, bool and integers an integer, double a real.
    void bind(int index, const QVariant &value);
    // Binds each value in order, from position 1.
    void bindAll(const QVariantList &values);
    bool step();
    void reset();

    int columnCount() const;
    // NULL reads as an invalid QVariant, integers as qint64, reals as double, text as QString,
    // blobs as QByteArray.
    QVariant column(int index) const;
    qint64 columnInt64(int index) const;

    // Resets the statement when the scope ends, whatever way it ends.
    class Use
    {
    public:
        explicit Use(std::shared_ptr<SqliteStatement> statement)
            : m_statement(std::move(statement))
        { }
        ~Use() { m_statement->reset(); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        SqliteStatement *operator->() const { return m_statement.get(); }
        SqliteStatement &operator*() const { return *m_statement; }

    private:
        std::shared_ptr<SqliteStatement> m_statement;
    };

private:
    SqliteDatabase &m_database;
    sqlite3_stmt *m_statement = nullptr;
};

// A SQLite connection owning a cache of prepared statements.
class SqliteDatabase
{
public:
    // Throws StoreError when SQLite cannot open the file (nothing is left open then).
    SqliteDatabase(const QString &path, int flags);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    sqlite3 *handle() const { return m_db; }

    // Runs statements that return no rows.
    void exec(const QString &sql);
    // The first column of the first row, invalid when there is none.
    QVariant scalar(const QString &sql);
    // A prepared statement kept for reuse, reset and ready to bind. The caller resets it when
    // done (SqliteStatement::Use does that), so no read stays open.
    std::shared_ptr<SqliteStatement> cached(const QString &sql);
    bool inTransaction() const;
    qint64 lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    // Copies the write-ahead log into the main file and truncates the log to nothing, so that
    // no earlier version of a page stays in it. Throws StoreError when it could not complete
    // (another connection reading an older state, say).
    void checkpointTruncatingLog();

    // The error of the last failed call on this connection.
    StoreError lastError(int resultCode) const;

private:
    sqlite3 *m_db = nullptr;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_cache;
};
