#include "Services/Transcription/SpeechTranscriptionService.h"

#include "Foundation/CancellationError.h"
#include "Foundation/Logger.h"
#include "Foundation/TextSegments.h"
#include "Foundation/ThreadSafety.h"
#include "Services/DictionaryTerms.h"
#include "Services/Transcription/RecognitionWork.h"
#include "Services/Transcription/SpeechAudioFeeder.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/SpeechNormalizationStore.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The result of recognising one stretch of audio.
struct DecodeOutcome
{
    enum Kind {
        recognized,
        noSpeech,
        failed,
        unavailable,
    };
    Kind kind = failed;
    // As the decoder wrote it: lower case, without the dictionary's spellings.
    QString text;
    double confidence = 0;
};

// One piece of a recording and what was heard in it.
struct PieceOutcome
{
    SpeechTranscriptionService::ByteRange range;
    DecodeOutcome outcome;
};

// What a live recognition heard, for the transcription of its recording.
struct LiveResult
{
    // False when the recognition was cancelled, or failed to get a decoder, before its end.
    bool complete = false;
    QList<PieceOutcome> pieces;
    std::optional<AudioFormat> format;
    // Every byte it was handed, in the one format it heard; false when audio of another format
    // came, which the recording's own bytes would not match.
    qint64 bytes = 0;
    bool oneFormat = true;
};

// Recognition's own threads: a live recognition holds one for its whole recording, and nothing
// else in the process can fill them.
QThreadPool &recognitionThreads()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(6);
        // A recognition still running when the application goes has been told to stop at its
        // next slice of audio; the exit waits a moment for that, no more.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [threads] { threads->waitForDone(1000); });
        return threads;
    }();
    return *pool;
}

// While it lives, the recognition thread that made it waits rather than works: the pool may start
// another recognition in its place (and counts this one again once it goes on).
class OffWork
{
public:
    OffWork() { recognitionThreads().releaseThread(); }
    ~OffWork() { recognitionThreads().reserveThread(); }
    OffWork(const OffWork &) = delete;
    OffWork &operator=(const OffWork &) = delete;
};

// A decoder from `pool`, on a recognition thread, which may wait for one to come back.
SpeechDecoderPool::Lease acquire(SpeechDecoderPool &pool, const QStringList &dictionary)
{
    OffWork off;
    return pool.acquire(dictionary);
}

// One utterance on a decoder the caller holds: audio in, partial texts and the final result out.
class Utterance
{
public:
    Utterance(SpeechDecoder &decoder, int modelRate, const SpeechNormalization &normalization)
        : m_decoder(decoder)
        , m_modelRate(modelRate)
        , m_ok(decoder.startUtterance(normalization))
    { }
    Utterance(const Utterance &) = delete;
    Utterance &operator=(const Utterance &) = delete;

    // Interleaved floats; every call of one utterance in the same format.
    void append(const AudioFormat &format, QByteArrayView audio)
    {
        if (!m_feeder) {
            m_feeder.emplace(format, m_modelRate, [this](const qint16 *samples, qsizetype count) {
                if (m_ok)
                    m_ok = m_decoder.process(samples, count);
            });
            m_ok = m_ok && m_feeder->isValid();
        }
        if (m_ok)
            m_feeder->append(audio);
    }

    QString partialText() { return m_ok ? m_decoder.partialText() : QString(); }

    DecodeOutcome finish()
    {
        if (m_feeder && m_ok)
            m_feeder->finish();
        const std::optional<RecognizedSpeech> speech = m_decoder.endUtterance();
        if (!m_ok || !m_feeder || !speech)
            return { DecodeOutcome::failed };
        if (speech->text.isEmpty())
            return { DecodeOutcome::noSpeech };
        return { DecodeOutcome::recognized, speech->text, speech->confidence };
    }

    // What the ended utterance measured of the microphone.
    SpeechNormalization measuredNormalization() const { return m_decoder.measuredNormalization(); }

    // Ends the utterance without a result.
    void abandon() { (void)m_decoder.endUtterance(); }

private:
    SpeechDecoder &m_decoder;
    int m_modelRate;
    bool m_ok;
    std::optional<SpeechAudioFeeder> m_feeder;
};

void throwFor(const DecodeOutcome &outcome)
{
    switch (outcome.kind) {
    case DecodeOutcome::noSpeech:
        throw RecognitionError(RecognitionError::noSpeech);
    case DecodeOutcome::unavailable:
        throw SpeechError(SpeechError::recognizerUnavailable);
    case DecodeOutcome::failed:
    case DecodeOutcome::recognized:
        break;
    }
    throw RecognitionError(RecognitionError::recognitionFailed);
}

QString describe(const DecodeOutcome &outcome)
{
    switch (outcome.kind) {
    case DecodeOutcome::noSpeech:
        return RecognitionError(RecognitionError::noSpeech).errorDescription();
    case DecodeOutcome::unavailable:
        return SpeechError(SpeechError::recognizerUnavailable).errorDescription();
    case DecodeOutcome::failed:
    case DecodeOutcome::recognized:
        break;
    }
    return RecognitionError(RecognitionError::recognitionFailed).errorDescription();
}

float firstSample(const char *frame)
{
    float sample;
    std::memcpy(&sample, frame, sizeof sample);
    return sample;
}

