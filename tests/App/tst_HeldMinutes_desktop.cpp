#include "App/DictationFlow.h"
#include "Foundation/Logger.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/HeldThread.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

// The program's main thread held still for five and a half minutes while the user goes on
// dictating: a tap, a dictation pressed and let go, and one pressed and kept down across the rest
// of the hold. When it runs again, each is written with its own words, the long one with what the
// last five minutes of audio still hold from its press on and a notice of how much of its start was
// lost; the resident memory is printed, at rest, while held and after. One hold, as it takes six
// minutes: the test mostly waits on the held program and runs beside the other desktop tests, on a
// desktop of its own.
class TestHeldMinutesDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void dictationsAcrossMinutesOfHoldKeepTheirWords();
};

namespace {

constexpr unsigned kRightAlt = 108;

// Right Alt held down by the test, let go when the test ends whatever its outcome, so that no key
// stays down on the desktop.
class HeldShortcut
{
public:
    HeldShortcut() { FrontApplication::pressRightAlt(true); }
    ~HeldShortcut() { release(); }
    HeldShortcut(const HeldShortcut &) = delete;
    HeldShortcut &operator=(const HeldShortcut &) = delete;
    void release()
    {
        if (m_down)
            FrontApplication::pressRightAlt(false);
        m_down = false;
    }

private:
    bool m_down = true;
};

// The program's resident memory, read every so often while the test waits.
class MemoryWatch
{
public:
    MemoryWatch(const FrontApplication::Program &tavro, double everySeconds)
        : m_tavro(tavro)
        , m_every(everySeconds)
    { }

    // Waits until `at` (monotonicSeconds()), reading the memory meanwhile.
    void waitUntil(double at)
    {
        for (;;) {
            const double now = FrontApplication::monotonicSeconds();
            if (m_samples.isEmpty() || now - m_samples.last().first >= m_every)
                m_samples.append({ now, m_tavro.residentMegabytes() });
            if (now >= at)
                return;
            QTest::qWait(int(std::min({ at - now, m_every, 1.0 }) * 1000) + 1);
        }
    }
    // Megabytes a second, the slope of a least-squares line through the readings.
    double growthPerSecond() const
    {
        const double n = double(m_samples.size());
        double t = 0, m = 0, tt = 0, tm = 0;
        for (const auto &[at, megabytes] : m_samples) {
            t += at;
            m += megabytes;
            tt += at * at;
            tm += at * megabytes;
        }
        const double spread = n * tt - t * t;
        return spread > 0 ? (n * tm - t * m) / spread : 0;
    }
    double first() const { return m_samples.isEmpty() ? 0 : m_samples.first().second; }
    double last() const { return m_samples.isEmpty() ? 0 : m_samples.last().second; }
    double peak() const
    {
        double highest = 0;
        for (const auto &sample : m_samples)
            highest = std::max(highest, sample.second);
        return highest;
    }
    qsizetype count() const { return m_samples.size(); }

private:
    const FrontApplication::Program &m_tavro;
    double m_every;
    QList<std::pair<double, double>> m_samples;
};

// The seconds an amount in words says ("10 seconds", "1 minute", "2 minutes 5 seconds"); -1 when it
// names none.
double spokenSeconds(const QString &amount)
{
    static const QRegularExpression part(uR"((\d+(?:\.\d+)?)\s*(minutes?|seconds?)\b)"_qs);
    double seconds = -1;
    for (const QRegularExpressionMatch &match : part.globalMatch(amount)) {
        seconds = std::max(seconds, 0.0) + match.captured(1).toDouble() * (match.captured(2).startsWith(u'm') ? 60 : 1);
    }
    return seconds;
}

// The amounts told by the notices on the program's screens that a dictation lost its start.
QStringList lostStartsShown(qint64 pid)
{
    static const QRegularExpression notice(
        uR"(Tavro was held up for over five minutes and lost the first (.+?) of that dictation\.)"_qs);
    QStringList amounts;
    for (const AtspiTree::Node &node : AtspiTree::tree(pid)) {
        if (!node.has(ATSPI_STATE_SHOWING))
            continue;
        // Losses are told together, one after another in one line.
        for (const QRegularExpressionMatch &match : notice.globalMatch(node.name)) {
            if (!amounts.contains(match.captured(1)))
                amounts.append(match.captured(1));
        }
    }
    return amounts;
}

// What the program shows that tells of its being held up, whatever the words: for the output of a
// failure.
QStringList heldUpShown(qint64 pid)
{
    QStringList shown;
    for (const AtspiTree::Node &node : AtspiTree::tree(pid)) {
        if (node.name.contains(u"held up"_qs) && node.has(ATSPI_STATE_SHOWING))
            shown.append(node.name);
    }
    return shown;
}

} // namespace

