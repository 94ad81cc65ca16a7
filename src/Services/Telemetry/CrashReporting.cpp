/*
 * Ties the crash reporter to the user's stored choice and a usable address, and uploads what
 * earlier runs left behind. Both ways in, launch and a changed setting, end in the same start
 * path: check the setting, resolve the address, prune, list, start, then send. The upload is a
 * coroutine that shares the settings object with these entry points and reads it again between
 * files, so a stored "no" reaches an upload already under way.
 */
#include "Services/Telemetry/CrashReporting.h"

#include "Foundation/Logger.h"
#include "Foundation/UserDefaults.h"
#include "Services/Network/HTTPClient.h"
#include "Services/Network/SecureAddress.h"
#include "Services/Telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPointer>

namespace {
const QString kSendCrashReports = u"sendCrashReports"_qs;
const QString kAnalyticsDecided = u"analyticsDecided"_qs;
constexpr double kSendTimeout = 20.0;

bool allowed(const UserDefaults &defaults)
{
    // An answer that was never stored counts as no, so nothing starts or is sent before the user
    // agrees.
    return defaults.boolValue(kSendCrashReports).value_or(false);
}
} // namespace

void CrashReporting::startIfAllowed()
{
    startIfAllowed(UserDefaults::standard());
}

void CrashReporting::startIfAllowed(UserDefaults &defaults, const Bundle &bundle)
{
    if (!allowed(defaults))
        return;
    const std::optional<QString> address = dsn(bundle);
    if (!address || CrashReporter::isRunning())
        return;
    const QString folder = CrashReporter::defaultFolder();
    // Pruning comes before listing, so the list does not name files that pruning has just deleted.
    CrashReporter::prune(folder, QDateTime::currentDateTime());
    // Listed before the reporter runs: only earlier runs' reports are sent.
    const QStringList pending = CrashReporter::pendingReports(folder);
    if (!CrashReporter::start({ releaseName(bundle), u"production"_qs, folder })) {
        qCWarning(Logger::app) << "Crash reporting could not start: no private folder for reports";
        return;
    }
    qCInfo(Logger::app) << CrashReporting::startedLog;
    // The dereference relies on dsn(), which returns an address only if secureAddress() accepts
    // it. The task is not awaited: the upload goes on after this function returns, so it takes its
    // address and file list by value.
    if (!pending.isEmpty())
        sendReports(*secureAddress(*address), pending, &defaults);
}

void CrashReporting::setEnabled(bool enabled)
{
    setEnabled(enabled, UserDefaults::standard());
}

void CrashReporting::setEnabled(bool enabled, UserDefaults &defaults, const Bundle &bundle)
{
    defaults.setValue(kAnalyticsDecided, true);
    // Stored before anything else happens, because startIfAllowed() reads the answer back from the
    // defaults, as does a running sendReports() before its next file.
    defaults.setValue(kSendCrashReports, enabled);
    if (enabled) {
        startIfAllowed(defaults, bundle);
        return;
    }
    // Closed before the folder is emptied, otherwise the watchdog could still write a report after
    // the deletion.
    CrashReporter::close();
    // What was written while reports were allowed is not sent after the user said no.
    CrashReporter::deletePending(CrashReporter::defaultFolder());
}

bool CrashReporting::isRunning()
{
    return CrashReporter::isRunning();
}

std::optional<QString> CrashReporting::resolveDSN(
    const std::optional<QString> &environment, const std::optional<QString> &plist)
{
    if (environment && !environment->isEmpty())
        return environment;
    if (plist && !plist->isEmpty())
        return plist;
    return std::nullopt;
}

std::optional<QString> CrashReporting::dsn(const Bundle &bundle)
{
    const std::optional<QString> environment = qEnvironmentVariableIsSet("CRASH_REPORT_URL")
        ? std::optional(qEnvironmentVariable("CRASH_REPORT_URL"))
        : std::nullopt;
    const std::optional<QString> address = resolveDSN(environment, bundle.object(Bundle::crashReportURLKey));
    // An environment address that fails this check gives none; the build's address is not tried in
    // its place.
    if (!address || !secureAddress(*address))
        return std::nullopt;
    return address;
}

QString CrashReporting::releaseName(const Bundle &bundle)
{
    return u"tavro@"_qs + bundle.appVersion() + u'+' + bundle.buildNumber();
}

QJsonObject CrashReporting::scrubbed(QJsonObject event)
{
    // Top-level keys are removed by name and others pass through, while tags are kept by name and
    // others dropped. A new private field in the event therefore needs its own removal here.
    for (const QString &key : { u"user"_qs, u"server_name"_qs, u"breadcrumbs"_qs, u"extra"_qs })
        event.remove(key);
    if (event.contains(u"tags"_qs)) {
        const QJsonObject tags = event.value(u"tags"_qs).toObject();
        QJsonObject kept;
        for (const QString &key : { u"level"_qs, u"mechanism"_qs, u"handled"_qs })
            if (tags.contains(key))
                kept.insert(key, tags.value(key));
        event.insert(u"tags"_qs, kept);
    }
    event.remove(u"request"_qs);
    // Nothing the user said or typed may travel inside a message or an exception's text: the
    // type and the signal say what happened.
    event.remove(u"message"_qs);
    event.remove(u"logentry"_qs);
    if (event.contains(u"exception"_qs)) {
        QJsonObject exception = event.value(u"exception"_qs).toObject();
        QJsonArray values = exception.value(u"values"_qs).toArray();
        // Qt's JSON containers hand out copies, so each change is written back level by level:
        // value into the array, array into the exception, exception into the event.
        for (qsizetype i = 0; i < values.size(); ++i) {
            QJsonObject value = values.at(i).toObject();
            value.remove(u"value"_qs);
            values.replace(i, value);
        }
        exception.insert(u"values"_qs, values);
        event.insert(u"exception"_qs, exception);
    }
    return event;
}

QCoro::Task<> CrashReporting::sendReports(QUrl address, QStringList files, UserDefaults *defaults)
{
    // The settings object may be destroyed while the coroutine waits for a reply; the QPointer
    // then turns null, where a plain pointer would dangle.
    const QPointer<UserDefaults> settings(defaults);
    for (const QString &path : std::as_const(files)) {
        if (!settings || !allowed(*settings))
            co_return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<QJsonObject> event = CrashReporter::event(file.readAll(), QDir::homePath());
        file.close();
        if (!event) {
            // A file that yields no event would fail the same way at each launch, so it goes now.
            // One that cannot be opened is only skipped.
            QFile::remove(path);
            continue;
        }
        bool delivered = false;
        // A throwing request leaves `delivered` false and so ends the run just like a bad status;
        // the file stays on disk.
        try {
            const HTTPReply reply
                = co_await HTTPClient::shared().post(address, QJsonValue(scrubbed(*event)), {}, kSendTimeout);
            delivered = reply.response.statusCode >= 200 && reply.response.statusCode < 300;
        } catch (...) { }
        if (!delivered)
            co_return;
        QFile::remove(path);
    }
}
