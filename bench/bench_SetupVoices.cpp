#include "Features/Onboarding/OnboardingVoiceStep.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "OffscreenBenchMain.h"
#include "support/AppStateRig.h"
#include "support/VoiceRecords.h"

#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

constexpr int kVoices = 50000;

// An application state over an on-disk store of the built-in voices and 50,000 of the user's.
struct Fixture
{
    AppStateRig app;
    AppState *state = nullptr;

    Fixture()
    {
        state = &app.make();
        ModelContext &context = app.openStore(ModelConfiguration::onDisk(app.storePath()));
        state->seedDefaultPersonasIfNeeded();
        for (int i = 0; i < kVoices; ++i)
            context.insert(customVoice(
                u"Voice %1"_qs.arg(i), u"A voice for the notes of project %1."_qs.arg(i), 100 + (i * 7919) % kVoices));
        context.save();
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

// The voice step coming on screen: its choices read from the store, the card grid laid out at
// the stage's size, and the first frame painted.
void BM_VoiceStepFirstPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 rows = 0;
    for (auto _ : state) {
        OnboardingVoiceStep step(*f.state);
        step.resize(870, 700);
        const QPixmap frame = step.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        rows = step.choices()->rowCount();
    }
    state.counters["rows read"] = double(rows);
}
BENCHMARK(BM_VoiceStepFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
