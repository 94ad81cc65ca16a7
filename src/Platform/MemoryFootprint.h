#pragma once

#include <QString>

// The memory this process holds for itself: its anonymous resident pages plus what of them is
// swapped out (RssAnon + VmSwap of /proc/self/status), so shared libraries and mapped files do
// not count.
namespace MemoryFootprint {

// Whole mebibytes, rounded down; 0 when the file cannot be read or lacks RssAnon.
qint64 mebibytes(const QString &statusPath = QStringLiteral("/proc/self/status"));

} // namespace MemoryFootprint
