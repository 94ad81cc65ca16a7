#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The sections of the settings window, in sidebar order. Each raw value is the case's name; the
// account entry has no pane and is never the selected section.
enum class SettingsSection { account, shortcuts, accuracy, writing, sound, permissions, privacy, general };

namespace SettingsSections {

const QList<SettingsSection> &allCases();
QString rawValue(SettingsSection section);
inline QString id(SettingsSection section)
{
    return rawValue(section);
}
// The section whose raw value is exactly `raw` (case-sensitive), or none.
std::optional<SettingsSection> fromRawValue(QStringView raw);
// Shown in the sidebar and the header.
QString title(SettingsSection section);
// The stored symbol name.
QString symbol(SettingsSection section);
// The header's line under the title; empty for the account entry.
QString subtitle(SettingsSection section);

} // namespace SettingsSections
