#pragma once

#include <QLoggingCategory>
#include <QString>

#include <optional>

// One logging category per area of the application, all under the application's identifier
// ("com.tavro.app.<Category>"). Nothing else creates a category of its own.
namespace Logger {

inline constexpr const char *subsystem = "com.tavro.app";

Q_DECLARE_LOGGING_CATEGORY(audio)
Q_DECLARE_LOGGING_CATEGORY(hotkeys)
Q_DECLARE_LOGGING_CATEGORY(insertion)
Q_DECLARE_LOGGING_CATEGORY(permissions)
Q_DECLARE_LOGGING_CATEGORY(transcription)
Q_DECLARE_LOGGING_CATEGORY(persistence)
Q_DECLARE_LOGGING_CATEGORY(app)
Q_DECLARE_LOGGING_CATEGORY(network)
Q_DECLARE_LOGGING_CATEGORY(security)
Q_DECLARE_LOGGING_CATEGORY(auth)
Q_DECLARE_LOGGING_CATEGORY(account)

// Personal text (application names, e-mail addresses, transcripts) goes through this helper:
// it comes out as "<private>" unless private logging was turned on, either with
// setPrivateLoggingEnabled or with the environment variable TAVRO_LOG_PRIVATE=1.
QString priv(const QString &value);

// Seconds on the monotonic clock (CLOCK_MONOTONIC: the clock of the X server's event times and
// of every process on this computer).
double monotonicSeconds();
// A debug line "Timing: <stage> at <seconds> s" stamped with that clock (or with `at`, a time on
// it), so that a dictation's time can be split into its stages, in this process and across
// processes.
void timing(const QLoggingCategory &category, const char *stage, std::optional<double> at = std::nullopt);
// The fixed start of the line `timing` writes for `stage`, before its seconds: "Timing: <stage> at ".
QByteArray timingLine(const char *stage);
void setPrivateLoggingEnabled(bool enabled);
bool privateLoggingEnabled();

} // namespace Logger
