#include "Platform/MemoryFootprint.h"

#include <QFile>

#include <optional>

namespace {

// The value of a "Name:   1234 kB" line, in bytes.
std::optional<quint64> kilobyteField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(name + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const quint64 kilobytes = parts.value(0).toULongLong(&ok);
        if (!ok || parts.value(1) != "kB")
            return std::nullopt;
        return kilobytes * 1024;
    }
    return std::nullopt;
}

} // namespace

qint64 MemoryFootprint::mebibytes(const QString &statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The file is a few kilobytes; a bound keeps a wrong path from reading much.
    const QByteArray status = file.read(64 * 1024);
    const std::optional<quint64> anonymous = kilobyteField(status, "RssAnon");
    if (!anonymous)
        return 0;
    // A kernel without swap support leaves VmSwap out.
    const quint64 swapped = kilobyteField(status, "VmSwap").value_or(0);
    return qint64((*anonymous + swapped) >> 20);
}
