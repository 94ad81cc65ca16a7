#include "App/TavroApp.h"
#include "Features/Collection/CelebrationPanel.h"
#include "Features/Overlay/DictationHUDPanel.h"
#include "Features/Scenes/TavroScenes.h"
#include "Platform/AppRelauncher.h"
#include "Platform/MemoryRelease.h"
#include "Platform/SingleInstance.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Whether Qt will look for an X display: the platform is xcb unless the environment or the
// command line names another one (offscreen, say).
bool needsX11Display(int argc, char *argv[])
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    return platform.isEmpty() || platform.startsWith("xcb");
}

} // namespace

int main(int argc, char *argv[])
{
    returnLargeBlocksWhenFreed();
    // Without this, Qt aborts with advice to reinstall the application.
    if (needsX11Display(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("Tavro needs an X11 display (DISPLAY is not set).\n", stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavro"));
    QApplication::setOrganizationDomain(QStringLiteral("tavro.app"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavro.app"));

    // A second launch only asks the running Tavro to show its main window; it never opens the
    // store, which belongs to the running instance.
    AppRelauncher::waitForPredecessor();
    SingleInstance instance;
    switch (instance.start()) {
    case SingleInstance::Outcome::primary:
        break;
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::noAnswer:
        return 1;
    }

    TavroApp::Environment environment;
    environment.makeAppState = [] {
        AppState::Environment state;
        state.updateOverlay = [](const DictationState &dictation) { DictationHUDPanel::shared().update(dictation); };
        state.presentCelebration = [](const Unlock &unlock, std::function<void()> openCollection) {
            CelebrationPanel::presenter(CelebrationPanel::shared())(unlock, std::move(openCollection));
            // The dictation's result may still be showing: the celebration goes above it.
            DictationHUDPanel::shared().stayBelow(&CelebrationPanel::shared());
        };
        return std::make_unique<AppState>(std::move(state));
    };
    environment.attachOverlay = [](AppState &state) { DictationHUDPanel::shared().attach(state); };
    TavroApp app(std::move(environment));
    TavroScenes scenes(app);
    QObject::connect(&instance, &SingleInstance::openMainWindowRequested, &scenes, &TavroScenes::reopen);
    scenes.launch();
    application.exec();
    return 0;
}