// How the cloud's pieces are cut, in frames.
struct PieceLimits
{
    PieceLimits(double sampleRate, double maxPieceSeconds)
        : limit(qsizetype(maxPieceSeconds * sampleRate))
        , slack(qsizetype(5.0 * sampleRate))
        , search(qsizetype(6.0 * sampleRate))
        , window(std::max<qsizetype>(1, qsizetype(0.1 * sampleRate)))
    { }

    // Whether a piece beginning at `start` of a recording of `total` frames is cut short.
    bool splits(qsizetype start, qsizetype total) const { return limit > 0 && total - start > limit + slack; }

    // Where a piece beginning at `start` is cut: the middle of the quietest tenth of a second
    // within the search zone before its limit. `firstChannel` gives the first channel's sample of
    // a frame of that zone.
    qsizetype cut(qsizetype start, const std::function<float(qsizetype)> &firstChannel) const
    {
        const qsizetype end = start + limit;
        qsizetype best = end;
        float quietest = std::numeric_limits<float>::max();
        // The search never reaches back before the piece's own start (only possible with a
        // limit shorter than the search zone).
        for (qsizetype w = std::max(start, end - search); w + window <= end; w += window) {
            float energy = 0;
            for (qsizetype f = w; f < w + window; ++f) {
                const float sample = firstChannel(f);
                energy += sample * sample;
            }
            if (energy < quietest) {
                quietest = energy;
                best = w + window / 2;
            }
        }
        return best;
    }

    qsizetype limit;
    qsizetype slack;
    qsizetype search;
    qsizetype window;
};

// A recording recognised in pieces as it arrives, each piece decoded once, while it is spoken.
// Where a piece ends is decided before the decoder reaches it, so nothing is decoded twice and
// the end of the recording finds at most a few tenths of a second waiting: from its 44th second
// the audio of a piece goes to the decoder a tenth of a second at a time, once that tenth has
// been measured; the first tenth well below the piece's usual loudness (a sixteenth of the
// median energy of its tenths so far) ends the piece in its middle. Without one before the 49th
// second, the 50th is held back and the piece ends in the middle of its quietest tenth. The
// next piece starts from there with the same normalisation. The same audio fed in any slices
// gives the same pieces, and, the decoder being deterministic, the same text.
class LivePieces
{
public:
    LivePieces(SpeechDecoder &decoder, int modelRate, SpeechNormalization normalization)
        : m_decoder(decoder)
        , m_modelRate(modelRate)
        , m_normalization(std::move(normalization))
    {
        m_utterance.emplace(m_decoder, m_modelRate, m_normalization);
    }

    // Interleaved floats; every call in the format of the first.
    void append(const AudioFormat &format, QByteArrayView audio)
    {
        if (!m_format) {
            m_format = format;
            m_bytesPerFrame = format.bytesPerFrame();
            const double rate = format.sampleRate;
            m_window = std::max<qsizetype>(1, qsizetype(0.1 * rate));
            const qsizetype limit = qsizetype(SpeechTranscriptionService::maxPieceSeconds * rate);
            m_zoneWindow = (std::max<qsizetype>(0, limit - qsizetype(6.0 * rate)) + m_window - 1) / m_window;
            m_lateWindow = std::max(m_zoneWindow, (limit - qsizetype(1.0 * rate) + m_window - 1) / m_window);
            m_lastWindow = std::max(m_lateWindow, limit / m_window - 1);
        }
        if (m_bytesPerFrame <= 0)
            return;
        m_pending.append(audio.data(), audio.size());
        m_byteCount += audio.size();
        for (;;) {
            measure();
            if (!m_cut)
                break;
            endAtCut();
        }
        feed(allowedFrame());
    }

    // What has been heard so far, every piece's text joined.
    QString partialText()
    {
        QStringList texts = m_texts;
        const QString current = m_utterance->partialText();
        if (!current.isEmpty())
            texts.append(current);
        return texts.join(u' ');
    }

    // The end of the recording: the last piece is decoded to its end.
    QList<PieceOutcome> finish()
    {
        if (!m_format || m_bytesPerFrame <= 0) {
            abandon();
            return {};
        }
        feed(totalFrames());
        // A recording in one piece keeps any trailing bytes; a cut one ends on its last frame.
        endPiece(m_pieces.isEmpty() ? m_byteCount : totalFrames() * m_bytesPerFrame);
        return m_pieces;
    }

    // The normalisation the last piece with speech measured; empty when none had any.
    SpeechNormalization measuredNormalization() const { return m_measuredNormalization; }

    void abandon()
    {
        if (m_utterance)
            m_utterance->abandon();
        m_utterance.reset();
    }

private:
    qsizetype totalFrames() const { return m_byteCount / m_bytesPerFrame; }

    // Measures the tenths of a second of the current piece that are complete, and decides the
    // cut as soon as they say where it falls.
    void measure()
    {
        const qsizetype total = totalFrames();
        while (!m_cut && m_scanned < total) {
            const char *frame = m_pending.constData() + (m_scanned - m_fed) * m_bytesPerFrame;
            const float sample = firstSample(frame);
            m_windowEnergy += sample * sample;
            ++m_scanned;
            if (++m_windowFill < m_window)
                continue;
            judge(qsizetype(m_energies.size()), m_windowEnergy);
            m_energies.push_back(m_windowEnergy);
            m_windowEnergy = 0;
            m_windowFill = 0;
        }
    }

