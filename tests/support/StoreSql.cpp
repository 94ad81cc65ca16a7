#include "support/StoreSql.h"

#include <QFile>

#include <sqlite3.h>

QString runOnStore(const QString &path, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    // An existing store only: a path that names none is a fault of the test, not a new file.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString message = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close_v2(db);
        return message;
    }
    char *error = nullptr;
    const int status = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    QString message;
    if (status != SQLITE_OK)
        message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(status));
    sqlite3_free(error);
    sqlite3_close_v2(db);
    return message;
}
