#include "App/TavroApp.h"
#include "Platform/AppRelauncher.h"
#include "Platform/SingleInstance.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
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

    const std::unique_ptr<ModelContainer> store = TavroApp::makeModelContainer();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavro"));
    window.resize(1200, 860);
    QObject::connect(&instance, &SingleInstance::openMainWindowRequested, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return app.exec();
}
