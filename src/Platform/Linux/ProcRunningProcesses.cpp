/*
 * Reads process names from the numbered folders under a root path, in ascending id order; several
 * processes with one name give repeated entries.
 */
#include "Platform/Linux/ProcRunningProcesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>

ProcRunningProcesses::ProcRunningProcesses(QString root)
    : m_root(std::move(root))
{ }

QStringList ProcRunningProcesses::commandNames()
{
    QList<qint64> ids;
    const QStringList entries = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        // Non-process folders such as "sys" fail the conversion and are skipped.
        if (numeric && id > 0)
            ids << id;
    }
    // The listing is sorted as text, with "10" before "9"; this puts 9 first.
    std::sort(ids.begin(), ids.end());
    QStringList names;
    for (const qint64 id : std::as_const(ids)) {
        // A process may end between the listing and the read; it is simply left out.
        QFile comm(m_root + u"/"_qs + QString::number(id) + u"/comm"_qs);
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends the name with a newline, which trimming removes.
        const QString name = QString::fromUtf8(comm.read(64)).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}
