// Gallery entries of the settings window: every pane, and the states worth seeing: a recorder
// capturing, the inactive-shortcut row, the used-up banner, the text to add, a stored microphone
// that is gone, a default input that is no microphone, no microphone at all, the restart hint,
// the login error, signed out, a build without an account service, both confirmation dialogs,
// and the legal reader.

#include "Gallery.h"

#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Features/About/LegalLinks.h"
#include "Features/About/LegalView.h"
#include "Features/MainWindow/Banners.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Features/Settings/SettingsSceneRoot.h"
#include "Features/Settings/SettingsView.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Platform/LoginItem.h"
#include "support/SettingsRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

using namespace Gallery;

namespace {

// An autostart entry that cannot be written, as when the folder belongs to someone else.
class UnwritableLoginItem final : public LoginItem
{
public:
    Status status() const override { return Status::notRegistered; }
    void registerItem() override { throw Error(u"The autostart folder can't be written."_qs); }
    void unregisterItem() override { }
};
struct Scene final : QObject
{
    SettingsRig rig;
};

struct Options
{
    SettingsSection section = SettingsSection::shortcuts;
    bool signedIn = true;
    int height = 700;
    bool listening = true; // the shortcut registered, which also confirms accessibility
    std::optional<CloudQuota> quota = CloudQuota { u"words"_qs, 766, 2000, 1234, std::nullopt, false };
    std::function<void(SettingsRig &)> prepare; // before the application state is made
    std::function<void(SettingsRig &, SettingsView &)> then; // once the view is built
    // A failure the window tells under its top bar, as one raised in it is.
    std::optional<QString> notice;
};

SettingsView *findView(QWidget *root)
{
    return root->findChild<SettingsView *>();
}

// What `then` does to press "Allow" on the permissions pane's row of `permission`.
std::function<void(SettingsRig &, SettingsView &)> pressAllow(const QString &permission)
{
    return [permission](SettingsRig &, SettingsView &view) {
        view.pane()
            ->findChild<QWidget *>(u"permission-"_qs + permission)
            ->findChild<QAbstractButton *>(u"allow"_qs)
            ->click();
    };
}

QWidget *makeSettings(const Options &options)
{
    auto *scene = new Scene;
    SettingsRig &rig = scene->rig;
    if (options.signedIn)
        rig.signIn();
    // The allowance stays as set: the backend holds its answer past the picture.
    rig.backend.backend.setDelay(u"functions/v1/usage"_qs, 60000);
    rig.app.accessibility.trusted = true;
    rig.app.microphone.opens = true;
    rig.app.speechModel.installed = true;
    rig.app.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
    if (options.prepare)
        options.prepare(rig);
    AppState &state = rig.make();
    if (options.listening)
        state.startHotkeyListening();
    rig.usage->setQuota(options.quota);
    rig.addSessions(128);
    auto *root = new SettingsSceneRoot(
        rig.router,
        [&rig, section = options.section](QWidget *parent) {
            SettingsView *view = rig.view(section);
            view->setParent(parent);
            return view;
        },
        [](QWidget *parent) { return new PlaceholderView(u"PrivacyView"_qs, parent); });
    scene->setParent(root);
    if (options.notice) {
        // The window's own notices are those raised in it once it is on the screen; here the
        // slot shows the application's notice as it stands.
        root->setNotices(new NoticeSlot(state, NoticeSlot::Place::mainWindow, {}, root));
        state.showNotice(*options.notice, AppState::NoticeKind::failure);
    }
    root->setFixedSize(960, options.height);
    if (options.then)
        options.then(rig, *findView(root));
    return root;
}

// A confirmation over the settings, as the window shows it.
void openConfirmation(QWidget *root, bool clear)
{
    SettingsView *view = findView(root);
    if (clear)
        view->confirmClearHistory();
    else
        view->confirmRerunSetup();
}

const Registrar registrar([] {
    // Clearing the history failed: told in this window, where the user asked for it.
    add(u"settings"_qs, u"notice"_qs, [] {
        return makeSettings(Options {
            .section = SettingsSection::privacy, .notice = u"Couldn't clear history: database or disk is full"_qs });
    });
    for (SettingsSection section : allCases<SettingsSection>()) {
        if (section == SettingsSection::account)
            continue;
        add(u"settings"_qs, rawValue(section), [section] { return makeSettings(Options { .section = section }); });
    }
    add(u"settings"_qs, u"signed-out"_qs, [] { return makeSettings(Options { .signedIn = false, .quota = {} }); });
    // The keyring has not answered yet at launch: the account card is busy, and offers no sign-in.
    add(u"settings"_qs, u"keyring-late"_qs, [] {
        return makeSettings(Options { .signedIn = false, .quota = {}, .prepare = [](SettingsRig &rig) {
                                         // Made again, its restore waits for a keyring held.
                                         rig.backend.secrets.hold();
                                         rig.backend.signedOut();
                                     } });
    });
    // A build that names no account service: nothing offers sign-in, and the daily counts stay
    // on this computer.
    for (SettingsSection section : { SettingsSection::accuracy, SettingsSection::writing, SettingsSection::privacy }) {
        add(u"settings"_qs, u"no-account-service-"_qs + rawValue(section), [section] {
            return makeSettings(
                Options { .section = section, .signedIn = false, .quota = {}, .prepare = [](SettingsRig &rig) {
                             rig.withoutBackend();
                         } });
        });
    }
    // The same with a session an earlier build kept in the keyring and cloud accuracy stored on:
    // dictation runs on the device, and the pane says so.
    add(u"settings"_qs, u"no-account-service-kept-session"_qs, [] {
        return makeSettings(Options {
            .section = SettingsSection::accuracy, .signedIn = false, .quota = {}, .prepare = [](SettingsRig &rig) {
                rig.backend.signIn(u"amy@example.com"_qs);
                rig.withoutBackend();
                rig.app.defaults.setValue(u"cloudAccuracyEnabled"_qs, true);
            } });
    });
    add(
        u"settings"_qs, u"capturing"_qs, [] { return makeSettings({}); },
        [](QWidget *root) {
            findView(root)->pane()->findChild<ShortcutRecorderField *>(u"mainRecorder"_qs)->setRecording(true);
        });
    add(
        u"settings"_qs, u"heard"_qs, [] { return makeSettings({}); },
        [](QWidget *root) {
            findView(root)->env().appState->hotkeyManager().handleKeyDown(1000);
            findView(root)->env().appState->hotkeyManager().handleKeyUp(1000.1);
        });
    add(u"settings"_qs, u"warning-row"_qs, [] {
        return makeSettings(
            Options { .then = [](SettingsRig &rig, SettingsView &) { rig.app.state->hotkeyManager().unregister(); } });
    });
    add(u"settings"_qs, u"used-up"_qs, [] {
        return makeSettings(Options { .section = SettingsSection::accuracy,
            .quota = CloudQuota { u"words"_qs, 2000, 2000, 0, std::nullopt, true },
            .prepare = [](SettingsRig &rig) { rig.app.defaults.setValue(u"cloudAccuracyEnabled"_qs, true); } });
    });
    add(u"settings"_qs, u"suffix-field"_qs, [] {
        return makeSettings(
            Options { .section = SettingsSection::writing, .height = 800, .prepare = [](SettingsRig &rig) {
                         rig.app.defaults.setValue(u"autoSuffixEnabled"_qs, true);
                         rig.app.defaults.setValue(u"autoSuffixText"_qs, u" — sent by voice"_qs);
                     } });
    });
    add(u"settings"_qs, u"unavailable-device"_qs, [] {
        return makeSettings(Options { .section = SettingsSection::sound, .prepare = [](SettingsRig &rig) {
                                         rig.app.defaults.setValue(u"selectedMicrophoneID"_qs, u"usb-headset-gone"_qs);
                                     } });
    });
    // The desktop's default input is the speakers' monitor: System Default records the USB
    // microphone, and the note says so.
    add(u"settings"_qs, u"monitor-default"_qs, [] {
        return makeSettings(Options { .section = SettingsSection::sound,
            .prepare = [](SettingsRig &rig) { rig.app.audioInput->defaultId = u"speakers.monitor"_qs; } });
    });
    // Only accessibility missing (the microphone and the model read as the program reads them at
    // launch), and its Allow pressed.
    add(u"settings"_qs, u"restart-hint"_qs, [] {
        return makeSettings(Options { .section = SettingsSection::permissions,
            .listening = false,
            .prepare = [](SettingsRig &rig) { rig.app.accessibility.trusted = false; },
            .then =
                [](SettingsRig &rig, SettingsView &view) {
                    rig.app.state->permissions().checkMicrophonePermission();
                    rig.app.state->permissions().checkSpeechRecognitionPermission();
                    pressAllow(u"Accessibility"_qs)(rig, view);
                } });
    });
    add(u"settings"_qs, u"no-microphone"_qs, [] {
        return makeSettings(Options { .section = SettingsSection::permissions,
            .prepare = [](SettingsRig &rig) { rig.app.microphone.opens = false; } });
    });
    // With no microphone, the microphone's own pane says so under System Default.
    add(u"settings"_qs, u"no-microphone-sound"_qs, [] {
        return makeSettings(Options { .section = SettingsSection::sound,
            .prepare = [](SettingsRig &rig) { rig.app.microphone.opens = false; },
            .then
            = [](SettingsRig &rig, SettingsView &) { rig.app.state->permissions().checkMicrophonePermission(); } });
    });
    add(u"settings"_qs, u"login-error"_qs, [] {
        static UnwritableLoginItem unwritable;
        return makeSettings(Options { .section = SettingsSection::general,
            .prepare = [](SettingsRig &rig) { rig.app.loginItemInUse = &unwritable; },
            .then = [](SettingsRig &rig, SettingsView &) { rig.app.state->updateLaunchAtLogin(true); } });
    });
    add(
        u"settings"_qs, u"clear-dialog"_qs,
        [] { return makeSettings(Options { .section = SettingsSection::privacy }); },
        [](QWidget *root) { openConfirmation(root, true); });
    add(
        u"settings"_qs, u"rerun-dialog"_qs,
        [] { return makeSettings(Options { .section = SettingsSection::permissions }); },
        [](QWidget *root) { openConfirmation(root, false); });
    // The legal reader over the window, opened from the General pane's links.
    for (const LegalPage page : allCases<LegalPage>()) {
        add(
            u"settings"_qs, u"legal-"_qs + rawValue(page).section(u' ', 0, 0).toLower(),
            [] { return makeSettings(Options { .section = SettingsSection::general }); },
            [page](QWidget *root) { findView(root)->findChild<LegalLinks *>()->open(page); });
    }
    // Read to its end: the scroll bar's thumb at the bottom stops short of the sheet's corner.
    add(
        u"settings"_qs, u"legal-terms-end"_qs,
        [] { return makeSettings(Options { .section = SettingsSection::general }); },
        [](QWidget *root) {
            findView(root)->findChild<LegalLinks *>()->open(LegalPage::terms);
            QApplication::processEvents();
            for (LegalView *reader : root->findChildren<LegalView *>()) {
                QScrollBar *bar = reader->findChild<QScrollArea *>()->verticalScrollBar();
                bar->setValue(bar->maximum());
            }
        });
});
} // namespace
