#pragma once

#include "Foundation/Clock.h"
#include "Platform/FrontWindows.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The application in front when a dictation starts. On Linux the bundle identifier is the front
// window's desktop application id (or its window class) and the name the display name of its
// desktop entry (or its window class).
struct ActiveAppContext
{
    std::optional<QString> bundleIdentifier;
    std::optional<QString> appName;
    std::optional<QString> windowTitle; // always absent as the program builds the record
    QDateTime timestamp;

    // Asks the desktop for its front application each time; both texts absent when there is
    // none. Main thread.
    static ActiveAppContext current(
        FrontWindows &windows = FrontWindows::system(), const Clock &clock = Clock::system());

    // Absent fields are left out. Reading fails (none) without "timestamp" or with a field of
    // the wrong type; unknown keys are ignored.
    QJsonObject toJson() const;
    static std::optional<ActiveAppContext> fromJson(const QJsonObject &object);

    friend bool operator==(const ActiveAppContext &, const ActiveAppContext &) = default;
};
