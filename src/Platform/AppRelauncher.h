#pragma once

#include <QString>

#include <optional>

// Starting this program afresh. The system implementation starts the same executable with the
// same arguments directly (no shell), then ends the event loop.
class AppRelauncher
{
public:
    virtual ~AppRelauncher() = default;

    // Starts a new instance; the reason when it could not be started.
    virtual std::optional<QString> launchNewInstance() = 0;
    // Asks this process to quit.
    virtual void terminate() = 0;

    static AppRelauncher &system();

    // In a process started by the system relauncher: waits until the instance that started it
    // has ended (at most `timeoutMs`), so that this one becomes the running instance instead of
    // handing over to the one that is about to quit. Elsewhere it returns at once.
    static void waitForPredecessor(int timeoutMs = 10000);
};
