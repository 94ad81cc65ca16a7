#include "App/TavroApp.h"
#include "Features/Overlay/DictationHUDPanel.h"
#include "Features/Scenes/TavroScenes.h"
#include "Platform/AppRelauncher.h"
#include "Platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
