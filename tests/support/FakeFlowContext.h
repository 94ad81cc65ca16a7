#pragma once

#include "App/DictationDisplay.h"
#include "App/DictationFlow.h"
#include "App/DictationFlowContext.h"
#include "App/SoundFeedbackService.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/UserDefaults.h"
#include "Models/ModelContainer.h"
#include "Platform/SleepMonitor.h"
#include "Services/Account/AccountStore.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "support/FakeAudioInput.h"
#include "support/FakeClock.h"
#include "support/FakeGlobalInput.h"
#include "support/FakeInsertionPlatform.h"
#include "support/FakePermissionProbes.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/TemporaryHome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class DictationSession;

// A DictationFlow on a context of its own, without AppState: the real managers on doubles of the
// desktop (a fake clock, a microphone that opens, the speech model installed, a text editor in
// front whose focused field takes what is pasted, cue sounds), the rule-based rewriter, a store in
// memory with its account, and the providers and settings the flow reads as plain fields a test
// sets. What the flow tells the application is recorded instead of shown: the user hears the cues
// (an error's too, as the application plays it) in `sounds.played`. The error state comes and goes
// through the flow, as in the application, but never returns to idle by itself.
class FakeFlowContext final : public DictationFlowContext
{
public:
    FakeFlowContext();
    ~FakeFlowContext() override;

    // --- The desktop under the managers (handed out by the context's getters) ---
    TemporaryHome home;
    mutable FakeClock time;
    mutable UserDefaults settings;
    FakeMicrophoneProbe microphone;
    FakeSpeechModelProbe speechModel;
    FakeAccessibilityProbe accessibility;
    FakeSettingsLinks settingsLinks;
    FakeRelauncher relauncher;
    FakeGlobalInput input;
    mutable SleepMonitor sleep;
    mutable FakeFrontWindows windows;
    FakeKeySynthesizer keys;
    FakeClipboard clipboard;
    FakeAccessibleText accessibleText;
    FakeSoundPlayer sounds;
    std::shared_ptr<FakeAudioInput> audioInput = std::make_shared<FakeAudioInput>();
    mutable UsageAnalytics analyticsCounts;
    mutable DictationDisplay shownDisplay;
    // The application in front and its focused text field.
    RunningApplication editor;
    std::shared_ptr<FakeAccessibleElement> field = std::make_shared<FakeAccessibleElement>();

    // --- What the flow reads at the step that uses it ---
    std::shared_ptr<FakeTranscriptionProvider> transcriber = std::make_shared<FakeTranscriptionProvider>();
    std::shared_ptr<CompositionProvider> composer;
    std::shared_ptr<TranslationService> translation;
    TranslationTarget target = TranslationTarget::off;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<AccountStore> accounts;
    OutputMode outputMode = OutputMode::clean;
    std::optional<QString> microphoneID;
    bool autoSendEnter = false;
    HUDStyle overlayStyle = HUDStyle::mini;
    QStringList terms { QStringLiteral("Tavro") };
    QList<PronunciationPair> pronunciations;
    std::shared_ptr<Persona> persona;
    std::optional<QString> account;
    std::optional<QDateTime> cutoff;

    // --- What the flow told the application, in order ---
    struct Notice
    {
        QString message;
        NoticeKind kind;
        friend bool operator==(const Notice &, const Notice &) = default;
    };
    QStringList errors; // the messages of the error state
    QList<Notice> notices;
    std::optional<QString> currentError;
    int errorResetsCancelled = 0;
    QStringList saveFailures; // each failed save's description
    QList<Unlock> celebrations; // the unlocks shown, not the clearings
    QStringList countedAnonymously; // the texts added to the anonymous counts
    int purges = 0;
    QList<std::optional<ActiveAppContext>> voiceChosenFor;
    QList<DictationState> shown; // every state shown, for the overlay

    // Made last; it goes first, while everything it works with is still there.
    std::unique_ptr<DictationFlow> flow;

    // --- The shortcut, as the hotkey manager reports it to the flow ---

