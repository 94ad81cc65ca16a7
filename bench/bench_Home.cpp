#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/History/HomeTiles.h"
#include "Features/History/HomeView.h"
#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "OffscreenBenchMain.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/BentoSearchField.h"
#include "support/AppStateRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

constexpr int kHistory = 50000;

// An AppState on doubles over a file store holding 50,000 dictations, one every ten minutes back
// from now, and an account with a few hundred thousand words.
struct HomeFixture
{
    AppStateRig rig;
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    AppRouter router;
    std::unique_ptr<AccountStore> accounts;

    HomeFixture()
    {
        state = &rig.make();
        context = &rig.openStore(ModelConfiguration::onDisk(rig.storePath()));
        const QDateTime now = rig.clock.now();
        const QStringList apps { u"Mail"_qs, u"Slack"_qs, u"Terminal"_qs, u"Notes"_qs };
        for (int i = 0; i < kHistory; ++i) {
            QString text
                = u"Dictation %1 asks whether the %2 can move to Friday, with the figures for week %3."_qs.arg(i)
                      .arg(i % 5 == 0 ? u"standup"_qs : u"retro"_qs)
                      .arg(i % 52);
            if (i == kHistory - 10)
                text += u" Platypus."_qs;
            context->insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-600LL * i), text, text,
                std::nullopt, OutputMode::clean, std::nullopt, apps[i % apps.size()], 5.0, std::nullopt, std::nullopt));
        }
        auto account = std::make_shared<Account>(std::nullopt, 2400, now.addDays(-2), now, now);
        account->setWordsAllTime(812'000);
        context->insert(account);
        context->save();
        accounts = std::make_unique<AccountStore>(AccountStore::Environment { &rig.clock, {} });
        accounts->attach(*context);
    }

    std::unique_ptr<HomeView> make()
    {
        HomeEnvironment environment;
        environment.clock = &rig.clock;
        auto view = std::make_unique<HomeView>(*state, router, *context, *accounts, environment);
        view->resize(1100, 720);
        return view;
    }
};

HomeFixture &homeFixture()
{
    static HomeFixture instance;
    return instance;
}

// The screen from nothing to its first frame: built over the store (the week's query, the
// count, the first rows), laid out and painted offscreen.
void BM_HomeFirstPaint(benchmark::State &state)
{
    HomeFixture &f = homeFixture();
    for (auto _ : state) {
        auto view = f.make();
        const QPixmap frame = view->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_HomeFirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke in the recent tile's search: the query set, the rows that fit found and
// painted. `index_read_ms` is the history's search index being read in background slices
// first; `finished_ms` what the rest of the search took in later slices.
void recentKeystroke(benchmark::State &state, const QString &query)
{
    HomeFixture &f = homeFixture();
    auto view = f.make();
    view->show();
    QElapsedTimer index;
    index.start();
    while (!view->sessions()->isIndexComplete()) {
        view->sessions()->setQuery(u"\u2400"_qs);
        while (view->sessions()->isSearching())
            QCoreApplication::processEvents();
    }
    view->sessions()->setQuery(QString());
    state.counters["index_read_ms"] = double(index.elapsed());
    QLineEdit *edit = view->recentTile()->searchField()->lineEdit();
    QWidget *rows = view->recentTile()->rows()->viewport();
    double finished = 0;
    double shown = 0;
    for (auto _ : state) {
        edit->setText(query);
        rows->repaint();
        state.PauseTiming();
        QElapsedTimer rest;
        rest.start();
        while (view->sessions()->isSearching())
            QCoreApplication::processEvents();
        finished += double(rest.elapsed());
        shown = double(view->recentTile()->rowModel()->rowCount());
        edit->clear();
        state.ResumeTiming();
    }
    state.counters["finished_ms"] = finished / double(state.iterations());
    state.counters["rows"] = shown;
}

void BM_HomeSearchCommon(benchmark::State &state)
{
    recentKeystroke(state, u"standup"_qs);
}
BENCHMARK(BM_HomeSearchCommon)->Unit(benchmark::kMillisecond);

void BM_HomeSearchRare(benchmark::State &state)
{
    recentKeystroke(state, u"platypus"_qs);
}
BENCHMARK(BM_HomeSearchRare)->Unit(benchmark::kMillisecond);

// A dictation saved while Home is up: the week read again, the figures and the rows redrawn.
void BM_HomeAfterSave(benchmark::State &state)
{
    HomeFixture &f = homeFixture();
    auto view = f.make();
    view->show();
    for (auto _ : state) {
        f.accounts->recordWords(5, f.rig.clock.now(), Calendar::current());
        view->repaint();
    }
}
BENCHMARK(BM_HomeAfterSave)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
