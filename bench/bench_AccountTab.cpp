#include "Features/Account/AccountView.h"
#include "Features/Account/HistoryWordTotal.h"
#include "OffscreenBenchMain.h"
#include "support/AccountTabRig.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSessions = 50000;

// The Account tab's stores over a history of 50,000 dictations.
struct Fixture
{
    AccountTabRig rig;
    AuthClient *auth = nullptr;

    Fixture()
    {
        auth = &rig.signedIn(u"amy@example.com"_qs);
        rig.usage.setQuota(CloudQuota { u"words"_qs, 7655, 20000, 12345, u"2026-03-01T00:00:00.000Z"_qs, false });
        rig.addSessions(kSessions,
            u"I think we should move the meeting to Thursday afternoon and ask the team to bring the numbers for "
            "the second quarter. Then we can decide about the launch."_qs);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

// Opening the tab: building the screen, laying it out at a window's size and painting it once.
// The history's words are still being counted then.
void BM_FirstPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        AccountView view(f.rig.accounts, *f.auth, f.rig.usage, f.rig.context());
        view.resize(1000, 640);
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        // Let the count it started finish before the next one.
        if (!QTest::qWaitFor([&] { return view.wordTotal()->total().has_value(); }, 60000))
            state.SkipWithError("The words total did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

// From opening the tab to the words total arriving, the event loop running meanwhile.
void BM_WordsTotalArrives(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 longestFrameGap = 0;
    for (auto _ : state) {
        AccountView view(f.rig.accounts, *f.auth, f.rig.usage, f.rig.context());
        QElapsedTimer gap;
        gap.start();
        while (!view.wordTotal()->total()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestFrameGap = std::max(longestFrameGap, gap.restart());
        }
        benchmark::DoNotOptimize(view.wordsInHistoryText());
    }
    // How long the main thread went without handling events while the total was worked out.
    state.counters["longestBlockMs"] = double(longestFrameGap);
}
BENCHMARK(BM_WordsTotalArrives)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
