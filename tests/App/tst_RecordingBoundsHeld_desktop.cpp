#include "App/DictationFlow.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Foundation/KeyCombo.h"
#include "Foundation/Logger.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/HeldThread.h"
#include "support/SpeechTestData.h"

#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>

// A recording is bounded by the user's own press and release, never by when the program's main
// thread got round to them: the main thread held still across the release, the speech after it
// is not typed, and the recording ends a quarter second after the key went up; held still across
// the press, the first words are kept, however long the hold; a press whose recording is dropped
// (a tap, a press turned into a key combination), read late, drops only its own audio. (The
// starved dictations are in tst_RecordingBounds_desktop.cpp.) This test mostly waits on the held
// program: it runs beside the other desktop tests, on a desktop of its own.
namespace {

// Waits for the next press to say that it records.
bool recorded(FrontApplication::Program &tavro)
{
    return tavro.lines.takeAny(FrontApplication::recordingLines(), 10000) >= 0;
}

// A shortcut as the user presses it: its X key codes, in the order they go down, or an X mouse
// button.
struct Shortcut
{
    std::optional<KeyCombo> combo; // none: the default, right Alt
    QList<unsigned> keys;
    unsigned button = 0;

    // A tap, its length by the X server's clock.
    void tap() const
    {
        if (button)
            FrontApplication::tapButton(button, QPoint(0, 0));
        else
            FrontApplication::tapKeys(keys);
    }

    void press(bool down) const
    {
        if (button) {
            // On the screen's corner: a grab that did not take the click would show it nowhere.
            FrontApplication::sendButton(button, down, QPoint(0, 0));
        } else if (down) {
            for (const unsigned key : keys)
                FrontApplication::sendKey(key, true);
        } else {
            for (auto key = keys.crbegin(); key != keys.crend(); ++key)
                FrontApplication::sendKey(*key, false);
        }
    }
};

// X key codes of the test desktop's keyboard (evdev).
constexpr unsigned kLeftControl = 37;
constexpr unsigned kK = 45;
constexpr unsigned kLeftShift = 50;
constexpr unsigned kSpace = 65;
constexpr unsigned kRightAlt = 108;
constexpr unsigned kLeft = 113;

Shortcut rightAlt()
{
    return { std::nullopt, { kRightAlt } };
}

Shortcut ctrlShiftSpace()
{
    return { KeyCombo { 49, KeyCombo::controlFlag | KeyCombo::shiftFlag }, { kLeftControl, kLeftShift, kSpace } };
}

// A key that X repeats while it is held, under two modifiers.
Shortcut ctrlShiftK()
{
    return { KeyCombo { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag }, { kLeftControl, kLeftShift, kK } };
}

Shortcut middleButton()
{
    return { KeyCombo { KeyCombo::firstMouseButtonKeyCode + 2, 0 }, {}, 2 };
}

// The speech clips, the window the words go to, in front, and the program ready to dictate into it.
struct Desk
{
    QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    FrontApplication::Window target { FrontApplication::Window::Kind::field };
    FrontApplication::Program tavro;

    // Starts both, the program with `shortcut` set; what did not start, empty when both did.
    QString start(const Shortcut &shortcut = rightAlt())
    {
        if (clips.size() < 3)
            return u"the speech clips are missing"_qs;
        if (!target.start())
            return u"the target window did not start"_qs;
        if (shortcut.combo && !tavro.writeSettings(FrontApplication::settingsWithShortcut(*shortcut.combo)))
            return u"the shortcut's settings were not written"_qs;
        QString why;
        if (!FrontApplication::startReadyToDictate(tavro, target, &why))
            return u"the program was not ready to dictate (%1):\n"_qs.arg(why) + tavro.logText();
        return {};
    }

