/*
 * Sorts SQLite failures into a few codes and carries the message with them. fromSqlite picks the
 * code, and isDamage and cause then answer from that code alone.
 */
#include "Models/StoreError.h"

#include <sqlite3.h>

// m_what is built from the member, as the parameter has been moved from; this relies on m_message
// being declared first. Keeping the bytes lets what() return a pointer.
StoreError::StoreError(Code code, QString message, int sqliteCode)
    : m_code(code)
    , m_message(std::move(message))
    , m_sqliteCode(sqliteCode)
    , m_what(m_message.toUtf8())
{ }

bool StoreError::isDamage() const
{
    return m_code == Code::notADatabase || m_code == Code::corrupt || m_code == Code::incompatibleSchema;
}

QString StoreError::cause() const
{
    switch (m_code) {
    case Code::full:
        return u"the disk is full"_qs;
    case Code::readOnly:
        return u"the store or its folder is read-only"_qs;
    case Code::ioError:
        return u"the disk could not be written"_qs;
    case Code::busy:
        return u"another program holds the store"_qs;
    default:
        return {};
    }
}

StoreError StoreError::fromSqlite(int extendedCode, const QString &message)
{
    Code code = Code::other;
    // The low byte is the primary code, so extended variants fall together: 517 & 0xff is 5,
    // SQLITE_BUSY.
    switch (extendedCode & 0xff) {
    case SQLITE_NOTADB:
        code = Code::notADatabase;
        break;
    case SQLITE_CORRUPT:
        code = Code::corrupt;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        code = Code::busy;
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        code = Code::readOnly;
        break;
    case SQLITE_CANTOPEN:
        code = Code::cannotOpen;
        break;
    case SQLITE_FULL:
        code = Code::full;
        break;
    case SQLITE_IOERR:
        code = Code::ioError;
        break;
    default:
        break;
    }
    return StoreError(code, message, extendedCode);
}
