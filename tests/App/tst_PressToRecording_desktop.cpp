#include "Core/Audio/AudioCaptureManager.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/RecordingStreams.h"
#include "support/SpeechTestData.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <poll.h>

// When a press's recording begins, seen from outside the program: from the X server's press of
// the shortcut to the sound server's new recording stream of the program, and how much of the
// time from the press to the stop the recording holds, for ten dictations of a short clip.
// The figures are printed, each press's and the median and spread; speed is the benchmarks'
// matter. (The target: no press's stream later than 30 ms, measured on two cores at rest:
// `taskset -c 0,1`.)
namespace {

constexpr unsigned kRightAltKeycode = 108;

// The X server's own times of the shortcut's presses and releases, read from XInput 2 raw
// events on a connection of the test's own.
class ShortcutTimes
{
public:
    ShortcutTimes()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
        XIEventMask events { XIAllMasterDevices, sizeof mask, mask };
        XISelectEvents(m_display, DefaultRootWindow(m_display), &events, 1);
        XSync(m_display, False);
    }
    ~ShortcutTimes()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool ready() const { return m_display != nullptr; }

    // Forgets what came so far.
    void clear()
    {
        while (read(0) >= 0) { }
    }

    // The time of the next press (or release) of the shortcut, in seconds of the monotonic clock
    // the X server stamps its events with; -1 when none came within `timeoutMs`.
    double next(bool press, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int wait = int(std::max<qint64>(0, timeoutMs - timer.elapsed()));
            const double at = read(wait, press ? XI_RawKeyPress : XI_RawKeyRelease);
            if (at >= 0 || timer.elapsed() >= timeoutMs)
                return at;
        }
    }

private:
    // One event's time when it is the shortcut's of `kind` (any kind when 0); -1 otherwise or
    // when none came within `timeoutMs`.
    double read(int timeoutMs, int kind = 0)
    {
        if (!XPending(m_display)) {
            pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
            if (poll(&fd, 1, timeoutMs) <= 0 || !XPending(m_display))
                return -1;
        }
        XEvent event;
        XNextEvent(m_display, &event);
        double at = -2;
        if (event.type == GenericEvent && XGetEventData(m_display, &event.xcookie)) {
            const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
            if ((kind == 0 || event.xcookie.evtype == kind) && unsigned(raw->detail) == kRightAltKeycode)
                at = atServerTime(raw->time);
            XFreeEventData(m_display, &event.xcookie);
        }
        return at;
    }

    // X times are milliseconds of the monotonic clock, cut to 32 bits.
    static double atServerTime(Time time)
    {
        const double now = FrontApplication::monotonicSeconds();
        const double wrap = 4294967.296;
        return now - std::fmod(now * 1000 - double(time) + wrap * 1000, wrap * 1000) / 1000;
    }

    Display *m_display;
};

void printFigures(const char *what, QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    std::printf("%s, median of %lld: %.0f ms (fastest %.0f, slowest %.0f; middle half %.0f-%.0f)\n", what,
        static_cast<long long>(n), values[n / 2], values.first(), values.last(), values[n / 4], values[n * 3 / 4]);
}

} // namespace

class TestPressToRecording : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void printsWhenTheRecordingBegins();
};

void TestPressToRecording::printsWhenTheRecordingBegins()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    RecordingStreams streams(tavro.process.processId());
    QVERIFY(streams.ready());
    ShortcutTimes shortcut;
    QVERIFY(shortcut.ready());

    // From the press: called, until the program has asked the sound server for the stream;
    // stream, until the server announces it; held, until the capture stops. recorded: the audio
    // the recording holds; missing: how much shorter than held it is.
    std::printf("%-10s %7s %7s %8s %9s %8s\n", "dictation", "called", "stream", "held", "recorded", "missing");
    QList<double> toStream;
    QList<double> missing;
    QString expected;
    for (int dictation = 1; dictation <= 10; ++dictation) {
        streams.clear();
        shortcut.clear();
        QVERIFY(FrontApplication::speakWhileHolding(tavro, clip.path, 60000));
        const double pressed = shortcut.next(true, 5000);
        QVERIFY(pressed > 0);
        const double appeared = streams.next(5000);
        QVERIFY(appeared > 0);
        const double called = tavro.takeTiming(Logger::audio(), AudioCaptureManager::startedTiming, 5000);
        const double stopped = tavro.takeTiming(Logger::audio(), AudioCaptureManager::stoppedTiming, 5000);
        QVERIFY(stopped > 0);
        const QString length = tavro.takeLog(Logger::audio(), AudioCaptureManager::recordedLog, 5000);
        QVERIFY2(!length.isNull(), qPrintable(tavro.logText()));
        const double recorded = length.section(u' ', 0, 0).toDouble();
        const QString text = target.nextText(15000);
        QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
        QVERIFY2(text.startsWith(expected), qPrintable(text));
        expected = text;

        const double held = stopped - pressed;
        toStream.append((appeared - pressed) * 1000);
        missing.append((held - recorded) * 1000);
        std::printf("%-10d %7.0f %7.0f %8.0f %9.0f %8.0f\n", dictation, (called - pressed) * 1000, toStream.last(),
            held * 1000, recorded * 1000, missing.last());
        // Each press comes to a quiet program: a dictation's last act is giving the clipboard back.
        QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    }
    printFigures("Press to recording stream", toStream);
    printFigures("Recording shorter than press to stop by", missing);
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    TestPressToRecording test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_PressToRecording_desktop.moc"
