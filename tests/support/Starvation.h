#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class QProcess;

// A program starved of the processor: every thread of it held to `cores` cores (one, by
// default), which busy loops share with it. The cores are the last ones this test may run on,
// never another's: tests side by side on their own cores must not starve each other. The loops
// end with this object.
class Starvation
{
public:
    Starvation(qint64 pid, int loops, int cores = 1);
    ~Starvation();
    Starvation(const Starvation &) = delete;
    Starvation &operator=(const Starvation &) = delete;

    // Whether the program was held to the cores and every loop runs.
    bool started() const { return m_started; }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
    bool m_started = false;
};
