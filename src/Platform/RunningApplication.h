#pragma once

#include <QString>
#include <QStringList>

// An application as seen through one of its top-level windows. On X11 there is no application
// object: the window stands for it, its desktop id (or else its window class) for the bundle
// identifier, and its class for the name.
struct RunningApplication
{
    quint64 windowId = 0;
    qint64 processId = 0; // 0 when the window does not say
    QString desktopId; // the desktop entry the window names, without ".desktop"
    QString windowClass; // WM_CLASS class part
    QString windowInstance; // WM_CLASS instance part
    QString name;

    // What identifies the application: the desktop id, else the window class, else the instance.
    QString bundleIdentifier() const
    {
        if (!desktopId.isEmpty())
            return desktopId;
        return windowClass.isEmpty() ? windowInstance : windowClass;
    }
    // Every name the window gives itself, for matching against lists of known applications.
    QStringList identifiers() const
    {
        QStringList ids;
        for (const QString *id : { &desktopId, &windowClass, &windowInstance }) {
            if (!id->isEmpty() && !ids.contains(*id))
                ids.append(*id);
        }
        return ids;
    }

    friend bool operator==(const RunningApplication &a, const RunningApplication &b)
    {
        return a.windowId == b.windowId && a.processId == b.processId;
    }
};
