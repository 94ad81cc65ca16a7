#pragma once

#include "App/TavroApp.h"
#include "Services/Security/KeychainStore.h"
#include "support/AppStateRig.h"
#include "support/InMemorySecretStore.h"

#include <memory>

// A TavroApp on the doubles of AppStateRig, with its store on disk in the rig's temporary home,
// so that a second launch() over the same rig is a relaunch. The speech pipeline is a fake
// transcriber; the test sees how often it was built.
class TavroAppRig
{
public:
    TavroAppRig() = default;
    ~TavroAppRig();

    AppStateRig rig;
    // The keyring the application's sign-in reads at launch.
    InMemorySecretStore secrets;
    KeychainStore keychain { secrets, rig.clock };
    // False: the application's own speech pipeline (the transcription router).
    bool fakePipeline = true;
    // True: the build names an account service (on loopback, never reached), so that the
    // keyring's session is taken up at launch; else the environment's configuration stands.
    bool accountService = false;
    int pipelinesBuilt = 0;
    std::shared_ptr<FakeTranscriptionProvider> pipeline = std::make_shared<FakeTranscriptionProvider>();
    std::unique_ptr<TavroApp> app;

    // Makes a new TavroApp, replacing the previous one.
    TavroApp &launch();
};
