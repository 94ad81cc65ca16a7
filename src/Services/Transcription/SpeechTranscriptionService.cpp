#include "Services/Transcription/SpeechTranscriptionService.h"

#include "Models/Logger.h"
#include "Platform/TextSegments.h"
#include "Services/DictionaryTerms.h"
#include "Services/Transcription/SpeechAudioFeeder.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "Services/Transcription/SpeechError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>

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

// A hash of a byte stream that does not depend on how the stream was cut: a recording hashed
// chunk by chunk as it arrives and the same recording hashed in one piece agree, so the check
// that they are the same audio can run over the whole recording while the last chunks are still
// being decoded.
class StreamHash
{
public:
    void add(QByteArrayView bytes)
    {
        const char *data = bytes.data();
        qsizetype i = 0;
        const qsizetype size = bytes.size();
        while (m_pendingBytes > 0 && i < size)
            takeByte(uchar(data[i++]));
        for (; i + 8 <= size; i += 8) {
            quint64 word;
            std::memcpy(&word, data + i, sizeof word);
            mix(word);
        }
        while (i < size)
            takeByte(uchar(data[i++]));
        m_byteCount += size;
    }

    friend bool operator==(const StreamHash &a, const StreamHash &b)
    {
        return a.m_byteCount == b.m_byteCount && a.m_state == b.m_state && a.m_pending == b.m_pending;
    }

private:
    void takeByte(uchar byte)
    {
        m_pending |= quint64(byte) << (8 * m_pendingBytes);
        if (++m_pendingBytes == 8) {
            mix(m_pending);
            m_pending = 0;
            m_pendingBytes = 0;
        }
    }
    void mix(quint64 word)
    {
        m_state = (m_state ^ (word * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
        m_state ^= m_state >> 31;
    }

    quint64 m_state = 0xCBF29CE484222325ULL;
    quint64 m_pending = 0;
    int m_pendingBytes = 0;
    qint64 m_byteCount = 0;
};

// What a live recognition heard, so that a transcription of the same audio can use it.
struct LiveResult
{
    // False when the recognition was cancelled before its end.
    bool complete = false;
    QList<PieceOutcome> pieces;
    std::optional<AudioFormat> format;
    StreamHash audio;
};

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

} // namespace

struct SpeechTranscriptionService::Shared
{
    std::shared_ptr<SpeechModel> model;
    std::shared_ptr<SpeechDecoderPool> pool;

    // Set when the application quits: a decoding under way stops at its next slice of audio
    // rather than keep the exit waiting for a result nobody will read.
    std::atomic<bool> quitting = false;

    std::mutex lock;
    // What the last dictation from each microphone measured; the next one starts from it.
    QHash<QString, SpeechNormalization> normalizations;

    SpeechNormalization normalizationFor(const QString &device)
    {
        std::lock_guard guard(lock);
        return normalizations.value(device);
    }

    void remember(const QString &device, const SpeechNormalization &normalization)
    {
        if (normalization.empty())
            return;
        std::lock_guard guard(lock);
        normalizations.insert(device, normalization);
    }

    DecodeOutcome decode(const AudioFormat &format, const QByteArray &audio, ByteRange range,
        const QStringList &dictionary, const SpeechNormalization &normalization)
    {
        SpeechDecoderPool::Lease lease = pool->acquire(dictionary);
        if (!lease)
            return { DecodeOutcome::unavailable };
        DecodeOutcome outcome { DecodeOutcome::failed };
        {
            Utterance utterance(*lease.decoder, model->sampleRate(), normalization);
            // Fed a quarter of a second at a time, as live audio is, so that a quit is heeded soon.
            const qsizetype frameBytes = qsizetype(sizeof(float)) * std::max(format.channelCount, 1);
            const qsizetype slice = std::max<qsizetype>(1, qsizetype(format.sampleRate / 4)) * frameBytes;
            const QByteArrayView piece = QByteArrayView(audio).sliced(range.start, range.end - range.start);
            for (qsizetype at = 0; at < piece.size() && !quitting; at += slice)
                utterance.append(format, piece.sliced(at, std::min(slice, piece.size() - at)));
            if (quitting)
                utterance.abandon();
            else
                outcome = utterance.finish();
        }
        pool->release(std::move(lease));
        return outcome;
    }
};

// One live recognition, shared by the main thread (which queues audio) and its worker.
struct SpeechTranscriptionService::LiveSession
{
    QStringList dictionary;
    QStringList hints;
    QString device;
    // Where every piece starts from, so that decoding the recording again gives the same text.
    SpeechNormalization normalization;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<AudioChunk> queue;
    bool ended = false;
    bool cancelled = false;

    QPromise<LiveResult> promise;
    QFuture<LiveResult> future;

