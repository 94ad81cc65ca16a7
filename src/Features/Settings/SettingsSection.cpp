/*
 * Holds the fixed texts and symbol names of the settings sections. Titles and symbols come from
 * one table indexed by the enum value, subtitles from a switch.
 */
#include "Features/Settings/SettingsSection.h"

#include "Foundation/PlatformTexts.h"

namespace {
struct Row
{
    SettingsSection section;
    const char16_t *title;
    const char *symbol;
};

// Must stay in the enum's order, one row per case, because rowOf uses the position: accuracy has
// the value 2 and so gets the third row.
constexpr Row rows[] = {
    { SettingsSection::account, u"Account", "person.crop.circle" },
    { SettingsSection::shortcuts, u"Shortcuts", "keyboard" },
    { SettingsSection::accuracy, u"Accuracy", "waveform" },
    { SettingsSection::writing, u"Writing", "pencil.line" },
    { SettingsSection::sound, u"Microphone & display", "mic" },
    { SettingsSection::permissions, u"Permissions", "checkmark.shield" },
    { SettingsSection::privacy, u"Privacy & history", "lock" },
    { SettingsSection::general, u"General", "gearshape" },
};

// The index is not checked, so section must be one of the declared cases.
const Row &rowOf(SettingsSection section)
{
    return rows[int(section)];
}
} // namespace

QString SettingsSections::title(SettingsSection section)
{
    return QString::fromUtf16(rowOf(section).title);
}

QString SettingsSections::symbol(SettingsSection section)
{
    return QString::fromLatin1(rowOf(section).symbol);
}

QString SettingsSections::subtitle(SettingsSection section)
{
    // Without a default label a compiler can warn about a case that has no subtitle; the return
    // below the switch covers values outside the enum.
    switch (section) {
    case SettingsSection::account:
        return {};
    case SettingsSection::shortcuts:
        return QStringLiteral("Press your shortcut to test it.");
    case SettingsSection::accuracy:
        return QStringLiteral("Choose where your speech is turned into text.");
    case SettingsSection::writing:
        return QStringLiteral("How your words are written out.");
    case SettingsSection::sound:
        return QStringLiteral("What Tavro listens with and shows.");
    case SettingsSection::permissions:
        return PlatformTexts::Settings::permissionsSubtitle.toString();
    case SettingsSection::privacy:
        return PlatformTexts::Settings::privacySubtitle.toString();
    case SettingsSection::general:
        return QStringLiteral("How Tavro starts and appears.");
    }
    return {};
}
