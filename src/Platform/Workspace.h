#pragma once

#include <QString>

#include <optional>

// The application in front. On Linux its "bundle identifier" is the desktop application id the
// front window names (or, failing that, its window class), and its name the application's name
// from its desktop entry (or the window class).
struct FrontApplication
{
    std::optional<QString> bundleIdentifier;
    std::optional<QString> name;

    friend bool operator==(const FrontApplication &, const FrontApplication &) = default;
};

// The desktop's workspace: which application is in front.
class Workspace
{
public:
    virtual ~Workspace() = default;

    // None when no application is in front (or the desktop cannot tell). Main thread.
    virtual std::optional<FrontApplication> frontApplication() const = 0;

    // The workspace of this desktop (X11; through XWayland on Wayland).
    static Workspace &shared();
};