    void cancel()
    {
        {
            std::lock_guard guard(lock);
            cancelled = true;
        }
        wake.notify_one();
    }
};

// Main-thread state of live recognition.
struct SpeechTranscriptionService::LiveState
{
    std::shared_ptr<LiveSession> session;
    PartialHandler handler;
    // The last recognition whose audio ended, kept for a transcription of the same audio.
    std::shared_ptr<LiveSession> finished;
    QString device;
};

namespace {

// Runs `action` on the main thread if `session` is still the live one by then.
template <typename State, typename Session, typename Action>
void postToLive(const std::weak_ptr<State> &state, const std::shared_ptr<Session> &session, Action action)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [state, session, action = std::move(action)]() mutable {
            const std::shared_ptr<State> live = state.lock();
            if (!live || live->session != session)
                return;
            action(*live);
        },
        Qt::QueuedConnection);
}

// How a recording is cut into pieces, in frames.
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

float firstSample(const char *frame)
{
    float sample;
    std::memcpy(&sample, frame, sizeof sample);
    return sample;
}

// Live recognition of a recording in the same pieces `chunkRanges` cuts it into, each decoded
// while it is spoken. Where a piece would be cut is known once its limit is reached, but whether
// it is cut at all only once the recording outlasts the slack after that. Until then the piece
// goes on (a recording that ends in the slack is answered at once); once the cut is certain, the
// piece is decoded again up to the cut from the audio kept for it, and the next piece catches up
// from there while the user is still speaking.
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

    void append(const AudioFormat &format, const QByteArray &chunk)
    {
        if (!m_format) {
            m_format = format;
            m_bytesPerFrame = format.bytesPerFrame();
            m_limits.emplace(format.sampleRate, SpeechTranscriptionService::maxPieceSeconds);
        }
        m_utterance->append(format, chunk);
        m_piece += chunk;
        m_byteCount += chunk.size();
        const PieceLimits &limits = *m_limits;
        while (limits.splits(m_pieceStart, totalFrames()))
            cutPiece();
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
        if (!m_format) {
            abandon();
            return {};
        }
        endPiece(m_pieces.isEmpty() ? m_byteCount : totalFrames() * m_bytesPerFrame);
        return m_pieces;
    }

    // The normalisation the last piece with speech measured; empty when none had any.
    SpeechNormalization measuredNormalization() const { return m_measured; }

    void abandon()
    {
        if (m_utterance)
            m_utterance->abandon();
        m_utterance.reset();
    }

private:
    qsizetype totalFrames() const { return m_byteCount / m_bytesPerFrame; }

    // The piece is certain to end at its cut: decodes it to there, and the next one from there.
    void cutPiece()
    {
        const qsizetype pieceStart = m_pieceStart;
        const qsizetype cut = m_limits->cut(pieceStart,
            [&](qsizetype frame) { return firstSample(m_piece.constData() + (frame - pieceStart) * m_bytesPerFrame); });
        const qsizetype cutOffset = (cut - pieceStart) * m_bytesPerFrame;
        m_utterance->abandon();
        m_utterance.emplace(m_decoder, m_modelRate, m_normalization);
        m_utterance->append(*m_format, QByteArrayView(m_piece).first(cutOffset));
        endPiece(cut * m_bytesPerFrame);
        m_piece.remove(0, cutOffset);
        m_pieceStart = cut;
        m_utterance.emplace(m_decoder, m_modelRate, m_normalization);
        m_utterance->append(*m_format, m_piece);
    }

    void endPiece(qsizetype endByte)
    {
        PieceOutcome piece { { m_pieceStart * m_bytesPerFrame, endByte }, m_utterance->finish() };
        const SpeechNormalization measured = m_utterance->measuredNormalization();
        m_utterance.reset();
        if (!measured.empty())
            m_measured = measured;
        if (piece.outcome.kind == DecodeOutcome::recognized)
            m_texts.append(piece.outcome.text);
        m_pieces.append(piece);
    }

    SpeechDecoder &m_decoder;
    int m_modelRate;
    SpeechNormalization m_normalization;
    std::optional<AudioFormat> m_format;
    int m_bytesPerFrame = 0;
    std::optional<PieceLimits> m_limits;
    std::optional<Utterance> m_utterance;
    // The audio of the current piece, for decoding it again up to its cut.
    QByteArray m_piece;
    qint64 m_byteCount = 0;
    qsizetype m_pieceStart = 0;
    QList<PieceOutcome> m_pieces;
    QStringList m_texts;
    SpeechNormalization m_measured;
};

} // namespace

