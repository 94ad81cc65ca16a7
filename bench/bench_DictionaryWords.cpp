// On-device recognition with a personal dictionary of 0, 1,000 and 10,000 words, as at a launch:
//   - launch to ready: from making the recogniser and handing it the dictionary to the answer of
//     a half-second recording (the first decoder loaded and the words learnt);
//   - the first dictation's answer: live recognition of a clip, then the whole recording asked
//     for, timed from the end of the speech to the text (target: as fast with 10,000 words as
//     with none);
//   - the dictionary's spelling pass over the clip's text, which a dictation runs on its live and
//     final text and again when the text is cleaned up;
//   - press to capture started, through AppState and the sound server's microphone (target: at
//     most 30 ms at any dictionary size);
//   - compose: the recognised text cleaned up and rewritten, as a dictation does after its
//     transcription (target: at most 5 ms with 10,000 words).
// The words: names and rare words of the model's full pronunciation dictionary (most of them
// outside its language model, so they are taught) and one in ten invented, pronounced by espeak.
#include "App/TranscriptCleaner.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "OffscreenBenchMain.h"
#include "Platform/AudioInput.h"
#include "Platform/SpeechModelProbe.h"
#include "Services/DictionaryTerms.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/DictationRig.h"
#include "support/SpeechTestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const AudioFormat kCapture { 48000, 1 };

QStringList dictionaryOf(qsizetype count)
{
    static const QStringList known = [] {
        QStringList words;
        QFile full(SpeechModelProbe::modelDirectory() + u"/cmudict-en-us.dict"_qs);
        if (!full.open(QIODevice::ReadOnly))
            return words;
        for (qsizetype line = 0; !full.atEnd(); ++line) {
            const QString word = QString::fromUtf8(full.readLine()).section(u' ', 0, 0);
            if (line % 12 == 0 && !word.contains(u'('))
                words.append(word);
        }
        return words;
    }();
    static const QStringList syllables { u"ta"_qs, u"vro"_qs, u"ki"_qs, u"len"_qs, u"dor"_qs, u"mu"_qs, u"sha"_qs,
        u"bex"_qs, u"qui"_qs, u"zan"_qs };
    QStringList words;
    for (qsizetype i = 0; i < count; ++i) {
        if (i % 10 == 9) {
            words.append(syllables[(i / 10) % 10] + syllables[(i / 100) % 10] + syllables[(i / 1000) % 10] + u"ix"_qs);
        } else {
            words.append(known.value(i % known.size()));
        }
    }
    return words;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_FirstDictationWithDictionary(benchmark::State &state)
{
    const QStringList dictionary = dictionaryOf(state.range(0));
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    const QByteArray audio = SpeechTestData::captured(clip, kCapture.sampleRate);
    const QByteArray opening = audio.left(qsizetype(kCapture.sampleRate / 2) * 4);
    double ready = 0;
    double answer = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SpeechTranscriptionService service;
        service.setCapturedFormat(kCapture);
        service.prepareVocabulary(dictionary);
        try {
            benchmark::DoNotOptimize(awaitTask(service.transcribe(opening, dictionary), 300000).text);
        } catch (const std::exception &) {
            // Half a second may hold no word; the recogniser was ready all the same.
        }
        ready = seconds(timer);

        const std::shared_ptr<LiveTranscription> live
            = service.startLiveTranscription(dictionary, [](const PartialTranscription &) {});
        for (const AudioChunk &chunk : SpeechTestData::chunked(audio, kCapture))
            live->append(chunk.format, chunk.data);
        // Spoken in real time, the speech lasts longer than decoding it takes.
        QElapsedTimer speaking;
        speaking.start();
        while (seconds(speaking) < double(audio.size()) / (4 * kCapture.sampleRate))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        timer.restart();
        live->end();
        const TranscriptionResult result
            = awaitTask(service.transcribeRecording({ audio, kCapture, live }, dictionary), 300000);
        answer = seconds(timer);
        benchmark::DoNotOptimize(result.text);
    }
    std::printf("%lld dictionary words: launch to ready %.0f ms, first dictation answered %.0f ms after the speech\n",
        static_cast<long long>(state.range(0)), ready * 1000, answer * 1000);
    state.counters["launch_to_ready_ms"] = ready * 1000;
    state.counters["first_answer_ms"] = answer * 1000;
}
BENCHMARK(BM_FirstDictationWithDictionary)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_DictionarySpelling(benchmark::State &state)
{
    const QStringList dictionary = dictionaryOf(state.range(0));
    const QString text = SpeechTestData::librivoxClips().first().reference;
    for (auto _ : state)
        benchmark::DoNotOptimize(applyDictionaryTerms(dictionary, text));
}
BENCHMARK(BM_DictionarySpelling)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// From the press to the capture running, through AppState with the words in its store and the
// sound server's default microphone.
void BM_PressToCaptureStarted(benchmark::State &state)
{
    const QStringList dictionary = dictionaryOf(state.range(0));
    DictationRig rig;
    rig.realAudioInput = AudioInput::system();
    ModelContext &context = rig.openStore();
    const QDateTime added = rig.clock.now();
    for (const QString &word : dictionary)
        context.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), word, std::nullopt, std::nullopt, added));
    context.save();
    AppState &appState = rig.makeReady();
    QElapsedTimer timer;
    std::optional<double> started;
    QObject::connect(&appState.audioCapture(), &AudioCaptureManager::isCapturingChanged, [&](bool capturing) {
        if (capturing)
            started = double(timer.nsecsElapsed()) / 1e6;
    });
    std::vector<double> figures;
    for (auto _ : state) {
        started.reset();
        timer.start();
        if (!appState.hotkeyManager().onStartDictation({}) || !started) {
            state.SkipWithError("the dictation did not start");
            break;
        }
        figures.push_back(*started);
        state.SetIterationTime(*started / 1000);
        state.PauseTiming();
        appState.cancelDictation();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::printf("%lld dictionary words: press to capture started %.1f ms (median of %zu)\n",
        static_cast<long long>(state.range(0)), median(figures), figures.size());
    state.counters["press_to_capture_ms"] = median(figures);
}
BENCHMARK(BM_PressToCaptureStarted)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The recognised text to the rewritten one: the clean-up, then the on-device rewriter with the
// dictionary's spellings.
void BM_Compose(benchmark::State &state)
{
    QStringList dictionary = dictionaryOf(state.range(0));
    dictionary.append(u"Tavro"_qs);
    prepareDictionaryTerms(dictionary);
    const QString recognised = SpeechTestData::librivoxClips().first().reference.toLower();
    RuleBasedCompositionService composer(0);
    std::vector<double> figures;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CompositionRequest request;
        request.rawTranscript = TranscriptCleaner::cleaned(recognised);
        request.customDictionary = dictionary;
        request.outputMode = OutputMode::clean;
        benchmark::DoNotOptimize(awaitTask(composer.compose(request)).cleanTranscript);
        figures.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%lld dictionary words: compose %.2f ms (median of %zu)\n", static_cast<long long>(state.range(0)),
        median(figures), figures.size());
    state.counters["compose_ms"] = median(figures);
}
BENCHMARK(BM_Compose)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
