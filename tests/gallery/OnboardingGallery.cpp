// Gallery entries of the first-run setup: the welcome, the shortcut and test steps (stand-ins
// for now) in the frame, and the microphone and accessibility steps in each state of their
// cards.

#include "Gallery.h"

#include "App/AppState.h"
#include "Features/Onboarding/OnboardingSteps.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Services/Account/ShortcutPromptGuard.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Security/KeychainStore.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/InMemorySecretStore.h"

#include <QNetworkAccessManager>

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
};

struct Options
{
    int step = 0;
    QString granted; // m: microphone, s: speech recognition, a: accessibility
    bool noSettingsTool = false;
    bool pressAllow = false; // both "Allow" buttons of the microphone step
    bool pressOpenSettings = false;
};

QWidget *makeSetup(const Options &options)
{
    auto *scene = new Scene;
    scene->app.microphone.opens = options.granted.contains(u'm');
    scene->app.speechModel.installed = options.granted.contains(u's');
    scene->app.accessibility.trusted = options.granted.contains(u'a');
    scene->app.settingsLinks.toolInstalled = !options.noSettingsTool;
    scene->app.defaults.setValue(OnboardingFlow::lastStepKey, options.step);
    AppState &state = scene->app.make();
    auto *view = new OnboardingView(state, scene->auth, scene->prompt, scene->app.defaults, scene->app.clock);
    scene->setParent(view);
    // What the first appearance does, so that the picture shows the checked permissions.
    view->flow().appear();
    if (options.pressAllow) {
        view->microphoneStep()->card(OnboardingMicrophoneStep::Card::microphone)->button()->click();
        view->microphoneStep()->card(OnboardingMicrophoneStep::Card::speechRecognition)->button()->click();
    }
    if (options.pressOpenSettings)
        view->accessibilityStep()->card()->button()->click();
    return view;
}

const Registrar registrar([] {
    const QList<std::pair<QString, Options>> states {
        { u"welcome"_qs, Options {} },
        { u"step4"_qs, Options { .step = 3, .granted = u"msa"_qs } },
        { u"step6"_qs, Options { .step = 5, .granted = u"msa"_qs } },
        { u"microphone-missing"_qs, Options { .step = 1 } },
        { u"microphone-granted"_qs, Options { .step = 1, .granted = u"ms"_qs } },
        { u"microphone-notool"_qs, Options { .step = 1, .noSettingsTool = true, .pressAllow = true } },
        { u"accessibility-missing"_qs, Options { .step = 2, .granted = u"ms"_qs } },
        { u"accessibility-granted"_qs, Options { .step = 2, .granted = u"msa"_qs } },
        { u"accessibility-hint"_qs, Options { .step = 2, .granted = u"ms"_qs, .pressOpenSettings = true } },
    };
    for (const auto &[state, options] : states)
        add(u"setup"_qs, state, [options] { return makeSetup(options); });
});

} // namespace
