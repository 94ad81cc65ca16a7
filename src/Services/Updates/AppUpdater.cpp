#include "Services/Updates/AppUpdater.h"

#include "App/TavroApp.h"

AppUpdater::AppUpdater(QObject *parent)
    : QObject(parent)
    , m_started(!TavroApp::isRunningTests())
{ }

void AppUpdater::checkForUpdates()
{
    if (!m_canCheckForUpdates)
        return;
}
