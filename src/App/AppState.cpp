/*
 * Holds the application's settings, providers and managers together and lends them to the
 * dictation flow. The constructor fills in system services where the caller gave none, loads the
 * stored settings, builds the managers and only then the flow, which reaches this state through
 * FlowContext. Most setters follow one path: change the member and signal it through assign, then
 * write the value to the settings. Providers and stores can be exchanged while the object lives,
 * and the flow gets the current ones whenever it asks. The destructor undoes this in a fixed
 * order, with the flow ending before the managers it uses.
 */
#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "App/Dictation.h"
#include "App/DictationFlow.h"
#include "App/DictationFlowContext.h"
#include "App/TranscriptCleaner.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/AudioInput.h"
#include "Platform/FrontWindows.h"
#include "Platform/LoginItem.h"
#include "Platform/SleepMonitor.h"
#include "Platform/SoundPlayer.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/RuleBasedCompositionService.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Services/TranslationService.h"

#include <QCoreApplication>

namespace {

// Shared by the constructor and setHandsFreeMode, so the stored flag and a later change lead to
// the same mode.
HotkeyManager::InteractionMode interactionMode(bool handsFree)
{
    return handsFree ? HotkeyManager::InteractionMode::handsFree : HotkeyManager::InteractionMode::pushToTalk;
}

} // namespace

// Gives the flow its view of the state without the flow knowing AppState. Nothing is cached here:
// each getter reads the state when called, so a provider or setting changed between two calls is
// seen by the second. It holds a plain reference and must not be used once the state is gone.
class AppState::FlowContext final : public DictationFlowContext
{
public:
    explicit FlowContext(AppState &state)
        : m_state(state)
    { }

    Clock &clock() const override { return m_state.m_clock; }
    UserDefaults &defaults() const override { return m_state.m_defaults; }
    PermissionsManager &permissions() const override { return m_state.permissions(); }
    AudioCaptureManager &audioCapture() const override { return m_state.audioCapture(); }
    TextInsertionManager &textInsertion() const override { return m_state.textInsertion(); }
    SoundFeedbackService &soundFeedback() const override { return m_state.soundFeedback(); }
    HotkeyManager &hotkeyManager() const override { return m_state.hotkeyManager(); }
    SleepMonitor &sleepMonitor() const override { return m_state.m_sleepMonitor; }
    FrontWindows &frontWindows() const override { return m_state.m_frontWindows; }
    UsageAnalytics &analytics() const override { return m_state.m_analytics; }
    DictationDisplay &display() const override { return m_state.m_display; }

    // Returned as a shared pointer by value, so a caller that holds on to it keeps that provider
    // alive even if setTranscriptionService puts another in its place meanwhile.
    std::shared_ptr<TranscriptionProvider> transcriptionService() const override
    {
        return m_state.m_transcriptionService;
    }
    std::shared_ptr<CompositionProvider> compositionService() const override { return m_state.m_compositionService; }
    std::shared_ptr<TranslationService> translator() const override { return m_state.m_translator; }
    TranslationTarget translationTarget() const override { return m_state.m_translationTarget; }
    AccountStore *accountStore() const override { return m_state.m_accountStore; }
    // Can be null, since setModelContext accepts null; the same goes for the account store above.
    ModelContext *modelContext() const override { return m_state.m_modelContext; }
    OutputMode selectedOutputMode() const override { return m_state.m_selectedOutputMode; }
    std::optional<QString> selectedMicrophoneID() const override { return m_state.m_selectedMicrophoneID; }
    bool autoSendEnterEnabled() const override { return m_state.m_autoSendEnterEnabled; }
    HUDStyle hudStyle() const override { return m_state.hudStyle(); }
    const QStringList &dictionaryTerms() const override { return m_state.m_dictionaryTerms; }
    const QList<PronunciationPair> &pronunciationPairs() const override { return m_state.m_pronunciationPairs; }
    std::shared_ptr<Persona> effectivePersona() const override { return m_state.effectivePersona(); }
    std::optional<QString> signedInAccount() const override { return m_state.signedInAccount(); }
    std::optional<QDateTime> historyCutoff() const override { return m_state.historyCutoff(); }
    Calendar calendar() const override { return m_state.calendar(); }
    UsageFacts usageFacts(double duration, const Dictation &dictation) const override
    {
        return m_state.usageFacts(duration, dictation);
    }
    QString applyPostInsertionOptions(const QString &text) const override
    {
        return m_state.applyPostInsertionOptions(text);
    }