    void judge(qsizetype index, float energy)
    {
        if (index < m_zoneWindow)
            return;
        const qsizetype middle = m_pieceStart + index * m_window + m_window / 2;
        if (index == m_zoneWindow) {
            std::vector<float> sorted = m_energies;
            std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size()) / 2, sorted.end());
            m_quiet = sorted.empty() ? 0.0f : sorted[sorted.size() / 2] / 16.0f;
            m_quietest = std::numeric_limits<float>::max();
        }
        if (index < m_lateWindow) {
            if (energy <= m_quiet)
                m_cut = middle;
            return;
        }
        if (energy < m_quietest) {
            m_quietest = energy;
            m_quietestMiddle = middle;
        }
        if (index >= m_lastWindow)
            m_cut = m_quietestMiddle;
    }

    // How far the decoder may go: not into a tenth that may still be chosen for the cut.
    qsizetype allowedFrame() const
    {
        const qsizetype measuredWindows = qsizetype(m_energies.size());
        if (measuredWindows < m_zoneWindow)
            return std::min(m_scanned, m_pieceStart + m_zoneWindow * m_window);
        return m_pieceStart + std::min(measuredWindows, m_lateWindow) * m_window;
    }

    void feed(qsizetype upTo)
    {
        if (upTo <= m_fed)
            return;
        const qsizetype bytes = (upTo - m_fed) * m_bytesPerFrame;
        m_utterance->append(*m_format, QByteArrayView(m_pending).first(bytes));
        m_pending.remove(0, bytes);
        m_fed = upTo;
    }

    // The piece ends at the cut; the next begins there, its tenths measured again from it.
    void endAtCut()
    {
        const qsizetype cut = *std::exchange(m_cut, std::nullopt);
        feed(cut);
        endPiece(cut * m_bytesPerFrame);
        m_utterance.emplace(m_decoder, m_modelRate, m_normalization);
        m_pieceStart = cut;
        m_scanned = cut;
        m_energies.clear();
        m_windowEnergy = 0;
        m_windowFill = 0;
    }

    void endPiece(qsizetype endByte)
    {
        PieceOutcome piece { { m_pieceStart * m_bytesPerFrame, endByte }, m_utterance->finish() };
        const SpeechNormalization measured = m_utterance->measuredNormalization();
        m_utterance.reset();
        if (!measured.empty())
            m_measuredNormalization = measured;
        if (piece.outcome.kind == DecodeOutcome::recognized)
            m_texts.append(piece.outcome.text);
        m_pieces.append(piece);
    }

    SpeechDecoder &m_decoder;
    int m_modelRate;
    SpeechNormalization m_normalization;
    std::optional<AudioFormat> m_format;
    int m_bytesPerFrame = 0;
    qsizetype m_window = 1;
    // Tenths of a second of a piece, counted from its start: where the search for a pause
    // begins, where the last second begins, and the last one before the limit.
    qsizetype m_zoneWindow = 0;
    qsizetype m_lateWindow = 0;
    qsizetype m_lastWindow = 0;
    std::optional<Utterance> m_utterance;
    // The audio not yet given to the decoder, from frame m_fed on.
    QByteArray m_pending;
    qint64 m_byteCount = 0;
    qsizetype m_fed = 0;
    qsizetype m_pieceStart = 0;
    // The frames measured so far, and the energies of the current piece's complete tenths.
    qsizetype m_scanned = 0;
    std::vector<float> m_energies;
    float m_windowEnergy = 0;
    qsizetype m_windowFill = 0;
    float m_quiet = 0;
    float m_quietest = std::numeric_limits<float>::max();
    qsizetype m_quietestMiddle = 0;
    std::optional<qsizetype> m_cut;
    QList<PieceOutcome> m_pieces;
    QStringList m_texts;
    SpeechNormalization m_measuredNormalization;
};

} // namespace

namespace {

// How long a live recognition waits for the one before it to hand its decoder back.
constexpr auto kTurnLimit = 2s;
// How often a live recognition that waits looks whether it was abandoned.
constexpr auto kAbandonedCheck = 1s;

} // namespace

struct SpeechTranscriptionService::Shared
{
    std::shared_ptr<SpeechModel> model;
    std::shared_ptr<SpeechDecoderPool> pool;

    // Set when the application quits: a decoding under way stops at its next slice of audio
    // rather than keep the exit waiting for a result nobody will read.
    std::atomic<bool> quitting = false;

    Mutex lock;
    // What the last dictation from each microphone measured; the next one starts from it.
    QHash<QString, SpeechNormalization> normalizations TAVRO_GUARDED_BY(lock);
    // Hands a new measure to where it is kept across runs; called on a recognition thread.
    std::function<void(const QString &, const SpeechNormalization &)> keep TAVRO_GUARDED_BY(lock);
    // The live recognitions begun, to stop at quit.
    std::vector<std::weak_ptr<Session>> sessions TAVRO_GUARDED_BY(lock);
    // Live recognitions take decoders in turn, at most two at once however many wait (each
    // decoder is large), in the order they began. The first in line waits for the one before it
    // to finish with its decoder (a fraction of a second after its audio ends) rather than load
    // another, for kTurnLimit at most; but the second decoder goes to the recording under way (the
    // last begun, its audio still coming) once it has waited that long, ahead of the others, so
    // that it keeps up with the speech and its text follows its release at once.
    static constexpr int maxLiveDecoders = SpeechDecoderPool::defaultMaxDecoders;
    int liveDecoders TAVRO_GUARDED_BY(lock) = 0;
    // The live recognitions waiting for a decoder, by their numbers (in the order they began),
    // each with whether its audio has ended; the number of the last begun.
    std::map<quint64, bool> waitingLive TAVRO_GUARDED_BY(lock);
    quint64 lastLive TAVRO_GUARDED_BY(lock) = 0;
    std::condition_variable_any turn;

