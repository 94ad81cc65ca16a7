/*
 * Opens the desktop's settings for the microphone or accessibility by starting a suitable program,
 * and the speech model folder through the desktop's URL handler. The two tool lists hold
 * candidates in order of preference, and one shared routine picks from them. The result tells
 * whether something was started, not whether the right page appeared.
 */
#include "Platform/SystemSettingsLinks.h"

#include "Platform/Linux/LinuxBackends.h"
#include "Platform/SpeechModelProbe.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace {

struct SettingsTool
{
    QString desktop; // as XDG_CURRENT_DESKTOP names it; empty for any desktop
    QString program;
    QStringList arguments;
};

const QList<SettingsTool> &soundTools()
{
    // Allocated once and never freed, so the list stays valid even while other static objects are
    // destroyed at exit. Among entries for the same desktop the earlier one wins, so
    // systemsettings is tried before systemsettings5.
    static const QList<SettingsTool> &tools = *new QList<SettingsTool> {
        { u"GNOME"_qs, u"gnome-control-center"_qs, { u"sound"_qs } },
        { u"Unity"_qs, u"gnome-control-center"_qs, { u"sound"_qs } },
        { u"KDE"_qs, u"systemsettings"_qs, { u"kcm_pulseaudio"_qs } },
        { u"KDE"_qs, u"systemsettings5"_qs, { u"kcm_pulseaudio"_qs } },
        { u"X-Cinnamon"_qs, u"cinnamon-settings"_qs, { u"sound"_qs } },
        { u"MATE"_qs, u"mate-volume-control"_qs, {} },
        { u"LXQt"_qs, u"pavucontrol-qt"_qs, { u"--tab=4"_qs } },
        // The input devices tab of the PulseAudio mixer, on any desktop.
        { QString(), u"pavucontrol"_qs, { u"--tab=4"_qs } },
        { QString(), u"pavucontrol-qt"_qs, { u"--tab=4"_qs } },
        { QString(), u"gnome-control-center"_qs, { u"sound"_qs } },
        { QString(), u"systemsettings"_qs, { u"kcm_pulseaudio"_qs } },
    };
    return tools;
}

const QList<SettingsTool> &accessibilityTools()
{
    static const QList<SettingsTool> &tools = *new QList<SettingsTool> {
        { u"GNOME"_qs, u"gnome-control-center"_qs, { u"universal-access"_qs } },
        { u"Unity"_qs, u"gnome-control-center"_qs, { u"universal-access"_qs } },
        { u"KDE"_qs, u"systemsettings"_qs, { u"kcm_access"_qs } },
        { u"KDE"_qs, u"systemsettings5"_qs, { u"kcm_access"_qs } },
        { u"X-Cinnamon"_qs, u"cinnamon-settings"_qs, { u"universal-access"_qs } },
        { u"MATE"_qs, u"mate-at-properties"_qs, {} },
        { u"XFCE"_qs, u"xfce4-accessibility-settings"_qs, {} },
        { QString(), u"gnome-control-center"_qs, { u"universal-access"_qs } },
        { QString(), u"systemsettings"_qs, { u"kcm_access"_qs } },
    };
    return tools;
}

bool startFirstInstalled(const QList<SettingsTool> &tools)
{
    // The variable may name several desktops: "ubuntu:GNOME" gives two entries, and the second
    // matches the GNOME tools.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    // The current desktop's own tool first, then whichever general one is installed.
    for (const bool ownDesktop : { true, false }) {
        for (const SettingsTool &tool : tools) {
            // The first pass keeps the tools of the named desktops, the second those with an empty
            // desktop. Empty parts were dropped from the split, so a general tool can't match in
            // the first pass. On XFCE, which has no sound tool listed, the first pass starts
            // nothing and the second begins with pavucontrol.
            if (ownDesktop ? !desktops.contains(tool.desktop, Qt::CaseInsensitive) : !tool.desktop.isEmpty())
                continue;
            const QString path = QStandardPaths::findExecutable(tool.program);
            // A program that is installed but fails to start doesn't end the search; the next
            // candidate gets its turn.
            if (!path.isEmpty() && QProcess::startDetached(path, tool.arguments))
                return true;
        }
    }
    return false;
}

class DesktopSettingsLinks final : public SystemSettingsLinks
{
public:
    bool open(Pane pane) override
    {
        switch (pane) {
        case Pane::microphone:
            return startFirstInstalled(soundTools());
        case Pane::accessibility:
            return startFirstInstalled(accessibilityTools());
        case Pane::speechRecognition: {
            const QString folder = SpeechModelProbe::modelDirectory();
            // A folder that doesn't exist yet is reported as a failure rather than handed to the
            // file manager.
            return QDir(folder).exists() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        }
        }
        return false;
    }
};

} // namespace

std::unique_ptr<SystemSettingsLinks> LinuxBackends::desktopSettingsLinks()
{
    return std::make_unique<DesktopSettingsLinks>();
}