    pid_t pid() const { return pid_t(tavro.process.processId()); }
};

// The lengths of the recordings the program logged that the test has not taken yet, in the order
// they ended (seconds).
QList<double> takeRecordingLengths(FrontApplication::Program &tavro)
{
    QList<double> lengths;
    for (QString length; !(length = tavro.takeLog(Logger::audio(), AudioCaptureManager::recordedLog, 0)).isNull();)
        lengths.append(length.section(u' ', 0, 0).toDouble());
    return lengths;
}

// Recording lengths as printed: "0.065, 3.642".
QString listed(const QList<double> &lengths)
{
    QStringList texts;
    for (const double length : lengths)
        texts.append(QString::number(length, 'f', 3));
    return texts.join(u", "_qs);
}

// What is wrong with the last of `recordings`, a dictation's, that should hold `expected` seconds
// (from its press to its end and the tail); empty when it holds that.
QString lastRecordingAgainst(const QList<double> &recordings, double expected)
{
    if (recordings.isEmpty())
        return u"nothing recorded for %1 s"_qs.arg(expected);
    const double recording = recordings.last();
    if (recording > expected + 0.05 || recording < expected - 0.15)
        return u"%1 s recorded for %2 s"_qs.arg(recording).arg(expected);
    return {};
}

// What the user does with the shortcut just before a dictation: nothing; or one of these, each of
// which drops the recording its press began: a tap; a double tap, whose first tap drops its
// recording and whose second press, held over the speech, locks the recording on until the next
// press; a press of a modifier shortcut that another key, pressed while it is held, turns into a
// key combination; a double tap whose second press comes 40 ms after the tap's release, a
// little more than the shortest pause that makes a press a new one.
enum class Before { nothing, tap, doubleTap, cancelledPress, quickDoubleTap };

// How long the first press of FrontApplication::tapThenPress is held, and the pause before its
// second, by the X server's clock (ms).
constexpr int kTapHeldMs = 80;
int secondPressGapMs(Before before)
{
    return before == Before::quickDoubleTap ? 40 : 150;
}

bool isDoubleTap(Before before)
{
    return before == Before::doubleTap || before == Before::quickDoubleTap;
}

// The press that begins a dictation, made after what the user does with the shortcut `before` it
// (a double tap's second press) and left held: when it was made (monotonicSeconds()).
double pressForADictation(const Shortcut &shortcut, Before before)
{
    if (isDoubleTap(before)) {
        const int gapMs = secondPressGapMs(before);
        const double pressed = FrontApplication::monotonicSeconds() + (kTapHeldMs + gapMs) / 1000.0;
        FrontApplication::tapThenPress(shortcut.keys, kTapHeldMs, gapMs);
        return pressed;
    }
    if (before == Before::tap) {
        shortcut.tap();
    } else if (before == Before::cancelledPress) {
        shortcut.press(true);
        QTest::qWait(300);
        FrontApplication::tapKeys({ kLeft });
        QTest::qWait(200);
        shortcut.press(false);
    }
    // Past the time in which a press after a tap makes a double tap.
    if (before != Before::nothing)
        QTest::qWait(1000);
    const double pressed = FrontApplication::monotonicSeconds();
    shortcut.press(true);
    return pressed;
}

// The next press, a moment later, which ends a recording a double tap locked on: when it was made.
double tapToEndTheLock(const Shortcut &shortcut)
{
    QTest::qWait(1000);
    const double ended = FrontApplication::monotonicSeconds();
    shortcut.tap();
    return ended;
}

// The first notice on the program's screens that `pattern` matches; none within `ms`.
std::optional<QRegularExpressionMatch> noticeShown(pid_t pid, const QRegularExpression &pattern, int ms)
{
    std::optional<QRegularExpressionMatch> found;
    AtspiTree::waitFor(
        pid,
        [&](const std::vector<AtspiTree::Node> &nodes) {
            for (const AtspiTree::Node &node : nodes) {
                const QRegularExpressionMatch match = pattern.match(node.name);
                if (node.has(ATSPI_STATE_SHOWING) && match.hasMatch()) {
                    found = match;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// Whether process `pid` is stopped (by a signal), as /proc tells it.
bool isStopped(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces and brackets of its own.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && line.mid(nameEnd + 2, 1) == "T";
}

} // namespace

Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Before)

class TestRecordingBoundsHeldDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordingEndsAtTheReleaseWhateverTheMainThread_data();
    void recordingEndsAtTheReleaseWhateverTheMainThread();
    void pressAndReleaseWhileTheMainThreadIsHeldRecordTheSpeech_data();
    void pressAndReleaseWhileTheMainThreadIsHeldRecordTheSpeech();
    void keysReadLateDropOnlyTheirOwnAudio_data();
    void keysReadLateDropOnlyTheirOwnAudio();
    void keysWhileTheWholeProgramIsStopped_data();
    void keysWhileTheWholeProgramIsStopped();
    void speechInsideAStopBeforeThePressIsToldLost();
    void fiveDictationsInsideAHoldEachKeepTheirWords();
};

void TestRecordingBoundsHeldDesktop::recordingEndsAtTheReleaseWhateverTheMainThread_data()
{
    // How long the main thread is held still.
    QTest::addColumn<int>("heldMs");
    QTest::newRow("6 s") << 6000;
    // Past the minute after which a release read late was once taken for one made at its reading.
    QTest::newRow("90 s") << 90000;
}

// The key held over speech, the main thread held still from just before the release, and more
// speech played after the release while it is held: the recording holds the press to the release
// and the tail, not the time the main thread took to hear of the release, and the release itself is
// handled at once once the thread runs.
void TestRecordingBoundsHeldDesktop::recordingEndsAtTheReleaseWhateverTheMainThread()
{
    QFETCH(int, heldMs);
    Desk desk;
    const QString unready = desk.start();
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    auto &[clips, target, tavro] = desk;
    const pid_t mainThread = desk.pid();

    const double pressed = FrontApplication::monotonicSeconds();
    FrontApplication::pressRightAlt(true);
    QVERIFY2(recorded(tavro), qPrintable(tavro.logText()));
    const double started = tavro.takeTiming(Logger::audio(), AudioCaptureManager::startedTiming, 5000);
    QVERIFY(started > 0);
    QVERIFY(FrontApplication::playIntoMicrophone(clips.at(1).path));
    QTest::qWait(300);

    double released = 0;
    {
        HeldThread held(mainThread, std::chrono::milliseconds(heldMs));
        QVERIFY(held.held());
        released = FrontApplication::monotonicSeconds();
        FrontApplication::pressRightAlt(false);
        // Speech after the release: never the dictation's.
        QVERIFY(FrontApplication::playIntoMicrophone(clips.at(2).path));
        QVERIFY(held.waitForRelease(heldMs + 15000));
    }
    const double stopped = tavro.takeTiming(Logger::audio(), AudioCaptureManager::stoppedTiming, 30000);
    QVERIFY2(stopped > 0, qPrintable(tavro.logText()));
    const QString length = tavro.takeLog(Logger::audio(), AudioCaptureManager::recordedLog, 5000);
    QVERIFY2(!length.isNull(), qPrintable(tavro.logText()));
    const double recording = length.section(u' ', 0, 0).toDouble();
    const QString text = target.nextText(30000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));

    const double keyHeld = released - pressed;
    const double expected = keyHeld + 0.25;
    // Before the stream's first audio nothing can be recorded: the start is bounded by when the
    // capture began, after the press.
    const double startLate = started - pressed;
    std::printf("key held %.3f s; press -> capture started %.0f ms; recording holds %.3f s (press to release and the "
                "tail: %.3f s); release -> recording ended %.0f ms, the main thread held %d s\n",
        keyHeld, startLate * 1000, recording, expected, (stopped - released) * 1000, heldMs / 1000);
    std::fflush(stdout);
    QVERIFY2(recording <= expected + 0.05, qPrintable(u"%1 s recorded for %2 s"_qs.arg(recording).arg(expected)));
    QVERIFY2(recording >= expected - startLate - 0.15,
        qPrintable(u"%1 s recorded for %2 s"_qs.arg(recording).arg(expected)));
}

void TestRecordingBoundsHeldDesktop::pressAndReleaseWhileTheMainThreadIsHeldRecordTheSpeech_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    // How long the main thread is held still, and whether the shortcut is let go only after it
    // runs again.
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("releasedAfter");
    QTest::newRow("right Alt") << rightAlt() << 6000 << false;
    QTest::newRow("Ctrl+Shift+Space") << ctrlShiftSpace() << 6000 << false;
    QTest::newRow("middle button") << middleButton() << 6000 << false;
    // Past the minute after which a press read late was once taken for one made at its reading.
    QTest::newRow("right Alt, inside a 90 s hold") << rightAlt() << 90000 << false;
    QTest::newRow("Ctrl+Shift+Space, inside a 90 s hold") << ctrlShiftSpace() << 90000 << false;
    QTest::newRow("right Alt, pressed at the start of a 90 s hold and let go after it") << rightAlt() << 90000 << true;
}

// The shortcut pressed over speech while the main thread is held still, and let go inside the hold
// or after it: the microphone opens at the press itself, and once the main thread runs the words
// arrive, the first ones among them, however long the hold. A tap made so is still a tap: nothing
// is typed, and the microphone closes.
void TestRecordingBoundsHeldDesktop::pressAndReleaseWhileTheMainThreadIsHeldRecordTheSpeech()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(int, heldMs);
    QFETCH(bool, releasedAfter);
    Desk desk;
    const QString unready = desk.start(shortcut);
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    auto &[clips, target, tavro] = desk;
    const SpeechTestData::Clip &clip = clips.at(1);
    const pid_t mainThread = desk.pid();

