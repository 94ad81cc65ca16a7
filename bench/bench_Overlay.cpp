#include "Features/Overlay/CardHUD.h"
#include "Features/Overlay/DictationHUDPanel.h"
#include "Features/Overlay/DictationHUDView.h"
#include "support/DefaultShortcut.h"
#include "support/DictationRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <sys/resource.h>
#include <vector>

// The overlay on a real X display (the test services' Xvfb with its compositor).
namespace {

// A dictation on the doubles, hands-free, with the overlay panel on the real display and clock.
struct OverlayRig
{
    explicit OverlayRig(const QString &style)
    {
        rig.defaults.setValue(u"overlayStyle"_qs, style);
        AppState &state = rig.makeReady();
        state.hotkeyManager().registerShortcuts();
        state.setHandsFreeMode(true);
        panel = std::make_unique<DictationHUDPanel>(DictationHUDPanel::Environment { nullptr, &rig.clipboard });
        panel->attach(state);
        // When the state becomes listening, before the panel hears of it.
        QObject::connect(&state, &AppState::dictationStateChanged, panel.get(), [this] {
            if (rig.state->dictationState().is(DictationState::Kind::listening))
                listeningAt = std::chrono::steady_clock::now();
        });
        QObject::connect(&state, &AppState::dictationStateChanged, panel.get(),
            [this] { panel->update(rig.state->dictationState()); });
        panel->winId();
    }

    DictationRig rig;
    std::unique_ptr<DictationHUDPanel> panel;
    std::chrono::steady_clock::time_point listeningAt;
};

// Watches the root window for the panel's map and unmap.
class MapWatch
{
public:
    MapWatch()
        : m_display(XOpenDisplay(nullptr))
    {
        if (m_display) {
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            XSync(m_display, False);
        }
    }
    ~MapWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }

    // Runs the event loop until `window` gets the event `type`; false after 2 s.
    bool waitFor(WId window, int type)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 2000) {
            QCoreApplication::processEvents();
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == type
                    && (type == MapNotify ? event.xmap.window : event.xunmap.window) == Window(window))
                    return true;
            }
        }
        return false;
    }

private:
    Display *m_display;
};

// From a hands-free press of the shortcut (whose start callback begins the dictation) to the
// panel's MapNotify, the first show included.
void BM_HandsFreeStartToMap(benchmark::State &state)
{
    MapWatch watch;
    if (!watch.isOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    OverlayRig overlay(u"mini"_qs);
    std::vector<double> times;
    std::vector<double> panelTimes;
    for (auto _ : state) {
        const auto pressed = std::chrono::steady_clock::now();
        pressRightAlt(overlay.rig.input, true);
        if (!watch.waitFor(overlay.panel->winId(), MapNotify)) {
            state.SkipWithError("the panel never mapped");
            break;
        }
        const auto mapped = std::chrono::steady_clock::now();
        const std::chrono::duration<double> latency = mapped - pressed;
        state.SetIterationTime(latency.count());
        times.push_back(latency.count() * 1000);
        panelTimes.push_back(std::chrono::duration<double>(mapped - overlay.listeningAt).count() * 1000);
        pressRightAlt(overlay.rig.input, false);
        overlay.rig.state->cancelDictation();
        if (!watch.waitFor(overlay.panel->winId(), UnmapNotify)) {
            state.SkipWithError("the panel never hid");
            break;
        }
        // Far from this press, so that the next is neither bounce nor in a cooldown.
        overlay.rig.clock.advance(std::chrono::seconds(1));
    }
    if (!times.empty()) {
        state.counters["first_show_ms"] = times.front();
        state.counters["first_show_panel_ms"] = panelTimes.front();
        std::sort(times.begin(), times.end());
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["max_ms"] = times.back();
    }
}
BENCHMARK(BM_HandsFreeStartToMap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// New levels at the capture's chunk rate (4096 frames at 48 kHz) for the given seconds while the
// card listens: how often the level bars repaint, and how much of one core the process takes.
void BM_LevelsAtChunkRate(benchmark::State &state)
{
    MapWatch watch;
    if (!watch.isOpen()) {
        state.SkipWithError("no X display");
        return;
    }
    const int seconds = int(state.range(0));
    const int chunkMs = int(std::lround(4096.0 / 48000.0 * 1000));
    for (auto _ : state) {
        OverlayRig overlay(u"card"_qs);
        pressRightAlt(overlay.rig.input, true);
        pressRightAlt(overlay.rig.input, false);
        if (!watch.waitFor(overlay.panel->winId(), MapNotify)) {
            state.SkipWithError("the panel never mapped");
            break;
        }
        CardHUD *card = overlay.panel->view()->card();
        PaintCounter counter;
        card->levelBars()->installEventFilter(&counter);
        QList<double> levels = overlay.rig.state->audioLevels();
        int chunk = 0;
        QTimer chunks;
        chunks.setInterval(chunkMs);
        QObject::connect(&chunks, &QTimer::timeout, [&] {
            levels.removeFirst();
            levels << 0.5 + 0.45 * std::sin(++chunk * 0.7);
            overlay.rig.state->display().setAudioLevels(levels);
        });
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        chunks.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        chunks.stop();
        const double elapsed = wall.elapsed() / 1000.0;
        state.counters["bar_fps"] = counter.paints / elapsed;
        state.counters["cpu_percent_of_one_core"] = (cpuSeconds() - cpuBefore) / elapsed * 100;
        state.counters["chunks"] = chunk;
        overlay.rig.state->cancelDictation();
    }
}
BENCHMARK(BM_LevelsAtChunkRate)->Arg(10)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // One log line per dictation would drown the figures.
    QLoggingCategory::setFilterRules(u"com.tavro.app.*.info=false"_qs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