SpeechTranscriptionService::SpeechTranscriptionService(
    std::shared_ptr<SpeechModel> model, std::shared_ptr<Phonemizer> phonemizer)
    : m_shared(std::make_shared<Shared>())
    , m_live(std::make_shared<LiveState>())
{
    m_shared->model = model;
    m_shared->pool = std::make_shared<SpeechDecoderPool>(std::move(model), std::move(phonemizer));
    if (m_shared->model && m_shared->model->isInstalled())
        m_shared->pool->prewarm();
    // A recognition still running when the application quits would keep its worker, and with
    // it the exit, waiting for audio that never comes.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
            [state = std::weak_ptr<LiveState>(m_live), shared = std::weak_ptr<Shared>(m_shared)] {
                if (const std::shared_ptr<Shared> decoding = shared.lock())
                    decoding->quitting = true;
                const std::shared_ptr<LiveState> live = state.lock();
                if (live && live->session)
                    live->session->cancel();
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
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->model || !shared->model->isInstalled())
        throw SpeechError(SpeechError::recognizerUnavailable);
    if (audioData.isEmpty())
        throw SpeechError(SpeechError::noAudio);
    if (!m_capturedFormat || m_capturedFormat->channelCount < 1 || !(m_capturedFormat->sampleRate > 0))
        throw SpeechError(SpeechError::noFormat);
    const AudioFormat format = *m_capturedFormat;

    qCInfo(Logger::transcription).noquote() << QString::asprintf(
        "Starting speech recognition, %lld bytes, %fHz", static_cast<long long>(audioData.size()), format.sampleRate);

    const int bytesPerFrame = format.bytesPerFrame();
    const QList<ByteRange> ranges = chunkRanges(audioData, format.sampleRate, bytesPerFrame, maxPieceSeconds);
    const QStringList hints = contextualStrings(customDictionary);

    // A live recognition that heard exactly this recording has already decoded it; decoding it
    // again starts from where that one started.
    std::optional<QList<PieceOutcome>> reused;
    const std::shared_ptr<LiveSession> live = m_live->finished;
    const SpeechNormalization normalization = live ? live->normalization : shared->normalizationFor(m_live->device);
    if (live && live->hints == hints) {
        // Whether this is the audio live recognition heard is checked on the pool beside its
        // last decode; the answer comes back to this thread once.
        QFuture<std::optional<QList<PieceOutcome>>> check = QtConcurrent::run(
            [heardFuture = live->future, audioData, format, ranges]() -> std::optional<QList<PieceOutcome>> {
                StreamHash recording;
                recording.add(audioData);
                const LiveResult heard = heardFuture.result();
                QList<ByteRange> heardRanges;
                for (const PieceOutcome &piece : heard.pieces)
                    heardRanges.append(piece.range);
                if (heard.complete && heard.format == format && heardRanges == ranges && heard.audio == recording)
                    return heard.pieces;
                return std::nullopt;
            });
        // Named rather than awaited as a temporary: GCC 12 destroys temporaries of a co_await
        // expression twice.
        reused = co_await check;
        if (reused)
            qCDebug(Logger::transcription) << "Using the live recognition of the same audio";
    }

    QStringList texts;
    QList<double> confidences;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const ByteRange range = ranges[i];
        if (range.end - range.start < bytesPerFrame)
            throw SpeechError(SpeechError::bufferCreationFailed);
        DecodeOutcome outcome;
        if (reused) {
            outcome = (*reused)[i].outcome;
        } else {
            QFuture<DecodeOutcome> decoding
                = QtConcurrent::run([shared, format, audioData, range, customDictionary, normalization] {
                      return shared->decode(format, audioData, range, customDictionary, normalization);
                  });
            outcome = co_await decoding;
        }
        if (outcome.kind == DecodeOutcome::recognized) {
            texts.append(applyDictionaryTerms(customDictionary, outcome.text));
            confidences.append(outcome.confidence);
            continue;
        }
        qCWarning(Logger::transcription).noquote()
            << u"Speech recognition error: %1"_qs.arg(Logger::priv(describe(outcome)));
        if (ranges.size() == 1 || outcome.kind != DecodeOutcome::noSpeech)
            throwFor(outcome);
        qCInfo(Logger::transcription).noquote() << QString::asprintf("Skipped a silent stretch (%lld of %lld)",
            static_cast<long long>(i + 1), static_cast<long long>(ranges.size()));
    }

    TranscriptionResult result;
    result.text = texts.join(u' ');
    // The recogniser's model is American English, whatever the user's locale.
    result.language = QLocale::English;
    double sum = 0;
    for (const double confidence : std::as_const(confidences))
        sum += confidence;
    result.confidence = confidences.isEmpty() ? 0.0 : sum / double(confidences.size());
    result.duration = double(audioData.size()) / (double(bytesPerFrame) * format.sampleRate);
    qCInfo(Logger::transcription).noquote() << QString::asprintf("Transcription complete: %lld chars in %lld piece(s)",
        static_cast<long long>(TextSegments::graphemeCount(result.text)), static_cast<long long>(ranges.size()));
    co_return result;
}

