// On-device recognition over the LibriVox clips of Debian's pocketsphinx-testdata:
//   - live recognition's real-time factor on one core (target: at most 0.3),
//   - how long `transcribe` takes after a live recognition of the same audio (target: within
//     150 ms for 10 s, and for anything up to 50 s),
//   - the word error rate against the reference transcriptions, the baseline for later work.
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/SpeechTestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

const AudioFormat kCapture { 48000, 1 };

struct Recording
{
    QByteArray audio;
    QString reference;
    double seconds = 0;
};

const QList<Recording> &clips()
{
    static const QList<Recording> recordings = [] {
        QList<Recording> list;
        for (const SpeechTestData::Clip &clip : SpeechTestData::librivoxClips()) {
            const QByteArray audio = SpeechTestData::captured(clip, kCapture.sampleRate);
            list.append({ audio, clip.reference, double(audio.size()) / (4 * kCapture.sampleRate) });
        }
        return list;
    }();
    return recordings;
}

// The clips one after another until the recording lasts at least `seconds`.
QByteArray recordingOf(double seconds)
{
    QByteArray audio;
    while (double(audio.size()) / (4 * kCapture.sampleRate) < seconds) {
        for (const Recording &clip : clips()) {
            audio += clip.audio;
            if (double(audio.size()) / (4 * kCapture.sampleRate) >= seconds)
                break;
        }
    }
    return audio.left(qsizetype(seconds * kCapture.sampleRate) * 4);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Live recognition of `audio`, every chunk handed over at once; the final update.
QString liveRecognition(SpeechTranscriptionService &service, const QByteArray &audio, bool end = true)
{
    std::optional<QString> final;
    service.beginLiveTranscription({}, [&](const PartialTranscription &p) {
        if (p.isFinal)
            final = p.text;
    });
    for (const AudioChunk &chunk : SpeechTestData::chunked(audio, kCapture))
        service.appendLiveAudio(chunk);
    if (!end)
        return {};
    service.endLiveTranscription();
    waitUntil([&] { return final.has_value(); });
    return final.value_or(QString());
}

SpeechTranscriptionService &service()
{
    static SpeechTranscriptionService instance;
    static const bool warm = [] {
        instance.setCapturedFormat(kCapture);
        liveRecognition(instance, clips().first().audio);
        return true;
    }();
    (void)warm;
    return instance;
}

// Live recognition with the audio arriving faster than it could be spoken: the time it takes
// is the decoder's own work, on the one thread that live recognition runs on.
void BM_LiveRecognition(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    double audioSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        for (const Recording &clip : clips()) {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(liveRecognition(s, clip.audio));
            wallSeconds += double(timer.nsecsElapsed()) / 1e9;
            audioSeconds += clip.seconds;
        }
    }
    state.counters["real_time_factor"] = wallSeconds / audioSeconds;
}
BENCHMARK(BM_LiveRecognition)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dictation pipeline's order: live recognition has kept up with the speaker; the capture
// stops, live recognition ends and the whole recording is asked for at once. Timed from the end
// of live recognition to the transcript.
void BM_TranscribeAfterLive(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    const QByteArray audio = recordingOf(double(state.range(0)));
    double total = 0;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<AudioChunk> chunks = SpeechTestData::chunked(audio, kCapture);
        std::optional<QString> final;
        s.beginLiveTranscription({}, [&](const PartialTranscription &p) {
            if (p.isFinal)
                final = p.text;
        });
        for (qsizetype i = 0; i + 1 < chunks.size(); ++i)
            s.appendLiveAudio(chunks[i]);
        // Spoken in real time, the speech took far longer than decoding it; let the decoder
        // catch up as it would have.
        QThread::msleep(static_cast<unsigned long>(state.range(0) * 1000 * 0.25));
        s.appendLiveAudio(chunks.last());
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        s.endLiveTranscription();
        const TranscriptionResult result = awaitTask(s.transcribe(audio, {}));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(result.text);
        total += ms;
        worst = std::max(worst, ms);
        state.PauseTiming();
        waitUntil([&] { return final.has_value(); });
        state.ResumeTiming();
    }
    state.counters["answer_ms"] = total / double(state.iterations());
    state.counters["worst_ms"] = worst;
}
// Every run first waits a quarter of the recording's length, so two runs are enough.
BENCHMARK(BM_TranscribeAfterLive)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

// Whole-recording transcription without live recognition, and the word error rate of the
// recogniser against the reference transcriptions.
void BM_TranscribeClips(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    double audioSeconds = 0;
    double wallSeconds = 0;
    double errors = 0;
    double words = 0;
    for (auto _ : state) {
        errors = 0;
        words = 0;
        for (const Recording &clip : clips()) {
            QElapsedTimer timer;
            timer.start();
            const TranscriptionResult result = awaitTask(s.transcribe(clip.audio, {}));
            wallSeconds += double(timer.nsecsElapsed()) / 1e9;
            audioSeconds += clip.seconds;
            const double referenceWords = double(SpeechTestData::words(clip.reference).size());
            errors += SpeechTestData::wordErrorRate(clip.reference, result.text) * referenceWords;
            words += referenceWords;
        }
    }
    state.counters["real_time_factor"] = wallSeconds / audioSeconds;
    state.counters["word_error_rate"] = errors / words;
}
BENCHMARK(BM_TranscribeClips)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
