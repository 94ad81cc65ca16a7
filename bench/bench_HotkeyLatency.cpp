/*
 * Measures how long a synthetic key press takes to reach the start callback of a HotkeyManager.
 * One X connection injects the press, and the manager's callbacks set a flag and quit a local
 * event loop, which is how the benchmark learns of the press and of the release. Each round must
 * finish with the release and a mode change before the next press is sent.
 */
#include "Core/Hotkeys/HotkeyManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

constexpr unsigned kRightAltKeycode = 108;

// From a right Alt press sent through XTest by another X client to the start callback.
void BM_PressToStart(benchmark::State &state)
{
    Display *injector = XOpenDisplay(nullptr);
    if (!injector) {
        state.SkipWithError("no X display");
        return;
    }
    HotkeyManager manager(KeyCombo { 61, 0 });
    manager.setWatchdogEnabled(false);
    QEventLoop loop;
    bool started = false;
    bool released = false;
    manager.onStartDictation = [&](const HotkeyManager::Press &) {
        started = true;
        loop.quit();
        return true;
    };
    manager.onCancelDictation = [&](double) {
        released = true;
        loop.quit();
    };
    manager.registerShortcuts();
    if (!manager.isRegistered()) {
        state.SkipWithError("shortcut not registered");
        XCloseDisplay(injector);
        return;
    }
    // The flag is checked before the loop runs because a quit sent to a loop that is not running
    // is lost. After 2 s the timer ends the wait and the flag is still false.
    auto waitFor = [&](bool &flag) {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(2000);
        if (!flag)
            loop.exec();
        return flag;
    };

    std::vector<double> latencies;
    for (auto _ : state) {
        started = released = false;
        const auto sent = std::chrono::steady_clock::now();
        // The last argument is a delay in milliseconds. CurrentTime is 0, so the event goes out at
        // once.
        XTestFakeKeyEvent(injector, kRightAltKeycode, True, CurrentTime);
        // Xlib buffers requests, so without the flush the press could stay in this client while
        // the loop waits.
        XFlush(injector);
        if (!waitFor(started)) {
            state.SkipWithError("no start");
            break;
        }
        const std::chrono::duration<double> latency = std::chrono::steady_clock::now() - sent;
        // Manual time is given in seconds; the list for the percentiles holds milliseconds.
        state.SetIterationTime(latency.count());
        latencies.push_back(latency.count() * 1000);
        XTestFakeKeyEvent(injector, kRightAltKeycode, False, CurrentTime);
        XFlush(injector);
        waitFor(released);
        // Back to a fresh state, so the next press is neither a double tap nor bounce: a change of
        // mode starts the presses afresh (the mode chosen again changes nothing).
        manager.setInteractionMode(HotkeyManager::InteractionMode::handsFree);
        manager.setInteractionMode(HotkeyManager::InteractionMode::pushToTalk);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // With all 200 samples, the median is index 100 and the 95th percentile index 190 of the
        // sorted list.
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    }
    XCloseDisplay(injector);
}
BENCHMARK(BM_PressToStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One log line per press would drown the figures.
    QLoggingCategory::setFilterRules(u"com.tavro.app.Hotkeys.info=false"_qs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
