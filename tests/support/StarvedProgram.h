#pragma once

#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"
#include "support/Starvation.h"

#include <QList>

#include <optional>

// The real program dictating into the application in front, held to two cores that twelve busy
// loops share with it, as beside a parallel build, with the speech clips it is given there: those
// of five seconds or more, as a shorter one is recognised too poorly through the microphone to
// tell its text by its words.
struct StarvedProgram
{
    // Starts the application in front and the program, waits until it can dictate, brings the
    // application to the front and starves the program; false when a step failed.
    bool start();

    QList<SpeechTestData::Clip> clips;
    FrontApplication::Window target;
    FrontApplication::Program tavro;
    std::optional<Starvation> starvation;
};
