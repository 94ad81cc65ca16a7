#pragma once

#include <QByteArray>
#include <QString>

// Runs `sql` (one statement or several) on the store file at `path` through a connection of its
// own, as another program would, and closes it again. Returns SQLite's message for what failed:
// empty when the file opened and every statement ran.
QString runOnStore(const QString &path, const QByteArray &sql);
