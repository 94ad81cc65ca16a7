/*
 * Wires the application state, account client, allowance and other doubles together so a settings
 * view can be built over them. The constructor starts signed out; signIn() or withoutBackend() may
 * swap the account client, then make() builds the state on the current one, and view() hands it
 * all to a new SettingsView. The view's callbacks point back into the rig, so the rig must outlive
 * it.
 */
#include "support/SettingsRig.h"

#include "App/AppState.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/ModelContext.h"
#include "Services/TranslationService.h"

SettingsRig::SettingsRig()
{
    backend.signedOut();
    usage = std::make_unique<UsageStore>(backend.http);
    usage->setAuth(backend.auth.get());
}

AuthClient &SettingsRig::withoutBackend()
{
    AuthClient &auth = backend.unconfigured();
    // The backend has just replaced its client and destroyed the former one, so the allowance must
    // be pointed at the new one.
    usage->setAuth(&auth);
    return auth;
}

AuthClient &SettingsRig::signIn()
{
    AuthClient &auth = backend.signIn(QStringLiteral("amy@example.com"));
    usage->setAuth(&auth);
    return auth;
}

AppState &SettingsRig::make(bool onDisk)
{
    // The state comes first, then its store, and then the services that hang on it. The translator
    // gets the client that exists now, which is why the sign-in state has to be chosen earlier.
    AppState &state = app.make();
    app.openStore(onDisk ? ModelConfiguration::onDisk(app.storePath()) : ModelConfiguration::inMemory());
    state.setUsage(usage.get());
    // The translator over this account client, as the application has it: what it can carry out
    // is what the screens offer.
    state.setTranslator(std::make_shared<TranslationService>(*backend.auth, nullptr));
    return state;
}

void SettingsRig::addSessions(int count)
{
    ModelContext &context = *app.state->modelContext();
    for (int i = 0; i < count; ++i) {
        // Each dictation is a day older than the one before: a count of 3 gives today, yesterday
        // and two days ago by the fake clock.
        const QString text = QStringLiteral("Dictation %1").arg(i);
        context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), app.clock.now().addDays(-i), text, text,
            std::nullopt, OutputMode::clean, std::nullopt, std::nullopt, 2.0, std::nullopt, std::nullopt));
    }
    context.save();
}

SettingsView::Environment SettingsRig::environment()
{
    SettingsView::Environment env;
    env.appState = app.state.get();
    env.auth = backend.auth.get();
    env.usage = usage.get();
    env.router = &router;
    env.defaults = &app.defaults;
    env.loginItem = &app.loginItem;
    env.processes = &processes;
    env.analytics = &app.analytics;
    env.clock = &app.clock;
    env.crashReportAddress = crashReportAddress;
    // Records the call for the test and also writes both settings, so code that reads them back
    // sees the choice as made.
    env.setSendCrashReports = [this](bool enabled) {
        crashReportCalls.append(enabled);
        app.defaults.setValue(QStringLiteral("analyticsDecided"), true);
        app.defaults.setValue(QStringLiteral("sendCrashReports"), enabled);
    };
    env.appVersion = appVersion;
    env.buildNumber = buildNumber;
    // Read at each call, so a test can change trayAvailable after the view is made.
    env.trayAvailable = [this] { return trayAvailable; };
    return env;
}

SettingsView *SettingsRig::view(SettingsSection section, bool openAccountByRouter)
{
    SettingsView::Environment env = environment();
    // The callback is set just for this case, and accountOpened then counts its calls; otherwise
    // openAccount keeps its default.
    if (!openAccountByRouter)
        env.openAccount = [this] { ++accountOpened; };
    return new SettingsView(std::move(env), section);
}
