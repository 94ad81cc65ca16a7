#pragma once

#include <QString>

#include <memory>

// Plays the application's short named sounds.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // Stops the named sound if it is still playing and plays it from its beginning. Returns
    // false when there is no sound of that name.
    virtual bool play(const QString &name) = 0;
    // The desktop's warning beep.
    virtual void beep() = 0;

    // Sounds carried in the program's resources (":/sounds/<name>.wav"), played on the sound
    // server; the beep is the X server's bell. Its owner ends it before the application object
    // goes: nothing of it is left for the exit handlers.
    static std::unique_ptr<SoundPlayer> create();
};
