#pragma once

#include <QString>

// Files that hold the user's own data (settings, history) are for the user alone: folders 0700,
// files 0600, also when an earlier version left them readable by others. A damaged file is
// never deleted: it is moved aside as "<name>.corrupt-<seconds>" and kept.
namespace PrivateFiles {

// Creates the folder and any missing parents, and makes the folder itself 0700. False, with
// the reason in `error`, when it cannot be made or is not a folder.
bool makeFolder(const QString &path, QString *error = nullptr);
// Takes every right of others from an existing file (0644 becomes 0600); with `create`, first
// creates a missing file, empty, with mode 0600.
void restrictFile(const QString &path, bool create = false);

// The name a damaged file is moved to: "<path>.corrupt-<seconds>".
QString asideName(const QString &path, qint64 seconds);
// Moves `path` to its aside name, when it exists. False when it exists and could not be moved.
bool moveAside(const QString &path, qint64 seconds);

} // namespace PrivateFiles
