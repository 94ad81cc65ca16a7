#pragma once

#include <QString>

// The folder where this process keeps its temporary files (working copies of the speech model,
// pictures handed to a viewer): private to the user (mode 0700), under the runtime folder
// ($XDG_RUNTIME_DIR) or, without a usable one, the cache folder, never in the system's shared
// /tmp. Each process has a folder of its own, which is removed when the process exits; folders
// left by a process that was killed are removed by the next one that makes its own, while those
// of a process still running (another Tavro, on another display) are kept. A process holds a lock
// on a file in its folder for as long as it runs; the system lets it go when the process ends,
// however it ends. A folder is also left alone while a process of the number in its name runs.
namespace TemporaryFolder {

// This process's folder, made (and the leftovers of ended processes removed) at the first call;
// empty when no private folder can be made. Thread-safe.
QString path();

// Removes this process's folder with everything in it; a later `path()` makes a new one. Runs by
// itself when the process exits (`exit` or `quick_exit`), and from then on no folder is made.
void remove();

// Where each process makes its folder: "tavro" in the runtime folder when that is a folder of
// this user's that no one else can enter, otherwise "Tavro/Temporary" in the cache folder.
QString base();

// Removes the folders in `base` of processes that have ended.
void removeLeftovers(const QString &base);

} // namespace TemporaryFolder
