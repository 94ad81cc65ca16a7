#pragma once

#include "Models/RawRepresentable.h"

// The sections of the settings window, in sidebar order. Each raw value is the case's name; the
// account entry has no pane and is never the selected section.
enum class SettingsSection { account, shortcuts, accuracy, writing, sound, permissions, privacy, general };

template <> struct RawValues<SettingsSection>
{
    static constexpr std::array cases {
        std::pair { SettingsSection::account, std::u16string_view(u"account") },
        std::pair { SettingsSection::shortcuts, std::u16string_view(u"shortcuts") },
        std::pair { SettingsSection::accuracy, std::u16string_view(u"accuracy") },
        std::pair { SettingsSection::writing, std::u16string_view(u"writing") },
        std::pair { SettingsSection::sound, std::u16string_view(u"sound") },
        std::pair { SettingsSection::permissions, std::u16string_view(u"permissions") },
        std::pair { SettingsSection::privacy, std::u16string_view(u"privacy") },
        std::pair { SettingsSection::general, std::u16string_view(u"general") },
    };
};

namespace SettingsSections {

// Shown in the sidebar and the header.
QString title(SettingsSection section);
// The stored symbol name.
QString symbol(SettingsSection section);
// The header's line under the title; empty for the account entry.
QString subtitle(SettingsSection section);

} // namespace SettingsSections
