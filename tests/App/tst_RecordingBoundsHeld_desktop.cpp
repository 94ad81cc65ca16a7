#include "App/DictationFlow.h"
#include "Core/Audio/AudioCaptureManager.h"
#include "Foundation/KeyCombo.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/HeldThread.h"
#include "support/SpeechTestData.h"

#include <QPoint>
#include <QTest>

#include <cstdio>
#include <optional>

// A recording is bounded by the user's own press and release, never by when the program's main
// thread got round to them: the main thread held still across the release, the speech after it
// is not typed, and the recording ends a quarter second after the key went up; held still across
// the press, the first words are kept, however long the hold. (The starved dictations are in
// tst_RecordingBounds_desktop.cpp.) This test mostly waits on the held program: it runs beside the
// other desktop tests, on a desktop of its own.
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

} // namespace

Q_DECLARE_METATYPE(Shortcut)

class TestRecordingBoundsHeldDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordingEndsAtTheReleaseWhateverTheMainThread_data();
    void recordingEndsAtTheReleaseWhateverTheMainThread();
    void pressAndReleaseWhileTheMainThreadIsHeldRecordTheSpeech_data();
    void pressAndReleaseWhileTheMainThreadIsHeldRecordTheSpeech();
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
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QVERIFY(clips.size() >= 3);
    FrontApplication::Window target(FrontApplication::Window::Kind::field);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const pid_t mainThread = pid_t(tavro.process.processId());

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
    // X key codes of the test desktop's keyboard (evdev).
    constexpr unsigned kLeftControl = 37;
    constexpr unsigned kLeftShift = 50;
    constexpr unsigned kSpace = 65;
    constexpr unsigned kRightAlt = 108;
    const Shortcut rightAlt { std::nullopt, { kRightAlt } };
    const Shortcut ctrlShiftSpace { KeyCombo { 49, KeyCombo::controlFlag | KeyCombo::shiftFlag },
        { kLeftControl, kLeftShift, kSpace } };
    const Shortcut middleButton { KeyCombo { KeyCombo::firstMouseButtonKeyCode + 2, 0 }, {}, 2 };
    QTest::addColumn<Shortcut>("shortcut");
    // How long the main thread is held still, and whether the shortcut is let go only after it
    // runs again.
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("releasedAfter");
    QTest::newRow("right Alt") << rightAlt << 6000 << false;
    QTest::newRow("Ctrl+Shift+Space") << ctrlShiftSpace << 6000 << false;
    QTest::newRow("middle button") << middleButton << 6000 << false;
    // Past the minute after which a press read late was once taken for one made at its reading.
    QTest::newRow("right Alt, inside a 90 s hold") << rightAlt << 90000 << false;
    QTest::newRow("Ctrl+Shift+Space, inside a 90 s hold") << ctrlShiftSpace << 90000 << false;
    QTest::newRow("right Alt, pressed at the start of a 90 s hold and let go after it") << rightAlt << 90000 << true;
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
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QVERIFY(clips.size() >= 2);
    const SpeechTestData::Clip &clip = clips.at(1);
    FrontApplication::Window target(FrontApplication::Window::Kind::field);
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    if (shortcut.combo)
        QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(*shortcut.combo)));
    QVERIFY2(FrontApplication::startReadyToDictate(tavro, target), qPrintable(tavro.logText()));
    const pid_t mainThread = pid_t(tavro.process.processId());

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
int main(int argc, char *argv[])
{
    // Four rows hold the program's main thread still for a minute and a half each.
    qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    TestRecordingBoundsHeldDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_RecordingBoundsHeld_desktop.moc"
