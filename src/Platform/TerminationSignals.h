#pragma once

#include <QObject>

#include <functional>

// The signals that ask a program to end (SIGTERM from a session manager at logout or from `kill`,
// SIGINT from Ctrl+C in a terminal, SIGHUP when the terminal goes) end Tavro the way Quit does:
// through the event loop, so that what waits to be saved is written and the clipboard is handed
// over. The signal handler only writes the signal's number into a pipe that the event loop
// watches. A second signal of the same kind ends the process at once, as it would without Tavro.
namespace TerminationSignals {

// Logged as each signal is read, followed by " " and its number.
inline constexpr const char *askedToEndLog = "Asked to end by signal";

// From now on these signals no longer end the process by themselves; one that comes before
// deliverTo() waits for it. A signal ignored when the process started stays ignored. Call early
// in main, once.
void hold();

// Calls `handler` with the signal's number on the thread of `context` (the main thread), from
// its event loop, for each signal held since hold().
void deliverTo(QObject *context, std::function<void(int)> handler);

} // namespace TerminationSignals
