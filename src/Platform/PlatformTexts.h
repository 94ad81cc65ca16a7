#pragma once

#include <QString>

// Every user-visible text that names the desktop platform, in one place, so that what Tavro
// says about Linux (rather than the Mac it was first written for) stays consistent.
// Each area keeps its texts in its own section below.
namespace PlatformTexts {

// --- Application and menus ---

// --- Store ---

// --- Shortcuts ---

// --- Microphone and speech recognition ---

// Logged when the chosen microphone is not among the inputs; capture goes on with the default.
inline QString inputDeviceNotFound(const QString &uid)
{
    return QStringLiteral("Could not find audio input device for UID: %1").arg(uid);
}

// --- Permissions ---

// --- Text insertion ---

// --- Rewriting and translation ---

// --- Account and about ---

} // namespace PlatformTexts
