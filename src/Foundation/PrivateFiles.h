#pragma once

#include <QString>

// Files that hold the user's own data (settings, history) are for the user alone: folders 0700,
// files 0600, also when an earlier version left them readable by others. A damaged file is
// never deleted: it is moved aside as "<name>.corrupt-<seconds>" and kept.
namespace PrivateFiles {

// Creates the folder and any missing parents, and makes the folder itself 0700. False, with
// the reason in `error`, when it cannot be made or is not a folder.
bool makeFolder(const QString &path, QString *error = nullptr);
// Makes a folder for this user alone that is never reached through a link (the data folder, or
// one in a place others may write to): the folder is created 0700 without following a link, and
// an existing one is used only when it is a real folder owned by this user (one open to others
// is made private). False, with the reason in `error`, otherwise; a link or someone else's folder
// is left as it is.
bool makePrivateFolder(const QString &path, QString *error = nullptr);
// Takes every right of others from an existing file (0644 becomes 0600); with `create`, first
// creates a missing file, empty, with mode 0600. A link at the path is never followed: neither
// its target's mode is changed nor a missing target created. Whether a regular file of the user's
// is at the path now, for the user alone.
bool restrictFile(const QString &path, bool create = false);
// Whether the path itself is a symbolic link, dangling or not.
bool isLink(const QString &path);
// Copies the file `from` to a new file `to` that is private (mode 0600) from its creation; fails
// when `to` exists, a link included. False, with the reason in `error`, when it could not copy.
bool copyPrivately(const QString &from, const QString &to, QString *error = nullptr);

// Why `path` could not be written, as words for the user ("the disk is full", "the disk is
// read-only", "the file or its folder is read-only", "its folder is a file, not a folder");
// empty when none of these holds.
QString writeFailureCause(const QString &path);

// The name a damaged file is moved to: "<path>.corrupt-<seconds>".
QString asideName(const QString &path, qint64 seconds);
// Moves `path` to its aside name, when it exists. False when it exists and could not be moved.
bool moveAside(const QString &path, qint64 seconds);

} // namespace PrivateFiles
