#include "App/TavroApp.h"

#include <QtGlobal>

bool TavroApp::isRunningTests()
{
    static const bool running = qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
    return running;
}
