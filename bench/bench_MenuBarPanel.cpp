/*
 * Times the menu bar panel from construction to its first painted frame, over a large on-disk
 * store. The store is filled once and shared by every iteration, while the panel is built and
 * destroyed anew in each, so no widget state carries over.
 */
#include "App/AppRouter.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "OffscreenBenchMain.h"
#include "support/AppStateRig.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSessions = 50000;
constexpr int kVoices = 200;

// An application state over a store of 50,000 dictations and 200 voices.
struct Fixture
{
    AppStateRig app;
    AppState *state = nullptr;
    AppRouter router;

    Fixture()
    {
        state = &app.make();
        ModelContext &context = app.openStore(ModelConfiguration::onDisk(app.storePath()));
        const QDateTime now = app.clock.now();
        const QString clean = u"I think we should move the meeting to Thursday afternoon and ask the team to bring "
                              "the numbers for the second quarter. Then we can decide about the launch."_qs;
        // Sessions are one minute apart, newest first, so 50,000 of them reach back almost 35
        // days.
        for (int i = 0; i < kSessions; ++i)
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-60 * i), clean, clean,
                std::nullopt, OutputMode::clean, u"org.mozilla.firefox"_qs, u"Firefox"_qs, 7.5, std::nullopt,
                u"Professional"_qs));
        for (int i = 0; i < kVoices; ++i)
            context.insert(std::make_shared<Persona>(QUuid::createUuid(), u"Voice %1"_qs.arg(i), QString(),
                u"sparkles"_qs, u"7B5EA7"_qs, PersonaTone::neutral, PersonaFormality::inherit, PersonaLength::inherit,
                false, false, false, QString(), false, i, now, now, std::nullopt));
        // One save after all the inserts covers both the sessions and the voices.
        context.save();
    }
};

Fixture &fixture()
{
    // Built on the first call, which comes before the timed loop, so filling the store is not
    // measured. Later calls, such as the library's repeated runs to settle the iteration count,
    // reuse it.
    static Fixture instance;
    return instance;
}

// Opening the panel: building it from the store, laying it out within a screen's height and
// painting it once.
void BM_OpenAndPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        MenuBarPanel panel(
            *f.state, f.router, f.app.clock, [] {}, [] {});
        panel.fitHeight(1000);
        panel.adjustSize();
        // grab() renders the widget into a pixmap without showing it, so the painting happens
        // inside the timed iteration.
        const QPixmap frame = panel.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_OpenAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