    double pressed = 0;
    double released = 0;
    {
        HeldThread held(mainThread, std::chrono::milliseconds(heldMs));
        QVERIFY(held.held());
        QTest::qWait(200);
        pressed = FrontApplication::monotonicSeconds();
        shortcut.press(true);
        QVERIFY(FrontApplication::playIntoMicrophone(clip.path));
        if (releasedAfter)
            QVERIFY(held.waitForRelease(heldMs + 15000));
        QTest::qWait(300);
        released = FrontApplication::monotonicSeconds();
        shortcut.press(false);
        QVERIFY(held.waitForRelease(heldMs + 15000));
    }
    QVERIFY2(recorded(tavro), qPrintable(tavro.logText()));
    const double started = tavro.takeTiming(Logger::audio(), AudioCaptureManager::startedTiming, 5000);
    const QString length = tavro.takeLog(Logger::audio(), AudioCaptureManager::recordedLog, 30000);
    QVERIFY2(!length.isNull(), qPrintable(tavro.logText()));
    const double recording = length.section(u' ', 0, 0).toDouble();
    const QString text = target.nextText(30000);
    std::printf("%s, the main thread held %d s: key held %.3f s; press -> capture opened %.0f ms; recording holds "
                "%.3f s; \"%s\"\n",
        QTest::currentDataTag(), heldMs / 1000, released - pressed, (started - pressed) * 1000, recording,
        qPrintable(text));
    std::fflush(stdout);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text.toLower());
    QVERIFY2(shared >= 0.5, qPrintable(u"\"%1\" for \"%2\""_qs.arg(text, clip.reference)));
    QVERIFY2(recording >= released + 0.25 - started - 0.05,
        qPrintable(u"%1 s recorded, held %2 s"_qs.arg(recording).arg(released - pressed)));

    // A tap inside the hold.
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    {
        HeldThread held(mainThread, std::chrono::milliseconds(3000));
        QVERIFY(held.held());
        shortcut.tap();
        QVERIFY(held.waitForRelease(15000));
    }
    QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::discardedLog, 10000).isNull(), qPrintable(tavro.logText()));
    QVERIFY(target.nextText(2000).isEmpty());
}

