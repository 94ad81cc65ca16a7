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
    app = std::make_unique<TavroApp>(std::move(environment));
    return *app;
}