// Inside a 330 s hold of the main thread: at 0.2 s a tap; at 1 s a dictation over one clip, let
// go after it; at 20 s a second press, kept down, with speech at 40 s and at 250 s; the key let go
// once the thread runs again. The last five minutes of audio are kept for presses not read yet: the
// first dictation, over when they begin, has lost all of it, and the user is told it was lost; the
// second press is read about 310 s after it was made, and both of its clips are written, its first
// seconds told as lost.
void TestHeldMinutesDesktop::dictationsAcrossMinutesOfHoldKeepTheirWords()
{
    constexpr int kHeldMs = 330000;
    // How much audio the program keeps for presses it has not read yet.
    constexpr double kKeptSeconds = 300;
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QVERIFY(clips.size() >= 4);
    const SpeechTestData::Clip &first = clips.at(1);
    const SpeechTestData::Clip &second = clips.at(2);
    const SpeechTestData::Clip &third = clips.at(3);
    FrontApplication::Window target(FrontApplication::Window::Kind::field);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const pid_t mainThread = pid_t(tavro.process.processId());
    const double rest = tavro.settledMegabytes();

    MemoryWatch held(tavro, 5);
    double heldFrom = 0;
    double secondPressed = 0;
    double runsAgain = 0;
    bool peakCounted = false;
    std::optional<HeldShortcut> secondDown;
    {
        HeldThread hold(mainThread, std::chrono::milliseconds(kHeldMs));
        QVERIFY(hold.held());
        heldFrom = FrontApplication::monotonicSeconds();
        // The kernel's high-water mark, from here on: the peak however short it is.
        peakCounted = tavro.restartPeakMegabytes();
        held.waitUntil(heldFrom + 0.2);
        FrontApplication::tapKeys({ kRightAlt });
        held.waitUntil(heldFrom + 1);
        {
            HeldShortcut down;
            QVERIFY(FrontApplication::playIntoMicrophone(first.path));
            QTest::qWait(300);
        }
        held.waitUntil(heldFrom + 20);
        secondPressed = FrontApplication::monotonicSeconds();
        secondDown.emplace();
        held.waitUntil(heldFrom + 40);
        QVERIFY(FrontApplication::playIntoMicrophone(second.path));
        held.waitUntil(heldFrom + 250);
        QVERIFY(FrontApplication::playIntoMicrophone(third.path));
        held.waitUntil(heldFrom + kHeldMs / 1000.0 - 1);
        QVERIFY(hold.waitForRelease(30000));
        runsAgain = FrontApplication::monotonicSeconds();
    }
    // The 30 s after the thread runs again, the key let go in the first two.
    MemoryWatch after(tavro, 0.25);
    after.waitUntil(runsAgain + 2);
    secondDown->release();
    after.waitUntil(runsAgain + 30);
    std::printf("Resident memory at rest before the hold: %.0f MB\n"
                "During the %d s hold: %.0f MB at its start, %.0f MB at its end, growing %.3f MB/s (%lld readings)\n"
                "Peak read every 0.25 s in the 30 s after the main thread runs again: %.0f MB, %+.0f MB over rest\n",
        rest, kHeldMs / 1000, held.first(), held.last(), held.growthPerSecond(), static_cast<long long>(held.count()),
        after.peak(), after.peak() - rest);
    if (peakCounted) {
        const double peak = tavro.peakMegabytes();
        std::printf("Peak from the hold's start to 30 s after it, as the kernel counts it: %.0f MB, %+.0f MB over rest "
                    "(target: within +150 MB)\n",
            peak, peak - rest);
    } else {
        std::printf("The kernel's peak could not be restarted: the target (within +150 MB) is read against the "
                    "readings above\n");
    }
    std::fflush(stdout);

    // The second dictation written into the field (its recognition of five minutes of audio may take
    // a while on a busy machine), and nothing else after it; each change of the field's text in order.
    int written = 0;
    if (!tavro.takeLog(Logger::app(), DictationFlow::insertedLog, 300000).isNull()) {
        ++written;
        while (!tavro.takeLog(Logger::app(), DictationFlow::insertedLog, 5000).isNull())
            ++written;
    }
    QStringList texts;
    for (QString text; !(text = target.nextText(2000)).isNull();)
        texts.append(text);
    const QString secondText = texts.value(texts.size() - 1);
    // How much of the second dictation's start the kept audio no longer held when its press was read.
    const double lost = runsAgain - secondPressed - kKeptSeconds;
    QStringList amounts;
    const bool lossShown
        = QTest::qWaitFor([&] { return !(amounts = lostStartsShown(tavro.process.processId())).isEmpty(); }, 20000);
    std::printf(
        "%d dictations written; the field's text as it changed: \"%s\"\nThe second dictation was pressed %.0f s "
        "before it was read; lost starts told: \"%s\" (about %.0f s lost)\n",
        written, qPrintable(texts.join(u"\", \""_qs)), runsAgain - secondPressed,
        qPrintable(amounts.join(u"\", \""_qs)), lost);
    std::fflush(stdout);

    QVERIFY2(written == 1, qPrintable(tavro.logText()));
    // Both clips are in it, recognised from one recording of five minutes, mostly silence: the
    // recogniser's guesses across so long a recording share fewer words with each clip than a short
    // dictation's do, and a clip missing shares almost none.
    for (const SpeechTestData::Clip *clip : { &second, &third }) {
        QVERIFY2(SpeechTestData::sharedWordFraction(clip->reference, secondText.toLower()) >= 0.4,
            qPrintable(u"\"%1\" for \"%2\""_qs.arg(secondText, clip->reference)));
    }
    // Told of both: the first dictation lost whole (all of it older than the kept audio reaches back),
    // the second's first seconds.
    const QString toldHeldUp = heldUpShown(tavro.process.processId()).join(u"\", \""_qs);
    QVERIFY2(lossShown, qPrintable(u"shown of being held up: \"%1\""_qs.arg(toldHeldUp)));
    QCOMPARE(amounts.size(), 1);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const AtspiTree::Node &node : AtspiTree::tree(tavro.process.processId())) {
                         if (node.has(ATSPI_STATE_SHOWING) && node.name.contains(DictationFlow::wholeLostMessage))
                             return true;
                     }
                     return false;
                 },
                 10000),
        qPrintable(u"the first dictation was not told as lost; shown: \"%1\""_qs.arg(toldHeldUp)));
    const double told = spokenSeconds(amounts.at(0));
    QVERIFY2(told >= lost - 5 && told <= lost + 5, qPrintable(u"told \"%1\" for %2 s"_qs.arg(amounts.at(0)).arg(lost)));
}

int main(int argc, char *argv[])
{
    // The hold alone is five and a half minutes, and the watchdog counts from the test's start.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    TestHeldMinutesDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_HeldMinutes_desktop.moc"
