#pragma once

#include "Platform/SoundPlayer.h"

#include <memory>

class UserDefaults;

// The three short sounds that mark a dictation. The setting "soundFeedbackEnabled" silences
// them only when it holds false; it is read at every cue.
class SoundFeedbackService
{
public:
    // Logged when a cue could not be played and the system beep stood in for it.
    static constexpr const char *beepedLog = "Sound cue fallback beep played";

    enum class Cue { start, stop, error };

    // Owns the player, whose sound streams go with the service.
    SoundFeedbackService(UserDefaults &defaults, std::unique_ptr<SoundPlayer> player);
    SoundFeedbackService(UserDefaults &defaults, SoundPlayer &player);

    void play(Cue cue);

    UserDefaults &defaults() const { return m_defaults; }

    // The sound each cue plays.
    static const char *soundName(Cue cue);

private:
    std::unique_ptr<SoundPlayer> m_ownPlayer;
    UserDefaults &m_defaults;
    SoundPlayer &m_player;
};
