#pragma once

#include "Core/Audio/AudioCaptureManager.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/AudioFormat.h"
#include "Foundation/CancelToken.h"
#include "Foundation/RunningTime.h"
#include "Models/CompositionResponse.h"
#include "Models/DictationState.h"
#include "Models/Unlock.h"
#include "Services/CompositionProvider.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class Dictation;
class DictationFlowContext;
struct InsertionSummary;

// Carries every dictation from the press that begins it to its saved session: the recording and
// its tail, the transcription, the rewrite and the translation, the delivery at the cursor or on
// the clipboard, the counts and the history record. It owns the dictations under way: the one in
// front, whose state AppState's display shows, and the next ones, each recorded from a press that
// came while those before it were being written and delivered once they are done, so that texts
// arrive in the order they were spoken. It reaches the application only through its context
// (AppState gives it its managers, providers, settings and messages); it answers the shortcut, the
// capture and the sleep signal itself. Main thread only.
class DictationFlow final : public QObject
{
    Q_OBJECT

public:
    // The log lines of a dictation's life and its "Timing:" stages, which the desktop tests wait
    // for. "Cannot start" is followed by why, "stopped" by the size of the recording, and
    // "interrupted" by ": " and the message the user is shown.
    static constexpr const char *dictationStartedLog = "Dictation started";
    static constexpr const char *recordingNextLog = "Recording; the dictation begins once the previous one is written";
    static constexpr const char *cannotStartLog = "Cannot start dictation";
    static constexpr const char *dictationStoppedLog = "Dictation stopped";
    static constexpr const char *interruptedLog = "Recording interrupted";
    // A dictation delivered at the cursor: followed by " " and how ("accessibility" or
    // "pasteboard"); one that could not be, by ": " and why.
    static constexpr const char *insertedLog = "Text inserted via";
    static constexpr const char *insertionFailedLog = "Text insertion failed";
    // A dictation whose recognition or rewrite failed: followed by ": " and why.
    static constexpr const char *processingFailedLog = "Dictation processing failed";
    // A stuck dictation cancelled by the shortcut, and a recording dropped without a cue.
    static constexpr const char *stalledLog = "Writing stalled, cancelled by the hotkey";
    static constexpr const char *discardedLog = "Discarded recording";
    // A recording waiting for its end whose capture read nothing for long while the program
    // could run: it ends with what it has.
    static constexpr const char *captureStalledLog
        = "The capture read nothing for long; the recording ends with what it has";
    // A rewrite far longer than the speech, set aside for the text recognised on this computer.
    static constexpr const char *rewriteTooLongLog
        = "Model output was far longer than the speech; using the on-device text";
    // A dictation's session: saved to the history, kept in memory when the history could not be
    // opened, or not saved at all when there is no history.
    static constexpr const char *sessionSavedLog = "Session saved to history";
    static constexpr const char *sessionInMemoryLog = "Session kept in memory only; it will be gone after quitting";
    static constexpr const char *noHistoryLog = "No model context available for saving session";
    static constexpr const char *shortcutReleasedTiming = "shortcut released";
    static constexpr const char *transcriptionCompleteTiming = "transcription complete";
    // A quit that comes while a dictation records or is being written: it is finished first, or,
    // when it cannot be in the time a quit may wait, its loss is named.
    static constexpr const char *finishingBeforeQuitLog = "Finishing the dictation under way before quitting";
    static constexpr const char *lostAtQuitLog
        = "Quitting before the dictation under way was written: its words are lost";
    // Such a dictation is saved with the best text it has; or, with no text yet, its recording is
    // kept for the next launch, which writes it into the history.
    static constexpr const char *savedAtQuitLog
        = "Quitting before the dictation under way was written: saved with the text recognised so far";
    static constexpr const char *keptAtQuitLog
        = "Quitting before the dictation under way was written: its recording is kept for the next launch";
    // The same for a dictation given up as stuck: its recording is written into the history once
    // nothing else is being written.
    static constexpr const char *savedWhenStuckLog
        = "A dictation given up as stuck is saved with the text recognised so far";
    static constexpr const char *keptWhenStuckLog
        = "A dictation given up as stuck keeps its recording, to be written into the history";
    // A recording kept at the last quit, written into the history at this launch; one whose
    // session the history already held (the last quit stored it after all), let go; and one the
    // last quit could not keep at all, told to the user.
    static constexpr const char *keptRecordingWrittenLog = "A dictation kept at the last quit is in the history";
    static constexpr const char *keptRecordingStoredLog
        = "A dictation kept at the last quit was in the history already; its recording is let go";
    static constexpr const char *keptRecordingLostLog
        = "The last quit could not keep the recording of a dictation; the user is told";
    // A recording kept at the last quit that could not be read, followed by " " and where it was
    // moved aside.
    static constexpr const char *unreadableRecordingLog = "A kept recording could not be read; it is moved aside to";
    // A dictation's words that count on no counters shown: the one signed in at its press is
    // gone; they wait for its next sign-in.
    static constexpr const char *notCountedLog
        = "The account of the dictation is no longer signed in: its words wait for its next sign-in";
    // Such a dictation is recognised on this computer rather than sent under another account.
    static constexpr const char *notSentForAnotherAccountLog
        = "The account of the dictation is no longer signed in: it is recognised on this computer";
    // What the user reads when a stuck dictation is given up at a press: what it had is in the
    // history; its recording is kept and will be in the history once recognised again (and then
    // the user is told so); or nothing of it could be kept.
    static const QString stuckMessage;
    static const QString stuckKeptMessage;
    static const QString stuckLostMessage;
    static const QString stuckWrittenMessage;
    // What the user reads when a dictation's text could not be written into the application.
    static const QString insertionFailedMessage;
    // What the user reads when a recording kept lost its start, the press read later than the audio
    // kept before it reaches back: %1 is how much it lost, in words ("2 minutes 5 seconds").
    static const QString startLostMessage;
    // What the user reads when a recording lacks part of its press-to-end for another reason (the
    // sound server dropped audio while Tavro was held still, or the microphone opened late): %1 is
    // how much; and when it lacks all of it. Each loss notice ends with dictationTimeMessage, %1
    // the time of its press, so that notices about different dictations are told apart.
    static const QString partLostMessage;
    static const QString wholeLostMessage;
    static const QString dictationTimeMessage;
    // What the user reads when a dictation kept at the last quit has been written into History,
    // and when the last quit could not keep one.
    static const QString keptRecordingMessage;
    static const QString lostRecordingMessage;
    // What the user reads, once, when a kept recording could not be read: %1 is where the file
    // was put; and when several could not, %1 how many and %2 the folder they were put in.
    static const QString unreadableRecordingMessage;
    static const QString unreadableRecordingsMessage;
    // How the file of a kept recording is named, in the data folder: the prefix, the id of the
    // dictation's session, and the suffix. An empty file of the same name with the other suffix
    // says that the recording could not be kept.
    static constexpr const char *keptRecordingPrefix = "kept-dictation-";
    static constexpr const char *keptRecordingSuffix = ".wav";
    static constexpr const char *lostRecordingSuffix = ".lost";

