#pragma once

#include "Platform/ThreadTimes.h"

// The processor time the recogniser on this computer has spent, on all of its threads: live
// recognitions, recordings recognised whole, and the loading and teaching of decoders. A
// dictation's recognition takes its turn for a decoder behind the others' (and decoders load one
// at a time), so while the recogniser spends time on any of them, every recognition under way
// moves on; on a machine busy with other work it gets the processor seldom, but gets it. Any
// thread.
class RecognitionWork
{
public:
    // While it lives, the processor time of the thread that made it is the recogniser's.
    class OnThisThread
    {
    public:
        OnThisThread();
        ~OnThisThread();
        OnThisThread(const OnThisThread &) = delete;
        OnThisThread &operator=(const OnThisThread &) = delete;

    private:
        ThreadTimes m_times;
        double m_startedAt = 0;
    };

    RecognitionWork() = delete;

    // In seconds, since the program started.
    static double seconds();
};