    // Whether the live recognition numbered `number`, which waits for a decoder (`waitedLong`:
    // for kTurnLimit or longer), takes one now.
    bool takesDecoder(quint64 number, bool waitedLong) const TAVRO_REQUIRES(lock)
    {
        if (liveDecoders >= maxLiveDecoders || waitingLive.empty())
            return false;
        const quint64 first = waitingLive.begin()->first;
        const auto current = waitingLive.find(lastLive);
        const bool currentWaits = current != waitingLive.end() && !current->second && lastLive != first;
        if (number == first)
            return liveDecoders == 0 || (waitedLong && !currentWaits);
        return number == lastLive && currentWaits && waitedLong;
    }

    // A live recognition begins: its number, in line for a decoder.
    quint64 beginLive()
    {
        quint64 number = 0;
        {
            MutexLock guard(lock);
            number = ++lastLive;
            waitingLive.emplace(number, false);
        }
        turn.notify_all();
        return number;
    }

    // The live recognition numbered `number` no longer waits for a decoder: its audio ended
    // (`ended`) or it was cancelled (erased).
    void liveEnded(quint64 number, bool cancelled)
    {
        {
            MutexLock guard(lock);
            if (cancelled)
                waitingLive.erase(number);
            else if (const auto waiting = waitingLive.find(number); waiting != waitingLive.end())
                waiting->second = true;
        }
        turn.notify_all();
    }

    SpeechNormalization normalizationFor(const QString &device)
    {
        MutexLock guard(lock);
        return normalizations.value(device);
    }

    void remember(const QString &device, const SpeechNormalization &normalization)
    {
        if (normalization.empty())
            return;
        std::function<void(const QString &, const SpeechNormalization &)> keeping;
        {
            MutexLock guard(lock);
            normalizations.insert(device, normalization);
            keeping = keep;
        }
        if (keeping)
            keeping(device, normalization);
    }

    // Takes up what earlier runs measured, where this run has not measured yet.
    void rememberStored(const QHash<QString, SpeechNormalization> &stored)
    {
        MutexLock guard(lock);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!normalizations.contains(it.key()))
                normalizations.insert(it.key(), it.value());
        }
    }

    // A whole recording recognised in its pieces, on the calling (recognition) thread.
    // `moved`, when given, is called on this thread after each slice of audio decoded; `stop`,
    // when given, ends the recognition without a result at the next slice once it says true.
    QList<PieceOutcome> decode(const AudioFormat &format, const QByteArray &audio, const QStringList &dictionary,
        const SpeechNormalization &normalization, const std::function<void()> &moved = {},
        const std::function<bool()> &stop = {})
    {
        const qsizetype frameBytes = qsizetype(sizeof(float)) * std::max(format.channelCount, 1);
        qsizetype at = 0;
        const auto read = [&](qint64 frames) -> std::optional<QByteArray> {
            const qsizetype length = std::min<qsizetype>(frames * frameBytes, audio.size() - at);
            const QByteArray slice = QByteArray::fromRawData(audio.constData() + at, length);
            at += length;
            return slice;
        };
        return decode(format, audio.size(), read, dictionary, normalization, moved, stop);
    }

    // The same for a recording of `bytes` bytes read a slice at a time through `read`, which holds
    // no more of it than one slice.
    QList<PieceOutcome> decode(const AudioFormat &format, qint64 bytes,
        const std::function<std::optional<QByteArray>(qint64 frames)> &read, const QStringList &dictionary,
        const SpeechNormalization &normalization, const std::function<void()> &moved = {},
        const std::function<bool()> &stop = {})
    {
        SpeechDecoderPool::Lease lease = acquire(*pool, dictionary);
        if (!lease)
            return { { { 0, bytes }, { DecodeOutcome::unavailable } } };
        QList<PieceOutcome> pieces;
        {
            LivePieces decoding(*lease.decoder, model->sampleRate(), normalization);
            // Fed a quarter of a second at a time, as live audio is, so that a quit is heeded soon.
            const qint64 slice = std::max<qint64>(1, qint64(format.sampleRate / 4));
            bool failed = false;
            const auto stopping = [&] { return quitting || (stop && stop()); };
            while (!stopping()) {
                const std::optional<QByteArray> audio = read(slice);
                failed = !audio;
                if (!audio || audio->isEmpty())
                    break;
                decoding.append(format, *audio);
                if (moved)
                    moved();
            }
            if (stopping() || failed) {
                decoding.abandon();
                pieces = { { { 0, bytes }, { DecodeOutcome::failed } } };
            } else {
                pieces = decoding.finish();
            }
        }
        pool->release(std::move(lease));
        return pieces;
    }
};

// One recording's live recognition. Audio comes from the capture thread, the decoding runs on a
// recognition thread, and the handler is called on the main thread.
class SpeechTranscriptionService::Session final : public LiveTranscription, public std::enable_shared_from_this<Session>
{
public:
    // Main thread: the live recognitions begin in the order of their recordings.
    Session(std::shared_ptr<Shared> shared, const QStringList &dictionary, const QString &device)
        : dictionary(dictionary)
        , hints(contextualStrings(dictionary))
        , device(device)
        , normalization(shared->normalizationFor(device))
        , number(shared->beginLive())
        , m_shared(std::move(shared))
    {
        m_promise.start();
        future = m_promise.future();
    }

