#include "Foundation/Logger.h"

#include <atomic>
#include <chrono>

namespace Logger {

// Each category is never taken apart: exit() takes apart the static objects made after one of its
// handlers was registered before it runs that handler, and other threads, and the handler that
// keeps a run's words when the X server goes, still log.
#define TAVRO_CATEGORY(name, identifier)                                                                               \
    const QLoggingCategory &name()                                                                                     \
    {                                                                                                                  \
        static const QLoggingCategory &category = *new QLoggingCategory(identifier);                                   \
        return category;                                                                                               \
    }

TAVRO_CATEGORY(audio, "com.tavro.app.Audio")
TAVRO_CATEGORY(hotkeys, "com.tavro.app.Hotkeys")
TAVRO_CATEGORY(insertion, "com.tavro.app.TextInsertion")
TAVRO_CATEGORY(permissions, "com.tavro.app.Permissions")
TAVRO_CATEGORY(transcription, "com.tavro.app.Transcription")
TAVRO_CATEGORY(persistence, "com.tavro.app.Persistence")
TAVRO_CATEGORY(app, "com.tavro.app.App")
TAVRO_CATEGORY(network, "com.tavro.app.Network")
TAVRO_CATEGORY(security, "com.tavro.app.Security")
TAVRO_CATEGORY(auth, "com.tavro.app.Auth")
TAVRO_CATEGORY(account, "com.tavro.app.Account")

namespace {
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
