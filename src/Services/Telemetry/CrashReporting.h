#pragma once

// The crash reporter, started only when the user allowed crash reports ("sendCrashReports")
// and a reporter address is built in.
class CrashReporting
{
public:
    CrashReporting() = delete;

    static void startIfAllowed();
    static bool isRunning();
};
