#include "Features/Personas/VoiceGrid.h"
#include "Features/Personas/VoiceListModel.h"
#include "Features/Personas/VoicesView.h"
#include "Models/ModelContext.h"
#include "OffscreenBenchMain.h"
#include "Services/Auth/AuthClient.h"
#include "support/AppStateRig.h"
#include "support/SignedInBackend.h"

#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

constexpr int kVoices = 50000;

// A file store of the four built-in voices and 50,000 of the user's own, with the real AppState.
struct Fixture
{
    AppStateRig app;
    SignedInBackend account;

    Fixture()
    {
        AppState &state = app.make();
        ModelContext &context = app.openStore(ModelConfiguration::onDisk(app.storePath()));
        state.seedDefaultPersonasIfNeeded();
        const QDateTime when = app.clock.now();
        const QStringList tones { u"neutral"_qs, u"casual"_qs, u"executive"_qs, u"friendly"_qs };
        for (int i = 0; i < kVoices; ++i) {
            auto voice = std::make_shared<Persona>(QUuid::createUuid(), u"Voice %1"_qs.arg(i),
                i % 3 == 0 ? QString() : u"For the messages of project %1"_qs.arg(i % 97), u"leaf"_qs, u"#2D6A4F"_qs,
                PersonaTone::casual, PersonaFormality::inherit, PersonaLength::inherit, false, true, false, QString(),
                false, 13 + qint64(i) * 10, when, when, std::nullopt);
            voice->setToneRaw(tones[i % tones.size()]);
            context.insert(voice);
        }
        context.save();
        state.restoreActivePersona();
    }
    AppState &state() { return *app.state; }
    ModelContext &context() { return app.store->mainContext(); }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

PersonaDraft draft()
{
    PersonaDraft made;
    made.name = u"Club news"_qs;
    made.iconName = u"megaphone"_qs;
    made.colorHex = u"#7B5EA7"_qs;
    made.tone = PersonaTone::friendly;
    return made;
}

// The tab from nothing to its first frame: built over the store, the first page of voices read,
// laid out and painted offscreen.
void BM_OpenAndFirstPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        VoicesView view(f.state(), f.account.signedOut(), f.app.defaults, f.context(), f.app.clock);
        view.resize(1100, 720);
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

// Saving the editor's draft as a new voice: the next place looked up, the voice inserted and
// saved, made active, and its row in the grid's model (with every voice read into it, so the row
// is there to add).
void BM_CreateVoice(benchmark::State &state)
{
    Fixture &f = fixture();
    VoicesView view(f.state(), f.account.signedOut(), f.app.defaults, f.context(), f.app.clock);
    VoiceListModel *model = view.voices();
    while (model->hasMore())
        model->readMore();
    const PersonaDraft made = draft();
    double activation = 0;
    for (auto _ : state) {
        const int before = model->rowCount();
        view.create(made);
        if (model->rowCount() != before + 1)
            state.SkipWithError("the new voice has no row");
        // What making a voice active costs by itself (the settings file written, the store saved),
        // measured again on the voice just made, to set it apart from the store's part.
        state.PauseTiming();
        QElapsedTimer clock;
        clock.start();
        f.state().setActivePersona(f.state().activePersona());
        activation += double(clock.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["voices"] = double(model->rowCount());
    state.counters["activation_ms"] = activation / double(state.iterations());
}
BENCHMARK(BM_CreateVoice)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
