/*
 * Times the clean-up of one long generated transcript: sound captions are removed, pronunciation
 * pairs applied, and the result cleaned. The text is built once before the timed loop.
 */
#include "App/TranscriptCleaner.h"
#include "Models/PronunciationMapper.h"

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// A 1,000-word transcript with the things the clean-up acts on spread through it.
QString transcript()
{
    const QStringList words { u"so"_qs, u"we"_qs, u"should"_qs, u"um"_qs, u"meet"_qs, u"the"_qs, u"the"_qs, u"team"_qs,
        u"comma"_qs, u"and"_qs, u"i"_qs, u"think"_qs, u"new york"_qs, u"data frame"_qs, u"is"_qs, u"great"_qs,
        u"full stop"_qs, u"[music]"_qs, u"question mark"_qs, u"e.g."_qs, u"no"_qs, u"version"_qs, u"2.5"_qs, u"hmm"_qs,
        u"tavro"_qs, u"new line"_qs };
    // The fixed seed gives the same word sequence on each run, which keeps timings comparable.
    QRandomGenerator random(7);
    QStringList out;
    for (int i = 0; i < 1000; ++i) {
        out << words[random.bounded(words.size())];
        // True at i = 149, 299 and so on up to 899, so the phrase is added six times.
        if (i % 150 == 149)
            out << u"oops scratch that"_qs;
    }
    return out.join(u' ');
}

// The last pair has no match among the generated words, so it costs a search without a
// replacement.
const QList<PronunciationPair> kPairs { { u"new york"_qs, u"New York"_qs }, { u"data frame"_qs, u"DataFrame"_qs },
    { u"tavro"_qs, u"Tavro"_qs }, { u"cube nets"_qs, u"Kubernetes"_qs } };

void BM_WholeChain(benchmark::State &state)
{
    const QString text = transcript();
    for (auto _ : state) {
        const QString captions = TranscriptCleaner::removingSoundCaptions(text);
        QString result = TranscriptCleaner::cleaned(PronunciationMapper::apply(kPairs, captions));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_WholeChain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