    explicit DictationFlow(DictationFlowContext &context);
    ~DictationFlow() override;

    // --- Commands of the screens and the shortcut ---

    // Starts listening from idle, inserted or error: needs the microphone and speech
    // recognition, remembers where the text is to go and begins live recognition, capture and
    // the start cue. True when a dictation started.
    bool start(const HotkeyManager::Press &press = {});
    // From listening: processing, once the recording has gone on 0.25 s longer.
    void stop();
    // Abandons the dictation in front, in any state, and returns to idle; those recorded behind
    // it come forward in their turn.
    void cancel();
    // Gives up the dictation being written when it is stuck: processing for 4 s or more, none of
    // its work has moved for 4 s of the time the program could run (its recogniser using the
    // processor, a paste waiting for the user's keys or for the application to fetch the text,
    // each count as moving), and it waits for no backend request still inside its time limit.
    // Its words are kept as at a quit (its best text saved, else its recording kept and written
    // into the history once nothing else is being written), and the user is told where they
    // are, with the error cue. The dictations recorded behind it go on. True when it did.
    bool cancelIfStalled();
    // Whether a dictation records or is being written.
    bool hasDictationUnderWay() const;
    // Whether the run is ending (a quit finishes the dictations under way, or goes through): no
    // press starts anything. A quit called off (the user keeps Tavro running) lets presses work
    // again.
    void setEnding(bool ending);
    // At a quit: a held shortcut counts as let go now, no press starts anything any more, and
    // `done` is called once every dictation under way is written (when `saveOnly`, only saved to
    // the history: the desktop session is ending) or, at the latest, 2 s from now. When
    // `saveOnly`, what each has is kept at once (its best text saved, else its recording kept),
    // before anything else: the X server and the sound server end with the session, and the
    // process may go with them. What is not written by the end of the wait is kept then, and
    // never written anywhere afterwards.
    void finishBeforeQuit(bool saveOnly, std::function<void()> done);
    // The desktop session ends while a quit waits for the dictations under way: from now on they
    // are only saved to the history, and what each has is kept at once.
    void keepWordsAtOnce();
    // The data folder: a dictation that a quit cannot wait for, with no text yet, keeps its
    // recording there (for the user alone). Those the last run kept are recognised on this
    // computer now, saved to the history and counted, and the user is told; each file goes once
    // its session is stored. The user is also told of a recording the last run could not keep.
    void takeUpKeptRecordings(const QString &folder);