    void showError(const QString &message, bool playSound) override { m_state.showError(message, playSound); }
    void showNotice(const QString &message, NoticeKind kind) override { m_state.showNotice(message, kind); }
    void showNotice(const QString &message, const KeptFile &file) override { m_state.showNotice(message, file); }
    void setCurrentError(const std::optional<QString> &message) override { m_state.setCurrentError(message); }
    void cancelErrorReset() override { cancelTask(m_state.m_errorResetTask); }
    void reportSaveFailure(const StoreError &error) override { m_state.reportSaveFailure(error); }
    void setCelebration(const std::optional<Unlock> &unlock) override { m_state.setCelebration(unlock); }
    void recordAnonymousCounts(const QString &text, const UsageFacts &facts) override
    {
        m_state.recordAnonymousCounts(text, facts);
    }
    void purgeExpiredSessions() override { m_state.purgeExpiredSessions(); }
    void autoSelectPersonaIfNeeded(const std::optional<ActiveAppContext> &context) override
    {
        m_state.autoSelectPersonaIfNeeded(context);
    }
    // While the process runs as a test host the overlay is not told.
    void stateShown(const DictationState &state) override
    {
        // The callback is optional, so it is tested before it is called.
        if (!m_state.m_runningTests && m_state.m_updateOverlay)
            m_state.m_updateOverlay(state);
    }

private:
    AppState &m_state;
};

