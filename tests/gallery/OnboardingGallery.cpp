// Gallery entries of the first-run setup: the welcome, the microphone and accessibility steps in
// each state of their cards, the shortcut step by the shortcut's state and while one is recorded,
// the voice step by the choice, the test step by the dictation's state; and the shortcut prompt
// after sign-in.

#include "Gallery.h"

#include "App/AppState.h"
#include "Features/Account/ShortcutPromptSheet.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingTryOutSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Onboarding/OnboardingVoiceStep.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Security/KeychainStore.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/FakeRunningProcesses.h"
#include "support/InMemorySecretStore.h"
#include "support/VoiceRecords.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QTest>

using namespace Gallery;

namespace {

// What a setup of the gallery stands on: signed out, without a backend. It lives as long as the
// view.
struct Scene final : QObject
{
    AppStateRig app;
    InMemorySecretStore secrets;
    KeychainStore keychain { secrets, app.clock };
    QNetworkAccessManager manager;
    HTTPClient http { &manager };
    AuthClient auth { http, keychain, AuthClient::Configuration {}, app.clock };
    ShortcutPromptGuard prompt { app.defaults };
    FakeRunningProcesses processes;
};

// What the dictation shows when the picture is taken.
enum class Dictation { idle, listening, writing, error, success };

struct Options
{
    int step = 0;
    QString granted; // m: microphone, s: speech recognition, a: accessibility
    bool shortcutInUse = false;
    bool handsFree = false;
    // The voice step's store: the built-in voices and this many of the user's own.
    bool voices = false;
    int customVoices = 0;
    OutputMode mode = OutputMode::clean;
    std::optional<QString> activeVoice;
    Dictation dictation = Dictation::idle;
    bool noSettingsTool = false;
    bool pressAllow = false; // both buttons of the microphone step
    bool pressOpenSettings = false;
};

void dictate(AppState &state, Dictation dictation);

QWidget *makeSetup(const Options &options)
{
    auto *scene = new Scene;
    scene->app.microphone.opens = options.granted.contains(u'm');
    scene->app.speechModel.installed = options.granted.contains(u's');
    scene->app.accessibility.trusted = options.granted.contains(u'a');
    scene->app.settingsLinks.toolInstalled = !options.noSettingsTool;
    scene->app.defaults.setValue(OnboardingFlow::lastStepKey, options.step);
    scene->app.defaults.setValue(u"handsFreeMode"_qs, options.handsFree);
    if (options.shortcutInUse)
        scene->app.input.inUse.insert(KeyCombo { 61, 0 });
    AppState &state = scene->app.make();
    if (options.voices) {
        ModelContext &context = scene->app.openStore();
        state.seedDefaultPersonasIfNeeded();
        for (int i = 0; i < options.customVoices; ++i)
            context.insert(customVoice(i == 0 ? u"Standup notes"_qs : u"Voice %1"_qs.arg(i + 1),
                i == 0 ? u"Short lines for the team channel."_qs : QString(), 100 + i));
        context.save();
        state.chooseVoice(nullptr);
        if (options.activeVoice) {
            for (const auto &voice : context.fetch<Persona>())
                if (voice->name() == *options.activeVoice)
                    state.chooseVoice(voice);
        }
        state.updateOutputMode(options.mode);
    }
    auto *view = new OnboardingView(
        state, scene->auth, scene->prompt, scene->app.defaults, scene->app.clock, scene->processes);
    scene->setParent(view);
    // What the first appearance does, so that the picture shows the checked permissions.
    view->flow().appear();
    if (options.pressAllow) {
        view->microphoneStep()->card(OnboardingMicrophoneStep::Card::microphone)->button()->click();
        view->microphoneStep()->card(OnboardingMicrophoneStep::Card::speechRecognition)->button()->click();
    }
    if (options.pressOpenSettings)
        view->accessibilityStep()->card()->button()->click();
    dictate(state, options.dictation);
    scene->app.clock.advance(OnboardingFlow::appendDelay);
    return view;
}

// Moves the dictation to what the picture shows; a success delivers a sentence that did not
// reach the box, so that the box shows it once the 0.9 s have passed.
void dictate(AppState &state, Dictation dictation)
{
    switch (dictation) {
    case Dictation::idle:
        break;
    case Dictation::listening:
        state.display().setState(DictationState::listening());
        break;
    case Dictation::writing:
        state.display().setState(DictationState::processing());
        break;
    case Dictation::error:
        state.display().setState(DictationState::error(u"No speech detected. Try again, a little closer."_qs));
        break;
    case Dictation::success: {
        const QString text = u"Hello there, this is my first note with Tavro."_qs;
        state.display().setOutput(CompositionResponse { text, text, std::nullopt, std::nullopt }, text);
        state.display().setState(DictationState::inserted());
        break;
    }
    }
}

QWidget *makePrompt(const Options &options)
{
    auto *scene = new Scene;
    scene->app.microphone.opens = options.granted.contains(u'm');
    scene->app.speechModel.installed = options.granted.contains(u's');
    scene->app.accessibility.trusted = options.granted.contains(u'a');
    // Without accessibility the desktop does not let the shortcut through.
    if (!options.granted.contains(u'a'))
        scene->app.input.failing.insert(KeyCombo { 61, 0 });
    AppState &state = scene->app.make();
    scene->prompt.setPendingEmail(u"amy@example.com"_qs);
    static FakeRunningProcesses processes;
    auto *sheet = new ShortcutPromptSheet(state, scene->prompt, processes);
    scene->setParent(sheet);
    // As its appearance would: the permissions checked and the shortcut started.
    state.permissions().checkMicrophonePermission();
    state.permissions().checkAccessibilityPermission();
    state.startHotkeyListening();
    dictate(state, options.dictation);
    return sheet;
}

const Registrar registrar([] {
    const QList<std::pair<QString, Options>> states {
        { u"welcome"_qs, Options {} },
        { u"shortcut-active"_qs, Options { .step = 3, .granted = u"msa"_qs } },
        { u"shortcut-inactive"_qs, Options { .step = 3, .granted = u"ms"_qs } },
        { u"shortcut-inuse"_qs, Options { .step = 3, .granted = u"msa"_qs, .shortcutInUse = true } },
        { u"shortcut-toggle"_qs, Options { .step = 3, .granted = u"msa"_qs, .handsFree = true } },
        { u"voice-tidy"_qs, Options { .step = 4, .granted = u"msa"_qs, .voices = true } },
        { u"voice-wordforword"_qs,
            Options { .step = 4, .granted = u"msa"_qs, .voices = true, .mode = OutputMode::raw } },
        { u"voice-voice"_qs,
            Options {
                .step = 4, .granted = u"msa"_qs, .voices = true, .customVoices = 1, .activeVoice = u"Creative"_qs } },
        { u"voice-many"_qs,
            Options { .step = 4,
                .granted = u"msa"_qs,
                .voices = true,
                .customVoices = 40,
                .activeVoice = u"Standup notes"_qs } },
        { u"test-ready"_qs, Options { .step = 5, .granted = u"msa"_qs } },
        { u"test-inactive"_qs, Options { .step = 5, .granted = u"ms"_qs } },
        { u"test-listening"_qs, Options { .step = 5, .granted = u"msa"_qs, .dictation = Dictation::listening } },
        { u"test-writing"_qs, Options { .step = 5, .granted = u"msa"_qs, .dictation = Dictation::writing } },
        { u"test-error"_qs, Options { .step = 5, .granted = u"msa"_qs, .dictation = Dictation::error } },
        { u"test-success"_qs,
            Options { .step = 5,
                .granted = u"msa"_qs,
                .voices = true,
                .activeVoice = u"Casual"_qs,
                .dictation = Dictation::success } },
        { u"microphone-missing"_qs, Options { .step = 1 } },
        { u"microphone-granted"_qs, Options { .step = 1, .granted = u"ms"_qs } },
        { u"microphone-notool"_qs, Options { .step = 1, .noSettingsTool = true, .pressAllow = true } },
        { u"accessibility-missing"_qs, Options { .step = 2, .granted = u"ms"_qs } },
        { u"accessibility-granted"_qs, Options { .step = 2, .granted = u"msa"_qs } },
        { u"accessibility-hint"_qs, Options { .step = 2, .granted = u"ms"_qs, .pressOpenSettings = true } },
    };
    // The shortcut and voice steps at the main window's first size, where they have room; the
    // other steps at the window's smallest size.
    const auto firstSize = [](QWidget *view) {
        view->resize(1200, 860);
        QApplication::processEvents();
    };
    for (const auto &[state, options] : states)
        add(
            u"setup"_qs, state, [options] { return makeSetup(options); },
            options.step == 3 || options.step == 4 ? std::function<void(QWidget *)>(firstSize) : nullptr);
    // The same steps at the window's smallest size, where their titles and spacing tighten (and the
    // voice cards scroll in their list).
    for (const auto &[state, step] : { std::pair(u"shortcut-smallest"_qs, 3), std::pair(u"voice-smallest"_qs, 4) })
        add(u"setup"_qs, state,
            [step] { return makeSetup(Options { .step = step, .granted = u"msa"_qs, .voices = step == 4 }); });
    for (const auto &[state, options] : states) {
        if ((options.step == 3 && state != u"shortcut-active") || state == u"voice-many")
            add(u"setup"_qs, state + u"-smallest"_qs, [options] { return makeSetup(options); });
    }
    // The shortcut step while a shortcut of the user's own is being recorded: every shortcut is
    // suspended meanwhile, and the status says it isn't active, with "Activate"; the recorder has
    // the keyboard and its ring.
    add(
        u"setup"_qs, u"shortcut-recording"_qs, [] { return makeSetup(Options { .step = 3, .granted = u"msa"_qs }); },
        [firstSize](QWidget *view) {
            firstSize(view);
            QApplication::setActiveWindow(view->window());
            view->findChild<ShortcutRecorderField *>()->setRecording(true);
        });
    // The voice step in a large window: the cards still lie in two columns.
    add(
        u"setup"_qs, u"voice-large"_qs,
        [] { return makeSetup(Options { .step = 4, .granted = u"msa"_qs, .voices = true }); },
        [](QWidget *view) {
            view->resize(1600, 1000);
            QApplication::processEvents();
        });
    // The focus ring on the voice cards: on a card not chosen, and on the chosen one.
    for (const auto &[state, row] : { std::pair(u"voice-focus"_qs, 2), std::pair(u"voice-focus-chosen"_qs, 1) }) {
        add(
            u"setup"_qs, state, [] { return makeSetup(Options { .step = 4, .granted = u"msa"_qs, .voices = true }); },
            [firstSize, row](QWidget *view) {
                firstSize(view);
                VoiceCardList *cards = view->findChild<VoiceCardList *>();
                focus(cards);
                cards->setCurrentIndex(cards->model()->index(row, 0));
            });
    }
    // The box of a success holds the sentence once the append has run.
    const auto settle = [](QWidget *) { QTest::qWait(int(OnboardingFlow::appendDelay.count()) + 100); };
    const QList<std::pair<QString, Options>> prompts {
        { u"ready"_qs, Options { .granted = u"msa"_qs } },
        { u"listening"_qs, Options { .granted = u"msa"_qs, .dictation = Dictation::listening } },
        { u"success"_qs, Options { .granted = u"msa"_qs, .dictation = Dictation::success } },
        { u"inactive"_qs, Options { .granted = u"ms"_qs } },
    };
    for (const auto &[state, options] : prompts)
        add(
            u"prompt"_qs, state, [options] { return makePrompt(options); },
            options.dictation == Dictation::success ? std::function<void(QWidget *)>(settle) : nullptr);
});

} // namespace
