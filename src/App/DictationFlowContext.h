#pragma once

#include "App/HUDStyle.h"
#include "App/NoticeKind.h"
#include "Foundation/Calendar.h"
#include "Models/ActiveAppContext.h"
#include "Models/DictationState.h"
#include "Models/OutputMode.h"
#include "Models/PronunciationMapper.h"
#include "Models/Unlock.h"
#include "Models/UsageFacts.h"
#include "Services/TranslationTarget.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AccountStore;
class AudioCaptureManager;
class Clock;
class CompositionProvider;
class Dictation;
class DictationDisplay;
class FrontWindows;
class HotkeyManager;
class ModelContext;
class PermissionsManager;
class Persona;
class SleepMonitor;
class SoundFeedbackService;
class StoreError;
class TextInsertionManager;
class TranscriptionProvider;
class TranslationService;
class UsageAnalytics;
class UserDefaults;

// What a dictation reaches of the application it runs in, and all it reaches: the managers it
// works through, the providers and settings as they are at the step that reads them (start-up may
// install other providers, and the user change a setting, while a dictation is under way), and the
// messages and the display through which the user learns of it. AppState gives it to the
// DictationFlow it makes; the flow's logic tests give it one on doubles of the desktop, which
// records what the flow tells the application. Main thread only.
class DictationFlowContext
{
public:
    virtual ~DictationFlowContext() = default;

    // --- What a dictation works through, the same for the whole run ---
    virtual Clock &clock() const = 0;
    virtual UserDefaults &defaults() const = 0;
    virtual PermissionsManager &permissions() const = 0;
    virtual AudioCaptureManager &audioCapture() const = 0;
    virtual TextInsertionManager &textInsertion() const = 0;
    virtual SoundFeedbackService &soundFeedback() const = 0;
    virtual HotkeyManager &hotkeyManager() const = 0;
    virtual SleepMonitor &sleepMonitor() const = 0;
    virtual FrontWindows &frontWindows() const = 0;
    virtual UsageAnalytics &analytics() const = 0;
    // What the screens show of the dictation in front.
    virtual DictationDisplay &display() const = 0;

    // --- Providers, stores and settings, read at the step that uses them ---
    virtual std::shared_ptr<TranscriptionProvider> transcriptionService() const = 0;
    virtual std::shared_ptr<CompositionProvider> compositionService() const = 0;
    virtual std::shared_ptr<TranslationService> translator() const = 0;
    virtual TranslationTarget translationTarget() const = 0;
    virtual AccountStore *accountStore() const = 0;
    virtual ModelContext *modelContext() const = 0;
    virtual OutputMode selectedOutputMode() const = 0;
    // None: the system's default input.
    virtual std::optional<QString> selectedMicrophoneID() const = 0;
    virtual bool autoSendEnterEnabled() const = 0;
    virtual HUDStyle hudStyle() const = 0;
    // The dictionary's terms and their spoken forms, as the store held them last.
    virtual const QStringList &dictionaryTerms() const = 0;
    virtual const QList<PronunciationPair> &pronunciationPairs() const = 0;
    // The voice a dictation is rewritten in.
    virtual std::shared_ptr<Persona> effectivePersona() const = 0;
    // The normalised e-mail of the account signed in now; none when nobody is.
    virtual std::optional<QString> signedInAccount() const = 0;
    // The time before which the history keeps no session; none while it keeps them all.
    virtual std::optional<QDateTime> historyCutoff() const = 0;
    virtual Calendar calendar() const = 0;
    // What a dictation of `duration` seconds shows of the skills.
    virtual UsageFacts usageFacts(double duration, const Dictation &dictation) const = 0;
    // The text to deliver, with the user's filler-word pass and suffix.
    virtual QString applyPostInsertionOptions(const QString &text) const = 0;

    // --- What a dictation tells the application ---

    // The error state with its message (and the error cue when asked), back to idle a while after.
    // The state changes through the flow (DictationFlow::show), as every state does.
    virtual void showError(const QString &message, bool playSound) = 0;
    virtual void showNotice(const QString &message, NoticeKind kind) = 0;
    // A loss whose file was kept aside.
    virtual void showNotice(const QString &message, const KeptFile &file) = 0;
    // The error the dictation ended in, shown until the state leaves it.
    virtual void setCurrentError(const std::optional<QString> &message) = 0;
    // The error state's return to idle no longer comes.
    virtual void cancelErrorReset() = 0;
    virtual void reportSaveFailure(const StoreError &error) = 0;
    virtual void setCelebration(const std::optional<Unlock> &unlock) = 0;
    virtual void recordAnonymousCounts(const QString &text, const UsageFacts &facts) = 0;
    virtual void purgeExpiredSessions() = 0;
    virtual void autoSelectPersonaIfNeeded(const std::optional<ActiveAppContext> &context) = 0;
    // Every change of the state shown, for the overlay.
    virtual void stateShown(const DictationState &state) = 0;
};
