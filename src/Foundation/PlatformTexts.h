#pragma once

#include <QString>
#include <QStringView>

// Every user-visible text that names the desktop platform, in one place, so that what Tavro
// says about Linux (rather than the Mac it was first written for) stays consistent.
// Each area keeps its texts in its own section below.
namespace PlatformTexts {

// --- Application and menus ---

// --- Store ---

// --- Shortcuts ---
// Key names follow the PC keyboard: Command is Super, Option is Alt, Control is Ctrl.
namespace Shortcuts {
inline constexpr QStringView controlPrefix = u"Ctrl+";
inline constexpr QStringView optionPrefix = u"Alt+";
inline constexpr QStringView shiftPrefix = u"Shift+";
inline constexpr QStringView commandPrefix = u"Super+";
// Key caps of the modifier flags, in place of the Mac's ⌃ ⌥ ⇧ ⌘.
inline constexpr QStringView controlCap = u"Ctrl";
inline constexpr QStringView optionCap = u"Alt";
inline constexpr QStringView shiftCap = u"Shift";
inline constexpr QStringView commandCap = u"Super";
inline constexpr QStringView leftControl = u"Left Ctrl";
inline constexpr QStringView rightControl = u"Right Ctrl";
inline constexpr QStringView leftOption = u"Left Alt";
inline constexpr QStringView rightOption = u"Right Alt";
inline constexpr QStringView leftShift = u"Left Shift";
inline constexpr QStringView rightShift = u"Right Shift";
inline constexpr QStringView leftCommand = u"Left Super";
inline constexpr QStringView rightCommand = u"Right Super";
// The key the Mac calls Help sits where PC keyboards have Insert.
inline constexpr QStringView helpKey = u"Insert";
// Why a shortcut with fn is refused.
inline constexpr QStringView fnUnavailable = u"The fn key is handled by the keyboard itself and never reaches the "
                                             u"desktop, so it can't be part of a shortcut. Use a right-side key, two "
                                             u"modifier keys together, or a mouse button.";
// The shortcut recorder: Ctrl and Alt in place of ⌥ and ⌘, and no fn, which never reaches the
// desktop.
inline constexpr QStringView recorderNeedsModifier
    = u"That key needs a modifier. Hold Ctrl or Alt as well, or pick an F-key.";
inline constexpr QStringView recorderLeftSideAlone
    = u"A left-side key on its own is used for normal shortcuts. Use a right-side key or two modifier keys together.";
inline constexpr QStringView recorderInstruction
    = u"Press keys (you can hold two modifier keys together, like Right Ctrl + Right Alt), or click a mouse button "
      u"such as the middle or a side button. It saves when you let go.";
// Who else takes Alt+Space: a launcher by its name, else the desktop itself.
inline constexpr QStringView desktopUsesShortcut = u"Your desktop";
inline QString alsoUsesAltSpace(const QString &name)
{
    return name + QStringLiteral(" also uses Alt+Space, so they'll fight over it. Pick Right Alt instead.");
}
} // namespace Shortcuts

// --- Home screen ---
namespace Home {
// The statistics strip's help text: worked out on this computer rather than "this Mac".
// The rates are written in the locale's digits by the caller.
inline QString statisticsHelp(const QString &typingRate, const QString &speakingRate)
{
    return QStringLiteral("Worked out on this computer from your word count. Typing at ") + typingRate
        + QStringLiteral(" words a minute versus speaking at ") + speakingRate + QStringLiteral(".");
}
} // namespace Home

// --- Microphone and speech recognition ---

// Linux asks no permission for the microphone: what can be missing is a microphone to record
// from, and that is what every screen says when there is none, in these words wherever it is
// (setup, which reaches no settings, included): with none found there is none to choose.
inline constexpr QStringView noMicrophone = u"No microphone found — plug one in.";
// The Mac has no sound server of its own to be missing; here the microphone is reached through
// one (PipeWire or PulseAudio), and without it no microphone is, though one is plugged in. Said
// in its place, in the same places, when none runs or it does not answer (held still, or hung).
inline constexpr QStringView noSoundServer = u"No sound server found — start PipeWire or PulseAudio.";
inline constexpr QStringView soundServerNotAnswering = u"The sound server isn't responding — restart it.";
// The microphone rows' button while none is found, in place of the Mac's "Allow": there is no
// permission to give, only a look for a microphone plugged in since.
inline constexpr QStringView lookForMicrophone = u"Check Again";

// Logged when the chosen microphone is not among the inputs; capture goes on with the default.
inline QString inputDeviceNotFound(const QString &uid)
{
    return QStringLiteral("Could not find audio input device for UID: %1").arg(uid);
}

// --- Permissions ---
// Log lines of the permission checks.
namespace Permissions {
// The Mac's process-trust check becomes the X server's XTEST and XInput 2 extensions.
inline constexpr QStringView accessibilityCheck = u"XTEST and XInput 2 available=%1, persisted=%2";
// The restart hint: X11 keeps no per-application permission entry, so Repair forgets the earlier
// confirmation, checks the input extensions again and opens the settings.
inline constexpr QStringView accessibilityRepairHint
    = u"Switched it on but nothing happened? Tap Repair. Tavro forgets its earlier check and asks again. "
      u"Switch it on once more and you're done.";
} // namespace Permissions

// --- First-run setup ---
// The computer in place of the Mac; what to do when no settings tool opens; accessibility that
// depends on an X11 session rather than a per-application switch.
namespace Setup {
inline constexpr QStringView privateByDefault = u"Private by default. Speech is recognised on your computer.";
inline constexpr QStringView microphoneBody
    = u"Tavro needs the microphone to hear you and Speech Recognition to turn your voice into text. Recognition "
      u"happens on your computer, and recordings are never saved.";
// Shown under the speech recognition card when it was refused and nothing could be opened.
inline constexpr QStringView noSpeechModel = u"Install the package pocketsphinx-en-us, then press Allow again.";
inline constexpr QStringView accessibilityInstructions[3] = {
    u"Click Open Settings.",
    u"Still not allowed? Log out and log back in to an X11 session.",
    u"Come back here. Tavro continues automatically.",
};
// Added to the accessibility step on a Wayland session.
inline constexpr QStringView waylandNote = u"On Wayland, your shortcut and typing reach only X11 apps.";
// The end of the voice step's body: the voice is switched from the tray menu.
inline constexpr QStringView switchVoiceAnyTime = u"Switch any time from the tray menu.";
} // namespace Setup

// --- Text insertion ---
// Log lines of the insertion: Ctrl+V (Ctrl+Shift+V in terminals, Shift+Insert in the xterm
// family) in place of Command-V, and a
// focused password field in place of the Mac's secure event input.
namespace TextInsertion {
inline constexpr QStringView pasteKeysNotCreated = u"Failed to create Ctrl+V events for pasteboard insertion";
inline constexpr QStringView pastePosted = u"Text placed on clipboard and Ctrl+V posted to %1";
inline constexpr QStringView terminalPastePosted = u"Text placed on clipboard and Ctrl+Shift+V posted to %1";
inline constexpr QStringView primaryPastePosted
    = u"Text placed on clipboard and primary selection and Shift+Insert posted to %1";
inline constexpr QStringView notSafeToPaste
    = u"Not pasting: the target app was not in front or a password field had focus";
} // namespace TextInsertion

// --- Dictation ---
// What a dictation tells the user: Ctrl+V in place of Command-V, and the computer in place of
// the Mac.
namespace Dictation {
inline constexpr QStringView copiedToClipboard = u"Copied to clipboard. Paste anywhere with Ctrl+V.";
inline constexpr QStringView wentToSleep
    = u"Your computer went to sleep, so Tavro stopped. What you'd said so far was kept.";
// A recording the sound server ended as it went, which is no change of microphone.
inline constexpr QStringView soundServerStopped
    = u"The sound server stopped, so Tavro stopped. What you'd said so far was kept.";
} // namespace Dictation

// --- History ---
// The delete confirmation: the transcript leaves this computer rather than the Mac.
namespace History {
inline constexpr QStringView deleteSessionMessage
    = u"The transcript is removed from this computer. This cannot be undone.";
// The session's privacy note.
inline constexpr QStringView onlyThisTextIsSaved = u"Only this text is saved, on this computer.";
} // namespace History

// --- Rewriting and translation ---
// On-device translation is Apertium's: a language pair comes in a Debian package, which takes the
// place of the Mac's downloadable translation languages.
namespace Translation {
// The tip shown (once a run) when the backend translated a pair that a package would add here.
inline QString installTip(const QString &language, const QString &package)
{
    return QStringLiteral("Tip: install ") + language + QStringLiteral(" with the package ") + package
        + QStringLiteral(" to translate privately on your computer.");
}
// Nothing was translated, and a package would add the pair here. A build without an account
// service (`accountService` false) has nothing to sign in to, so the package is the only way.
inline QString installOrSignIn(const QString &language, const QString &package, bool accountService = true)
{
    return QStringLiteral("Couldn't translate. Install ") + language + QStringLiteral(" with the package ") + package
        + (accountService ? QStringLiteral(", or sign in to Tavro.") : QStringLiteral("."))
        + QStringLiteral(" Your original words were used.");
}
} // namespace Translation

// --- Voices ---
// The voice editor: Ctrl+Return saves (the Mac's Command-Return), and voices are picked from the
// tray menu (the Mac's menu bar).
namespace Voices {
inline constexpr QStringView saveHelp = u"Save (Ctrl+Return)";
inline constexpr QStringView whereYoullUseIt = u"Pick it from the tray or the Home screen, or let Tavro choose it "
                                               u"for an app with \"Match voice to the app\" in Settings.";
// The gallery's "New Voice" button, on Ctrl+N (the Mac's Command-N).
inline constexpr QStringView newVoiceHelp = u"New voice (Ctrl+N)";
} // namespace Voices

// --- Dictionary ---
// The dictionary screen: Ctrl+N adds a word (the Mac's Command-N).
namespace Dictionary {
inline constexpr QStringView addWordHelp = u"Add word (Ctrl+N)";
} // namespace Dictionary

// --- Settings window ---
// The computer in place of the Mac, the desktop in place of macOS and its System Settings,
// Apertium packages in place of the Mac's translation languages, and the system tray in place of
// the menu bar.
namespace Settings {
inline constexpr QStringView permissionsSubtitle = u"What your desktop lets Tavro do.";
inline constexpr QStringView privacySubtitle = u"Everything here stays on this computer.";
inline constexpr QStringView onDeviceDetail
    = u"On-device speech recognition on this computer. Private and works offline.";
inline constexpr QStringView cloudNote = u"Cloud sends your audio to Tavro's server to be transcribed, then discards "
                                         u"it. We never store your audio or your words.";
inline constexpr QStringView voicesDetailSignedIn
    = u"Writes each dictation in the voice you choose. Adds about a second. Sends your text to Tavro's server.";
// Cloud accuracy and voices when the build was made without the address of an account service:
// nothing can be signed in to. Each says what the user cannot have, and that nothing leaves.
inline constexpr QStringView cloudUnavailable
    = u"Not available in this version of Tavro. Your audio stays on this computer.";
inline constexpr QStringView voicesUnavailable
    = u"Not available in this version of Tavro. Your text stays on this computer.";
// The daily counts' switch in a build that names no account service: the counts stay here.
inline constexpr QStringView keepCountsTitle = u"Keep anonymous daily counts";
inline constexpr QStringView keepCountsDetail
    = u"Days used, words and minutes, on this computer only. Nothing is sent. Off until you turn it on.";
// Apps the voice table knows on this desktop.
inline constexpr QStringView matchVoiceDetail = u"Casual in Telegram, Professional in VS Code.";
inline constexpr QStringView microphoneNote = u"System Default follows your desktop's sound settings.";
// The note while the desktop's default input is no microphone (the monitor of an output), and
// System Default records from `microphone`, the one the sound server prefers, instead.
inline QString microphoneNoteRecordingFrom(const QString &microphone)
{
    return QStringLiteral("Your desktop's default input is not a microphone, so System Default records from ")
        + microphone + QStringLiteral(".");
}
inline constexpr QStringView savedCaptionEnd = u", on this computer only";
inline constexpr QStringView clearHistoryMessage
    = u"This permanently deletes every saved dictation on this computer. This cannot be undone.";
inline constexpr QStringView showInTrayTitle = u"Show in system tray";
inline constexpr QStringView showInTrayDetail = u"Quick access and a recording indicator.";
inline constexpr QStringView noTrayDetail = u"Your desktop shows no system tray, so the icon has nowhere to appear.";
// The note under the translation choice: on this computer when an Apertium package for the pair
// exists (`package`, empty when none does), else only through the server, which a build without
// an account service (`accountService` false) does not have.
inline QString translationNote(const QString &language, const QString &package, bool accountService = true)
{
    const QString start = QStringLiteral("Everything you dictate is written in ") + language + QStringLiteral(". ");
    if (package.isEmpty())
        return start
            + (accountService ? QStringLiteral("It goes through Tavro's server when you're signed in.")
                              : QStringLiteral("It isn't available in this version of Tavro."));
    return start + QStringLiteral("It runs on your computer when the package ") + package
        + (accountService ? QStringLiteral(" is installed, otherwise through Tavro's server when you're signed in.")
                          : QStringLiteral(" is installed."));
}
// The shortcut row when the desktop refused the shortcut because another application holds it.
inline QString shortcutInUse(const QString &combo)
{
    return QStringLiteral("Another app uses ") + combo + QStringLiteral(". Pick another shortcut.");
}
} // namespace Settings

// --- Account and about ---
namespace Account {
// Logged when an account other than this computer's owner signs in.
inline constexpr QStringView differentAccountSignedIn
    = u"A different account signed in on this computer; asking what to do with the local data";
// The sheet that asks what to do with another account's local data.
inline constexpr QStringView differentAccountTitle = u"This computer has another account's history";
inline constexpr QStringView differentAccountBodyAfterEmail
    = u". The history, dictionary and custom voices saved on this computer came from a different account.";
inline constexpr QStringView startFreshButton = u"Start fresh, delete them from this computer";
inline constexpr QStringView couldNotClearHistory = u"Couldn't clear this computer's history: ";
// The profile tile without a signed-in address.
inline constexpr QStringView everythingStaysHere = u"Everything stays on this computer";
} // namespace Account

// The privacy page: the computer in place of the Mac, the recogniser's package in place of
// Apple's servers, Apertium packages in place of System Settings' languages, the clipboard's
// password hint, and what the Linux counts and crash reports hold.
namespace Privacy {
inline constexpr QStringView cloudOnSubtitle
    = u"Your recordings go to Tavro's server and our transcription provider, are turned into text, then discarded. "
      u"We never store your audio or your words. Turn it off in Settings to keep audio on this computer.";
inline constexpr QStringView onDeviceTitle = u"Audio never leaves your computer.";
// Under that title in a build that names no account service: nothing can be turned on that sends.
inline constexpr QStringView onDeviceOnlySubtitle
    = u"Cloud accuracy and voices aren't available in this version of Tavro, so nothing you say leaves this computer.";
// The counts' tile in such a build: counts kept, if any, have nowhere to go.
inline constexpr QStringView countsKeptHere = u"No tracking. Anonymous counts stay on this computer.";
inline constexpr QStringView noRecognizerTitle = u"Speech recognition isn't installed.";
inline constexpr QStringView noRecognizerSubtitle = u"Install the package pocketsphinx-en-us to dictate on this "
                                                    u"computer. Cloud accuracy stays off unless you turn it on.";
inline constexpr QStringView memoryCaption = u"Tavro on your computer, right now";
inline constexpr QStringView keptHere = u"Kept on this computer only";
inline constexpr QStringView voicesOff = u"Voices are off, so tidying runs on your computer and nothing leaves it.";
inline constexpr QStringView translation
    = u"Runs on your computer when the language's Apertium package, such as apertium-eng-spa, is installed. "
      u"Otherwise, if you're signed in, the text is translated through Tavro's server and not kept. Never audio.";
// The same in a build that names no account service.
inline constexpr QStringView translationOnDevice
    = u"Runs on your computer when the language's Apertium package, such as apertium-eng-spa, is installed. "
      u"Never audio.";
inline constexpr QStringView clipboard
    = u"To type at your cursor, Tavro pastes through the clipboard, then puts back what was there about two seconds "
      u"later. Clipboard managers that ignore its password hint may see it.";
inline constexpr QStringView anonymousCounts
    = u"Once a day Tavro sends a random ID (not linked to your email or account), the app version, your system's "
      u"major version number, your language, and the day's counts: dictations, words, seconds of speech, minutes "
      u"running, minutes the window was open, and which features you used. Never your words, audio, app names or "
      u"window titles. Turn it off and it's all deleted, here and on our server.";
// The same in a build that names no account service: the counts have nowhere to go.
inline constexpr QStringView anonymousCountsKeptHere
    = u"Nothing is sent: the day's counts of dictations, words and minutes stay on this computer. Turn it off and "
      u"they're deleted.";
inline constexpr QStringView crashReports
    = u"If Tavro crashes or freezes, the report goes to a crash-reporting service in the EU and holds where in "
      u"Tavro's code it happened, plus the app version, your system and kernel version, the processor type, the "
      u"memory size and the computer's model. No screenshots, no name, no email, nothing you said. The service may "
      u"work out a rough location (your nearest town) from the connection and is told not to keep IP addresses.";
} // namespace Privacy

// The legal texts: the privacy policy's section on what is kept locally.
namespace Legal {
inline constexpr QStringView whatStaysHeading = u"What stays on your computer";
} // namespace Legal

// The keyring's failures carry the Secret Service client's own error number, not a Mac status.
inline QString keychainOperationFailed(int status)
{
    return QStringLiteral("Keychain operation failed (error %1).").arg(status);
}

} // namespace PlatformTexts
