/*
 * Plays named WAV files from the program's resources and rings the X server's bell. Effects are
 * created on first use and kept by name, so later plays of a sound reuse the same object. The bell
 * has an X connection of its own, opened at the first beep.
 */
#include "Platform/SoundPlayer.h"

#include <QFile>
#include <QHash>
#include <QSoundEffect>
#include <QUrl>

#include <X11/Xlib.h>

#include <memory>

namespace {

class ResourceSoundPlayer final : public SoundPlayer
{
public:
    bool play(const QString &name) override
    {
        QSoundEffect *effect = effectFor(name);
        if (!effect)
            return false;
        effect->stop();
        effect->play();
        return true;
    }

    void beep() override
    {
        if (!m_display)
            m_display = XOpenDisplay(nullptr);
        // Without an X display the beep is silently skipped, and the next call tries to connect
        // again.
        if (!m_display)
            return;
        XBell(m_display, 0);
        // XBell only queues the request; the flush makes it sound now.
        XFlush(m_display);
    }

private:
    QSoundEffect *effectFor(const QString &name)
    {
        if (auto it = m_effects.find(name); it != m_effects.end())
            return it->second.get();
        const QString path = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(path))
            return nullptr;
        auto effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl(QStringLiteral("qrc") + path));
        // Taken before the move empties `effect`; the map owns the object from then on.
        QSoundEffect *raw = effect.get();
        m_effects.emplace(name, std::move(effect));
        return raw;
    }

    std::unordered_map<QString, std::unique_ptr<QSoundEffect>> m_effects;
    Display *m_display = nullptr;
};

} // namespace

SoundPlayer &SoundPlayer::system()
{
    static ResourceSoundPlayer player;
    return player;
}
