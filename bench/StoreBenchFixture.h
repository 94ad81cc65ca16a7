#pragma once

#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSize>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>

// What the benchmarks of a screen over a large store share: the store, a file of the app's
// schema in a folder of its own, filled once and saved, and the screen at the size it is
// measured at.
class StoreBenchFixture
{
public:
    // The size of the main window's content, at which the screens are measured.
    static constexpr QSize viewSize { 1100, 700 };

    explicit StoreBenchFixture(const std::function<void(ModelContext &)> &fill)
        : m_container(std::make_unique<ModelContainer>(
            tavroSchema(), ModelConfiguration::onDisk(m_dir.filePath(u"Tavro.store"_qs))))
    {
        fill(context());
        context().save();
    }
    ModelContext &context() { return m_container->mainContext(); }

    // The screen `View`, made from `arguments` and shown, as a benchmark works with it.
    template <typename View, typename... Arguments> static std::unique_ptr<View> shown(Arguments &&...arguments)
    {
        auto made = std::make_unique<View>(std::forward<Arguments>(arguments)...);
        made->resize(viewSize);
        made->show();
        return made;
    }

    // The screen `View` from nothing to its first frame: built from `arguments`, laid out and
    // painted offscreen.
    template <typename View, typename... Arguments> static void paintFirstFrame(Arguments &&...arguments)
    {
        View view(std::forward<Arguments>(arguments)...);
        view.resize(viewSize);
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }

    // Lets a screen's list model read its search index in the background slices the screen would
    // run; how long that took in all, in ms.
    template <typename Model> static double readIndex(const Model &model)
    {
        QElapsedTimer clock;
        clock.start();
        while (!model.isIndexComplete())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return double(clock.elapsed());
    }

private:
    // Made before the store, which lives in it.
    QTemporaryDir m_dir;
    std::unique_ptr<ModelContainer> m_container;
};

// The one fixture `Fixture` of a benchmark executable, made on first use: the store is filled once
// for all of its benchmarks.
template <typename Fixture> Fixture &sharedFixture()
{
    static Fixture instance;
    return instance;
}
