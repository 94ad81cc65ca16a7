/*
 * Names the stored settings in one place, so that code reading a value and code writing it agree
 * on the key. The strings are what finds a user's saved values: changing one makes the value
 * already stored under it unreachable, while renaming a constant does no harm.
 */
#pragma once

#include <QString>

// The settings keys AppState reads and writes.
namespace AppStateKeys {

inline const QString hasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
inline const QString showMenuBarIcon = QStringLiteral("showMenuBarIcon");
inline const QString selectedMicrophoneID = QStringLiteral("selectedMicrophoneID");
inline const QString handsFreeMode = QStringLiteral("handsFreeMode");
inline const QString removeFillerWords = QStringLiteral("removeFillerWords");
inline const QString autoDetectPersona = QStringLiteral("autoDetectPersona");
inline const QString autoSuffixEnabled = QStringLiteral("autoSuffixEnabled");
inline const QString autoSuffixText = QStringLiteral("autoSuffixText");
inline const QString autoSendEnterEnabled = QStringLiteral("autoSendEnterEnabled");
inline const QString outputMode = QStringLiteral("outputMode");
inline const QString translationTarget = QStringLiteral("translationTarget");
inline const QString hotkeyKeyCode = QStringLiteral("hotkeyKeyCode");
inline const QString hotkeyModifiers = QStringLiteral("hotkeyModifiers");
// The stored string ends in V2 although the constant does not; the string is the part that must
// stay.
inline const QString hotkeyDefaultsMigrated = QStringLiteral("hotkeyDefaultsMigratedV2");
inline const QString secondaryHotkeyKeyCode = QStringLiteral("secondaryHotkeyKeyCode");
inline const QString secondaryHotkeyModifiers = QStringLiteral("secondaryHotkeyModifiers");
inline const QString overlayStyle = QStringLiteral("overlayStyle");
inline const QString activePersonaID = QStringLiteral("activePersonaID");
// Absent until the first purge that can choose a value. Zero or less gives no cutoff, so the whole
// history is kept; 30 keeps thirty days.
inline const QString retentionDays = QStringLiteral("retentionDays");
inline const QString launchAtLogin = QStringLiteral("launchAtLogin");
inline const QString copyOnlyOutput = QStringLiteral("copyOnlyOutput");
// Written by the question about anonymous counts; read by the main window's banners.
inline const QString analyticsDecided = QStringLiteral("analyticsDecided");

} // namespace AppStateKeys