void TestRecordingBoundsHeldDesktop::keysReadLateDropOnlyTheirOwnAudio_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<Before>("before");
    QTest::newRow("a tap of right Alt") << rightAlt() << Before::tap;
    QTest::newRow("a tap of Ctrl+Shift+Space") << ctrlShiftSpace() << Before::tap;
    QTest::newRow("a tap of the middle button") << middleButton() << Before::tap;
    QTest::newRow("a double tap of right Alt") << rightAlt() << Before::doubleTap;
    QTest::newRow("a double tap of right Alt, pressed again 40 ms after the tap")
        << rightAlt() << Before::quickDoubleTap;
    QTest::newRow("right Alt turned into a key combination") << rightAlt() << Before::cancelledPress;
}

// Inside a 10 s hold of the main thread, a press whose recording is dropped (a tap, a double tap's
// first tap, a press turned into a key combination), then a dictation over speech. Read late, the
// dropped recording takes only its own press's audio: the dictation is written with its speech,
// and its recording holds its own press to its release (a double tap's: to the next press, after
// the hold) and the tail.
void TestRecordingBoundsHeldDesktop::keysReadLateDropOnlyTheirOwnAudio()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(Before, before);
    constexpr int kHeldMs = 10000;
    Desk desk;
    const QString unready = desk.start(shortcut);
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    auto &[clips, target, tavro] = desk;
    const SpeechTestData::Clip &clip = clips.at(1);
    const pid_t mainThread = desk.pid();

    // When the dictation's recording begins, and the press or release that ends it.
    double pressed = 0;
    double ended = 0;
    {
        HeldThread held(mainThread, std::chrono::milliseconds(kHeldMs));
        QVERIFY(held.held());
        QTest::qWait(200);
        pressed = pressForADictation(shortcut, before);
        QVERIFY(FrontApplication::playIntoMicrophone(clip.path));
        QTest::qWait(300);
        ended = FrontApplication::monotonicSeconds();
        shortcut.press(false);
        QVERIFY(held.waitForRelease(kHeldMs + 15000));
    }
    // The locked recording ends at the next press, a moment after the hold.
    if (isDoubleTap(before))
        ended = tapToEndTheLock(shortcut);
    const QString text = target.nextText(60000);
    // The dictation's recording is the last.
    const QList<double> recordings = takeRecordingLengths(tavro);
    const double expected = ended - pressed + 0.25;
    std::printf("%s, the main thread held %d s: recordings hold %s s, in the order they ended (the dictation's, "
                "the last, from its press to its end and the tail: %.3f s); \"%s\"\n",
        QTest::currentDataTag(), kHeldMs / 1000, qPrintable(listed(recordings)), expected, qPrintable(text));
    std::fflush(stdout);
    QVERIFY2(!tavro.takeLog(Logger::app(), DictationFlow::discardedLog, 5000).isNull(), qPrintable(tavro.logText()));
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text.toLower());
    QVERIFY2(shared >= 0.5, qPrintable(u"\"%1\" for \"%2\""_qs.arg(text, clip.reference)));
    const QString wrongLength = lastRecordingAgainst(recordings, expected);
    QVERIFY2(wrongLength.isEmpty(), qPrintable(wrongLength));
}

