#include "Features/Dictionary/DictionaryModel.h"
#include "Features/Dictionary/DictionaryView.h"
#include "Features/Dictionary/WordChip.h"
#include "Models/DictionaryEntry.h"
#include "OffscreenBenchMain.h"
#include "StoreBenchFixture.h"
#include "Utilities/BentoSearchField.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 50000;

// A file store of 50,000 dictionary words added a minute apart, a third with a pronunciation
// and a fifth with notes. "kanban" starts one word in eight; "zebra" is in the notes of five.
struct Fixture : StoreBenchFixture
{
    Fixture()
        : StoreBenchFixture(fill)
    { }
    static void fill(ModelContext &context)
    {
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-60);
        const QStringList stems { u"kanban"_qs, u"Kubernetes"_qs, u"Siobhán"_qs, u"Grafana"_qs, u"tavro"_qs,
            u"Élodie"_qs, u"postgres"_qs, u"OAuth"_qs };
        for (int i = 0; i < kEntries; ++i) {
            const QString word = stems[i % stems.size()] + u' ' + QString::number((i * 7919) % 100003);
            QString notes = u"note %1"_qs.arg(i);
            if (i % 10000 == 5000)
                notes += u" zebra"_qs;
            context.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), word,
                i % 3 == 0 ? std::optional<QString>(u"sounds %1"_qs.arg(i)) : std::nullopt,
                i % 5 == 0 ? std::optional<QString>(notes) : std::nullopt, start.addSecs(i * 60)));
        }
    }
    std::unique_ptr<DictionaryView> view()
    {
        return shown<DictionaryView>(context(), [](const StoreError &) {});
    }
};

Fixture &fixture()
{
    return sharedFixture<Fixture>();
}

double readIndex(DictionaryView &view)
{
    return StoreBenchFixture::readIndex(*view.model());
}

// The screen from nothing to its first frame: built over the store, the count and the first
// page read, laid out and painted offscreen.
void BM_OpenAndFirstPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        Fixture::paintFirstFrame<DictionaryView>(f.context(), [](const StoreError &) {});
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke in the search field: the query set, the matches found in order and the grid
// painted.
void searchKeystroke(benchmark::State &state, const QString &query)
{
    Fixture &f = fixture();
    auto view = f.view();
    state.counters["index_read_ms"] = readIndex(*view);
    QLineEdit *edit = view->searchField()->lineEdit();
    double shown = 0;
    for (auto _ : state) {
        edit->setText(query);
        view->grid()->viewport()->repaint();
        state.PauseTiming();
        shown = double(view->model()->matchCount());
        edit->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["matches"] = shown;
}

void BM_SearchCommon(benchmark::State &state)
{
    searchKeystroke(state, u"kanban"_qs);
}
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond);

void BM_SearchRare(benchmark::State &state)
{
    searchKeystroke(state, u"zebra"_qs);
}
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond);

void BM_SearchEverything(benchmark::State &state)
{
    searchKeystroke(state, u"e"_qs);
}
BENCHMARK(BM_SearchEverything)->Unit(benchmark::kMillisecond);

// A click on the other order: the grid rebuilt in that order and painted.
void BM_ChangeSort(benchmark::State &state)
{
    Fixture &f = fixture();
    auto view = f.view();
    state.counters["index_read_ms"] = readIndex(*view);
    bool recent = false;
    for (auto _ : state) {
        recent = !recent;
        view->setSort(recent ? DictionarySort::recent : DictionarySort::alphabetical);
        view->grid()->viewport()->repaint();
    }
}
BENCHMARK(BM_ChangeSort)->Unit(benchmark::kMillisecond);

// To Recent before the index is read: the first page comes straight from the store.
void BM_ChangeSortFromStore(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = f.view();
        state.ResumeTiming();
        view->setSort(DictionarySort::recent);
        view->grid()->viewport()->repaint();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChangeSortFromStore)->Unit(benchmark::kMillisecond);

// Deleting a chip: the record removed and saved, the grid and the count updated and painted.
void BM_DeleteChip(benchmark::State &state)
{
    Fixture &f = fixture();
    auto view = f.view();
    readIndex(*view);
    for (auto _ : state) {
        view->deleteRow(0);
        view->grid()->viewport()->repaint();
    }
}
BENCHMARK(BM_DeleteChip)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