    void append(const AudioFormat &format, QByteArrayView samples) override
    {
        if (format.channelCount < 1 || samples.size() < format.bytesPerFrame())
            return;
        {
            MutexLock guard(m_lock);
            if (m_ended || m_cancelled)
                return;
            if (!m_format)
                m_format = format;
            if (format != *m_format) {
                m_oneFormat = false;
                return;
            }
            m_pending.append(samples.data(), samples.size());
        }
        m_wake.notify_one();
    }

    void end() override
    {
        {
            MutexLock guard(m_lock);
            m_ended = true;
        }
        m_wake.notify_one();
        m_shared->liveEnded(number, false);
    }

    // Main thread (or any thread at quit).
    void cancel() override
    {
        {
            MutexLock guard(m_lock);
            m_cancelled = true;
        }
        m_cancelledForHandler = true;
        m_wake.notify_one();
        // Out of the line for a decoder, should it still wait for one.
        m_shared->liveEnded(number, true);
    }

    // Main thread.
    void setHandler(PartialHandler handler) { m_handler = std::move(handler); }
    void setProgressHandler(std::function<void()> handler) override { m_progress = std::move(handler); }
    // From any thread: tells the progress handler, on the main thread, that the recognition of
    // this recording moves on.
    void reportProgress();
    // The recogniser's, whichever recording it works on: this one waits its turn behind the others.
    std::optional<double> workSeconds() const override { return RecognitionWork::seconds(); }

    bool belongsTo(const std::shared_ptr<Shared> &shared) const { return m_shared == shared; }
    // Nothing holds this recognition but its own thread: no audio and no end can come any more,
    // and the decoder it holds or waits for would be held from the others for good.
    bool abandoned() const { return weak_from_this().use_count() <= 1; }

    // On a recognition thread: decodes until the end or a cancel.
    void run();

    const QStringList dictionary;
    const QStringList hints;
    const QString device;
    // Where every piece starts from, so that recognising the recording again gives the same text.
    const SpeechNormalization normalization;
    // Its place in the order the live recognitions began.
    const quint64 number;
    QFuture<LiveResult> future;

private:
    void report(const QString &text, bool isFinal);
    void fail(const DecodeOutcome &outcome);
    // Waits for its turn to take a decoder; false when it was cancelled or the application quits
    // first.
    bool takeTurn();
    void giveTurn();

    std::shared_ptr<Shared> m_shared;
    // What the capture thread hands the recognition thread.
    Mutex m_lock;
    std::condition_variable_any m_wake;
    QByteArray m_pending TAVRO_GUARDED_BY(m_lock);
    std::optional<AudioFormat> m_format TAVRO_GUARDED_BY(m_lock);
    bool m_oneFormat TAVRO_GUARDED_BY(m_lock) = true;
    bool m_ended TAVRO_GUARDED_BY(m_lock) = false;
    bool m_cancelled TAVRO_GUARDED_BY(m_lock) = false;
    // Written by the recognition thread alone, read through `future`.
    QPromise<LiveResult> m_promise;
    // Main thread only.
    PartialHandler m_handler;
    std::function<void()> m_progress;
    std::atomic<bool> m_cancelledForHandler = false;
};

namespace {

// How often a partial text is worked out while audio keeps coming.
constexpr auto kPartialInterval = 100ms;
// How often a recognition working through its audio says that it moves on.
constexpr auto kProgressInterval = 250ms;
// The most audio handed to the decoder at once: a recognition behind the speech says it moves
// on, and hears a cancel or a quit, between two such slices.
constexpr double kSliceSeconds = 0.25;

} // namespace

void SpeechTranscriptionService::Session::report(const QString &text, bool isFinal)
{
    const QString spelled = applyDictionaryTerms(dictionary, text);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [self = weak_from_this(), spelled, isFinal] {
            const std::shared_ptr<Session> session = self.lock();
            if (!session || session->m_cancelledForHandler)
                return;
            // Copied: the handler may cancel this recognition while it runs.
            const PartialHandler handler = session->m_handler;
            if (handler)
                handler({ spelled, isFinal });
        },
        Qt::QueuedConnection);
}

void SpeechTranscriptionService::Session::reportProgress()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [self = weak_from_this()] {
            const std::shared_ptr<Session> session = self.lock();
            if (!session || session->m_cancelledForHandler)
                return;
            // Copied: the handler may cancel this recognition while it runs.
            const std::function<void()> progress = session->m_progress;
            if (progress)
                progress();
        },
        Qt::QueuedConnection);
}

void SpeechTranscriptionService::Session::fail(const DecodeOutcome &outcome)
{
    const QString description = describe(outcome);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [self = weak_from_this(), description] {
            const std::shared_ptr<Session> session = self.lock();
            if (!session || session->m_cancelledForHandler)
                return;
            qCWarning(Logger::transcription).noquote() << u"%1: %2"_qs.arg(
                QLatin1StringView(SpeechTranscriptionService::liveErrorLog), Logger::priv(description));
            session->m_handler = nullptr;
        },
        Qt::QueuedConnection);
}

