/*
 * Wires the rig's doubles into an AppState and keeps that state and the model store in step.
 * make() and openStore() may come in either order, since each hands the store's context over when
 * the other's object already exists. The state borrows the doubles by pointer and its callbacks
 * capture the rig, so the rig must outlive it.
 */
#include "support/AppStateRig.h"

#include "Models/TavroSchema.h"

// Both paths are built from home, which is why the class declares home ahead of defaults and
// loginItem.
AppStateRig::AppStateRig()
    : defaults(home.configHome() + QStringLiteral("/Tavro/com.tavro.app.json"))
    , loginItem(home.configHome() + QStringLiteral("/autostart"), QStringLiteral("/usr/bin/tavro"))
{ }

AppStateRig::~AppStateRig()
{
    // The state goes before the store whose context it was given.
    state.reset();
    store.reset();
}

AppState &AppStateRig::make()
{
    // Ends the previous state before the new one is built, so two never share the doubles.
    state.reset();
    AppState::Environment environment;
    environment.defaults = &defaults;
    environment.clock = &clock;
    environment.calendar = [this] { return Calendar(timeZone); };
    if (!systemPermissionProbes) {
        environment.permissions.microphone = &microphone;
        environment.permissions.speechModel = &speechModel;
        environment.permissions.accessibility = &accessibility;
    }
    environment.permissions.settingsLinks = &settingsLinks;
    environment.permissions.relauncher = &relauncher;
    environment.textInsertion.frontWindows = &frontWindows;
    environment.textInsertion.keys = &keys;
    environment.textInsertion.clipboard = &clipboard;
    environment.textInsertion.accessibleText = &accessibleText;
    environment.globalInput = &input;
    environment.sleepMonitor = &sleep;
    environment.soundPlayer = &sounds;
    environment.loginItem = loginItemInUse ? loginItemInUse : &loginItem;
    environment.analytics = &analytics;
    environment.audioInput = realAudioInput ? realAudioInput : std::shared_ptr<AudioInput>(audioInput);
    environment.transcriptionService = transcriber;
    environment.compositionService = composer;
    environment.presentCelebration = [this](const Unlock &unlock, std::function<void()> action) {
        celebrations.append(unlock);
        // Copied before the move below, so a test can still run the action itself.
        openCollection = action;
        if (presentCelebration)
            presentCelebration(unlock, std::move(action));
    };
    environment.updateOverlay = [this](const DictationState &state) { overlayStates.append(state); };
    state = std::make_unique<AppState>(std::move(environment));
    if (store)
        state->setModelContext(&store->mainContext());
    return *state;
}

ModelContext &AppStateRig::openStore(const ModelConfiguration &configuration)
{
    // Detaches the state first, because the assignment below destroys the old container and its
    // context. References returned by an earlier openStore() end there too.
    if (state)
        state->setModelContext(nullptr);
    store = std::make_unique<ModelContainer>(tavroSchema(), configuration);
    if (state)
        state->setModelContext(&store->mainContext());
    return store->mainContext();
}

QString AppStateRig::storePath() const
{
    return home.dataHome() + QStringLiteral("/Tavro.store");
}
