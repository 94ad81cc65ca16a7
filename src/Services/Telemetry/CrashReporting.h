#pragma once

#include "Platform/Bundle.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class UserDefaults;

// Crash reports, only while the user allows them ("sendCrashReports") and the build (or the
// environment variable "CRASH_REPORT_URL") names where they go. Starting runs our own reporter
// (CrashReporter) and sends, scrubbed, the reports earlier runs left behind; turning reports
// off closes the reporter and deletes the reports still waiting. Main thread.
class CrashReporting
{
public:
    CrashReporting() = delete;

    // Logged once the reporter runs.
    static constexpr const char *startedLog = "Crash reporting started";

    // Starts the reporter when allowed and configured and not yet running, then sends the
    // reports of earlier runs in the background.
    static void startIfAllowed(UserDefaults &defaults, const Bundle &bundle = Bundle::main());
    static void startIfAllowed();
    // Records the user's answer ("analyticsDecided" too) and starts or closes the reporter.
    static void setEnabled(bool enabled, UserDefaults &defaults, const Bundle &bundle = Bundle::main());
    static void setEnabled(bool enabled);
    static bool isRunning();

    // Where reports go: "CRASH_REPORT_URL" from the environment, else from the build; none when
    // neither is set or the address is neither https nor loopback.
    static std::optional<QString> dsn(const Bundle &bundle = Bundle::main());
    // The first of the two that is present and not empty.
    static std::optional<QString> resolveDSN(
        const std::optional<QString> &environment, const std::optional<QString> &plist);

    // "tavro@<version>+<build>".
    static QString releaseName(const Bundle &bundle);

    // An event as it may leave the computer: no user, server name, breadcrumbs, extra data,
    // request, message or exception text; of the tags only "level", "mechanism" and "handled".
    static QJsonObject scrubbed(QJsonObject event);

    // Posts each report file as its scrubbed event to `address`, deleting it on a 2xx answer
    // and stopping at the first failure (the rest wait for the next launch) or when reports
    // are turned off meanwhile.
    static QCoro::Task<> sendReports(QUrl address, QStringList files, UserDefaults *defaults);
};