bool SpeechTranscriptionService::Session::takeTurn()
{
    const auto since = std::chrono::steady_clock::now();
    // The thread is not at work while it waits: the recognition pool starts the next recognition
    // meanwhile, so that the recording under way is never held up behind those waiting.
    OffWork off;
    MutexLock guard(m_shared->lock);
    for (;;) {
        if (m_shared->quitting || !m_shared->waitingLive.contains(number) || abandoned()) {
            m_shared->waitingLive.erase(number);
            return false;
        }
        const bool waitedLong = std::chrono::steady_clock::now() - since >= kTurnLimit;
        if (m_shared->takesDecoder(number, waitedLong))
            break;
        if (waitedLong)
            m_shared->turn.wait_for(m_shared->lock, kAbandonedCheck);
        else
            m_shared->turn.wait_until(m_shared->lock, since + kTurnLimit);
    }
    m_shared->waitingLive.erase(number);
    ++m_shared->liveDecoders;
    guard.unlock();
    // The next in line moves up.
    m_shared->turn.notify_all();
    return true;
}

void SpeechTranscriptionService::Session::giveTurn()
{
    {
        MutexLock guard(m_shared->lock);
        --m_shared->liveDecoders;
    }
    m_shared->turn.notify_all();
}

void SpeechTranscriptionService::Session::run()
{
    LiveResult result;
    const RecognitionWork::OnThisThread counted;
    if (!takeTurn()) {
        m_promise.addResult(result);
        m_promise.finish();
        return;
    }
    SpeechDecoderPool::Lease lease = acquire(*m_shared->pool, dictionary);
    if (!lease) {
        giveTurn();
        fail({ DecodeOutcome::unavailable });
        m_promise.addResult(result);
        m_promise.finish();
        return;
    }

    std::optional<LivePieces> pieces;
    pieces.emplace(*lease.decoder, m_shared->model->sampleRate(), normalization);
    QString lastPartial;
    auto lastPartialAt = std::chrono::steady_clock::now() - kPartialInterval;
    auto lastProgressAt = std::chrono::steady_clock::now();
    const auto stopping = [&] { return m_cancelledForHandler || m_shared->quitting; };
    bool stopped = false;
    for (;;) {
        QByteArray batch;
        std::optional<AudioFormat> format;
        bool ended = false;
        {
            MutexLock guard(m_lock);
            while (m_pending.isEmpty() && !m_ended && !m_cancelled && !abandoned())
                m_wake.wait_for(m_lock, kAbandonedCheck);
            if (m_cancelled || m_shared->quitting || (m_pending.isEmpty() && !m_ended))
                break;
            batch.swap(m_pending);
            format = m_format;
            ended = m_ended;
            result.oneFormat = m_oneFormat;
        }
        if (ended)
            Logger::timing(Logger::transcription(), SpeechTranscriptionService::heardTheEndTiming);
        if (!batch.isEmpty()) {
            result.format = format;
            result.bytes += batch.size();
            const qsizetype frameBytes = std::max(format->bytesPerFrame(), 1);
            const qsizetype slice = std::max<qsizetype>(1, qsizetype(format->sampleRate * kSliceSeconds)) * frameBytes;
            for (qsizetype at = 0; at < batch.size(); at += slice) {
                pieces->append(*format, QByteArrayView(batch).sliced(at, std::min(slice, batch.size() - at)));
                if (stopping()) {
                    stopped = true;
                    break;
                }
                if (const auto now = std::chrono::steady_clock::now(); now - lastProgressAt >= kProgressInterval) {
                    lastProgressAt = now;
                    reportProgress();
                }
            }
            if (stopped)
                break;
        }
        // At the end the final text follows at once; a partial one would only delay it.
        const auto now = std::chrono::steady_clock::now();
        if (!batch.isEmpty() && !ended && now - lastPartialAt >= kPartialInterval) {
            lastPartialAt = now;
            const QString partial = pieces->partialText();
            if (!partial.isEmpty() && partial != lastPartial) {
                lastPartial = partial;
                report(partial, false);
            }
        }
        if (ended) {
            result.pieces = pieces->finish();
            Logger::timing(Logger::transcription(), SpeechTranscriptionService::liveFinishedTiming);
            m_shared->remember(device, pieces->measuredNormalization());
            pieces.reset();
            result.complete = true;
            break;
        }
    }
    if (pieces)
        pieces->abandon();
    pieces.reset();
    m_shared->pool->release(std::move(lease));
    giveTurn();

    if (result.complete) {
        QStringList texts;
        std::optional<DecodeOutcome> failure;
        for (const PieceOutcome &piece : std::as_const(result.pieces)) {
            if (piece.outcome.kind == DecodeOutcome::recognized)
                texts.append(piece.outcome.text);
            else if (!failure || failure->kind == DecodeOutcome::noSpeech)
                failure = piece.outcome;
        }
        if (failure && (failure->kind != DecodeOutcome::noSpeech || texts.isEmpty()))
            fail(*failure);
        else if (result.pieces.isEmpty())
            fail({ DecodeOutcome::failed });
        else
            report(texts.join(u' '), true);
    }
    m_promise.addResult(result);
    m_promise.finish();
}

