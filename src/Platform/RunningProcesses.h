#pragma once

#include <QString>
#include <QStringList>

// The programs running for anyone on this computer, by the names their processes give
// themselves. Reading them walks every process, so callers keep the answer rather than ask on
// every redraw.
class RunningProcesses
{
public:
    virtual ~RunningProcesses() = default;

    // The command names of the running processes (at most 15 characters each), in process-id
    // order.
    virtual QStringList commandNames() = 0;

    // This computer's processes.
    static RunningProcesses &system();
};
