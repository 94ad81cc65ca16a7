/*
 * Measures how a store of 100,000 dictation sessions behaves when it is reopened and counted,
 * asked for its newest 200 rows, and purged of its older half. A shared fixture writes the base
 * file once, on first use, and the benchmarks then open that file or a copy of it. The two purge
 * benchmarks pass their own deletion step to one template, which prepares the copy, times the
 * deletion with its save, and checks the result. That check relies on the fixture's timestamps
 * leaving a clear gap around the cutoff.
 */
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The benchmarks compare their results with these two counts, so a change here changes both the
// data written and what counts as a correct run.
constexpr int kSessions = 100000;
constexpr int kOlderThanThirtyDays = 50000;

// A store with 100,000 sessions of ordinary length, saved in the order they were dictated:
// the older half spread over days 31 to 60 before now, the newer half over the last 29 days.
struct Fixture
{
    // The order of these members matters: base is built from dir, and cutoff from now. The
    // directory and the files in it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString base = dir.filePath(u"base.store"_qs);
    QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime cutoff = now.addDays(-30);

    Fixture()
    {
        // The container is local, so it is gone before a benchmark opens or copies the base file.
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(base));
        ModelContext &context = container.mainContext();
        const QString raw = u"so I think we should move the meeting to Thursday afternoon and ask the team to "
                            "bring the numbers for the second quarter, and then we can decide about the launch"_qs;
        const QString clean = u"I think we should move the meeting to Thursday afternoon and ask the team to bring "
                              "the numbers for the second quarter. Then we can decide about the launch."_qs;
        // 29 days are 2,505,600,000 ms, which over 50,000 sessions gives a step of 50,112 ms. The
        // last old session therefore falls just short of 31 days ago and the first new one exactly
        // 29 days ago, so the cutoff at 30 days splits the halves with no session near it.
        const qint64 oldSpan = qint64(29) * 24 * 3600 * 1000;
        const QDateTime oldStart = now.addDays(-60);
        const QDateTime newStart = now.addDays(-29);
        for (int i = 0; i < kSessions; ++i) {
            const bool old = i < kOlderThanThirtyDays;
            const int index = old ? i : i - kOlderThanThirtyDays;
            const QDateTime timestamp = (old ? oldStart : newStart).addMSecs(oldSpan / kOlderThanThirtyDays * index);
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), timestamp, raw, clean, std::nullopt,
                OutputMode::clean, u"org.mozilla.firefox"_qs, u"Firefox"_qs, 7.5, std::nullopt, std::nullopt));
        }
        context.save();
    }
};

Fixture &fixture()
{
    // Built at the first call and then shared. The callers ask for it before their timed loop, so
    // the cost of writing the sessions stays out of the results.
    static Fixture instance;
    return instance;
}

void BM_ReopenAndCount(benchmark::State &state)
{
    const QString path = fixture().base;
    for (auto _ : state) {
        // Opened inside the loop, so each iteration pays for opening and closing the store as well
        // as for the count.
        ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(path));
        const qint64 count = container.mainContext().fetchCount<DictationSession>();
        if (count != kSessions)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ReopenAndCount)->Unit(benchmark::kMillisecond);

void BM_FetchNewest200(benchmark::State &state)
{
    // Opened once outside the loop, so that only the fetch is timed.
    ModelContainer container(tavroSchema(), ModelConfiguration::onDisk(fixture().base));
    ModelContext &context = container.mainContext();
    for (auto _ : state) {
        const auto newest = context.fetch<DictationSession>(FetchDescriptor<DictationSession> {
            .sortBy = { { &DictationSession::timestamp, SortOrder::reverse } }, .fetchLimit = 200 });
        if (newest.size() != 200)
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(newest.data());
    }
}
BENCHMARK(BM_FetchNewest200)->Unit(benchmark::kMillisecond);

// Purging needs a fresh copy of the 100,000 sessions each time; copying and opening are not timed.
template <class Purge> void purgeOlderThanThirtyDays(benchmark::State &state, Purge purge)
{
    Fixture &data = fixture();
    const QString path = data.dir.filePath(u"purge.store"_qs);
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy does not overwrite an existing file, so the previous iteration's copy has to
        // go first. The SQLite side files go with it, as they belong to the old copy.
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(path + QLatin1String(suffix));
        QFile::copy(data.base, path);
        // Held by pointer so that it can be closed by hand below, while the timer is paused.
        auto container = std::make_unique<ModelContainer>(tavroSchema(), ModelConfiguration::onDisk(path));
        ModelContext &context = container->mainContext();
        // As in the application, the newest part of the history is on screen while it runs.
        const auto shown = context.fetch<DictationSession>(FetchDescriptor<DictationSession> {
            .sortBy = { { &DictationSession::timestamp, SortOrder::reverse } }, .fetchLimit = 200 });
        state.ResumeTiming();

        // The save is timed along with the purge, so both ways of deleting pay for writing their
        // result.
        const qint64 removed = purge(context, data.cutoff);
        context.save();

        state.PauseTiming();
        // Of 100,000 sessions 50,000 must be gone and 50,000 left, and the newest one on screen
        // must not be marked as deleted.
        if (removed != kOlderThanThirtyDays || context.fetchCount<DictationSession>() != kSessions - removed
            || shown.front()->isDeleted())
            state.SkipWithError("wrong number purged");
        container.reset();
        state.ResumeTiming();
    }
}

// One DELETE with the timestamp condition, using the index.
void BM_Purge50000(benchmark::State &state)
{
    purgeOlderThanThirtyDays(state, [](ModelContext &context, const QDateTime &cutoff) {
        return context.removeAll<DictationSession>(key(&DictationSession::timestamp) < cutoff);
    });
}
BENCHMARK(BM_Purge50000)->Unit(benchmark::kMillisecond);

// For comparison: fetching the expired records and deleting them one by one.
void BM_Purge50000FetchAndDeleteEach(benchmark::State &state)
{
    purgeOlderThanThirtyDays(state, [](ModelContext &context, const QDateTime &cutoff) {
        // The same strict comparison as in the single DELETE, so both variants remove the same
        // rows.
        const auto expired = context.fetch<DictationSession>(key(&DictationSession::timestamp) < cutoff);
        for (const auto &session : expired)
            context.remove(session);
        return qint64(expired.size());
    });
}
BENCHMARK(BM_Purge50000FetchAndDeleteEach)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