namespace {

// The text of a recording of `bytes` bytes from what was heard in its pieces, written with the
// dictionary's spellings. Throws what the recogniser reported, unless a piece that heard
// nothing is among others that heard words.
TranscriptionResult resultOf(
    const QList<PieceOutcome> &pieces, const QStringList &customDictionary, qint64 bytes, const AudioFormat &format)
{
    QStringList texts;
    QList<double> confidences;
    const qsizetype count = pieces.size();
    for (qsizetype i = 0; i < count; ++i) {
        const DecodeOutcome &outcome = pieces[i].outcome;
        if (outcome.kind == DecodeOutcome::recognized) {
            texts.append(applyDictionaryTerms(customDictionary, outcome.text));
            confidences.append(outcome.confidence);
            continue;
        }
        qCWarning(Logger::transcription).noquote() << u"%1: %2"_qs.arg(
            QLatin1StringView(SpeechTranscriptionService::recognitionErrorLog), Logger::priv(describe(outcome)));
        if (count == 1 || outcome.kind != DecodeOutcome::noSpeech)
            throwFor(outcome);
        qCInfo(Logger::transcription).noquote()
            << QString::asprintf("%s (%lld of %lld)", SpeechTranscriptionService::skippedSilenceLog,
                   static_cast<long long>(i + 1), static_cast<long long>(count));
    }
    if (count == 0)
        throwFor({ DecodeOutcome::failed });

    TranscriptionResult result;
    result.text = texts.join(u' ');
    // The recogniser's model is American English, whatever the user's locale.
    result.language = QLocale::English;
    double sum = 0;
    for (const double confidence : std::as_const(confidences))
        sum += confidence;
    result.confidence = confidences.isEmpty() ? 0.0 : sum / double(confidences.size());
    result.duration = double(bytes) / (double(format.bytesPerFrame()) * format.sampleRate);
    qCInfo(Logger::transcription).noquote()
        << QString::asprintf("%s: %lld chars in %lld piece(s)", SpeechTranscriptionService::completeLog,
               static_cast<long long>(TextSegments::graphemeCount(result.text)), static_cast<long long>(count));
    return result;
}

} // namespace

SpeechTranscriptionService::SpeechTranscriptionService(
    std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->model = model;
    m_shared->pool = std::make_shared<SpeechDecoderPool>(std::move(model), std::move(phonemizer));
    if (m_shared->model && m_shared->model->isInstalled())
        m_shared->pool->prewarm();
    recognitionThreads();
    // A recognition still running when the application quits would keep its thread, and with
    // it the exit, waiting for audio that never comes.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [shared = std::weak_ptr<Shared>(m_shared)] {
            const std::shared_ptr<Shared> decoding = shared.lock();
            if (!decoding)
                return;
            decoding->quitting = true;
            std::vector<std::weak_ptr<Session>> sessions;
            {
                MutexLock guard(decoding->lock);
                sessions = decoding->sessions;
            }
            for (const std::weak_ptr<Session> &weak : sessions) {
                if (const std::shared_ptr<Session> session = weak.lock())
                    session->cancel();
            }
            decoding->turn.notify_all();
        });
    }
}

SpeechTranscriptionService::~SpeechTranscriptionService()
{
    cancelLiveTranscription();
}

QCoro::Task<bool> SpeechTranscriptionService::requestAuthorization()
{
    co_return SpeechModel::system()->isInstalled();
}

bool SpeechTranscriptionService::runsOnDevice()
{
    return SpeechModel::system()->isInstalled();
}

bool SpeechTranscriptionService::isNoSpeech(const std::exception &error)
{
    const auto *recognition = dynamic_cast<const RecognitionError *>(&error);
    return recognition && recognition->isNoSpeech();
}

QList<SpeechTranscriptionService::ByteRange> SpeechTranscriptionService::chunkRanges(
    QByteArrayView audioData, double sampleRate, int bytesPerFrame, double maxPieceSeconds)
{
    const qsizetype byteCount = audioData.size();
    if (bytesPerFrame <= 0 || !(sampleRate > 0))
        return { { 0, byteCount } };
    const PieceLimits limits(sampleRate, maxPieceSeconds);
    const qsizetype total = byteCount / bytesPerFrame;
    if (!limits.splits(0, total))
        return { { 0, byteCount } };

    const char *bytes = audioData.data();
    const auto firstChannel = [&](qsizetype frame) { return firstSample(bytes + frame * bytesPerFrame); };
    QList<ByteRange> ranges;
    qsizetype start = 0;
    do {
        const qsizetype cut = limits.cut(start, firstChannel);
        ranges.append({ start * bytesPerFrame, cut * bytesPerFrame });
        start = cut;
    } while (limits.splits(start, total));
    ranges.append({ start * bytesPerFrame, total * bytesPerFrame });
    return ranges;
}

QCoro::Task<TranscriptionResult> SpeechTranscriptionService::transcribe(
    QByteArray audioData, QStringList customDictionary, CancelToken)
{
    return recognise(std::move(audioData), m_capturedFormat, std::move(customDictionary), nullptr, {});
}

QCoro::Task<TranscriptionResult> SpeechTranscriptionService::transcribeRecording(
    CapturedRecording recording, QStringList customDictionary, CancelToken token)
{
    auto heard = std::dynamic_pointer_cast<Session>(recording.heardLive);
    if (heard && !heard->belongsTo(m_shared))
        heard.reset();
    return recognise(
        std::move(recording.audio), recording.format, std::move(customDictionary), std::move(heard), std::move(token));
}