void SpeechTranscriptionService::prepareVocabulary(const QStringList &customDictionary)
{
    if (m_shared->model && m_shared->model->isInstalled())
        m_shared->pool->prepare(customDictionary);
}

void SpeechTranscriptionService::setInputDevice(const QString &deviceID)
{
    m_live->device = deviceID;
}

void SpeechTranscriptionService::beginLiveTranscription(const QStringList &customDictionary, PartialHandler onPartial)
{
    if (!m_shared->model || !m_shared->model->isInstalled())
        throw SpeechError(SpeechError::recognizerUnavailable);
    cancelLiveTranscription();
    m_live->finished.reset();

    auto session = std::make_shared<LiveSession>();
    session->dictionary = customDictionary;
    session->hints = contextualStrings(customDictionary);
    session->device = m_live->device;
    session->normalization = m_shared->normalizationFor(session->device);
    session->future = session->promise.future();
    session->promise.start();
    m_live->session = session;
    m_live->handler = std::move(onPartial);

    const std::weak_ptr<LiveState> state = m_live;
    QThreadPool::globalInstance()->start([shared = m_shared, session, state] {
        LiveResult result;
        auto report = [&](const QString &text, bool isFinal) {
            const QString spelled = applyDictionaryTerms(session->dictionary, text);
            postToLive(state, session, [spelled, isFinal](LiveState &live) {
                // Copied: the handler may end or restart live recognition while it runs.
                const PartialHandler handler = live.handler;
                if (handler)
                    handler({ spelled, isFinal });
            });
        };
        auto fail = [&](const DecodeOutcome &outcome) {
            const QString description = describe(outcome);
            postToLive(state, session, [description](LiveState &live) {
                qCWarning(Logger::transcription).noquote()
                    << u"Live speech recognition error: %1"_qs.arg(Logger::priv(description));
                live.session.reset();
                live.handler = nullptr;
            });
        };

        SpeechDecoderPool::Lease lease = shared->pool->acquire(session->dictionary);
        if (!lease) {
            fail({ DecodeOutcome::unavailable });
            session->promise.addResult(result);
            session->promise.finish();
            return;
        }

        QString lastPartial;
        std::optional<LivePieces> pieces;
        pieces.emplace(*lease.decoder, shared->model->sampleRate(), session->normalization);
        for (;;) {
            std::deque<AudioChunk> batch;
            bool ended = false;
            {
                std::unique_lock lock(session->lock);
                session->wake.wait(
                    lock, [&] { return !session->queue.empty() || session->ended || session->cancelled; });
                if (session->cancelled)
                    break;
                batch.swap(session->queue);
                ended = session->ended;
            }
            for (const AudioChunk &chunk : batch) {
                // One capture has one format; audio in another could not be the same recording.
                if (result.format && chunk.format != *result.format)
                    continue;
                result.format = chunk.format;
                pieces->append(chunk.format, chunk.data);
                result.audio.add(chunk.data);
            }
            // At the end the final text follows at once; a partial one would only delay it.
            if (!batch.empty() && !ended) {
                const QString partial = pieces->partialText();
                if (!partial.isEmpty() && partial != lastPartial) {
                    lastPartial = partial;
                    report(partial, false);
                }
            }
            if (ended) {
                result.pieces = pieces->finish();
                shared->remember(session->device, pieces->measuredNormalization());
                pieces.reset();
                result.complete = true;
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
                break;
            }
        }
        if (pieces)
            pieces->abandon();
        pieces.reset();
        shared->pool->release(std::move(lease));
        session->promise.addResult(result);
        session->promise.finish();
    });
}

void SpeechTranscriptionService::appendLiveAudio(const AudioChunk &chunk)
{
    const std::shared_ptr<LiveSession> session = m_live->session;
    if (!session || chunk.format.channelCount < 1 || chunk.data.size() < chunk.format.bytesPerFrame())
        return;
    {
        std::lock_guard lock(session->lock);
        if (session->ended || session->cancelled)
            return;
        session->queue.push_back(chunk);
    }
    session->wake.notify_one();
}

void SpeechTranscriptionService::endLiveTranscription()
{
    const std::shared_ptr<LiveSession> session = m_live->session;
    if (!session)
        return;
    {
        std::lock_guard lock(session->lock);
        session->ended = true;
    }
    session->wake.notify_one();
    m_live->finished = session;
}

void SpeechTranscriptionService::cancelLiveTranscription()
{
    const std::shared_ptr<LiveSession> session = m_live->session;
    m_live->session.reset();
    m_live->handler = nullptr;
    if (!session)
        return;
    if (m_live->finished == session)
        m_live->finished.reset();
    session->cancel();
}