    // --- The state in front ---

    // The one way the state shown changes. Listening that ends lets go of a locked shortcut; a
    // dictation in front that leaves processing hands the front to the one recorded behind it.
    void show(const DictationState &state);
    // The dictation in front, if any: the one the state describes.
    const Dictation *inFront() const { return m_dictation.get(); }

private:
    // A press, from the shortcut: records the next dictation while the one in front is written.
    bool press(const HotkeyManager::Press &press);
    // The release of the shortcut at `releasedAt` (monotonic seconds).
    void released(double releasedAt);
    // A tap, or a press cancelled by a chord, at `cancelledAt` (monotonic seconds): its recording
    // is dropped without a cue. It ends there, however late this thread hears of it: the audio read
    // past it is the next press's.
    void tapped(double cancelledAt);
    void discardRecording(double cancelledAt);
    // Ends its recording at `endAt` and drops it.
    void dropRecording(const std::shared_ptr<Dictation> &dictation, double endAt);
    void endForInterruption(const QString &message);
    // Tells the user that the microphone or the sound server ended `dictation`'s recording.
    // Tells a loss of dictation `dictation`, saying which dictation it is.
    void tellLoss(const Dictation &dictation, const QString &message);
    void tellInterrupted(Dictation &dictation, const QString &message);
    QString interruptionMessage(bool soundServerStopped) const;
    void leaveError();

