#include "Platform/Linux/AutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

AutostartLoginItem::AutostartLoginItem(QString autostartDirectory, QString executable)
    : m_directory(std::move(autostartDirectory))
    , m_executable(std::move(executable))
{ }

QString AutostartLoginItem::entryPath() const
{
    return m_directory + QStringLiteral("/com.tavro.app.desktop");
}

QString AutostartLoginItem::entryText() const
{
    // The Exec key takes a quoted argument in which ", `, $ and \ are escaped; a path with
    // spaces or any of these characters must not split or expand.
    QString quoted;
    for (const QChar ch : m_executable) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted += u'\\';
        quoted += ch;
    }
    // The desktop entry format itself escapes backslashes once more in string values, and a
    // percent sign would start a field code.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavro\n"
                          "Comment=Dictation at the cursor\n"
                          "Exec=\"%1\"\n"
                          "Icon=com.tavro.app\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoted);
}

LoginItem::Status AutostartLoginItem::status() const
{
    return QFile::exists(entryPath()) ? Status::enabled : Status::notRegistered;
}

void AutostartLoginItem::registerItem()
{
    if (!QDir().mkpath(m_directory))
        throw Error(QStringLiteral("Couldn't create the folder %1.").arg(m_directory));
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText().toUtf8()) < 0 || !file.commit())
        throw Error(QStringLiteral("Couldn't write %1: %2").arg(entryPath(), file.errorString()));
}

void AutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw Error(QStringLiteral("Couldn't remove %1: %2").arg(entryPath(), file.errorString()));
}