void TestRecordingBoundsHeldDesktop::keysWhileTheWholeProgramIsStopped_data()
{
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<Before>("before");
    QTest::addColumn<int>("stoppedMs");
    QTest::newRow("right Alt pressed before the stop, speech and release inside it")
        << rightAlt() << Before::nothing << 10000;
    QTest::newRow("a double tap before the stop, speech inside it, ended after it")
        << rightAlt() << Before::doubleTap << 10000;
    QTest::newRow("Ctrl+Shift+K pressed before the stop, repeating over speech inside it")
        << ctrlShiftK() << Before::nothing << 10000;
    // Longer than the sound server keeps audio for a reader held still: the speech at its start is
    // kept, and what the server dropped at its end is told.
    QTest::newRow("a double tap before a 50 s stop, speech inside it, ended after it")
        << rightAlt() << Before::doubleTap << 50000;
}

// The whole program stopped for 10 s (SIGSTOP, as a paused virtual machine or a machine paging
// holds it: the threads that watch the keys and read the sound stop with the main thread) just
// after a dictation's press, the microphone open: the speech and the release (or, locked on by a
// double tap, the press that ends it after the stop) come inside the stop, a key combination held
// long enough for X to repeat its key. Once the program runs again the dictation is written with
// its speech, its recording holds its press to its end and the tail, and nothing else is written:
// the double tap's first tap writes nothing of its own, the repeats start no dictation.
void TestRecordingBoundsHeldDesktop::keysWhileTheWholeProgramIsStopped()
{
    QFETCH(Shortcut, shortcut);
    QFETCH(Before, before);
    QFETCH(int, stoppedMs);
    const int kStoppedMs = stoppedMs;
    Desk desk;
    const QString unready = desk.start(shortcut);
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    auto &[clips, target, tavro] = desk;
    // The clip whose recognition shares most of its words with the reference wherever the speech
    // begins in the recording: the others' shares fall below a half where it begins about 1.3 s
    // after the press, as it can here.
    const SpeechTestData::Clip &clip = clips.at(0);
    const pid_t pid = desk.pid();

    // When the dictation's recording begins, and the release or press that ends it.
    const double pressed = pressForADictation(shortcut, before);
    QVERIFY2(recorded(tavro), qPrintable(tavro.logText()));
    QTest::qWait(500);
    const double stoppedAt = FrontApplication::monotonicSeconds();
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QVERIFY(QTest::qWaitFor([pid] { return isStopped(pid); }, 5000));
    QVERIFY(FrontApplication::playIntoMicrophone(clip.path));
    QTest::qWait(300);
    double ended = FrontApplication::monotonicSeconds();
    shortcut.press(false);
    const double resumeAt = stoppedAt + kStoppedMs / 1000.0;
    QVERIFY(FrontApplication::monotonicSeconds() < resumeAt);
    QTest::qWait(int((resumeAt - FrontApplication::monotonicSeconds()) * 1000));
    QVERIFY(isStopped(pid));
    QVERIFY(::kill(pid, SIGCONT) == 0);
    resume.dismiss();
    // How long it was stopped in fact: on a busy machine this thread may wake late to resume it.
    const double stoppedFor = FrontApplication::monotonicSeconds() - stoppedAt;
    // The locked recording ends at the next press, a moment after the stop.
    // The latest the X server can have timed the end: this thread may be kept from sending the tap
    // for a while after it read the clock.
    double endedBy = ended;
    if (isDoubleTap(before)) {
        ended = tapToEndTheLock(shortcut);
        FrontApplication::waitUntilInputTaken();
        endedBy = FrontApplication::monotonicSeconds();
    }

    const QString text = target.nextText(60000);
    // Anything written after the dictation: a dictation nobody asked for.
    const QString after = target.nextText(3000);
    // The dictation's recording is the last.
    const QList<double> recordings = takeRecordingLengths(tavro);
    const double expected = ended - pressed + 0.25;
    // What the server could not keep of a long stop is told, with which dictation it is about; the
    // recording holds the rest. Told in whole seconds.
    double lost = 0;
    if (kStoppedMs > 40000) {
        QVERIFY(atspi_init() >= 0);
        static const QRegularExpression told(
            uR"(^Tavro couldn't record (\d+) seconds? of that dictation, so its text lacks what you said then\. That dictation began at \d\d:\d\d:\d\d\.$)"_qs);
        const std::optional<QRegularExpressionMatch> notice = noticeShown(pid, told, 10000);
        QVERIFY2(notice, qPrintable(tavro.logText()));
        lost = notice->captured(1).toDouble();
        std::printf("Told lost: %.0f s of a %.1f s stop\n", lost, stoppedFor);
        QVERIFY2(lost >= 1 && lost <= stoppedFor - 40, qPrintable(notice->captured(0)));
    }
    std::printf("%s, the whole program stopped %d s: recordings hold %s s, in the order they ended (the dictation's, "
                "the last, from its press to its end and the tail: %.3f s); \"%s\"\n",
        QTest::currentDataTag(), kStoppedMs / 1000, qPrintable(listed(recordings)), expected, qPrintable(text));
    std::fflush(stdout);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    const double shared = SpeechTestData::sharedWordFraction(clip.reference, text.toLower());
    QVERIFY2(shared >= 0.5, qPrintable(u"\"%1\" for \"%2\"\n%3"_qs.arg(text, clip.reference, tavro.logText())));
    QVERIFY2(after.isEmpty(), qPrintable(u"\"%1\" written after \"%2\""_qs.arg(after, text)));
    if (before != Before::nothing)
        QVERIFY2(tavro.logged(Logger::app(), DictationFlow::discardedLog), qPrintable(tavro.logText()));
    if (lost > 0) {
        QVERIFY(!recordings.isEmpty());
        // Told in whole seconds: within half a second of what was lost, and the end within the
        // moments the tap was sent in.
        const double held = recordings.last() + lost;
        QVERIFY2(held > expected - 1 && held < endedBy - pressed + 0.25 + 1,
            qPrintable(
                u"%1 s recorded and %2 s told lost, for %3 s"_qs.arg(listed(recordings)).arg(lost).arg(expected)));
        return;
    }
    const QString wrongLength = lastRecordingAgainst(recordings, expected);
    QVERIFY2(wrongLength.isEmpty(), qPrintable(wrongLength));
}