    // The dictation of a press and its recording from the press on: its live recognition, then the
    // capture, which `ending` (the dictation before it, still in its tail) hands over to at the
    // press; where it is to write its text. None, with `failure` set and logged, when it cannot
    // record; the caller tells the user.
    std::shared_ptr<Dictation> startRecording(
        const HotkeyManager::Press &press, const std::shared_ptr<Dictation> &ending, std::exception_ptr &failure);
    // A dictation begun at a press: the dictionary's terms and its live recognition. Throws what
    // beginning live recognition throws.
    std::shared_ptr<Dictation> newDictation(const HotkeyManager::Press &press);
    void takeTarget(Dictation &dictation);
    void bringToFront(const std::shared_ptr<Dictation> &dictation);
    void playStartCue(const std::shared_ptr<Dictation> &dictation, std::optional<double> tapWindowEndsAt);
    static QCoro::Task<> playStartCueLater(
        QPointer<DictationFlow> self, std::chrono::milliseconds delay, std::weak_ptr<Dictation> dictation);
    LiveTranscriptionCapable *liveTranscription() const;
    static AudioCaptureManager::Listener listenerFor(const Dictation &dictation);
    LiveTranscriptionCapable::PartialHandler partialHandler(const std::shared_ptr<Dictation> &dictation);
    void handleAudioChunk(const AudioChunk &chunk);
    void updateLevelMeter(const AudioChunk &chunk);

    void release(const std::shared_ptr<Dictation> &dictation, std::chrono::milliseconds tail);
    std::chrono::milliseconds tailAfter(double releasedAt) const;
    // Ends its recording now, with what the capture has read of it; `serverStopped`: given up on
    // because the sound server no longer answers (AudioCaptureManager::endCaptureNow).
    void endRecording(const std::shared_ptr<Dictation> &dictation, bool serverStopped = false);
    // Ends its recording at `endAt`: returns at once, and the recording reaches the dictation once
    // the capture has read as far as that. `nextFollows`: the next dictation's recording goes on
    // from the same input.
    void endRecordingAt(const std::shared_ptr<Dictation> &dictation, double endAt, bool nextFollows = false);
    void recorded(const std::shared_ptr<Dictation> &dictation, AudioCaptureManager::CapturedAudio audio);
    // Waits for its recording to end, the dictation moving on while the capture reads towards its
    // end; a capture that reads nothing for long while the program could run ends it with what it
    // has.
    static QCoro::Task<> awaitRecording(QPointer<DictationFlow> self, std::shared_ptr<Dictation> dictation);
    static QCoro::Task<> processAfterTail(
        QPointer<DictationFlow> self, std::shared_ptr<Dictation> dictation, std::chrono::milliseconds tail);
    // The steps from the recording to the text delivered: recognised at once, then, once in
    // front, composed, translated and delivered.
    QCoro::Task<> processRecording(
        std::shared_ptr<Dictation> dictation, CapturedRecording recording, double duration, CancelToken token);
    // What the recogniser made of a recording: its text and the language it was heard in, or why
    // it failed.
    struct Recognised
    {
        QString text;
        QLocale::Language language = QLocale::AnyLanguage;
        std::exception_ptr failure;
    };
    QCoro::Task<Recognised> recognise(
        std::shared_ptr<Dictation> dictation, CapturedRecording recording, CancelToken token);
    // The words cleaned and rewritten in the voice; none when the dictation goes no further (it
    // heard nothing, the rewrite failed, or it was stopped), the user told where there is reason.
    QCoro::Task<std::optional<CompositionResponse>> compose(
        std::shared_ptr<Dictation> dictation, QString recognised, CancelToken token);
    // The text in the language chosen, or as it was when there is none or it cannot be translated
    // (the user told so).
    QCoro::Task<CompositionResponse> translate(
        std::shared_ptr<Dictation> dictation, CompositionResponse response, QLocale::Language recognisedIn);
    // Written at the cursor (or left on the clipboard), counted and saved, and held in front a
    // moment; only saved while the desktop session ends.
    QCoro::Task<> deliver(
        std::shared_ptr<Dictation> dictation, CompositionResponse response, double duration, CancelToken token);
    // The paste at its target.
    QCoro::Task<TextInsertionManager::InsertionResult> insert(std::shared_ptr<Dictation> dictation, QString text);
    // A step that waits for the backend is work under way until its request's time limit.
    void waitingForBackend(Dictation &dictation) const;
    CompositionRequest compositionRequest(
        const QString &cleaned, const QStringList &terms, const Dictation &dictation) const;
    static CompositionResponse guardedResponse(
        const CompositionResponse &composed, const QString &transcript, const QString &cleaned);
    QString textForOutputMode(const CompositionResponse &response) const;
    void failProcessing(const std::exception_ptr &error);
    void deliverAsCopy(Dictation &dictation, const QString &text, const CompositionResponse &response, double duration,
        bool notice, bool inFront);
    // What counting a dictation's words on the account unlocked.
    struct Counted
    {
        std::optional<Unlock> unlock;
    };
    // Counts the words of `text` on the account record, not saved yet; none when they count for
    // no account.
    std::optional<Counted> countWords(const Dictation &dictation, const QString &text, double duration);
    // Once they are saved: the log, the celebration and the anonymous counts.
    void announceCounted(
        const std::optional<Counted> &counted, const Dictation &dictation, const QString &text, double duration);
    InsertionSummary insertionSummary(const QString &delivered, bool copiedOnly, const Dictation &dictation) const;
    // Once per dictation: a second call (its own save after a quit saved its best text) does
    // nothing. With `delivered`, the text whose words count, counted in the same save. True when
    // the store's file holds it now; a recording kept for it is then let go.
    bool saveSession(const CompositionResponse &response, double duration, Dictation &dictation,
        const std::optional<QString> &delivered = std::nullopt);
    // Its session is in the store's file: a recording kept for it goes.
    void storedNow(Dictation &dictation);
    // A session saved with the text the dictation had as the desktop session ended, completed
    // with what its own pipeline made of it before the end.
    void completeSession(const CompositionResponse &response, Dictation &dictation);
    // Its words counted and its session saved, written nowhere: what a dictation becomes when it
    // cannot be delivered (the run ends, or it was kept at the last one). True when stored.
    bool keepInHistory(const CompositionResponse &response, double duration, Dictation &dictation);
    // The text as the pipeline's first steps make it of what the recogniser heard; none when
    // nothing was heard.
    std::optional<CompositionResponse> plainText(const QString &recognised) const;
    QCoro::Task<> holdThenIdle(
        QPointer<DictationFlow> self, CancelToken token, std::shared_ptr<Dictation> dictation, bool resetLevel);

