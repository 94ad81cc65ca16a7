#pragma once

#include "Core/Audio/AudioCaptureManager.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/CancelToken.h"
#include "Foundation/Latch.h"
#include "Models/ActiveAppContext.h"
#include "Models/CompositionResponse.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

class DictationSession;

// One dictation, from the press that begins it until its text is delivered or it is given up:
// its recording and the format it is in, its live recognition, where its text goes, its pending
// work and what happened to it along the way. DictationFlow makes one at every accepted press; a
// press while the last one is still being written makes a second, recording and recognised from
// its own press. Work that outlives a moment (the tail, the transcription, the delivery, a
// delayed cue) holds its dictation and asks it whether it still counts. Main thread only.
class Dictation
{
public:
    Dictation() = default;
    Dictation(const Dictation &) = delete;
    Dictation &operator=(const Dictation &) = delete;
    // A live recognition neither ended nor cancelled is cancelled: nobody waits for it any more.
    ~Dictation()
    {
        if (m_live && !m_liveClosed)
            m_live->cancel();
    }

    // --- Made at the press ---
    // Its session's id in the history, and the name of its recording should a quit keep it: the
    // next launch finds a kept recording already in the history by it.
    QUuid id = QUuid::createUuid();
    // The dictionary's terms at the press: what its recognition and rewriting spell with.
    QStringList terms;
    QDateTime startedAt;
    TextInsertionManager::Target target;
    std::optional<ActiveAppContext> appContext;
    // The account signed in at the press (its normalised e-mail), none when nobody was: its words
    // count for that account alone.
    std::optional<QString> account;

    const std::shared_ptr<LiveTranscription> &live() const { return m_live; }
    void setLive(std::shared_ptr<LiveTranscription> live)
    {
        m_live = std::move(live);
        m_liveClosed = false;
        m_liveCancelled = false;
    }
    // No more audio comes for its live recognition; it finishes what it heard.
    void endLive()
    {
        if (m_live && !m_liveClosed)
            m_live->end();
        m_liveClosed = true;
    }
    // Stops it, also once it has been told the audio ended: what it still works on is wanted no
    // more.
    void cancelLive()
    {
        if (m_live && !m_liveCancelled)
            m_live->cancel();
        m_liveClosed = true;
        m_liveCancelled = true;
    }

    // --- The recording ---
    // Its recording in the capture (0: none was started).
    AudioCaptureManager::RecordingId recordingId = 0;
    std::optional<AudioFormat> format;
    // Set once its capture has ended.
    std::optional<AudioCaptureManager::CapturedAudio> recording;
    // The press and the release of the shortcut (seconds of the monotonic clock), once they came.
    std::optional<double> pressedAt;
    // How long after the press this thread read it (seconds).
    double pressReadLate = 0;
    std::optional<double> releasedAt;
    // Where its recording ends (seconds of the monotonic clock): its release and the tail, set at
    // the release; the next dictation's press, when that came first.
    std::optional<double> recordingEndsAt;
    // The latest live text, kept while another dictation is shown.
    QString partialText;
    // Its length in seconds, once its recording has ended.
    double duration = 0;
    // Nothing of what was said from its press to its end was recorded, and the user was told.
    bool lostWhole = false;

    // --- What happened ---
    bool cuePlayed = false;
    // The shortcut was locked on while it recorded.
    bool locked = false;
    // Its text was translated.
    bool translated = false;
    // Why its words went out untranslated, when a translation was asked for and failed.
    std::optional<QString> translationFailure;
    // Cancelled, or discarded as a tap: its pending work stops at its next step.
    bool cancelled = false;
    // The user has been told that the microphone or the sound server ended its recording.
    bool interruptionTold = false;
    // The best text it has so far: what its live recognition heard once the recording ended, then
    // the transcription, the rewrite, the translation. Saved in its place when a quit cannot wait
    // for the rest.
    std::optional<CompositionResponse> bestText;
    // Its session was handed to the store, once; and the store's file holds it (a save that
    // failed leaves it waiting in the store's context for the next save, with its words).
    bool saved = false;
    bool stored = false;
    // The save that handed its session to the store failed: the history does not hold it, however
    // it was meant to.
    bool saveFailed = false;
    // The session it was saved as, for its own pipeline to complete when the desktop session's
    // end saved it with the text it had then.
    std::shared_ptr<DictationSession> session;
    // The file its recording was kept in at a quit that could not wait for it; gone once its
    // session is stored after all.
    std::optional<QString> keptRecording;
    // When it was said, where that was long before its session is saved: a recording kept at a
    // quit is written into the history at a later launch, and belongs at the time it was made.
    std::optional<QDateTime> spokenAt;

    // --- How its work moves ---
    // When it last moved, in the seconds the program could run (DictationFlow's RunningTime): its
    // release, each step begun or finished, each new text of its live recognition.
    double lastProgress = 0;
    // The processor time its recogniser had spent by then: a recogniser that has spent more since
    // is at work, however seldom a busy machine lets it run.
    std::optional<double> workAtLastMove;
    // While it waits for an answer of the backend: when that request's own time limit is over.
    std::optional<double> backendUntil;

    // --- Pending work ---
    // Ends the wait for its tail early (its recording has been ended already).
    std::shared_ptr<CancelSource> tail;
    // Calls off its processing, from the tail to the delivery; set at its release.
    std::shared_ptr<CancelSource> processing;
    // When it began to be processed in front of the user, for telling a stuck one.
    std::optional<QDateTime> processingStartedAt;

    // --- Events ---
    // Its recording has ended and is here: the capture read as far as its end, or it was ended at
    // once.
    Latch recorded;
    // It became the dictation in front: its delivery waits for that, so that texts arrive in the
    // order they were spoken.
    Latch shown;
    // Its text is delivered and saved, or it has come to nothing (no speech, a failure, a
    // cancel): what a quit waits for.
    Latch settled;
    // Sets `settled` when it goes: held by a dictation's work, so that however that work ends no
    // quit waits for it any longer.
    struct Settles
    {
        Latch &settled;
        ~Settles() { settled.set(); }
    };

private:
    std::shared_ptr<LiveTranscription> m_live;
    bool m_liveClosed = false;
    bool m_liveCancelled = false;
};
