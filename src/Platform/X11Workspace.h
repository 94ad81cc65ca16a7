#pragma once

#include "Platform/Workspace.h"

#include <QByteArray>

// The front application through EWMH: the window in _NET_ACTIVE_WINDOW, its desktop id from
// _GTK_APPLICATION_ID or _KDE_NET_WM_DESKTOP_FILE, else its WM_CLASS class. Opens its own
// connection to the X server on first use.
class X11Workspace final : public Workspace
{
public:
    // `displayName` empty: the DISPLAY of the environment.
    explicit X11Workspace(QByteArray displayName = {});
    ~X11Workspace() override;
    X11Workspace(const X11Workspace &) = delete;
    X11Workspace &operator=(const X11Workspace &) = delete;

    std::optional<FrontApplication> frontApplication() const override;

    // The "Name" of a desktop entry (applications/<id>.desktop in the XDG data folders) in the
    // user's language where the entry has one; none when there is no such entry.
    static std::optional<QString> desktopEntryName(const QString &desktopId);

private:
    struct Connection;
    QByteArray m_displayName;
    mutable Connection *m_connection = nullptr;
};
