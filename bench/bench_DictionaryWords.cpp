// On-device recognition with a personal dictionary of 0, 1,000 and 10,000 words, as at a launch:
//   - launch to ready: from making the recogniser and handing it the dictionary to the answer of
//     a half-second recording (the first decoder loaded and the words learnt);
//   - the first dictation's answer: live recognition of a clip, then the whole recording asked
//     for, timed from the end of the speech to the text (target: as fast with 10,000 words as
//     with none);
//   - the dictionary's spelling pass over the clip's text, which a dictation runs on its live and
//     final text and again when the text is cleaned up.
// The words: names and rare words of the model's full pronunciation dictionary (most of them
// outside its language model, so they are taught) and one in ten invented, pronounced by espeak.
#include "OffscreenBenchMain.h"
#include "Platform/SpeechModelProbe.h"
#include "Services/DictionaryTerms.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "support/AwaitTask.h"
#include "support/SpeechTestData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>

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

        service.beginLiveTranscription(dictionary, [](const PartialTranscription &) {});
        for (const AudioChunk &chunk : SpeechTestData::chunked(audio, kCapture))
            service.appendLiveAudio(chunk);
        // Spoken in real time, the speech lasts longer than decoding it takes.
        QElapsedTimer speaking;
        speaking.start();
        while (seconds(speaking) < double(audio.size()) / (4 * kCapture.sampleRate))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        timer.restart();
        service.endLiveTranscription();
        const TranscriptionResult result = awaitTask(service.transcribe(audio, dictionary), 300000);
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

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
