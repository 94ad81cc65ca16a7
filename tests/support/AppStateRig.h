#pragma once

#include "App/AppState.h"
#include "Foundation/UserDefaults.h"
#include "Models/ModelContainer.h"
#include "Platform/Linux/AutostartLoginItem.h"
#include "Platform/SleepMonitor.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/RuleBasedCompositionService.h"
#include "support/FakeAudioInput.h"
#include "support/FakeClock.h"
#include "support/FakeGlobalInput.h"
#include "support/FakeInsertionPlatform.h"
#include "support/FakePermissionProbes.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/TemporaryHome.h"

#include <QTimeZone>

#include <memory>

// An AppState on in-memory doubles of the desktop: settings in a temporary home, a fake clock,
// fake permission probes, global input, insertion platform, sounds, audio input and transcriber,
// the rule-based rewriter on the fake clock, the login item in the temporary config home, and
// anonymous counts kept in the same settings.
// A test prepares the settings first and then calls make(), since AppState reads them once,
// when it is made.
class AppStateRig
{
public:
    AppStateRig();
    ~AppStateRig();

    TemporaryHome home;
    FakeClock clock;
    UserDefaults defaults;
    QTimeZone timeZone = QTimeZone::utc();

    FakeMicrophoneProbe microphone;
    FakeSpeechModelProbe speechModel;
    FakeAccessibilityProbe accessibility;
    FakeSettingsLinks settingsLinks;
    FakeRelauncher relauncher;
    FakeGlobalInput input;
    SleepMonitor sleep;
    FakeFrontWindows frontWindows;
    FakeKeySynthesizer keys;
    FakeClipboard clipboard;
    FakeAccessibleText accessibleText;
    FakeSoundPlayer sounds;
    AutostartLoginItem loginItem;
    // Another login item for the state to use instead, set before make().
    LoginItem *loginItemInUse = nullptr;
    UsageAnalytics analytics { defaults, Calendar(QTimeZone::utc()) };

    std::shared_ptr<FakeTranscriptionProvider> transcriber = std::make_shared<FakeTranscriptionProvider>();
    std::shared_ptr<CompositionProvider> composer = std::make_shared<RuleBasedCompositionService>(0.2, clock);
    QList<Unlock> celebrations;
    std::function<void()> openCollection; // the action of the latest celebration
    // When set, every celebration is also handed on to it (a real panel, say).
    std::function<void(const Unlock &, std::function<void()>)> presentCelebration;
    QList<DictationState> overlayStates;

    std::unique_ptr<ModelContainer> store;
    std::shared_ptr<FakeAudioInput> audioInput = std::make_shared<FakeAudioInput>();
    // When set, make() gives the AppState this input instead of the fake one (the sound server's).
    std::shared_ptr<AudioInput> realAudioInput;
    std::unique_ptr<AppState> state;
    // True: make() gives the AppState the desktop's own microphone, speech model and
    // accessibility probes instead of the doubles above.
    bool systemPermissionProbes = false;

    // Makes a new AppState from the settings as they are now, replacing the previous one (a
    // relaunch); an open store is handed to it.
    AppState &make();
    // Opens a store (in memory by default) and hands its context to the AppState, if there is one.
    ModelContext &openStore(const ModelConfiguration &configuration = ModelConfiguration::inMemory());
    // The path of an on-disk store in the temporary home.
    QString storePath() const;
};
