#pragma once

#include "App/AppRouter.h"
#include "App/DictationDisplay.h"
#include "App/DictationFlow.h"
#include "App/FriendlyMessage.h"
#include "App/HUDStyle.h"
#include "App/NoticeKind.h"
#include "App/SoundFeedbackService.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Calendar.h"
#include "Foundation/CancelToken.h"
#include "Foundation/NotifyingAssign.h"
#include "Models/ActiveAppContext.h"
#include "Models/CompositionResponse.h"
#include "Models/DictationState.h"
#include "Models/OutputMode.h"
#include "Models/PronunciationMapper.h"
#include "Models/Unlock.h"
#include "Models/UsageFacts.h"
#include "Services/CompositionProvider.h"
#include "Services/Transcription/TranscriptionProvider.h"
#include "Services/TranslationTarget.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AccessibilityProbe;
class AccountStore;
class AudioInput;
class Clock;
class FrontWindows;
class GlobalInputSource;
class LoginItem;
class Dictation;
class ModelContext;
class Persona;
class SleepMonitor;
class SoundPlayer;
class StoreError;
class TranslationService;
class UsageAnalytics;
class UsageStore;
class UserDefaults;

// What the screens, the menu commands and the dictation pipeline share: the managers of the
// microphone, the shortcut, the permissions and the insertion, the transcription, rewriting and
// translation providers, the state of the current dictation with its live feedback and messages,
// and the user's settings, loaded once when it is made and written back on every assignment.
//
// Every property notifies only when its value changes; a setter's side effect (a settings
// write, a change of the shortcut's mode) runs on every assignment. Main thread only.
class AppState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(DictationState dictationState READ dictationState NOTIFY dictationStateChanged)
    Q_PROPERTY(QString partialTranscript READ partialTranscript NOTIFY partialTranscriptChanged)
    Q_PROPERTY(double currentAudioLevel READ currentAudioLevel NOTIFY currentAudioLevelChanged)
    Q_PROPERTY(QList<double> audioLevels READ audioLevels NOTIFY audioLevelsChanged)
    Q_PROPERTY(OutputMode selectedOutputMode READ selectedOutputMode WRITE setSelectedOutputMode NOTIFY
            selectedOutputModeChanged)
    Q_PROPERTY(TranslationTarget translationTarget READ translationTarget WRITE setTranslationTarget NOTIFY
            translationTargetChanged)
    Q_PROPERTY(std::optional<QString> currentError READ currentError NOTIFY currentErrorChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(std::optional<QString> launchAtLoginError READ launchAtLoginError NOTIFY launchAtLoginErrorChanged)
    Q_PROPERTY(std::optional<QString> storeRecoveryMessage READ storeRecoveryMessage WRITE setStoreRecoveryMessage
            NOTIFY storeRecoveryMessageChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
            hasCompletedOnboardingChanged)
    Q_PROPERTY(bool showMenuBarIcon READ showMenuBarIcon WRITE setShowMenuBarIcon NOTIFY showMenuBarIconChanged)
    Q_PROPERTY(std::optional<QString> selectedMicrophoneID READ selectedMicrophoneID WRITE setSelectedMicrophoneID
            NOTIFY selectedMicrophoneIDChanged)
    Q_PROPERTY(bool handsFreeMode READ handsFreeMode WRITE setHandsFreeMode NOTIFY handsFreeModeChanged)
    Q_PROPERTY(bool removeFillerWords READ removeFillerWords WRITE setRemoveFillerWords NOTIFY removeFillerWordsChanged)
    Q_PROPERTY(bool autoDetectPersona READ autoDetectPersona WRITE setAutoDetectPersona NOTIFY autoDetectPersonaChanged)
    Q_PROPERTY(bool autoSuffixEnabled READ autoSuffixEnabled WRITE setAutoSuffixEnabled NOTIFY autoSuffixEnabledChanged)
    Q_PROPERTY(QString autoSuffixText READ autoSuffixText WRITE setAutoSuffixText NOTIFY autoSuffixTextChanged)
    Q_PROPERTY(bool autoSendEnterEnabled READ autoSendEnterEnabled WRITE setAutoSendEnterEnabled NOTIFY
            autoSendEnterEnabledChanged)

public:
    // The overlay's two looks (App/HUDStyle.h).
    using HUDStyle = ::HUDStyle;

    // What the overlay shows about the last dictation that reached the user.
    using InsertionSummary = ::InsertionSummary;

    // What AppState works through. A null service means this desktop's own: the settings file,
    // the system clock and calendar, the X11 shortcut and insertion layers, the permission
    // probes, the sound server's microphone, the cue sounds, the autostart entry, and the
    // on-device transcriber and rewriter. The presenters are used as given.
    struct Environment
    {
        UserDefaults *defaults = nullptr;
        Clock *clock = nullptr;
        // The calendar of day arithmetic; the user's current calendar when unset.
        std::function<Calendar()> calendar;
        // The services of the permission checks and of the insertion; their settings and clock
        // default to the ones above.
        PermissionsManager::Environment permissions;
        TextInsertionManager::Environment textInsertion;
        // The desktop's global input and sleep signal for the shortcut: both, or neither for
        // the X11 display and logind. The sleep signal also ends a dictation that is listening.
        GlobalInputSource *globalInput = nullptr;
        SleepMonitor *sleepMonitor = nullptr;
        // The anonymous daily counts that finished dictations are added to.
        UsageAnalytics *analytics = nullptr;
        SoundPlayer *soundPlayer = nullptr;
        LoginItem *loginItem = nullptr;
        std::shared_ptr<AudioInput> audioInput;
        // The providers that serve until start-up installs its own.
        std::shared_ptr<TranscriptionProvider> transcriptionService;
        std::shared_ptr<CompositionProvider> compositionService;
        // Shows an unlock in the celebration panel; the action opens the collection.
        std::function<void(const Unlock &, std::function<void()> openCollection)> presentCelebration;
        // The dictation overlay, told of every change of state.
        std::function<void(const DictationState &)> updateOverlay;
    };

    explicit AppState(Environment environment, QObject *parent = nullptr);
    ~AppState() override;

    // --- Owned managers, made once and never replaced ---
    PermissionsManager &permissions() const { return *m_permissions; }
    AudioCaptureManager &audioCapture() const { return *m_audioCapture; }
    HotkeyManager &hotkeyManager() const { return *m_hotkeyManager; }
    TextInsertionManager &textInsertion() const { return *m_textInsertion; }
    SoundFeedbackService &soundFeedback() const { return *m_soundFeedback; }

    // --- Providers and stores, set by start-up; every assignment notifies ---
    std::shared_ptr<TranscriptionProvider> transcriptionService() const { return m_transcriptionService; }
    void setTranscriptionService(std::shared_ptr<TranscriptionProvider> service);
    std::shared_ptr<CompositionProvider> compositionService() const { return m_compositionService; }
    void setCompositionService(std::shared_ptr<CompositionProvider> service);
    std::shared_ptr<TranslationService> translator() const { return m_translator; }
    void setTranslator(std::shared_ptr<TranslationService> translator);
    AccountStore *accountStore() const { return m_accountStore; }
    void setAccountStore(AccountStore *store);
    UsageStore *usage() const { return m_usage; }
    void setUsage(UsageStore *usage);
    // The store's main context; notifies when it is another context.
    ModelContext *modelContext() const { return m_modelContext; }
    void setModelContext(ModelContext *context);

    // --- The dictation in front, as the screens show it ---
    // The dictation flow writes it and the gallery fills it to draw a state; the screens read it
    // through the getters below and their …Changed signals.
    DictationDisplay &display() { return m_display; }
    DictationState dictationState() const { return m_display.state(); }
    QString partialTranscript() const { return m_display.partialTranscript(); }
    double currentAudioLevel() const { return m_display.currentAudioLevel(); }
    // The 28 most recent meter levels, oldest first.
    QList<double> audioLevels() const { return m_display.audioLevels(); }
    std::optional<CompositionResponse> currentOutput() const { return m_display.output(); }
    // The text the last dictation actually delivered (inserted or copied): the output mode's
    // text after the filler-word pass and the suffix. Set together with the output, before
    // currentOutputChanged, and cleared with it.
    std::optional<QString> deliveredText() const { return m_display.deliveredText(); }
    std::optional<ActiveAppContext> activeAppContext() const { return m_display.appContext(); }
    std::optional<QDateTime> dictationStartedAt() const { return m_display.startedAt(); }
    std::optional<InsertionSummary> lastInsertion() const { return m_display.lastInsertion(); }

    // --- Messages ---
    std::optional<QString> currentError() const { return m_currentError; }
    // What a notice tells: a success, a failure or a loss (App/NoticeKind.h).
    using NoticeKind = ::NoticeKind;
    // A loss whose file was kept aside (App/NoticeKind.h).
    using KeptFile = ::KeptFile;
    // The notice on display: the losses not yet dismissed, one line for each kind, else the first
    // notice waiting.
    std::optional<QString> notice() const { return m_notice; }
    NoticeKind noticeKind() const { return m_noticeKind; }
    // The folder the notice on display offers to open; empty when none.
    QString noticeFolder() const { return m_noticeFolder; }
    // The window the notice on display is told in: a window that shows its own notices (the
    // settings window); none for the main window.
    QWindow *noticeWindow() const { return m_noticeWindow; }
    // The window in front and the windows on the screen (whether one is covered).
    FrontWindows &frontWindows() const { return m_frontWindows; }
    // A notice as one window shows it.
    struct ShownNotice
    {
        QString message;
        NoticeKind kind = NoticeKind::success;
        QString folder; // the folder it offers to open; empty when none
    };
    // The notice told in `window` now (none: the main window). While the losses wait in one
    // window, the first success or failure waiting is told beside them when it belongs to
    // another: a window's own notice is never held back by what waits elsewhere.
    std::optional<ShownNotice> noticeIn(QWindow *window) const;
    // The user closed the notice told in `window` (none: the main window).
    void dismissNoticeIn(QWindow *window);
    // Puts a notice up in the main window as it is, with no time of its own, or takes down every
    // notice, those waiting included.
    void setNotice(const std::optional<QString> &message, NoticeKind kind = NoticeKind::success);
    // The user closed the notice on display: the losses are told, or the notice is; the next one
    // waiting shows now.
    void dismissNotice();
    // Whether `display` shows the success or failure on display where the user sees it now: in a
    // window that is mapped, not minimised and not covered by another, not hidden by a dictation
    // error, and not held by the keyboard on it. A notice's time counts only while one display
    // does.
    void setNoticeOnScreen(const QObject *display, bool onScreen);
    // A window that shows its own notices (the settings window) opened or closed. Once it is
    // closed (or gone), the notices raised in it are told in the main window.
    void setNoticeWindowOpen(QWindow *window, bool open);
    std::optional<QString> launchAtLoginError() const { return m_launchAtLoginError; }
    std::optional<QString> storeRecoveryMessage() const { return m_storeRecoveryMessage; }
    void setStoreRecoveryMessage(const std::optional<QString> &message);

    // --- The main window's banners (AppStateBanners.cpp) ---

    // Whether the main window shows at least one banner: a store message, a notice told there, the
    // unanswered question about anonymous counts after setup, a dictation error, a missing
    // permission or an inactive shortcut. Notifies when the answer changes.
    bool hasBanners() const { return m_hasBanners; }
    // A save of the store failed: logged, and told to the user in the store banner. The store
    // keeps the unwritten changes, so the next save writes them.
    void reportSaveFailure(const StoreError &error);
    // The notice for a save that failed for `cause` (words for the user; empty when unknown).
    static QString saveFailedNotice(const QString &cause);
    static const QString saveFailedMessage;
    // The log lines of the settings and voices it keeps: a save that failed and a launch at login
    // that could not be changed, each followed by ": " and why; a launch at login changed,
    // followed by " true" or " false"; the built-in voices put back, followed by ": inserted <n>,
    // repaired <n>"; and a voice chosen for the application in front, followed by " " and its name.
    static constexpr const char *saveFailedLog = "Save failed";
    static constexpr const char *launchAtLoginFailedLog = "Failed to update launch at login";
    static constexpr const char *launchAtLoginLog = "Launch at login set to";
    static constexpr const char *personasReconciledLog = "Built-in personas reconciled";
    static constexpr const char *autoSelectedLog = "Auto-selected persona";
    // What the overlay says when the shortcut was already down as Tavro first took it: that press
    // came too early to start anything.
    static constexpr const char *pressedTooEarlyMessage = "Tavro wasn't ready yet — let go and press again.";
    // What could not be saved and waits in memory for a save that succeeds.
    struct UnsavedWork
    {
        qint64 dictations = 0; // dictations not in the history yet
        // Other changes to the history, the dictionary or the voices; told apart only when no
        // dictation waits (a failing store refuses them all alike).
        bool otherChanges = false;
        bool settings = false;
        QString cause; // why the last try failed, in words for the user; empty when unknown
        bool isEmpty() const { return dictations == 0 && !otherChanges && !settings; }
    };
    // Tries once more to write what could not be saved; what is still unsaved after that.
    UnsavedWork saveUnsavedWork();

    // --- Voice, celebration, window ---
    std::shared_ptr<Persona> activePersona() const { return m_activePersona; }
    std::optional<Unlock> celebration() const { return m_celebration; }
    // A new unlock is shown in the celebration panel (not while running as a test host).
    void setCelebration(const std::optional<Unlock> &unlock);
    std::function<void(AppRouter::Tab)> openMainWindow() const { return m_openMainWindow; }
    void setOpenMainWindow(std::function<void(AppRouter::Tab)> opener);
    // While the process runs as a test host (the owning application says so), the overlay is not
    // told of the dictation's states and no unlock is shown.
    void setRunningTests(bool running) { m_runningTests = running; }

    // --- Settings ---
    OutputMode selectedOutputMode() const { return m_selectedOutputMode; }
    // Changes the mode for this run only; updateOutputMode also stores it.
    void setSelectedOutputMode(OutputMode mode);
    void updateOutputMode(OutputMode mode);
    TranslationTarget translationTarget() const { return m_translationTarget; }
    void setTranslationTarget(TranslationTarget target);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    bool showMenuBarIcon() const { return m_showMenuBarIcon; }
    void setShowMenuBarIcon(bool value);
    // None: the system's default input.
    std::optional<QString> selectedMicrophoneID() const { return m_selectedMicrophoneID; }
    void setSelectedMicrophoneID(const std::optional<QString> &id);
    bool handsFreeMode() const { return m_handsFreeMode; }
    // Also gives the shortcut its mode, which resets its trigger.
    void setHandsFreeMode(bool value);
    bool removeFillerWords() const { return m_removeFillerWords; }
    void setRemoveFillerWords(bool value);
    bool autoDetectPersona() const { return m_autoDetectPersona; }
    void setAutoDetectPersona(bool value);
    bool autoSuffixEnabled() const { return m_autoSuffixEnabled; }
    void setAutoSuffixEnabled(bool value);
    QString autoSuffixText() const { return m_autoSuffixText; }
    void setAutoSuffixText(const QString &text);
    bool autoSendEnterEnabled() const { return m_autoSendEnterEnabled; }
    void setAutoSendEnterEnabled(bool value);
    // Read from "overlayStyle" at every call: "card", else mini.
    HUDStyle hudStyle() const;

    // Of the dictation in front: the trigger was locked on while it recorded; it was translated.
    // Both start false with every dictation.
    bool lockedThisDictation() const;
    bool translatedThisDictation() const;

    // --- Dictation control: carried out by the dictation flow (DictationFlow.cpp) ---

    // Starts listening from idle, inserted or error. True when a dictation started.
    bool startDictation() { return m_flow->start(); }
    // From listening: processing, once the recording has gone on 0.25 s longer.
    void stopDictation() { m_flow->stop(); }
    // Abandons the dictation in front, in any state, and returns to idle; those recorded behind
    // it come forward.
    void cancelDictation() { m_flow->cancel(); }
    // Cancels the dictation being written when it is stuck; the user is told, and those recorded
    // behind it go on. True when it did.
    bool cancelIfStalled() { return m_flow->cancelIfStalled(); }
    // Whether a dictation records or is being written.
    bool hasDictationUnderWay() const { return m_flow->hasDictationUnderWay(); }
    // Whether the run is ending: from the moment a quit is under way no press starts a
    // dictation, until the quit is called off.
    void setEnding(bool ending) { m_flow->setEnding(ending); }
    // At a quit: a held shortcut counts as let go now, no press starts anything any more, and
    // `done` is called once every dictation under way is written (when `saveOnly`, only saved to
    // the history: the desktop session is ending, and what each has is kept at once) or, at the
    // latest, 2 s from now. One not written by then is saved with the best text it has, or its
    // recording is kept, and is written nowhere afterwards.
    void finishDictationsBeforeQuit(bool saveOnly, std::function<void()> done)
    {
        m_flow->finishBeforeQuit(saveOnly, std::move(done));
    }
    // The desktop session ends while a quit waits: the dictations under way are only saved from
    // now on, and what each has is kept at once.
    void keepDictationsAtOnce() { m_flow->keepWordsAtOnce(); }
    // The data folder, where a recording a quit could not wait for is kept; the recordings the
    // last run kept there are written into the history now, and the user is told.
    void takeUpKeptRecordings(const QString &folder) { m_flow->takeUpKeptRecordings(folder); }

    // The text to deliver: the filler words removed once more when the user asked for it, and
    // the suffix appended as it is stored.
    QString applyPostInsertionOptions(const QString &text) const;

    // --- Usage facts and anonymous counts (AppStateUsage.cpp) ---

    // What a dictation of `duration` seconds and the current settings show of the skills; 0
    // asks for the standing facts alone.
    UsageFacts usageFacts(double duration) const;
    // Adds a finished dictation to the anonymous daily counts, when the user shares them.
    void recordAnonymousCounts(const QString &text, double duration);
    void recordAnonymousCounts(const QString &text, const UsageFacts &facts);

    // --- Errors, notices and the level meter (AppStateMessages.cpp) ---

    // Puts the dictation into the error state with the message, sounds the error cue when asked,
    // and goes back to idle 3 s after the latest error.
    void showError(const QString &message, bool playSound);
    // Tells the user something without touching the dictation state, in the window the action
    // that raised it came from: `window` (or a dialog of it), else the application's window in
    // front, when that window shows its own notices and is open; else in the main window.
    // Notices wait in order, and none takes the place of another before it is told: the losses go
    // first and stay until the user dismisses them, shown together, one line for each kind (the
    // same loss again is told once, several of a kept file's kind are counted); then each success
    // or failure in turn, until it has been on the screen for 4 s in all (setNoticeOnScreen) or
    // is dismissed. A notice already waiting is not told twice; the one on display raised again
    // gets its whole time again.
    void showNotice(const QString &message, NoticeKind kind, QWindow *window = nullptr);
    // A loss whose file was kept aside in `file`'s folder.
    void showNotice(const QString &message, const KeptFile &file, QWindow *window = nullptr);
    // One short sentence for the user about any failure (App/FriendlyMessage.h).
    static QString friendlyMessage(const std::exception_ptr &error) { return ::friendlyMessage(error); }
    // The meter level of one chunk (DictationDisplay::audioLevel).
    static double audioLevel(const AudioChunk &chunk) { return DictationDisplay::audioLevel(chunk); }

    // --- Voices (AppStateVoices.cpp) ---

    // Inserts the built-in voices that are missing from the store and repairs the stored ones.
    void seedDefaultPersonasIfNeeded();
    // Makes the voice the user last chose active again (the first voice when none was chosen).
    void restoreActivePersona();
    // The voice a dictation is rewritten in and the screens show as in use.
    std::shared_ptr<Persona> effectivePersona() const { return m_activePersona; }
    // The user's choice of a voice, or of none.
    void chooseVoice(const std::shared_ptr<Persona> &persona);
    void setActivePersona(const std::shared_ptr<Persona> &persona);
    // Picks the built-in voice that suits the application in front, when the user wants that.
    void autoSelectPersonaIfNeeded(const std::optional<ActiveAppContext> &context);
    // The built-in voice's name for an application, by keywords of its name and identifier.
    static std::optional<QString> inferredPersonaName(const ActiveAppContext &context);

    // --- Housekeeping (AppStateHousekeeping.cpp) ---

    // Deletes the history older than "retentionDays" days.
    void purgeExpiredSessions();
    // The time before which the history keeps no session; none while it keeps them all.
    std::optional<QDateTime> historyCutoff() const;
    // Checks the permissions, readies the microphone and registers the shortcuts.
    void startHotkeyListening();
    void updateHotkey(const KeyCombo &combo);
    // None removes the second shortcut; one equal to the main shortcut counts as none.
    void updateSecondaryHotkey(const std::optional<KeyCombo> &combo);
    // Starts the application at login, or stops doing so.
    void updateLaunchAtLogin(bool enabled);

Q_SIGNALS:
    void transcriptionServiceChanged();
    void compositionServiceChanged();
    void translatorChanged();
    void accountStoreChanged();
    void usageChanged();
    void modelContextChanged();
    void dictationStateChanged();
    void partialTranscriptChanged();
    void currentAudioLevelChanged();
    void audioLevelsChanged();
    void currentOutputChanged();
    void activeAppContextChanged();
    void dictationStartedAtChanged();
    void lastInsertionChanged();
    void currentErrorChanged();
    void noticeChanged();
    void launchAtLoginErrorChanged();
    void storeRecoveryMessageChanged();
    void hasBannersChanged();
    void activePersonaChanged();
    void celebrationChanged();
    void openMainWindowChanged();
    void selectedOutputModeChanged();
    void translationTargetChanged();
    void hasCompletedOnboardingChanged();
    void showMenuBarIconChanged();
    void selectedMicrophoneIDChanged();
    void handsFreeModeChanged();
    void removeFillerWordsChanged();
    void autoDetectPersonaChanged();
    void autoSuffixEnabledChanged();
    void autoSuffixTextChanged();
    void autoSendEnterEnabledChanged();

private:
    // What the dictation flow, this state's engine, reaches of it: the settings, the providers
    // and the managers it reads, and the display and the messages it writes (AppState.cpp).
    class FlowContext;

    // The error the dictation ended in, shown until the state leaves it.
    void setCurrentError(const std::optional<QString> &message);
    // Why the autostart entry could not be changed; cleared by a change that succeeds.
    void setLaunchAtLoginError(const std::optional<QString> &message);
    // Stores the value; notifies only when it differs from the old one.
    template <class T> bool assign(T &field, const T &value, void (AppState::*changed)())
    {
        return assignNotifying(this, field, value, changed);
    }
    void loadSettings();
    void loadShortcuts(KeyCombo &main, std::optional<KeyCombo> &secondary);
    // Registers the shortcuts again once global input is allowed, and takes a registration as
    // the sign that it is.
    void watchShortcutRegistration();
    Calendar calendar() const;
    void registerAgainIfWanted(bool wasRegistered);
    void storeSecondaryHotkey();
    // Follows everything hasBanners() depends on.
    void watchBanners();
    bool computeHasBanners() const;
    void updateHasBanners();

    // Cancels a pending piece of work and forgets it.
    static void cancelTask(std::shared_ptr<CancelSource> &task);
    static QCoro::Task<> returnToIdleAfterError(QPointer<AppState> self, std::shared_ptr<CancelSource> task);
    static QCoro::Task<> clearNoticeLater(
        QPointer<AppState> self, std::shared_ptr<CancelSource> task, std::chrono::milliseconds after);
    void raiseNotice(const QString &message, NoticeKind kind, const KeptFile &file, QWindow *window);
    // The window a notice raised in `window` (none: the window in front) is told in; none for the
    // main window.
    QWindow *noticeWindowFor(QWindow *window) const;
    // Shows what comes first of the notices waiting, and counts its time while it is on the screen.
    void publishNotice();
    void assignNotice(const std::optional<QString> &message, NoticeKind kind, QWindow *window, const QString &folder);
    void assignBeside(const std::optional<ShownNotice> &notice, QWindow *window);
    // Whether the first success or failure waiting is told beside the losses, in another window.
    bool besideLosses() const;
    // Counts the time of the notice on display from now while it is on the screen; stops counting.
    void countNoticeTime();
    void stopCountingNoticeTime();
    // The notice's time is up: the next one waiting shows, else none.
    void noticeTimeUp();

    // The normalised e-mail of the account signed in now; none when nobody is.
    std::optional<QString> signedInAccount() const;
    // Reads the dictionary again and readies the recogniser and the spelling pass for it.
    void refreshDictionary();
    // Hands the dictionary's terms to the recogniser, to learn before the next dictation.
    void prepareDictionaryWords();
    // What a dictation of `duration` seconds shows of the skills.
    UsageFacts usageFacts(double duration, const Dictation &dictation) const;
    UsageFacts usageFacts(
        double duration, const Dictation *dictation, const std::optional<ActiveAppContext> &context) const;

    // Sets the voice in use without remembering it as the user's choice.
    void assignActivePersona(const std::shared_ptr<Persona> &persona);
    static bool reconcileBuiltInPersona(Persona &stored, const Persona &builtIn, const QDateTime &now);

    UserDefaults &m_defaults;
    Clock &m_clock;
    std::function<Calendar()> m_calendar;
    AccessibilityProbe &m_accessibility;
    LoginItem &m_loginItem;
    FrontWindows &m_frontWindows;
    SleepMonitor &m_sleepMonitor;
    UsageAnalytics &m_analytics;
    std::function<void(const Unlock &, std::function<void()>)> m_presentCelebration;
    std::function<void(const DictationState &)> m_updateOverlay;
    bool m_runningTests = false;

    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<AudioCaptureManager> m_audioCapture;
    std::unique_ptr<TextInsertionManager> m_textInsertion;
    std::unique_ptr<SoundFeedbackService> m_soundFeedback;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;

    std::shared_ptr<TranscriptionProvider> m_transcriptionService;
    std::shared_ptr<CompositionProvider> m_compositionService;
    std::shared_ptr<TranslationService> m_translator;
    TranslationTarget m_translationTarget = TranslationTarget::off;
    AccountStore *m_accountStore = nullptr;
    ModelContext *m_modelContext = nullptr;
    QMetaObject::Connection m_dictionaryWatch;
    // The dictionary's terms, newest first, with the product's own name, and its spoken forms:
    // read from the store when it changes, so that a press never waits for the store.
    QStringList m_dictionaryTerms;
    QList<PronunciationPair> m_pronunciationPairs;
    // Reports failed writes of the settings, and saves what waits at quit.
    void watchSaves();
    // The save notice stands while a save of the store or of the settings fails, each kind
    // ended by the next save of that kind that succeeds.
    struct SaveFailures
    {
        std::optional<QString> store; // the cause of the store's failed save
        std::optional<QString> settings; // the cause of the settings' failed write
        std::optional<QString> notice; // the notice shown for them
        QMetaObject::Connection storeSaved;
    };
    SaveFailures m_saveFailures;
    void showSaveFailure(const QString &cause);
    void endSaveFailure(std::optional<QString> SaveFailures::*kind);
    OutputMode m_selectedOutputMode = OutputMode::clean;
    std::optional<QString> m_currentError;
    std::optional<QString> m_launchAtLoginError;
    std::optional<QString> m_storeRecoveryMessage;
    bool m_hasBanners = false;
    std::shared_ptr<CancelSource> m_errorResetTask;
    std::optional<QString> m_notice;
    NoticeKind m_noticeKind = NoticeKind::success;
    QPointer<QWindow> m_noticeWindow;
    QString m_noticeFolder;
    // The first success or failure waiting, told beside the losses in another window.
    std::optional<ShownNotice> m_besideNotice;
    QPointer<QWindow> m_besideWindow;
    std::shared_ptr<CancelSource> m_noticeTask;
    // A success or a failure waiting to be told (the first one on display while no loss is): the
    // window it is told in (none: the main window), the time it has been on the screen, and
    // whether it has a time at all.
    struct PendingNotice
    {
        QString message;
        NoticeKind kind = NoticeKind::success;
        QPointer<QWindow> window;
        std::chrono::nanoseconds seen { 0 };
        bool timed = true;
    };
    // The losses not yet dismissed, one kind to a line: what is said of one, the file kept aside,
    // and how many came.
    struct LossLine
    {
        QString message;
        KeptFile file;
        int count = 1;
    };
    struct Notices
    {
        QList<LossLine> losses;
        QPointer<QWindow> lossWindow; // where the losses are told: the latest one's window
        QList<PendingNotice> waiting;
        // Since when the first one waiting is counted (monotonic), while it is on the screen.
        std::optional<std::chrono::nanoseconds> countedSince;
    };
    Notices m_notices;
    // The displays that show the notice on display on the screen now.
    QList<const QObject *> m_noticeShownBy;
    // The windows that show their own notices and are open.
    QList<QPointer<QWindow>> m_noticeWindows;
    std::shared_ptr<Persona> m_activePersona;
    std::optional<Unlock> m_celebration;
    std::function<void(AppRouter::Tab)> m_openMainWindow;
    UsageStore *m_usage = nullptr;
    bool m_hasCompletedOnboarding = false;
    bool m_showMenuBarIcon = true;
    std::optional<QString> m_selectedMicrophoneID;
    bool m_handsFreeMode = false;
    bool m_removeFillerWords = false;
    bool m_autoDetectPersona = true;
    bool m_autoSuffixEnabled = false;
    QString m_autoSuffixText;
    bool m_autoSendEnterEnabled = false;

    DictationDisplay m_display;
    std::unique_ptr<FlowContext> m_flowContext;
    // Last: it goes first, while everything it works with is still there.
    std::unique_ptr<DictationFlow> m_flow;
};