// The whole program stopped (SIGSTOP) with the microphone closed, and a dictation pressed, spoken
// and let go inside the stop: no input was open to keep the speech, which cannot be had. Once the
// program runs again it says so of that dictation, and never that no audio was recorded.
void TestRecordingBoundsHeldDesktop::speechInsideAStopBeforeThePressIsToldLost()
{
    constexpr int kStoppedMs = 10000;
    QVERIFY(atspi_init() >= 0);
    Desk desk;
    const QString unready = desk.start();
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    auto &[clips, target, tavro] = desk;
    const pid_t pid = desk.pid();
    const Shortcut shortcut = rightAlt();
    const double stoppedAt = FrontApplication::monotonicSeconds();
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QVERIFY(QTest::qWaitFor([pid] { return isStopped(pid); }, 5000));
    shortcut.press(true);
    QVERIFY(FrontApplication::playIntoMicrophone(clips.at(0).path));
    shortcut.press(false);
    const double resumeAt = stoppedAt + kStoppedMs / 1000.0;
    QVERIFY(FrontApplication::monotonicSeconds() < resumeAt);
    QTest::qWait(int((resumeAt - FrontApplication::monotonicSeconds()) * 1000));
    QVERIFY(::kill(pid, SIGCONT) == 0);
    resume.dismiss();

    static const QRegularExpression told(QRegularExpression::escape(DictationFlow::wholeLostMessage)
        + uR"( That dictation began at \d\d:\d\d:\d\d\.$)"_qs);
    QVERIFY2(noticeShown(pid, told, 20000), qPrintable(tavro.logText()));
    QCOMPARE(target.nextText(2000), QString());
    QVERIFY2(!tavro.logText().contains(u"No audio was recorded"_qs), qPrintable(tavro.logText()));
}

