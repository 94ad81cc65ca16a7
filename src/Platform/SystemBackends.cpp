// The one place that decides which implementation stands behind each of Platform's interfaces:
// every interface's `system()` accessor and `create()` maker is defined here, on the Linux
// implementations in Platform/Linux (LinuxBackends.h and the implementations' own headers). The
// other layers reach them through the interfaces alone (scripts/check-layers.sh keeps it so), so
// swapping a backend (another desktop, sound server or keyring) is an edit of this file. Tests
// hand their doubles in where the code takes an interface.

#include "Foundation/ThreadSafety.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/AccessibleText.h"
#include "Platform/AppRelauncher.h"
#include "Platform/AudioInput.h"
#include "Platform/Clipboard.h"
#include "Platform/FrontWindows.h"
#include "Platform/KeySynthesizer.h"
#include "Platform/Linux/ApertiumTranslator.h"
#include "Platform/Linux/AutostartLoginItem.h"
#include "Platform/Linux/EspeakPhonemizer.h"
#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/LogindSleepMonitor.h"
#include "Platform/Linux/PocketSphinxModel.h"
#include "Platform/Linux/ProcRunningProcesses.h"
#include "Platform/Linux/PulseAudioInput.h"
#include "Platform/Linux/QtKeychainSecretStore.h"
#include "Platform/Linux/WavFileAudioInput.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11KeyTable.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/MotionSettings.h"
#include "Platform/NativeKeys.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SpeechModelProbe.h"
#include "Platform/SystemSettingsLinks.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <thread>

// --- The desktop: X11, EWMH, AT-SPI ---

AccessibilityProbe &AccessibilityProbe::system()
{
    static const auto &probe = *new auto(LinuxBackends::x11AccessibilityProbe());
    return *probe;
}

AccessibleText &AccessibleText::system()
{
    static const auto &text = *new auto(LinuxBackends::atspiAccessibleText());
    return *text;
}

Clipboard &Clipboard::system()
{
    static const auto &clipboard = *new auto(LinuxBackends::qtClipboard(QClipboard::Clipboard));
    return *clipboard;
}

Clipboard &Clipboard::primarySelection()
{
    static const auto &selection = *new auto(LinuxBackends::qtClipboard(QClipboard::Selection));
    return *selection;
}

FrontWindows &FrontWindows::system()
{
    static const auto &windows = *new auto(LinuxBackends::ewmhFrontWindows());
    return *windows;
}

std::unique_ptr<GlobalInputSource> GlobalInputSource::create(Clock &clock)
{
    return std::make_unique<X11GlobalInput>(clock);
}

KeySynthesizer &KeySynthesizer::system()
{
    static const auto &synthesizer = *new auto(LinuxBackends::xtestKeySynthesizer());
    return *synthesizer;
}

MotionSettings &MotionSettings::system()
{
    static const auto &settings = *new auto(LinuxBackends::desktopMotionSettings());
    return *settings;
}

std::optional<NativeKeys::ModifierKey> NativeKeys::modifierKey(quint32 scanCode)
{
    const X11KeyTable::ModifierKeyRow *row = X11KeyTable::modifierKeyRowForX(scanCode);
    if (!row)
        return std::nullopt;
    return ModifierKey { row->keyCode, row->deviceBit, row->genericFlag };
}

std::optional<quint16> NativeKeys::keyCode(quint32 scanCode, quint32 virtualKey)
{
    return X11KeyTable::keyCodeForKey(scanCode, virtualKey);
}

std::optional<int> NativeKeys::button(Qt::MouseButton button)
{
    const std::optional<unsigned> xButton = X11KeyTable::xButtonForQt(button);
    return xButton ? X11KeyTable::buttonFromX(*xButton) : std::nullopt;
}

SystemSettingsLinks &SystemSettingsLinks::system()
{
    static const auto &links = *new auto(LinuxBackends::desktopSettingsLinks());
    return *links;
}

// --- Sound: the sound server, or a WAV file in the microphone's place ---

std::shared_ptr<AudioInput> AudioInput::system()
{
    // Shared while someone holds it, so that it goes away with its last user rather than after
    // the application object (its Qt resources must not outlive that).
    struct Shared
    {
        Mutex lock;
        std::weak_ptr<AudioInput> input TAVRO_GUARDED_BY(lock);
    };
    static Shared &shared = *new Shared;
    MutexLock lock(shared.lock);
    if (auto existing = shared.input.lock())
        return existing;
    std::shared_ptr<AudioInput> input;
    const QString wav = qEnvironmentVariable("TAVRO_MICROPHONE_WAV");
    if (!wav.isEmpty())
        input = std::make_shared<WavFileAudioInput>(wav);
    else
        input = std::make_shared<PulseAudioInput>();
    shared.input = input;
    return input;
}

