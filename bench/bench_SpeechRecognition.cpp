// On-device recognition over the LibriVox clips of Debian's pocketsphinx-testdata:
//   - live recognition's real-time factor on one core (target: at most 0.2),
//   - how long the transcription of a recording takes once its live recognition has heard its
//     end (targets: 10 / 30 / 80 / 120 ms for 1 / 10 / 50 / 180 s; a long recording is cut in
//     pieces as it is heard),
//   - the same for releases during a long dictation, its last ten seconds spoken in real time
//     (target: nothing waits for a piece's cut; with the 250 ms tail, within 0.40 s),
//   - the recognition errors of dictations one after another from a microphone just chosen, as the
//     user makes them, against the reference transcriptions (target: at most 15 of the 71 words),
//   - the word error rate of whole-recording transcription,
//   - the kernel's peak of the resident memory while 5 or 24 dictations wait to be recognised at
//     once, as after a hold of the main thread or on a starved machine (target: within 150 MB of
//     the memory at rest), and that their texts come in order, each with its own words.
#include "OffscreenBenchMain.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/SpeechTestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const AudioFormat kCapture { 48000, 1 };

struct Clip
{
    QByteArray audio;
    QString reference;
    double seconds = 0;
};

const QList<Clip> &clips()
{
    static const QList<Clip> recordings = [] {
        QList<Clip> list;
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
        for (const Clip &clip : clips()) {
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

// A live recognition of `audio`, every chunk handed over at once; `end` also waits for its final
// update.
struct Heard
{
    std::shared_ptr<LiveTranscription> live;
    std::shared_ptr<std::optional<QString>> final = std::make_shared<std::optional<QString>>();
};

Heard hear(SpeechTranscriptionService &service, const QByteArray &audio, qsizetype leaveOut = 0)
{
    Heard heard;
    heard.live = service.startLiveTranscription({}, [final = heard.final](const PartialTranscription &p) {
        if (p.isFinal)
            *final = p.text;
    });
    const QList<AudioChunk> chunks = SpeechTestData::chunked(audio, kCapture);
    for (qsizetype i = 0; i + leaveOut < chunks.size(); ++i)
        heard.live->append(chunks[i].format, chunks[i].data);
    return heard;
}

QString liveRecognition(SpeechTranscriptionService &service, const QByteArray &audio)
{
    Heard heard = hear(service, audio);
    heard.live->end();
    waitUntil([&] { return heard.final->has_value(); });
    return heard.final->value_or(QString());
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
        for (const Clip &clip : clips()) {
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
        for (const Clip &clip : clips()) {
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
    double total = 0;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<AudioChunk> chunks = SpeechTestData::chunked(audio, kCapture);
        Heard heard = hear(s, audio, 1);
        // Spoken in real time, the speech took far longer than decoding it; let the decoder
        // catch up as it would have: the time this machine's decoder needs for it, with a margin.
        QThread::msleep(static_cast<unsigned long>(seconds * 1000 * g_liveRealTimeFactor * 1.5 + 100));
        heard.live->append(chunks.last().format, chunks.last().data);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        heard.live->end();
        const TranscriptionResult result = awaitTask(s.transcribeRecording({ audio, kCapture, heard.live }, {}));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(result.text);
        total += ms;
        worst = std::max(worst, ms);
        state.PauseTiming();
        waitUntil([&] { return heard.final->has_value(); });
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

// A long dictation let go at the given millisecond: the decoder catches up with all but its last
// ten seconds, and those come as the capture hands them over, a hundredth of a second at a time in
// real time, so that the release finds live recognition where a user's release would, whatever it
// was doing at the cut of a piece (the first piece is cut between its 44th and 50th second).
// Timed from the end of the capture to the transcript; add the 250 ms tail for the user's wait.
void BM_ReleaseDuringALongDictation(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    const double seconds = double(state.range(0)) / 1000;
    const QByteArray audio = recordingOf(seconds);
    const qsizetype spokenBytes = qsizetype(10 * kCapture.sampleRate) * 4;
    const qsizetype readBytes = qsizetype(kCapture.sampleRate / 100) * 4;
    std::vector<double> answers;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray before = audio.left(audio.size() - spokenBytes);
        Heard heard = hear(s, before);
        QThread::msleep(static_cast<unsigned long>(seconds * 1000 * g_liveRealTimeFactor * 1.5 + 100));
        QElapsedTimer speaking;
        speaking.start();
        for (qsizetype at = before.size(); at < audio.size(); at += readBytes) {
            const qint64 due = qint64(double(at - before.size()) / (4 * kCapture.sampleRate) * 1e9);
            while (speaking.nsecsElapsed() < due)
                QThread::usleep(500);
            heard.live->append(kCapture, QByteArrayView(audio).sliced(at, std::min(readBytes, audio.size() - at)));
        }
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        heard.live->end();
        const TranscriptionResult result = awaitTask(s.transcribeRecording({ audio, kCapture, heard.live }, {}));
        answers.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(result.text);
        state.PauseTiming();
        waitUntil([&] { return heard.final->has_value(); });
        state.ResumeTiming();
    }
    std::sort(answers.begin(), answers.end());
    std::printf("Released at %.1f s: answered %.0f ms after the capture ended (median of %zu, worst %.0f ms)\n",
        seconds, answers[answers.size() / 2], answers.size(), answers.back());
    state.counters["answer_ms"] = answers[answers.size() / 2];
    state.counters["worst_ms"] = answers.back();
}
BENCHMARK(BM_ReleaseDuringALongDictation)
    ->Arg(49500)
    ->Arg(58000)
    ->Arg(66000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The clips dictated one after another from a microphone just chosen, each recognised live and its
// result reused: what the user gets. The first measures its own opening; each next one starts
// from what the one before measured. The microphone is one of its own, so that the figure does not
// depend on what the benchmarks run before it dictated.
void BM_DictationErrors(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    ErrorCount count;
    int microphone = 0;
    for (auto _ : state) {
        s.setInputDevice(QStringLiteral("LibriVox reader %1").arg(++microphone));
        count = {};
        for (const Clip &clip : clips()) {
            Heard heard = hear(s, clip.audio);
            heard.live->end();
            count.add(clip.reference, awaitTask(s.transcribeRecording({ clip.audio, kCapture, heard.live }, {})).text);
        }
    }
    s.setInputDevice({});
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
        for (const Clip &clip : clips()) {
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

// The process's memory as the kernel counts it, in megabytes: "VmRSS" or "VmHWM".
double statusMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Dictations recorded while the program could not recognise them, all handed to live recognition
// at once with their audio whole: the kernel's peak over the memory at rest while they are
// recognised, how far from its turn a text came (they are taken in order, two at a time, so a
// short one may end before a long one begun just before it: at most one place), and how many
// texts have their own clip's words. The argument is how many dictations wait.
void BM_WaitingDictationsMemory(benchmark::State &state)
{
    SpeechTranscriptionService &s = service();
    const int count = int(state.range(0));
    double rest = 0;
    double peak = 0;
    qsizetype outOfTurn = 0;
    int ownWords = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rest = statusMegabytes("VmRSS");
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool restarted = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        state.ResumeTiming();
        auto finals = std::make_shared<QList<std::pair<int, QString>>>();
        std::vector<std::shared_ptr<LiveTranscription>> lives;
        for (int i = 0; i < count; ++i) {
            lives.push_back(s.startLiveTranscription({}, [finals, i](const PartialTranscription &p) {
                if (p.isFinal)
                    finals->append({ i, p.text });
            }));
            const QList<AudioChunk> chunks = SpeechTestData::chunked(clips().at(i % clips().size()).audio, kCapture);
            for (const AudioChunk &chunk : chunks)
                lives.back()->append(chunk.format, chunk.data);
            lives.back()->end();
        }
        waitUntil([&] { return finals->size() >= count; }, 600000);
        peak = restarted ? statusMegabytes("VmHWM") : 0;
        ownWords = 0;
        outOfTurn = 0;
        for (qsizetype i = 0; i < finals->size(); ++i) {
            const auto &[dictation, text] = finals->at(i);
            outOfTurn = std::max(outOfTurn, std::abs(qsizetype(dictation) - i));
            const QString &reference = clips().at(dictation % clips().size()).reference;
            if (SpeechTestData::sharedWordFraction(reference, text) >= 0.5)
                ++ownWords;
        }
    }
    std::printf("%d dictations waiting at once: resident memory at rest %.0f MB, peak %.0f MB, %+.0f MB (target: "
                "within +150 MB); texts at most %lld place(s) from their turn, %d of %d with their own clip's words\n",
        count, rest, peak, peak - rest, static_cast<long long>(outOfTurn), ownWords, count);
    std::fflush(stdout);
    state.counters["rest_MB"] = rest;
    state.counters["peak_MB"] = peak;
    state.counters["over_rest_MB"] = peak - rest;
    state.counters["places_from_turn"] = double(outOfTurn);
    state.counters["own_words"] = ownWords;
}
BENCHMARK(BM_WaitingDictationsMemory)->Arg(5)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
