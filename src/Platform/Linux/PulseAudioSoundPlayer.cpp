#include "Platform/SoundPlayer.h"

#include "Foundation/ThreadSafety.h"
#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/PulseAudio.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/WavFile.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

// Plays on a thread of its own, each cue on a stream of its own on the process's connection to
// the sound server, opened for that one playing on the current default output. A stream kept
// from one cue to the next can be left unusable by the sound server (a restart, a changed
// output, a stream it suspended), and every cue played into it after that is silent. A newer
// cue cuts the one still sounding short.
class ResourceSoundPlayer final : public SoundPlayer
{
public:
    ResourceSoundPlayer()
        : m_thread([this] { run(); })
    { }

    ~ResourceSoundPlayer() override
    {
        {
            MutexLock lock(m_mutex);
            m_quitting = true;
            m_interrupt.raise();
        }
        m_wake.notify_all();
        m_thread.join();
        X11Display::close(m_display);
    }

    bool play(const QString &name) override
    {
        const WavAudio *sound = soundFor(name);
        if (!sound)
            return false;
        {
            MutexLock lock(m_mutex);
            m_next = sound;
            // Raised with the next cue in place, so that the player cannot take the cue and then
            // see the raise meant for the one before.
            m_interrupt.raise();
        }
        m_wake.notify_all();
        return true;
    }

    void beep() override
    {
        if (!m_display)
            m_display = X11Display::open();
        if (!m_display)
            return;
        XBell(m_display, 0);
        XFlush(m_display);
    }

private:
    void run()
    {
        for (;;) {
            const WavAudio *sound = nullptr;
            {
                MutexLock lock(m_mutex);
                while (!m_quitting && !m_next)
                    m_wake.wait(m_mutex);
                if (m_quitting)
                    return;
                sound = m_next;
                m_next = nullptr;
                m_interrupt.clear();
            }
            PulseAudio::play(sound->samples, int(sound->format.sampleRate), sound->format.channelCount, m_interrupt);
        }
    }

    // Read once and kept for the life of the player; only the main thread adds to the table.
    const WavAudio *soundFor(const QString &name)
    {
        auto it = m_sounds.find(name);
        if (it == m_sounds.end()) {
            std::optional<WavAudio> wav = WavFile::read(QStringLiteral(":/sounds/%1.wav").arg(name));
            if (wav && wav->frameCount() == 0)
                wav.reset();
            it = m_sounds.emplace(name, std::move(wav)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    std::unordered_map<QString, std::optional<WavAudio>> m_sounds;
    Mutex m_mutex;
    std::condition_variable_any m_wake;
    const WavAudio *m_next TAVRO_GUARDED_BY(m_mutex) = nullptr;
    // Raised under m_mutex with the next cue in place; read by the playing thread without it.
    PulseAudio::Interrupt m_interrupt;
    bool m_quitting TAVRO_GUARDED_BY(m_mutex) = false;
    Display *m_display = nullptr;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<SoundPlayer> LinuxBackends::resourceSoundPlayer()
{
    return std::make_unique<ResourceSoundPlayer>();
}
