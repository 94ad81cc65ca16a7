#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class QProcess;

// A program starved of the processor: every thread of it held to `cores` cores (one, by
// default), which busy loops share with it. The cores are the last ones this test may run on,
// never another's: tests side by side on their own cores must not starve each other. The loops
// end with this object; the program keeps its cores.
//
// The program and the loops run at the lowest priority alike, so between them the cores are
// shared as they would be at any one priority, while the rest of the desktop goes first: the
// sound server and the player of the test's speech above all. On a user's computer the voice
// reaches the microphone whatever keeps the processor busy (the sound server asks for real-time
// priority), and on two cores there is no core left for the player: at the loops' priority it
// fell behind the speech it plays, and the microphone carried the clip in pieces. What the
// program makes of the speech is then its own doing. Its priority is given back with this object
// where the system lets a process raise one (an unprivileged one may only lower it).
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
    qint64 m_pid = 0;
    int m_nice = 0; // the program's own before
    bool m_started = false;
};
