#include "Features/Settings/SettingsSection.h"

#include "Foundation/PlatformTexts.h"

namespace {
struct Row
{
    SettingsSection section;
    const char16_t *raw;
    const char16_t *title;
    const char *symbol;
};

constexpr Row rows[] = {
    { SettingsSection::account, u"account", u"Account", "person.crop.circle" },
    { SettingsSection::shortcuts, u"shortcuts", u"Shortcuts", "keyboard" },
    { SettingsSection::accuracy, u"accuracy", u"Accuracy", "waveform" },
    { SettingsSection::writing, u"writing", u"Writing", "pencil.line" },
    { SettingsSection::sound, u"sound", u"Microphone & display", "mic" },
    { SettingsSection::permissions, u"permissions", u"Permissions", "checkmark.shield" },
    { SettingsSection::privacy, u"privacy", u"Privacy & history", "lock" },
    { SettingsSection::general, u"general", u"General", "gearshape" },
};

const Row &rowOf(SettingsSection section)
{
    return rows[int(section)];
}
} // namespace

const QList<SettingsSection> &SettingsSections::allCases()
{
    static const QList<SettingsSection> cases = [] {
        QList<SettingsSection> all;
        for (const Row &row : rows)
            all.append(row.section);
        return all;
    }();
    return cases;
}

QString SettingsSections::rawValue(SettingsSection section)
{
    return QString::fromUtf16(rowOf(section).raw);
}

std::optional<SettingsSection> SettingsSections::fromRawValue(QStringView raw)
{
    for (const Row &row : rows) {
        if (raw == QStringView(row.raw))
            return row.section;
    }
    return std::nullopt;
}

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
