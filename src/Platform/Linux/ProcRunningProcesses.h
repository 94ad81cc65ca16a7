#pragma once

#include "Platform/RunningProcesses.h"

// Linux: the "comm" file of every numbered folder of the proc file system, mounted at `root`.
class ProcRunningProcesses final : public RunningProcesses
{
public:
    explicit ProcRunningProcesses(QString root = QStringLiteral("/proc"));

    QStringList commandNames() override;

private:
    QString m_root;
};