// Five dictations over speech, neighbours with different clips (those of five seconds or more,
// whose words tell a text apart through the microphone), pressed and let go inside one 40 s hold
// of the main thread: once it runs again, each is written once, in the order spoken, with its own words,
// and recognising them all keeps the program's memory near its rest. The kernel's peak from the
// hold's start to the last text is printed against the resident memory at rest (target: within
// +150 MB).
void TestRecordingBoundsHeldDesktop::fiveDictationsInsideAHoldEachKeepTheirWords()
{
    constexpr int kHeldMs = 40000;
    constexpr int kDictations = 5;
    Desk desk;
    const QString unready = desk.start();
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    auto &[clips, target, tavro] = desk;
    QVERIFY(clips.size() >= 4);
    const QList<SpeechTestData::Clip> spoken { clips.at(0), clips.at(2), clips.at(3), clips.at(0), clips.at(2) };
    const double rest = tavro.settledMegabytes();
    // The kernel's high-water mark, from here on: the peak however short it is.
    const bool peakCounted = tavro.restartPeakMegabytes();
    {
        HeldThread held(desk.pid(), std::chrono::milliseconds(kHeldMs));
        QVERIFY(held.held());
        const double heldFrom = FrontApplication::monotonicSeconds();
        QTest::qWait(200);
        for (int dictation = 0; dictation < kDictations; ++dictation) {
            FrontApplication::pressRightAlt(true);
            auto letGo = qScopeGuard([] { FrontApplication::pressRightAlt(false); });
            QVERIFY(FrontApplication::playIntoMicrophone(spoken.at(dictation).path));
            QTest::qWait(300);
            letGo.dismiss();
            FrontApplication::pressRightAlt(false);
            QTest::qWait(500);
        }
        QVERIFY(FrontApplication::monotonicSeconds() < heldFrom + kHeldMs / 1000.0);
        QVERIFY(held.waitForRelease(kHeldMs + 15000));
    }

    QString before;
    QStringList written;
    for (int dictation = 0; dictation < kDictations; ++dictation) {
        const QString text = target.nextText(120000);
        QVERIFY2(text.startsWith(before) && text.size() > before.size(),
            qPrintable(u"text %1: \"%2\" after \"%3\"\n%4"_qs.arg(dictation + 1).arg(text, before, tavro.logText())));
        written.append(text.mid(before.size()));
        before = text;
    }
    const double peak = tavro.peakMegabytes();
    std::printf("Five dictations inside a %d s hold of the main thread: resident memory at rest %.0f MB; ",
        kHeldMs / 1000, rest);
    if (peakCounted)
        std::printf("peak from the hold's start to the last text, as the kernel counts it: %.0f MB, %+.0f MB over rest "
                    "(target: within +150 MB)\n",
            peak, peak - rest);
    else
        std::printf("the kernel's peak could not be restarted: %.0f MB since the start\n", peak);
    std::printf("Texts: \"%s\"\n", qPrintable(written.join(u"\", \""_qs)));
    std::fflush(stdout);
    // Nothing written after the five.
    const QString after = target.nextText(3000);
    QVERIFY2(after.isEmpty(), qPrintable(u"\"%1\" after \"%2\""_qs.arg(after, before)));
    for (int dictation = 0; dictation < kDictations; ++dictation) {
        const SpeechTestData::Clip &clip = spoken.at(dictation);
        const double shared = SpeechTestData::sharedWordFraction(clip.reference, written.at(dictation).toLower());
        QVERIFY2(shared >= 0.4,
            qPrintable(u"text %1: \"%2\" for \"%3\""_qs.arg(dictation + 1).arg(written.at(dictation), clip.reference)));
    }
}

int main(int argc, char *argv[])
{
    // Four rows hold the program's main thread still for a minute and a half each, and the watchdog
    // counts from the test's start.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    TestRecordingBoundsHeldDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_RecordingBoundsHeld_desktop.moc"
