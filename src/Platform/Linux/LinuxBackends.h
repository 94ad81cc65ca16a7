#pragma once

#include <QClipboard>

#include <memory>

class AccessibilityProbe;
class AccessibleText;
class AppRelauncher;
class Clipboard;
class FrontWindows;
class KeySynthesizer;
class MicrophoneProbe;
class MotionSettings;
class SoundPlayer;
class SpeechModelProbe;
class SystemSettingsLinks;

// The Linux implementations whose classes are private to their source files, one maker each,
// named after what the implementation stands on. SystemBackends.cpp alone makes them; everything
// else reaches them through their interface.
namespace LinuxBackends {

// XTEST and XInput 2 on the X display; asking for trust switches on the AT-SPI bus.
std::unique_ptr<AccessibilityProbe> x11AccessibilityProbe();
// AT-SPI, and Qt's own focus object for this process's windows.
std::unique_ptr<AccessibleText> atspiAccessibleText();
// Starts this executable again, telling the new process which one to wait for.
std::unique_ptr<AppRelauncher> processRelauncher();
// QClipboard in `mode`, its changes counted as QClipboard reports them.
std::unique_ptr<Clipboard> qtClipboard(QClipboard::Mode mode);
// The window manager's _NET_ACTIVE_WINDOW and activation requests (EWMH).
std::unique_ptr<FrontWindows> ewmhFrontWindows();
// XTest key events on the X display.
std::unique_ptr<KeySynthesizer> xtestKeySynthesizer();
// What the sound server last said of the default input.
std::unique_ptr<MicrophoneProbe> soundServerProbe();
// GNOME's setting through the settings portal, KDE's from the user's kdeglobals.
std::unique_ptr<MotionSettings> desktopMotionSettings();
// The files of the speech model in its installed folder.
std::unique_ptr<SpeechModelProbe> modelFilesProbe();
// The desktop's sound and accessibility settings tools, and the speech model's folder.
std::unique_ptr<SystemSettingsLinks> desktopSettingsLinks();
// The sounds in the program's resources on the sound server; the X server's bell.
std::unique_ptr<SoundPlayer> resourceSoundPlayer();

} // namespace LinuxBackends
