/*
 * Plays a cue by name through the player, falling back to its beep when the player reports
 * failure.
 */
#include "App/SoundFeedbackService.h"

#include "Foundation/Logger.h"
#include "Foundation/UserDefaults.h"
#include "Platform/SoundPlayer.h"

// m_ownPlayer is declared before m_player, so it is already set when the reference binds to it;
// `player` must not be null.
SoundFeedbackService::SoundFeedbackService(UserDefaults &defaults, std::unique_ptr<SoundPlayer> player)
    : m_ownPlayer(std::move(player))
    , m_defaults(defaults)
    , m_player(*m_ownPlayer)
{ }

// m_ownPlayer stays null here: the caller's player must outlive the service.
SoundFeedbackService::SoundFeedbackService(UserDefaults &defaults, SoundPlayer &player)
    : m_defaults(defaults)
    , m_player(player)
{ }

const char *SoundFeedbackService::soundName(Cue cue)
{
    switch (cue) {
    case Cue::start:
        return "start";
    case Cue::stop:
        return "stop";
    case Cue::error:
        break;
    }
    return "error";
}

void SoundFeedbackService::play(Cue cue)
{
    if (m_defaults.boolValue(QStringLiteral("soundFeedbackEnabled")) == std::optional<bool>(false))
        return;
    if (m_player.play(QString::fromLatin1(soundName(cue))))
        return;
    m_player.beep();
    qCDebug(Logger::app) << beepedLog;
}
