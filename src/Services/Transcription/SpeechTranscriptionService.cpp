#include "Services/Transcription/SpeechTranscriptionService.h"

#include "Models/Logger.h"
#include "Platform/TextSegments.h"
#include "Services/DictionaryTerms.h"
#include "Services/Transcription/SpeechAudioFeeder.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "Services/Transcription/SpeechError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>

#include <condition_variable>
#include <deque>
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

// What a live recognition heard, so that a transcription of the same audio can use it.
struct LiveResult
{
    // False when the recognition was cancelled before its end.
    bool complete = false;
    DecodeOutcome outcome;
    std::optional<AudioFormat> format;
    qint64 byteCount = 0;
    QByteArray digest;
};

// One utterance on a decoder the caller holds: audio in, partial texts and the final result out.
class Utterance
{
public:
    Utterance(SpeechDecoder &decoder, int modelRate)
        : m_decoder(decoder)
        , m_modelRate(modelRate)
        , m_ok(decoder.startUtterance())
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

    DecodeOutcome decode(const AudioFormat &format, const QByteArray &audio, ByteRange range, const QStringList &hints)
    {
        SpeechDecoderPool::Lease lease = pool->acquire(hints);
        if (!lease)
            return { DecodeOutcome::unavailable };
        DecodeOutcome outcome;
        {
            Utterance utterance(*lease.decoder, model->sampleRate());
            utterance.append(format, QByteArrayView(audio).sliced(range.start, range.end - range.start));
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
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [state = std::weak_ptr<LiveState>(m_live)] {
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
    const qsizetype limit = qsizetype(maxPieceSeconds * sampleRate);
    const qsizetype slack = qsizetype(5.0 * sampleRate);
    const qsizetype total = byteCount / bytesPerFrame;
    if (total <= limit + slack || limit <= 0)
        return { { 0, byteCount } };

    const qsizetype search = qsizetype(6.0 * sampleRate);
    const qsizetype window = std::max<qsizetype>(1, qsizetype(0.1 * sampleRate));
    const qsizetype half = window / 2;
    const char *bytes = audioData.data();
    auto firstChannel = [&](qsizetype frame) {
        float sample;
        std::memcpy(&sample, bytes + frame * bytesPerFrame, sizeof sample);
        return sample;
    };

    QList<ByteRange> ranges;
    qsizetype start = 0;
    qsizetype cut = 0;
    do {
        const qsizetype end = start + limit;
        cut = end;
        float best = std::numeric_limits<float>::max();
        // The search never reaches back before the piece's own start (only possible with a
        // limit shorter than the search zone).
        for (qsizetype w = std::max(start, end - search); w + window <= end; w += window) {
            float energy = 0;
            for (qsizetype f = w; f < w + window; ++f) {
                const float sample = firstChannel(f);
                energy += sample * sample;
            }
            if (energy < best) {
                best = energy;
                cut = w + half;
            }
        }
        ranges.append({ start * bytesPerFrame, cut * bytesPerFrame });
        start = cut;
    } while (total - cut > limit + slack);
    ranges.append({ cut * bytesPerFrame, total * bytesPerFrame });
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

    // A live recognition that heard exactly this recording has already decoded it.
    std::optional<DecodeOutcome> reused;
    const std::shared_ptr<LiveSession> live = m_live->finished;
    if (ranges.size() == 1 && live && live->hints == hints) {
        QFuture<QByteArray> digest
            = QtConcurrent::run([audioData] { return QCryptographicHash::hash(audioData, QCryptographicHash::Sha1); });
        const LiveResult heard = co_await live->future;
        const QByteArray ours = co_await digest;
        if (heard.complete && heard.format == format && heard.byteCount == audioData.size() && heard.digest == ours) {
            reused = heard.outcome;
            qCDebug(Logger::transcription) << "Using the live recognition of the same audio";
        }
    }

    QStringList texts;
    QList<double> confidences;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const ByteRange range = ranges[i];
        if (range.end - range.start < bytesPerFrame)
            throw SpeechError(SpeechError::bufferCreationFailed);
        DecodeOutcome outcome;
        if (reused) {
            outcome = *reused;
        } else {
            // Named rather than awaited as a temporary: GCC 12 destroys temporaries of a co_await
            // expression twice.
            QFuture<DecodeOutcome> decoding = QtConcurrent::run(
                [shared, format, audioData, range, hints] { return shared->decode(format, audioData, range, hints); });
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
    double sum = 0;
    for (const double confidence : std::as_const(confidences))
        sum += confidence;
    result.confidence = confidences.isEmpty() ? 0.0 : sum / double(confidences.size());
    result.duration = double(audioData.size()) / (double(bytesPerFrame) * format.sampleRate);
    qCInfo(Logger::transcription).noquote() << QString::asprintf("Transcription complete: %lld chars in %lld piece(s)",
        static_cast<long long>(TextSegments::graphemeCount(result.text)), static_cast<long long>(ranges.size()));
    co_return result;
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

        SpeechDecoderPool::Lease lease = shared->pool->acquire(session->hints);
        if (!lease) {
            result.outcome.kind = DecodeOutcome::unavailable;
            fail(result.outcome);
            session->promise.addResult(result);
            session->promise.finish();
            return;
        }

        QCryptographicHash digest(QCryptographicHash::Sha1);
        QString lastPartial;
        std::optional<Utterance> utterance;
        utterance.emplace(*lease.decoder, shared->model->sampleRate());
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
                utterance->append(chunk.format, chunk.data);
                digest.addData(chunk.data);
                result.byteCount += chunk.data.size();
            }
            if (!batch.empty()) {
                const QString partial = utterance->partialText();
                if (!partial.isEmpty() && partial != lastPartial) {
                    lastPartial = partial;
                    report(partial, false);
                }
            }
            if (ended) {
                result.outcome = utterance->finish();
                utterance.reset();
                result.complete = true;
                result.digest = digest.result();
                if (result.outcome.kind == DecodeOutcome::recognized)
                    report(result.outcome.text, true);
                else
                    fail(result.outcome);
                break;
            }
        }
        if (utterance)
            utterance->abandon();
        utterance.reset();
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
