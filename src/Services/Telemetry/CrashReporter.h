#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The crash reporter of the process. While it runs, a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) or an uncaught exception writes a report file before the process dies of
// its signal, and a watchdog thread writes one report of the main thread's stack whenever the
// main thread stops turning its event loop for the freeze threshold or longer. The files wait
// in a private folder of the cache until a later launch turns them into events and sends them.
//
// The handlers only use async-signal-safe calls on memory prepared by start(): the report's
// header, the folder's path and an alternate signal stack.
class CrashReporter
{
public:
    CrashReporter() = delete;

    struct Options
    {
        QString release;
        QString environment;
        // The folder the reports are written to; made private (0700) by start().
        QString folder;
        std::chrono::milliseconds freezeThreshold { 2000 };
    };

    // Installs the handlers and the watchdog; false when the folder cannot be made. Main thread.
    static bool start(const Options &options);
    static bool isRunning();
    // Puts back the handlers that were there before start() and stops the watchdog.
    static void close();

    // $XDG_CACHE_HOME/Tavro/CrashReports.
    static QString defaultFolder();
    // The finished reports in `folder`, oldest first.
    static QStringList pendingReports(const QString &folder);
    // Deletes every report of `folder`, finished or not.
    static void deletePending(const QString &folder);
    // Deletes reports older than 30 days before `now`, then the oldest beyond the newest 20.
    static void prune(const QString &folder, const QDateTime &now);

    // The event to send for a report file's contents; none when it is not a report.
    // `home` is the user's home folder: module paths under it are shown as "~/…".
    static std::optional<QJsonObject> event(const QByteArray &report, const QString &home);

    static constexpr int maxReports = 20;
    static constexpr int maxAgeDays = 30;
};
