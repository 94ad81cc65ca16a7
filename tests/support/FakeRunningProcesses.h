#pragma once

#include "Platform/RunningProcesses.h"

// Running processes in memory, counting how often they were read.
class FakeRunningProcesses final : public RunningProcesses
{
public:
    QStringList names;
    int scans = 0;

    QStringList commandNames() override
    {
        ++scans;
        return names;
    }
};