MicrophoneProbe &MicrophoneProbe::system()
{
    static const auto &probe = *new auto(LinuxBackends::soundServerProbe());
    return *probe;
}

std::unique_ptr<SoundPlayer> SoundPlayer::create()
{
    return LinuxBackends::resourceSoundPlayer();
}

// --- Speech and translation: PocketSphinx, espeak-ng, Apertium ---

namespace {

// A decoder that takes at least `factor` times as long as the audio it is given lasts: the
// recogniser of a machine far busier than this one, for the tests of slow recognition.
class SlowedSpeechDecoder final : public ForwardingSpeechDecoder
{
public:
    SlowedSpeechDecoder(std::unique_ptr<SpeechDecoder> decoder, int sampleRate, double factor)
        : ForwardingSpeechDecoder(std::move(decoder))
        , m_sampleRate(sampleRate)
        , m_factor(factor)
    { }

    bool process(const qint16 *samples, qsizetype count) override
    {
        const auto until = std::chrono::steady_clock::now()
            + std::chrono::duration<double>(double(count) / std::max(m_sampleRate, 1) * m_factor);
        const bool ok = ForwardingSpeechDecoder::process(samples, count);
        std::this_thread::sleep_until(until);
        return ok;
    }

private:
    int m_sampleRate;
    double m_factor;
};

class SlowedSpeechModel final : public SpeechModel
{
public:
    SlowedSpeechModel(std::shared_ptr<SpeechModel> model, double factor)
        : m_model(std::move(model))
        , m_factor(factor)
    { }

    bool isInstalled() const override { return m_model->isInstalled(); }
    int sampleRate() const override { return m_model->sampleRate(); }
    std::unique_ptr<SpeechDecoder> createDecoder() override
    {
        std::unique_ptr<SpeechDecoder> decoder = m_model->createDecoder();
        if (!decoder)
            return nullptr;
        return std::make_unique<SlowedSpeechDecoder>(std::move(decoder), m_model->sampleRate(), m_factor);
    }

private:
    std::shared_ptr<SpeechModel> m_model;
    double m_factor;
};

} // namespace

std::shared_ptr<SpeechModel> SpeechModel::system()
{
    static const std::shared_ptr<SpeechModel> &model
        = *new std::shared_ptr<SpeechModel>([]() -> std::shared_ptr<SpeechModel> {
              auto installed = std::make_shared<PocketSphinxModel>(SpeechModelProbe::modelDirectory());
              // Set (to 3, say), recognition takes that many times as long as the speech lasts: how
              // the tests make the recogniser fall behind as on a machine busy with other work.
              const double slowdown = qEnvironmentVariable("TAVRO_RECOGNITION_SLOWDOWN").toDouble();
              if (slowdown > 0)
                  return std::make_shared<SlowedSpeechModel>(std::move(installed), slowdown);
              return installed;
          }());
    return model;
}

SpeechModelProbe &SpeechModelProbe::system()
{
    static const auto &probe = *new auto(LinuxBackends::modelFilesProbe());
    return *probe;
}

std::shared_ptr<Phonemizer> Phonemizer::system()
{
    static const auto &phonemizer = *new auto(std::make_shared<EspeakPhonemizer>());
    return phonemizer;
}

OnDeviceTranslator &OnDeviceTranslator::system()
{
    static ApertiumTranslator &translator = *new ApertiumTranslator;
    return translator;
}

// --- The session: logind, XDG autostart, /proc, the keyring, this executable ---

SleepMonitor &SleepMonitor::system()
{
    static LogindSleepMonitor *monitor = new LogindSleepMonitor(QDBusConnection::systemBus());
    return *monitor;
}

LoginItem &LoginItem::system()
{
    static AutostartLoginItem &item = *new AutostartLoginItem(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart"),
        QCoreApplication::applicationFilePath());
    return item;
}

RunningProcesses &RunningProcesses::system()
{
    static ProcRunningProcesses &processes = *new ProcRunningProcesses;
    return processes;
}

SecretStore &SecretStore::system()
{
    static QtKeychainSecretStore &store = *new QtKeychainSecretStore;
    return store;
}

AppRelauncher &AppRelauncher::system()
{
    static const auto &relauncher = *new auto(LinuxBackends::processRelauncher());
    return *relauncher;
}