// A dependency left null in the environment is replaced by the system's or the shared one. The
// environment is taken by value, so the callbacks and providers can be moved out of it.
AppState::AppState(Environment environment, QObject *parent)
    : QObject(parent)
    , m_defaults(environment.defaults ? *environment.defaults : UserDefaults::standard())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_calendar(std::move(environment.calendar))
    , m_accessibility(
          environment.permissions.accessibility ? *environment.permissions.accessibility : AccessibilityProbe::system())
    , m_loginItem(environment.loginItem ? *environment.loginItem : LoginItem::system())
    , m_frontWindows(
          environment.textInsertion.frontWindows ? *environment.textInsertion.frontWindows : FrontWindows::system())
    , m_sleepMonitor(environment.sleepMonitor ? *environment.sleepMonitor : SleepMonitor::system())
    , m_analytics(environment.analytics ? *environment.analytics : UsageAnalytics::shared())
    , m_presentCelebration(std::move(environment.presentCelebration))
    , m_updateOverlay(std::move(environment.updateOverlay))
{
    // The managers, over the same settings and clock.
    PermissionsManager::Environment permissions = environment.permissions;
    // Only gaps are filled in this copy: a caller that gave the permissions manager its own
    // settings or clock keeps them, and otherwise it shares the ones used here.
    if (!permissions.defaults)
        permissions.defaults = &m_defaults;
    if (!permissions.clock)
        permissions.clock = &m_clock;
    m_permissions = std::make_unique<PermissionsManager>(permissions);
    TextInsertionManager::Environment insertion = environment.textInsertion;
    if (!insertion.clock)
        insertion.clock = &m_clock;
    m_audioCapture = std::make_unique<AudioCaptureManager>(
        environment.audioInput ? environment.audioInput : AudioInput::system(), m_clock);
    m_textInsertion = std::make_unique<TextInsertionManager>(insertion);
    m_soundFeedback = environment.soundPlayer
        ? std::make_unique<SoundFeedbackService>(m_defaults, *environment.soundPlayer)
        : std::make_unique<SoundFeedbackService>(m_defaults, SoundPlayer::create());

    // Read before there is a translator to ask, so the target may be one that cannot be carried
    // out. setTranslator settles that once a translator is set.
    m_translationTarget = savedTranslationTarget(m_defaults);

    loadSettings();

    KeyCombo main;
    std::optional<KeyCombo> secondary;
    loadShortcuts(main, secondary);
    // Without a global input the manager is built from the key combinations alone; with one it
    // also gets the input, the sleep monitor and this object's clock.
    if (environment.globalInput) {
        m_hotkeyManager = std::make_unique<HotkeyManager>(main, secondary, *environment.globalInput,
            environment.sleepMonitor ? *environment.sleepMonitor : SleepMonitor::system(), m_clock);
    } else {
        m_hotkeyManager = std::make_unique<HotkeyManager>(main, secondary);
    }
    // Installed after the shortcut's manager is made, because the callback dereferences
    // m_hotkeyManager each time it is asked.
    m_textInsertion->setKeysHeldBack([this] { return m_hotkeyManager->isKeyTakingShortcutDown(); });
    // An input opened at a press, before this thread reads it, waits for the press to be read.
    connect(m_hotkeyManager.get(), &HotkeyManager::eventsHandledThrough, m_audioCapture.get(),
        &AudioCaptureManager::pressesReadThrough);
    // A microphone out of reach as the shortcut began to listen (the sound server not answering
    // then, or none plugged in) is made ready once it is reached: until then a press opens no input
    // of its own, and one read late by a busy main thread would lose its speech.
    connect(m_permissions.get(), &PermissionsManager::microphoneGrantedChanged, this, [this](bool granted) {
        // Nothing is prepared when the permission is withdrawn, when no shortcut is registered, or
        // when a capture is already running.
        if (granted && m_hotkeyManager->isRegistered() && !m_audioCapture->isCapturing())
            m_audioCapture->prepareEngine();
    });
    // loadSettings only filled the member, so the manager has to be given its starting mode here.
    // Later changes reach it through setHandsFreeMode.
    m_hotkeyManager->setInteractionMode(
        interactionMode(m_defaults.boolValue(AppStateKeys::handsFreeMode).value_or(false)));

    // A missing setting and a stored value that matches no mode both end up as the clean mode.
    m_selectedOutputMode
        = fromRawValue<OutputMode>(m_defaults.stringValue(AppStateKeys::outputMode).value_or(QString()))
              .value_or(OutputMode::clean);

    // The on-device providers serve until start-up installs its own.
    if (environment.transcriptionService) {
        m_transcriptionService = std::move(environment.transcriptionService);
    } else {
        // Kept under its concrete type for a moment, because keepNormalizationsIn is called on it
        // before it is stored as a plain TranscriptionProvider.
        auto onDevice = std::make_shared<SpeechTranscriptionService>();
        onDevice->keepNormalizationsIn(m_defaults);
        m_transcriptionService = std::move(onDevice);
    }
    m_compositionService = environment.compositionService ? std::move(environment.compositionService)
                                                          : std::make_shared<RuleBasedCompositionService>(0.2, m_clock);

    // The screens hear of the display's changes as the state's own.
    connect(&m_display, &DictationDisplay::stateChanged, this, &AppState::dictationStateChanged);
    connect(&m_display, &DictationDisplay::partialTranscriptChanged, this, &AppState::partialTranscriptChanged);
    connect(&m_display, &DictationDisplay::currentAudioLevelChanged, this, &AppState::currentAudioLevelChanged);
    connect(&m_display, &DictationDisplay::audioLevelsChanged, this, &AppState::audioLevelsChanged);
    connect(&m_display, &DictationDisplay::appContextChanged, this, &AppState::activeAppContextChanged);
    connect(&m_display, &DictationDisplay::startedAtChanged, this, &AppState::dictationStartedAtChanged);
    connect(&m_display, &DictationDisplay::outputChanged, this, &AppState::currentOutputChanged);
    connect(&m_display, &DictationDisplay::lastInsertionChanged, this, &AppState::lastInsertionChanged);

    refreshDictionary();
    // The context comes first, since the flow is constructed from a reference to it.
    m_flowContext = std::make_unique<FlowContext>(*this);
    m_flow = std::make_unique<DictationFlow>(*m_flowContext);
    watchShortcutRegistration();
    watchBanners();
    watchSaves();
}

// The order of the steps matters: first what could still call into this object is stopped, then
// the flow ends while the managers are whole, and last the managers are cut off from this object.
// The members themselves are destroyed only after this body, in reverse order of declaration.
AppState::~AppState()
{
    // Work posted to this object does not come due while its members go.
    QCoreApplication::removePostedEvents(this);
    // Pending timers resume at once and stop without touching this object.
    for (const std::shared_ptr<CancelSource> &task : { m_errorResetTask, m_noticeTask }) {
        // Either task may be null, in which case there is nothing to cancel.
        if (task)
            task->cancel();
    }
    // The dictations under way end before the managers they work with.
    m_flow.reset();
    // What the managers say as they go (the shortcut's manager gives its shortcut up) reaches no
    // slot of this object: the members declared after them, the display among them, are gone by then.
    for (QObject *manager :
        { static_cast<QObject *>(m_hotkeyManager.get()), static_cast<QObject *>(m_permissions.get()) }) {
        // Drops only the connections whose receiver is this object, including the lambda that
        // prepares the microphone. The connection from the shortcut's manager to the audio capture
        // is between two other objects and stays.
        if (manager)
            manager->disconnect(this);
    }
}