QCoro::Task<TranscriptionResult> SpeechTranscriptionService::recognise(QByteArray audioData,
    std::optional<AudioFormat> capturedFormat, QStringList customDictionary, std::shared_ptr<Session> heard,
    CancelToken token)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->model || !shared->model->isInstalled())
        throw SpeechError(SpeechError::recognizerUnavailable);
    if (audioData.isEmpty())
        throw SpeechError(SpeechError::noAudio);
    if (!capturedFormat || capturedFormat->channelCount < 1 || !(capturedFormat->sampleRate > 0))
        throw SpeechError(SpeechError::noFormat);
    const AudioFormat format = *capturedFormat;
    const int bytesPerFrame = format.bytesPerFrame();
    if (audioData.size() < bytesPerFrame)
        throw SpeechError(SpeechError::bufferCreationFailed);

    qCInfo(Logger::transcription).noquote() << QString::asprintf("%s, %lld bytes, %fHz",
        SpeechTranscriptionService::startingLog, static_cast<long long>(audioData.size()), format.sampleRate);

    // The live recognition that was handed every byte of this recording, with the same
    // dictionary, has recognised it already.
    std::optional<QList<PieceOutcome>> pieces;
    SpeechNormalization normalization = shared->normalizationFor(m_device);
    if (const auto latest = std::dynamic_pointer_cast<Session>(latestLiveTranscription());
        latest && latest->belongsTo(shared))
        normalization = latest->normalization;
    if (heard) {
        normalization = heard->normalization;
        if (heard->hints == contextualStrings(customDictionary)) {
            // Named rather than awaited as a temporary: GCC 12 destroys temporaries of a co_await
            // expression twice.
            QFuture<LiveResult> finished = heard->future;
            const LiveResult result = co_await finished;
            // Given up while it was heard: nothing more is spent on it.
            if (token.isCancelled())
                throw CancellationError();
            if (result.complete && result.oneFormat && result.format == format && result.bytes == audioData.size()) {
                pieces = result.pieces;
                qCDebug(Logger::transcription) << SpeechTranscriptionService::usingLiveLog;
            }
        }
    }
    if (!pieces) {
        // Recognised again from its start, which on a busy computer takes a while: the dictation
        // goes on hearing that its recognition moves on, as it did from the live one.
        std::function<void()> moved;
        if (heard) {
            moved = [session = std::weak_ptr<Session>(heard), last = std::chrono::steady_clock::now()]() mutable {
                const auto now = std::chrono::steady_clock::now();
                if (now - last < kProgressInterval)
                    return;
                last = now;
                if (const std::shared_ptr<Session> alive = session.lock())
                    alive->reportProgress();
            };
        }
        QFuture<QList<PieceOutcome>> decoding = QtConcurrent::run(
            &recognitionThreads(), [shared, format, audioData, customDictionary, normalization, moved, token] {
                const RecognitionWork::OnThisThread counted;
                return shared->decode(
                    format, audioData, customDictionary, normalization, moved, [token] { return token.isCancelled(); });
            });
        pieces = co_await decoding;
        if (token.isCancelled())
            throw CancellationError();
    }

    co_return resultOf(*pieces, customDictionary, audioData.size(), format);
}

QCoro::Task<TranscriptionResult> SpeechTranscriptionService::transcribeSource(
    std::shared_ptr<RecordingSource> source, QStringList customDictionary)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->model || !shared->model->isInstalled())
        throw SpeechError(SpeechError::recognizerUnavailable);
    const AudioFormat format = source->format;
    if (format.channelCount < 1 || !(format.sampleRate > 0))
        throw SpeechError(SpeechError::noFormat);
    if (source->frames <= 0)
        throw SpeechError(SpeechError::noAudio);
    const qint64 bytes = source->frames * format.bytesPerFrame();
    qCInfo(Logger::transcription).noquote() << QString::asprintf("%s, %lld bytes, %fHz",
        SpeechTranscriptionService::startingLog, static_cast<long long>(bytes), format.sampleRate);
    const SpeechNormalization normalization = shared->normalizationFor(m_device);
    QFuture<QList<PieceOutcome>> decoding
        = QtConcurrent::run(&recognitionThreads(), [shared, source, format, bytes, customDictionary, normalization] {
              const RecognitionWork::OnThisThread counted;
              return shared->decode(format, bytes, source->read, customDictionary, normalization);
          });
    const QList<PieceOutcome> pieces = co_await decoding;
    co_return resultOf(pieces, customDictionary, bytes, format);
}

void SpeechTranscriptionService::prepareVocabulary(const QStringList &customDictionary)
{
    if (m_shared->model && m_shared->model->isInstalled())
        m_shared->pool->prepare(customDictionary);
}

void SpeechTranscriptionService::setInputDevice(const QString &deviceID)
{
    m_device = deviceID;
}

void SpeechTranscriptionService::keepNormalizationsIn(UserDefaults &defaults)
{
    m_normalizationStore = std::make_shared<SpeechNormalizationStore>(defaults);
    m_shared->rememberStored(m_normalizationStore->load());
    // The settings are the main thread's: a measure made on a recognition thread is written there.
    auto keep = [store = std::weak_ptr<SpeechNormalizationStore>(m_normalizationStore)](
                    const QString &device, const SpeechNormalization &normalization) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, device, normalization] {
                if (const std::shared_ptr<SpeechNormalizationStore> kept = store.lock())
                    kept->save(device, normalization);
            },
            Qt::QueuedConnection);
    };
    MutexLock guard(m_shared->lock);
    m_shared->keep = std::move(keep);
}

std::shared_ptr<LiveTranscription> SpeechTranscriptionService::startLiveTranscription(
    const QStringList &customDictionary, PartialHandler onPartial)
{
    if (!m_shared->model || !m_shared->model->isInstalled())
        throw SpeechError(SpeechError::recognizerUnavailable);
    auto session = std::make_shared<Session>(m_shared, customDictionary, m_device);
    session->setHandler(std::move(onPartial));
    {
        MutexLock guard(m_shared->lock);
        std::erase_if(m_shared->sessions, [](const std::weak_ptr<Session> &weak) { return weak.expired(); });
        m_shared->sessions.push_back(session);
    }
    recognitionThreads().start([session] { session->run(); });
    return session;
}
