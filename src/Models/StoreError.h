#pragma once

#include <QString>

#include <exception>

// A failure of the local store. Thrown by opening, fetching, counting, deleting by predicate and
// saving; the store is left as it was before the failed call.
class StoreError : public std::exception
{
public:
    enum class Code {
        notADatabase, // the file is not a SQLite database
        corrupt, // SQLite reports the file as damaged
        incompatibleSchema, // a database, but not a store of this schema and version
        busy, // another connection holds a lock on the file
        readOnly, // the file or its folder cannot be written
        cannotOpen, // the file could not be opened at all
        full, // the disk is full
        ioError, // reading or writing failed
        unknownModel, // the record type is not part of the store's schema
        other,
    };

    StoreError(Code code, QString message, int sqliteCode = 0);

    Code code() const { return m_code; }
    // The extended SQLite result code, 0 when the failure did not come from SQLite.
    int sqliteCode() const { return m_sqliteCode; }
    // A short sentence saying what went wrong.
    QString description() const { return m_message; }
    // Why a write failed, as words for the user ("the disk is full"); empty when the code says
    // nothing a user can act on.
    QString cause() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // Whether the file itself is unusable (not a database, corrupt or not ours), as opposed to
    // merely unavailable right now (locked, read-only, out of space).
    bool isDamage() const;

    // The error for a SQLite result code.
    static StoreError fromSqlite(int extendedCode, const QString &message);

private:
    Code m_code;
    QString m_message;
    int m_sqliteCode;
    QByteArray m_what;
};