// Assigns the members directly instead of using the setters: nothing is signalled or written back,
// and setHandsFreeMode could not be used anyway, because it needs the shortcut's manager, which is
// made later. With no stored value the menu bar icon and the persona detection are on and the
// other switches are off.
void AppState::loadSettings()
{
    m_hasCompletedOnboarding = m_defaults.boolValue(AppStateKeys::hasCompletedOnboarding).value_or(false);
    m_showMenuBarIcon = m_defaults.boolValue(AppStateKeys::showMenuBarIcon).value_or(true);
    // Stays absent when nothing is stored, which differs from an empty identifier;
    // setSelectedMicrophoneID keeps that distinction by removing the key.
    m_selectedMicrophoneID = m_defaults.stringValue(AppStateKeys::selectedMicrophoneID);
    m_handsFreeMode = m_defaults.boolValue(AppStateKeys::handsFreeMode).value_or(false);
    m_removeFillerWords = m_defaults.boolValue(AppStateKeys::removeFillerWords).value_or(false);
    m_autoDetectPersona = m_defaults.boolValue(AppStateKeys::autoDetectPersona).value_or(true);
    m_autoSuffixEnabled = m_defaults.boolValue(AppStateKeys::autoSuffixEnabled).value_or(false);
    m_autoSuffixText = m_defaults.stringValue(AppStateKeys::autoSuffixText).value_or(QString());
    m_autoSendEnterEnabled = m_defaults.boolValue(AppStateKeys::autoSendEnterEnabled).value_or(false);
}

// Both parameters are results: main receives a combination in every case, while secondary is
// emptied first and filled only from a usable stored one.
void AppState::loadShortcuts(KeyCombo &main, std::optional<KeyCombo> &secondary)
{
    // The stored numbers are passed on as optionals, so a missing key code can be told from a key
    // code of 0. The flag tells whether an earlier start has already been through this step.
    const StoredMainShortcut stored = KeyCombo::mainShortcutFromStored(
        m_defaults.integerValue(AppStateKeys::hotkeyKeyCode), m_defaults.integerValue(AppStateKeys::hotkeyModifiers),
        m_defaults.boolValue(AppStateKeys::hotkeyDefaultsMigrated).value_or(false));
    main = stored.combo;
    // The combination is written back only when it was replaced, so that the next start reads the
    // replacement and not the old numbers.
    if (stored.storeReplacement) {
        m_defaults.setValue(AppStateKeys::hotkeyKeyCode, int(main.keyCode));
        m_defaults.setValue(AppStateKeys::hotkeyModifiers, qint64(main.modifiers));
    }
    // Set even when nothing was replaced, so from the next start on the stored numbers are read as
    // already migrated.
    m_defaults.setValue(AppStateKeys::hotkeyDefaultsMigrated, true);

    secondary.reset();
    // The key's presence decides, because the fallback of 0 below would otherwise turn an absent
    // setting into key code 0. Missing modifiers do count as 0, meaning none.
    if (m_defaults.contains(AppStateKeys::secondaryHotkeyKeyCode)) {
        const std::optional<KeyCombo> combo
            = KeyCombo::fromStored(m_defaults.integerValue(AppStateKeys::secondaryHotkeyKeyCode).value_or(0),
                m_defaults.integerValue(AppStateKeys::secondaryHotkeyModifiers).value_or(0));
        // A combination that cannot serve as a trigger leaves the secondary shortcut empty, but
        // the stored numbers are not touched.
        if (combo && combo->isValidTrigger())
            secondary = combo;
    }
}

// Asked anew at each call, so a change of the current calendar or of the injected one takes effect
// without a restart.
Calendar AppState::calendar() const
{
    return m_calendar ? m_calendar() : Calendar::current();
}

// --- Providers and stores ---

void AppState::setTranscriptionService(std::shared_ptr<TranscriptionProvider> service)
{
    // The provider is replaced before the signal and before the dictionary words are prepared, so
    // both work with the new one. The signal is sent even if the same provider is set again.
    m_transcriptionService = std::move(service);
    Q_EMIT transcriptionServiceChanged();
    prepareDictionaryWords();
}

