/*
 * Brings up the front application and the program with the processor still free, and starves the
 * program only once it can dictate.
 */
#include "support/StarvedProgram.h"

bool StarvedProgram::start()
{
    const QList<SpeechTestData::Clip> all = SpeechTestData::librivoxClips();
    // The clip at index 3 is needed below, so a shorter list fails before anything is launched.
    if (all.size() < 4)
        return false;
    clips = { all.at(0), all.at(2), all.at(3) };
    if (!target.start() || !tavro.start() || !tavro.waitForReadyToDictate(60000) || !target.activate())
        return false;
    starvation.emplace(tavro.process.processId(), 12, 2);
    return starvation->started();
}
