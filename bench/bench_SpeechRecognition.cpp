// On-device recognition over the LibriVox clips of Debian's pocketsphinx-testdata:
//   - live recognition's real-time factor on one core (target: at most 0.3),
//   - how long `transcribe` takes after a live recognition of the same audio (target: within
//     50 ms for 1, 1.5, 10 and 50 s; a three-minute recording is cut in pieces),
//   - the recognition errors of dictations one after another from one microphone, as the user
//     makes them, against the reference transcriptions (target: at most 19 of the 71 words),
//   - the word error rate of whole-recording transcription.
#include "OffscreenBenchMain.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/SpeechTestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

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

// Live recognition's real-time factor, measured once on every clip: how long the decoder takes
// for a second of speech on this machine, now.
double g_liveRealTimeFactor = 0;

SpeechTranscriptionService &service()
{
    static SpeechTranscriptionService instance;
    static const bool warm = [] {
        instance.setCapturedFormat(kCapture);
        liveRecognition(instance, clips().first().audio);
        QElapsedTimer timer;
        timer.start();
        double seconds = 0;
        for (const Recording &clip : clips()) {
            liveRecognition(instance, clip.audio);
            seconds += clip.seconds;
        }
        g_liveRealTimeFactor = double(timer.nsecsElapsed()) / 1e9 / seconds;
        return true;
    }();
    (void)warm;
    return instance;
}

struct ErrorCount
{
    double errors = 0;
    double words = 0;

    void add(const QString &reference, const QString &text)
    {
        const double referenceWords = double(SpeechTestData::words(reference).size());
        errors += SpeechTestData::wordErrorRate(reference, text) * referenceWords;
        words += referenceWords;
    }
};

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
// of live recognition to the transcript. The argument is the recording's length in milliseconds.
void BM_TranscribeAfterLive(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    const double seconds = double(state.range(0)) / 1000;
    const QByteArray audio = recordingOf(seconds);
    // Live recognition decodes every piece before the last twice: once going on, in case the
    // recording ends before the piece is cut, and again up to the cut.
    const QList<SpeechTranscriptionService::ByteRange> pieces = SpeechTranscriptionService::chunkRanges(
        audio, kCapture.sampleRate, 4, SpeechTranscriptionService::maxPieceSeconds);
    double decodedSeconds = seconds;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        decodedSeconds += double(pieces[i].end - pieces[i].start) / (4 * kCapture.sampleRate);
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
        // catch up as it would have: the time this machine's decoder needs for it, with a margin.
        QThread::msleep(static_cast<unsigned long>(decodedSeconds * 1000 * g_liveRealTimeFactor * 1.5 + 100));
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
    state.counters["live_real_time_factor"] = g_liveRealTimeFactor;
}
// Every run first waits for the decoder to catch up, so a few runs are enough.
BENCHMARK(BM_TranscribeAfterLive)
    ->Arg(1000)
    ->Arg(1500)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(180000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The clips dictated one after another from one microphone, each recognised live and its result
// reused: what the user gets. The first starts from what the warm-up dictation measured.
void BM_DictationErrors(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    ErrorCount count;
    for (auto _ : state) {
        count = {};
        for (const Recording &clip : clips()) {
            liveRecognition(s, clip.audio);
            count.add(clip.reference, awaitTask(s.transcribe(clip.audio, {})).text);
        }
    }
    std::printf("Dictation errors on the LibriVox clips: %.0f of %.0f words\n", count.errors, count.words);
    state.counters["errors"] = count.errors;
    state.counters["words"] = count.words;
}
BENCHMARK(BM_DictationErrors)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Whole-recording transcription without live recognition, and the word error rate of the
// recogniser against the reference transcriptions.
void BM_TranscribeClips(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    double audioSeconds = 0;
    double wallSeconds = 0;
    ErrorCount count;
    for (auto _ : state) {
        count = {};
        for (const Recording &clip : clips()) {
            QElapsedTimer timer;
            timer.start();
            const TranscriptionResult result = awaitTask(s.transcribe(clip.audio, {}));
            wallSeconds += double(timer.nsecsElapsed()) / 1e9;
            audioSeconds += clip.seconds;
            count.add(clip.reference, result.text);
        }
    }
    state.counters["real_time_factor"] = wallSeconds / audioSeconds;
    state.counters["word_error_rate"] = count.errors / count.words;
}
BENCHMARK(BM_TranscribeClips)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