void AppState::setCompositionService(std::shared_ptr<CompositionProvider> service)
{
    m_compositionService = std::move(service);
    Q_EMIT compositionServiceChanged();
}

// When the target is not on offer only the member changes. Going through setTranslationTarget
// would also write "off" to the settings and lose the user's choice.
void AppState::setTranslator(std::shared_ptr<TranslationService> translator)
{
    m_translator = std::move(translator);
    // A stored target this translator cannot carry out reads as off; the setting keeps it for a
    // build that can.
    if (!TranslationService::offeredBy(m_translator.get()).contains(m_translationTarget))
        assign(m_translationTarget, TranslationTarget::off, &AppState::translationTargetChanged);
    // Sent after the target has been settled, so a listener that reads both finds a target that
    // fits the new translator.
    Q_EMIT translatorChanged();
}

// The store is kept as a plain pointer and not owned: whoever sets it must keep it alive, or set
// null before it goes.
void AppState::setAccountStore(AccountStore *store)
{
    m_accountStore = store;
    Q_EMIT accountStoreChanged();
}

void AppState::setUsage(UsageStore *usage)
{
    m_usage = usage;
    Q_EMIT usageChanged();
}

// Moves the watch on dictionary changes from the old context to the new one and reloads the
// dictionary. Null is accepted and leaves no watch.
void AppState::setModelContext(ModelContext *context)
{
    // When assign reports no change the existing watch already belongs to this context, so it is
    // left alone and the dictionary is not read again.
    if (!assign(m_modelContext, context, &AppState::modelContextChanged))
        return;
    // Without this, saves in the previous context would go on refreshing the dictionary.
    // Disconnecting a connection that was never made does no harm.
    disconnect(m_dictionaryWatch);
    if (m_modelContext) {
        m_dictionaryWatch
            = connect(m_modelContext, &ModelContext::didSaveRows, this, [this](const ModelContext::SavedRows &rows) {
                  // Saves that touch other kinds of rows, such as a new dictation session, do not
                  // cause a reload.
                  if (!rows.of(DictionaryEntry::entityDescription()).isEmpty())
                      refreshDictionary();
              });
    }
    refreshDictionary();
}

// --- Messages ---

void AppState::setCurrentError(const std::optional<QString> &message)
{
    assign(m_currentError, message, &AppState::currentErrorChanged);
}

void AppState::setLaunchAtLoginError(const std::optional<QString> &message)
{
    assign(m_launchAtLoginError, message, &AppState::launchAtLoginErrorChanged);
}

void AppState::setStoreRecoveryMessage(const std::optional<QString> &message)
{
    assign(m_storeRecoveryMessage, message, &AppState::storeRecoveryMessageChanged);
}

// --- Voice, celebration, window ---

void AppState::assignActivePersona(const std::shared_ptr<Persona> &persona)
{
    assign(m_activePersona, persona, &AppState::activePersonaChanged);
}

void AppState::setCelebration(const std::optional<Unlock> &unlock)
{
    // The member is set and signalled in every case. Only the presentation is skipped, when the
    // celebration is being cleared, in a test run, or when there is no presenter.
    assign(m_celebration, unlock, &AppState::celebrationChanged);
    if (!unlock || m_runningTests || !m_presentCelebration)
        return;
    // The callback may be called long after this method returns, so it holds a guarded pointer
    // that turns null if the state is destroyed. The window opener is looked up at that moment
    // too, so one installed later still works.
    const QPointer<AppState> self(this);
    m_presentCelebration(*unlock, [self] {
        if (self && self->m_openMainWindow)
            self->m_openMainWindow(AppRouter::Tab::collection);
    });
}

void AppState::setOpenMainWindow(std::function<void(AppRouter::Tab)> opener)
{
    m_openMainWindow = std::move(opener);
    Q_EMIT openMainWindowChanged();
}

// --- Settings ---

void AppState::setSelectedOutputMode(OutputMode mode)
{
    assign(m_selectedOutputMode, mode, &AppState::selectedOutputModeChanged);
}

// Changes the mode and stores it, whereas setSelectedOutputMode alone lasts only until the next
// start.
void AppState::updateOutputMode(OutputMode mode)
{
    setSelectedOutputMode(mode);
    m_defaults.setValue(AppStateKeys::outputMode, rawValue(mode));
}