    bool recordNextDictation(const HotkeyManager::Press &press);
    void showNextDictation();
    // A tap of the last press recorded behind the dictation in front, at `cancelledAt`: its
    // recording is dropped.
    void dropNextDictation(double cancelledAt);

    void progressed(Dictation &dictation) const;
    // Work of a step still under way moved on: a new live text, its recogniser working through the
    // audio, its paste waiting for the user's keys or the application's fetch.
    void moved(Dictation &dictation) const;
    // Moves for every report of its live recognition that it works through the audio.
    std::function<void()> progressHandler(const std::shared_ptr<Dictation> &dictation);
    bool isStuck(Dictation &dictation) const;
    // While it is being written, a few times a second: its recogniser that used the processor
    // since it last moved has moved, however little.
    static QCoro::Task<> watchWork(QPointer<DictationFlow> self, std::weak_ptr<Dictation> dictation);
    // Whether its recogniser used the processor since it last moved; it has moved now if so.
    bool sawWork(Dictation &dictation) const;
    // Keeps a stuck dictation's words, sets it aside and tells the user.
    void giveUp(const std::shared_ptr<Dictation> &dictation);
    // For a dictation given up: its recording kept on the thread pool, as the next dictation
    // records, then the user told where its words are.
    static QCoro::Task<> keepGivenUp(
        QPointer<DictationFlow> self, std::shared_ptr<Dictation> dictation, QFuture<std::optional<QString>> written);
    // Writes the recordings kept of dictations given up this run into the history, once no
    // dictation is under way.
    void takeUpKeptThisRun();
    // The dictations being written (the one in front, then the ones recorded behind it).
    QList<std::shared_ptr<Dictation>> underWay() const;
    static QCoro::Task<> waitBeforeQuit(
        QPointer<DictationFlow> self, QList<std::shared_ptr<Dictation>> dictations, std::function<void()> done);
    // For a dictation not yet written at a quit: its best text is saved, and, while the store's
    // file does not hold it, its recording is kept. False when neither could be done; the next
    // launch is then told, at a quit (`atQuit`; otherwise the dictation is given up as stuck, and
    // the user is told at once).
    bool keepWords(const std::shared_ptr<Dictation> &dictation, bool atQuit = true);
    // The steps of keepWords before and after its recording is kept: its best text saved (true
    // when that keeps it), and, with the recording kept or not, what it heard so far saved or
    // its loss noted.
    bool keepText(const std::shared_ptr<Dictation> &dictation, bool atQuit);
    bool keepWithoutText(const std::shared_ptr<Dictation> &dictation, bool atQuit);
    bool saveKeptText(Dictation &dictation, const CompositionResponse &text, bool atQuit);
    // Whether the history holds the session of this id.
    bool inHistory(const QUuid &id) const;
    // What keeping a dictation's recording writes, and where; none when it has none or there is
    // nowhere to keep it.
    struct RecordingToKeep
    {
        QString path;
        AudioFormat format;
        QList<std::pair<QByteArray, QByteArray>> chunks;
        QByteArray samples;
    };
    std::optional<RecordingToKeep> recordingToKeep(const Dictation &dictation) const;
    // Writes it (on any thread); the file it was kept in, none when it could not be.
    static std::optional<QString> writeRecording(const RecordingToKeep &recording);
    // Leaves an empty file that tells the next launch a dictation was lost.
    void noteLost(const Dictation &dictation);
    // A dictation whose words a quit kept: nothing of it goes on (it never pastes, nor lets its
    // kept recording go), and one in front leaves it.
    void setAside(const std::shared_ptr<Dictation> &dictation);
    // Each written into the history tells the user `notice`.
    static QCoro::Task<> writeKeptRecordings(QPointer<DictationFlow> self, QStringList paths, QString notice);
    // Where a recording kept at `spokenAt` goes in the history: at that time, unless the history
    // no longer keeps sessions that old, and now then.
    QDateTime keptRecordingDate(const QDateTime &spokenAt) const;