    // A press now, read `late` after it happened; unless `locked`, it may be a tap for a while
    // (360 ms, as the trigger's tap window). Whether a dictation started or was recorded.
    bool press(bool locked = false, std::chrono::milliseconds late = std::chrono::milliseconds(0));
    // The release, or a tap (a press cancelled: its release, or a chord), at `at` (seconds of the
    // monotonic clock; none: now).
    void release(std::optional<double> at = std::nullopt);
    void tap(std::optional<double> at = std::nullopt);
    // A press whose transcript will be `text`, one chunk of tone, `length` held, and the release.
    // Fails the test when nothing records.
    void speak(const QString &text, std::chrono::milliseconds length = std::chrono::seconds(1));
    // One captured buffer of a steady tone.
    void deliverChunk();
    // Runs the fake clock 10 ms at a time until no dictation is being written any more, at most
    // `limit`; whether it came to that.
    bool finishWriting(std::chrono::milliseconds limit = std::chrono::seconds(20));
    QList<std::shared_ptr<DictationSession>> sessions();
    // Opens a store on disk, in the home, in place of the one in memory (whose sessions are never
    // said to be in the history).
    void openStoreOnDisk();
    // From now on the store on disk refuses every session it is asked to insert.
    void refuseSavingSessions();

    // --- DictationFlowContext ---
    Clock &clock() const override { return time; }
    UserDefaults &defaults() const override { return settings; }
    PermissionsManager &permissions() const override { return *m_permissions; }
    AudioCaptureManager &audioCapture() const override { return *m_audioCapture; }
    TextInsertionManager &textInsertion() const override { return *m_textInsertion; }
    SoundFeedbackService &soundFeedback() const override { return *m_soundFeedback; }
    HotkeyManager &hotkeyManager() const override { return *m_hotkeyManager; }
    SleepMonitor &sleepMonitor() const override { return sleep; }
    FrontWindows &frontWindows() const override { return windows; }
    UsageAnalytics &analytics() const override { return analyticsCounts; }
    DictationDisplay &display() const override { return shownDisplay; }
    std::shared_ptr<TranscriptionProvider> transcriptionService() const override { return transcriber; }
    std::shared_ptr<CompositionProvider> compositionService() const override { return composer; }
    std::shared_ptr<TranslationService> translator() const override { return translation; }
    TranslationTarget translationTarget() const override { return target; }
    AccountStore *accountStore() const override { return accounts.get(); }
    ModelContext *modelContext() const override;
    OutputMode selectedOutputMode() const override { return outputMode; }
    std::optional<QString> selectedMicrophoneID() const override { return microphoneID; }
    bool autoSendEnterEnabled() const override { return autoSendEnter; }
    HUDStyle hudStyle() const override { return overlayStyle; }
    const QStringList &dictionaryTerms() const override { return terms; }
    const QList<PronunciationPair> &pronunciationPairs() const override { return pronunciations; }
    std::shared_ptr<Persona> effectivePersona() const override { return persona; }
    std::optional<QString> signedInAccount() const override { return account; }
    std::optional<QDateTime> historyCutoff() const override { return cutoff; }
    Calendar calendar() const override;
    UsageFacts usageFacts(double duration, const Dictation &dictation) const override;
    QString applyPostInsertionOptions(const QString &text) const override { return text; }
    void showError(const QString &message, bool playSound) override;
    void showNotice(const QString &message, NoticeKind kind) override { notices.append({ message, kind }); }
    // A kept file's loss is a loss, as the user is told it.
    void showNotice(const QString &message, const KeptFile &) override
    {
        notices.append({ message, NoticeKind::loss });
    }
    void setCurrentError(const std::optional<QString> &message) override { currentError = message; }
    void cancelErrorReset() override { ++errorResetsCancelled; }
    void reportSaveFailure(const StoreError &error) override;
    void setCelebration(const std::optional<Unlock> &unlock) override;
    void recordAnonymousCounts(const QString &text, const UsageFacts &) override { countedAnonymously.append(text); }
    void purgeExpiredSessions() override { ++purges; }
    void autoSelectPersonaIfNeeded(const std::optional<ActiveAppContext> &context) override
    {
        voiceChosenFor.append(context);
    }
    void stateShown(const DictationState &state) override { shown.append(state); }

private:
    QString storePath() const;
    // Attaches the account's record to the store as it is now.
    void attachAccounts();

    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<AudioCaptureManager> m_audioCapture;
    std::unique_ptr<TextInsertionManager> m_textInsertion;
    std::unique_ptr<SoundFeedbackService> m_soundFeedback;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;
};
