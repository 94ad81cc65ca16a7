/*
 * Looks up an application's display name in its desktop entry. Each id is tried in order: its file
 * is located in the XDG data folders, the main group is scanned for name keys, and the best
 * language match is returned. An id without a usable name passes the turn to the next.
 */
#include "Platform/Linux/DesktopEntry.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>

namespace {

std::optional<QString> entryName(const QString &desktopId)
{
    if (desktopId.isEmpty() || desktopId.contains(u'/'))
        return std::nullopt;
    const QString path
        = QStandardPaths::locate(QStandardPaths::GenericDataLocation, u"applications/"_qs + desktopId + u".desktop"_qs);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString locale = QLocale().name(); // e.g. "de_DE"
    // Most specific first: for de_DE the keys are Name[de_DE], Name[de] and Name.
    const QString keys[] = { u"Name["_qs + locale + u']', u"Name["_qs + locale.section(u'_', 0, 0) + u']', u"Name"_qs };
    QString found[3];
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, have Name keys of their own, which must not
            // be taken for the application's.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        for (int i = 0; i < 3; ++i) {
            if (key == keys[i] && found[i].isEmpty())
                found[i] = line.mid(equals + 1).trimmed();
        }
    }
    for (const QString &name : found) {
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> DesktopEntry::name(const QStringList &desktopIds)
{
    for (const QString &id : desktopIds) {
        if (const std::optional<QString> found = entryName(id))
            return found;
    }
    return std::nullopt;
}