void AppState::setTranslationTarget(TranslationTarget target)
{
    assign(m_translationTarget, target, &AppState::translationTargetChanged);
    // Written even when the member did not change. If setTranslator had put an unavailable target
    // to off, the setting still holds the old target, and choosing off here is what replaces it.
    m_defaults.setValue(AppStateKeys::translationTarget, rawValue(target));
}

// As in the setters after it, the member changes before the setting is written, so a slot called
// directly by the signal should read the getter: the settings still hold the old value at that
// point.
void AppState::setHasCompletedOnboarding(bool value)
{
    assign(m_hasCompletedOnboarding, value, &AppState::hasCompletedOnboardingChanged);
    m_defaults.setValue(AppStateKeys::hasCompletedOnboarding, value);
}

void AppState::setShowMenuBarIcon(bool value)
{
    assign(m_showMenuBarIcon, value, &AppState::showMenuBarIconChanged);
    m_defaults.setValue(AppStateKeys::showMenuBarIcon, value);
}

// No selection is stored as a missing key, which loadSettings reads back as absent.
void AppState::setSelectedMicrophoneID(const std::optional<QString> &id)
{
    assign(m_selectedMicrophoneID, id, &AppState::selectedMicrophoneIDChanged);
    if (id)
        m_defaults.setValue(AppStateKeys::selectedMicrophoneID, *id);
    else
        m_defaults.remove(AppStateKeys::selectedMicrophoneID);
}

void AppState::setHandsFreeMode(bool value)
{
    assign(m_handsFreeMode, value, &AppState::handsFreeModeChanged);
    m_defaults.setValue(AppStateKeys::handsFreeMode, value);
    // Passed on at once, so the new mode does not wait for a restart.
    m_hotkeyManager->setInteractionMode(interactionMode(value));
}

void AppState::setRemoveFillerWords(bool value)
{
    assign(m_removeFillerWords, value, &AppState::removeFillerWordsChanged);
    m_defaults.setValue(AppStateKeys::removeFillerWords, value);
}

void AppState::setAutoDetectPersona(bool value)
{
    assign(m_autoDetectPersona, value, &AppState::autoDetectPersonaChanged);
    m_defaults.setValue(AppStateKeys::autoDetectPersona, value);
}

void AppState::setAutoSuffixEnabled(bool value)
{
    assign(m_autoSuffixEnabled, value, &AppState::autoSuffixEnabledChanged);
    m_defaults.setValue(AppStateKeys::autoSuffixEnabled, value);
}

void AppState::setAutoSuffixText(const QString &text)
{
    assign(m_autoSuffixText, text, &AppState::autoSuffixTextChanged);
    m_defaults.setValue(AppStateKeys::autoSuffixText, text);
}

void AppState::setAutoSendEnterEnabled(bool value)
{
    assign(m_autoSendEnterEnabled, value, &AppState::autoSendEnterEnabledChanged);
    m_defaults.setValue(AppStateKeys::autoSendEnterEnabled, value);
}

// Works in a fixed order: fillers out, spaces tidied, suffix added last. With both options off the
// text comes back unchanged, double spaces included.
QString AppState::applyPostInsertionOptions(const QString &text) const
{
    QString result = text;
    if (m_removeFillerWords) {
        result = TranscriptCleaner::removingFillerWords(result);
        // Taking a word out can leave the spaces on both sides of it, so "so  we meet " becomes
        // "so we meet". The pattern matches spaces only, so line breaks inside the text survive,
        // while trimmed() removes them at the ends. This has to come before the suffix, or a
        // suffix that is just a space or a line break would be trimmed away.
        result = TranscriptCleaner::replace(u" {2,}"_qs, result, u" "_qs, 0).trimmed();
    }
    // Appended as stored: a suffix of a space or a line break is what the user wants.
    if (m_autoSuffixEnabled && !m_autoSuffixText.isEmpty())
        result += m_autoSuffixText;
    return result;
}

// Read from the settings at each call, so a changed style applies the next time it is asked for.
// Only the exact value "card" selects the card; a missing or unknown value gives the mini style.
AppState::HUDStyle AppState::hudStyle() const
{
    return m_defaults.stringValue(AppStateKeys::overlayStyle) == std::optional<QString>(u"card"_qs) ? HUDStyle::card
                                                                                                    : HUDStyle::mini;
}
