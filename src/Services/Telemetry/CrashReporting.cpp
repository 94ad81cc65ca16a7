#include "Services/Telemetry/CrashReporting.h"

#include "Models/Logger.h"
#include "Platform/UserDefaults.h"

namespace {
// Builds without a crash reporter leave this empty.
constexpr const char *reporterAddress = "";
bool running = false;
} // namespace

void CrashReporting::startIfAllowed()
{
    if (running || UserDefaults::standard().boolValue(QStringLiteral("sendCrashReports")) != true
        || QByteArrayView(reporterAddress).isEmpty())
        return;
    running = true;
    qCInfo(Logger::app) << "Crash reporting started";
}

bool CrashReporting::isRunning()
{
    return running;
}
