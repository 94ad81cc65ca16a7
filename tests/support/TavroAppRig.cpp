/*
 * Builds the application on the rig's doubles through an Environment of pointers and factories.
 * These refer back to the rig, so it must outlive the application, and each launch() ends the
 * previous application before making the next on the same store path.
 */
#include "support/TavroAppRig.h"

#include "Models/TavroSchema.h"

TavroAppRig::~TavroAppRig()
{
    app.reset();
}

TavroApp &TavroAppRig::launch()
{
    app.reset();
    TavroApp::Environment environment;
    environment.defaults = &rig.defaults;
    environment.clock = &rig.clock;
    environment.keychain = &keychain;
    environment.makeAppState = [this] {
        rig.make();
        return std::move(rig.state);
    };
    environment.makeModelContainer = [this] {
        return std::make_unique<ModelContainer>(tavroSchema(), ModelConfiguration::onDisk(rig.storePath()));
    };
    if (fakePipeline) {
        environment.makeSpeechPipeline = [this](TavroApp &) {
            ++pipelinesBuilt;
            return pipeline;
        };
    }
    // The application reads its account service from the environment as it is made.
    const std::pair<const char *, QByteArray> service[] { { "SUPABASE_URL", "http://127.0.0.1:9" },
        { "SUPABASE_ANON_KEY", "anon-key" } };
    // An empty optional marks a variable that was not set, so that it is unset again afterwards
    // rather than left as an empty string.
    QList<std::optional<QByteArray>> before;
    for (const auto &[name, value] : service) {
        before.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (accountService)
            qputenv(name, value);
    }
    app = std::make_unique<TavroApp>(std::move(environment));
    // Runs only when the variables were overwritten above; by now the constructor has read them.
    for (int i = 0; accountService && i < int(before.size()); ++i) {
        if (before[i])
            qputenv(service[i].first, *before[i]);
        else
            qunsetenv(service[i].first);
    }
    return *app;
}
