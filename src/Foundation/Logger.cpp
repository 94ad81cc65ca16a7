#include "Foundation/Logger.h"

#include <atomic>
#include <chrono>

namespace Logger {

Q_LOGGING_CATEGORY(audio, "com.tavro.app.Audio")
Q_LOGGING_CATEGORY(hotkeys, "com.tavro.app.Hotkeys")
Q_LOGGING_CATEGORY(insertion, "com.tavro.app.TextInsertion")
Q_LOGGING_CATEGORY(permissions, "com.tavro.app.Permissions")
Q_LOGGING_CATEGORY(transcription, "com.tavro.app.Transcription")
Q_LOGGING_CATEGORY(persistence, "com.tavro.app.Persistence")
Q_LOGGING_CATEGORY(app, "com.tavro.app.App")
Q_LOGGING_CATEGORY(network, "com.tavro.app.Network")
Q_LOGGING_CATEGORY(security, "com.tavro.app.Security")
Q_LOGGING_CATEGORY(auth, "com.tavro.app.Auth")
Q_LOGGING_CATEGORY(account, "com.tavro.app.Account")

namespace {
// Every category is made as the program starts, not where it is first used: exit() takes apart
// the static objects made after one of its handlers was registered before it runs that handler,
// and other threads, and the handler that keeps a run's words when the X server goes, still log.
[[maybe_unused]] const bool madeAtStart = (audio(), hotkeys(), insertion(), permissions(), transcription(),
    persistence(), app(), network(), security(), auth(), account(), true);

std::atomic<bool> &privateFlag()
{
    static std::atomic<bool> flag { qEnvironmentVariableIntValue("TAVRO_LOG_PRIVATE") == 1 };
    return flag;
}
} // namespace

QString priv(const QString &value)
{
    return privateFlag().load(std::memory_order_relaxed) ? value : QStringLiteral("<private>");
}

void setPrivateLoggingEnabled(bool enabled)
{
    privateFlag().store(enabled, std::memory_order_relaxed);
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QByteArray timingLine(const char *stage)
{
    return "Timing: " + QByteArray(stage) + " at ";
}

void timing(const QLoggingCategory &category, const char *stage, std::optional<double> at)
{
    qCDebug(category, "%s%.3f s", timingLine(stage).constData(), at.value_or(monotonicSeconds()));
}

bool privateLoggingEnabled()
{
    return privateFlag().load(std::memory_order_relaxed);
}

} // namespace Logger
