#include "App/AppRouter.h"
#include "Features/History/SessionDetailView.h"
#include "Features/History/SessionListView.h"
#include "Models/DictationSession.h"
#include "OffscreenBenchMain.h"
#include "StoreBenchFixture.h"
#include "Utilities/BentoSearchField.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSessions = 50000;
constexpr int kDays = 400;

// A file store of 50,000 dictations over 400 days, newest now. Texts differ from one another;
// "meeting" is in every fourth one, "zebra" in five of them.
struct Fixture : StoreBenchFixture
{
    AppRouter router;

    Fixture()
        : StoreBenchFixture(fill)
    { }
    static void fill(ModelContext &context)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const qint64 step = qint64(kDays) * 86400 / kSessions;
        const QStringList apps { u"Firefox"_qs, u"Slack"_qs, u"Mail"_qs, u"Terminal"_qs, u"Notes"_qs };
        const QStringList voices { u"Professional"_qs, u"Casual"_qs, u"My voice"_qs };
        for (int i = 0; i < kSessions; ++i) {
            QString clean = u"Note %1: I think we should move the %2 to Thursday afternoon and ask the team to "
                            "bring the numbers for quarter %3. Then we can decide about the launch."_qs.arg(i)
                                .arg(i % 4 == 0 ? u"meeting"_qs : u"review"_qs)
                                .arg(i % 7);
            if (i % 10000 == 5000)
                clean += u" A zebra crossed the road."_qs;
            const QString raw = u"um "_qs + clean.toLower();
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-step * i), raw, clean,
                std::nullopt, OutputMode::clean, std::nullopt, apps[i % apps.size()], 7.5, std::nullopt,
                i % 3 == 2 ? std::nullopt : std::optional<QString>(voices[i % voices.size()])));
        }
    }
    std::shared_ptr<DictationSession> newest()
    {
        return context()
            .fetch<DictationSession>(FetchDescriptor<DictationSession> {
                .sortBy = { SortDescriptor<DictationSession>(&DictationSession::timestamp, SortOrder::reverse) },
                .fetchLimit = 1 })
            .value(0);
    }
    std::unique_ptr<SessionDetailView> view()
    {
        return shown<SessionDetailView>(context(), router, [](const StoreError &) {});
    }
};

Fixture &fixture()
{
    return sharedFixture<Fixture>();
}

double readIndex(SessionDetailView &view)
{
    return StoreBenchFixture::readIndex(*view.listModel());
}

// The screen from nothing to its first frame: built over the store, the first page read, laid
// out and painted offscreen.
void BM_FirstPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    f.router.setSelectedSessionID(f.newest()->id());
    for (auto _ : state)
        Fixture::paintFirstFrame<SessionDetailView>(f.context(), f.router, [](const StoreError &) {});
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke in the search field: the query set, the first screenful found and the list
// painted. `finished_ms` is how long the rest of the search took in later slices.
void searchKeystroke(benchmark::State &state, const QString &query)
{
    Fixture &f = fixture();
    f.router.setSelectedSessionID(f.newest()->id());
    auto view = f.view();
    state.counters["index_read_ms"] = readIndex(*view);
    QLineEdit *edit = view->searchField()->lineEdit();
    double finished = 0;
    double shown = 0;
    for (auto _ : state) {
        edit->setText(query);
        view->listView()->viewport()->repaint();
        state.PauseTiming();
        QElapsedTimer rest;
        rest.start();
        while (view->listModel()->isSearching())
            QCoreApplication::processEvents();
        finished += double(rest.elapsed());
        shown = double(view->listModel()->rowCount());
        edit->clear();
        state.ResumeTiming();
    }
    state.counters["finished_ms"] = finished / double(state.iterations());
    state.counters["rows_shown"] = shown;
}

void BM_SearchCommon(benchmark::State &state)
{
    searchKeystroke(state, u"meeting"_qs);
}
BENCHMARK(BM_SearchCommon)->Unit(benchmark::kMillisecond);

void BM_SearchRare(benchmark::State &state)
{
    searchKeystroke(state, u"zebra"_qs);
}
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond);

// One more letter on a finished search: only its matches are looked through.
void BM_SearchExtend(benchmark::State &state)
{
    Fixture &f = fixture();
    auto view = f.view();
    readIndex(*view);
    QLineEdit *edit = view->searchField()->lineEdit();
    for (auto _ : state) {
        state.PauseTiming();
        edit->setText(u"meetin"_qs);
        while (view->listModel()->isSearching())
            QCoreApplication::processEvents();
        state.ResumeTiming();
        edit->setText(u"meeting"_qs);
        view->listView()->viewport()->repaint();
    }
}
BENCHMARK(BM_SearchExtend)->Unit(benchmark::kMillisecond);

// Deleting the selected session once confirmed: the next selection worked out, the record
// removed and saved, the list updated and painted.
void BM_DeleteRow(benchmark::State &state)
{
    Fixture &f = fixture();
    f.router.setSelectedSessionID(f.newest()->id());
    auto view = f.view();
    for (auto _ : state) {
        view->deleteSelected();
        view->listView()->viewport()->repaint();
    }
}
BENCHMARK(BM_DeleteRow)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
