#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "OffscreenBenchMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
constexpr int kEntries = 50000;
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    Fixture()
    {
        container = std::make_unique<ModelContainer>(
            tavroSchema(), ModelConfiguration::onDisk(dir.filePath(u"Tavro.store"_qs)));
        ModelContext &context = container->mainContext();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-900);
        const QStringList stems { u"kanban"_qs, u"Kubernetes"_qs, u"Siobhán"_qs, u"Grafana"_qs, u"tavro"_qs,
            u"Élodie"_qs, u"postgres"_qs, u"OAuth"_qs };
        for (int i = 0; i < kEntries; ++i) {
            const QString word = stems[i % stems.size()] + u' ' + QString::number((i * 7919) % 100003);
            context.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), word,
                i % 3 == 0 ? std::optional<QString>(u"sounds %1"_qs.arg(i)) : std::nullopt,
                i % 5 == 0 ? std::optional<QString>(u"note %1"_qs.arg(i)) : std::nullopt, start.addSecs(i * 60)));
        }
        context.save();
    }
    ModelContext &context() { return container->mainContext(); }
};
Fixture &fixture()
{
    static Fixture f;
    return f;
}
using E = DictionaryEntry;
void BM_PageAZ(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto r = f.context().fetch(FetchDescriptor<E> { .sortBy = { { &E::word, SortOrder::forward, TextComparison::localizedCaseInsensitive }, { &E::word } }, .fetchLimit = 60 });
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(BM_PageAZ)->Unit(benchmark::kMillisecond);
void BM_PageRecent(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto r = f.context().fetch(FetchDescriptor<E> { .sortBy = { { &E::dateAdded, SortOrder::reverse }, { &E::word, SortOrder::forward, TextComparison::localizedCaseInsensitive }, { &E::word } }, .fetchLimit = 60 });
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(BM_PageRecent)->Unit(benchmark::kMillisecond);
void BM_AllAZ(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto r = f.context().fetch(FetchDescriptor<E> { .sortBy = { { &E::word, SortOrder::forward, TextComparison::localizedCaseInsensitive }, { &E::word } } });
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(BM_AllAZ)->Unit(benchmark::kMillisecond);
void BM_AllUnsorted(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto r = f.context().fetch(FetchDescriptor<E> {});
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(BM_AllUnsorted)->Unit(benchmark::kMillisecond);
void BM_Count(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.context().fetchCount(FetchDescriptor<E> {}));
}
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond);
}
int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