    DictationFlowContext &m_context;
    // The dictation the state describes; the next ones, pressed while that one is written, in the
    // order they were pressed; and the one the capture records for (any of them, or none).
    std::shared_ptr<Dictation> m_dictation;
    QList<std::shared_ptr<Dictation>> m_queue;
    std::shared_ptr<Dictation> m_capturing;
    // The dictation whose text is being pasted, while it is.
    std::weak_ptr<Dictation> m_inserting;
    // Where a recording is kept when a quit cannot wait for its text; empty: nowhere.
    QString m_keptFolder;
    // Recordings kept of dictations given up this run, to write into the history once no
    // dictation is under way.
    QStringList m_keptThisRun;
    // Recordings of dictations given up being written on the thread pool; a quit waits for them.
    struct RecordingBeingKept
    {
        std::shared_ptr<Dictation> dictation;
        QFuture<std::optional<QString>> written;
    };
    QList<RecordingBeingKept> m_recordingsBeingKept;
    // The run is ending: no press starts another dictation, and a text that would only be copied
    // for a manual paste is kept in the history alone (the clipboard would go with Tavro).
    bool m_quitting = false;
    // The desktop session is ending: a dictation's words go to the history only.
    bool m_quitSavesOnly = false;
    // The translator's tip is shown once a run.
    bool m_hasShownTranslationTip = false;
    QMetaObject::Connection m_sleepObserver;
    // Counted while a dictation is under way: a dictation is stuck only when its work did not move
    // while the program could run.
    RunningTime m_runningTime;
};
