#include "Core/Hotkeys/HotkeyManager.h"
#include "Foundation/KeyCombo.h"
#include "Foundation/Logger.h"
#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/RecordingStreams.h"
#include "support/SpeechTestData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <optional>

// A shortcut already held down as the real program registers it (at launch, held until the
// recognizer is ready; or recorded, and still held, in the settings, in setup's shortcut step or in
// the shortcut prompt after a sign-in) and held on while the X server repeats its key: it starts
// no dictation, the microphone is never opened for it, nothing is saved and the user's clipboard
// stays as it was. The next press dictates as ever. And the other way round: the shortcut's mode or
// shortcuts changed in the settings while a dictation records ends that dictation, its words
// written, and the shortcut then works as the settings now say.
namespace {

// X key codes and buttons of the test desktop (evdev).
constexpr unsigned kLeftControl = 37;
constexpr unsigned kLeftShift = 50;
constexpr unsigned kLeftAlt = 64;
constexpr unsigned kRightAlt = 108;
constexpr unsigned kK = 45;
constexpr unsigned kSpace = 65;
constexpr unsigned kBackButton = 8;

// How the shortcut held down comes to be registered.
enum class Registration {
    launch, // held from before the program starts until its recognizer is ready
    settings, // recorded in the settings' Shortcuts pane as the main shortcut
    setup, // recorded in setup's shortcut step
    prompt, // recorded in the shortcut prompt that follows a sign-in
};

// A shortcut as the user presses it: X key codes in the order they go down, then the X mouse
// button when it is one.
struct Shortcut
{
    KeyCombo combo;
    QList<unsigned> keys;
    unsigned button = 0;

    void press(bool down) const
    {
        if (down) {
            for (const unsigned key : keys)
                FrontApplication::sendKey(key, true);
        }
        // On the screen's corner, where the desktop's own clicks do nothing.
        if (button)
            FrontApplication::sendButton(button, down, QPoint(0, 0));
        if (!down) {
            for (auto key = keys.crbegin(); key != keys.crend(); ++key)
                FrontApplication::sendKey(*key, false);
        }
    }

    // Lets go once the X server has held it down through its auto-repeat delay and a few repeats
    // more, by its own clock: the last key (or the button) is let go that much after the server
    // took the events sent before, which this waits for, and the modifiers after it.
    void releaseAfterRepeats() const
    {
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        unsigned delay = 0, interval = 0;
        XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
        const unsigned long held = delay + 4 * interval;
        QList<unsigned> modifiers = keys;
        if (button) {
            XTestFakeButtonEvent(display, button, False, held);
        } else {
            XTestFakeKeyEvent(display, modifiers.takeLast(), False, held);
        }
        for (auto key = modifiers.crbegin(); key != modifiers.crend(); ++key)
            XTestFakeKeyEvent(display, *key, False, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }
};

// Whether the program says that this press records, within `timeoutMs`.
bool recorded(FrontApplication::Program &tavro, int timeoutMs = 10000)
{
    return tavro.lines.takeAny(FrontApplication::recordingLines(), timeoutMs) >= 0;
}

// One dictation of `path` into the application in front; what went wrong, empty when none did.
QString dictate(FrontApplication::Program &tavro, const Shortcut &shortcut, bool handsFree, const QString &path)
{
    while (tavro.lines.takeAny(FrontApplication::recordingLines(), 0) >= 0) { }
    shortcut.press(true);
    if (handsFree)
        shortcut.press(false);
    if (!recorded(tavro))
        return u"the press did not record"_qs;
    if (!FrontApplication::playIntoMicrophone(path))
        return u"the speech was not played"_qs;
    if (handsFree)
        shortcut.press(true);
    shortcut.press(false);
    return QString();
}

// How many dictations the program's shortcut started, by its lines not taken.
qsizetype startsLogged(const FrontApplication::Program &tavro)
{
    const QString start = FrontApplication::logLine(Logger::hotkeys(), HotkeyManager::triggerLog) + u" start"_qs;
    const QStringList lines = tavro.lines.all();
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(start); });
}

// How many lines of the program start with `message` of the hotkeys.
qsizetype hotkeyLines(const FrontApplication::Program &tavro, const char *message)
{
    const QString start = FrontApplication::logLine(Logger::hotkeys(), message);
    const QStringList lines = tavro.lines.all();
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(start); });
}

// Presses the program's control called `name` once it shows.
bool pressWhenShown(const FrontApplication::Program &tavro, const QString &name)
{
    return QTest::qWaitFor([&] { return AtspiTree::pressShowing(tavro.process.processId(), name); }, 20000);
}

// How the dictation under way when the settings change was started with right Alt.
enum class Started {
    held, // held down, and let go only after the change
    doubleTap, // locked on by a double tap
    handsFree, // pressed once in the hands-free mode
};

// Starts a dictation as `started` says: held (the key left down), locked by a double tap, or
// hands-free. How many presses the program then has logged as starts (a double tap's two).
qsizetype startADictation(const Shortcut &rightAlt, Started started)
{
    switch (started) {
    case Started::held:
        rightAlt.press(true);
        break;
    case Started::doubleTap:
        FrontApplication::tapThenPress(rightAlt.keys);
        rightAlt.press(false);
        break;
    case Started::handsFree:
        rightAlt.press(true);
        rightAlt.press(false);
        break;
    }
    return started == Started::doubleTap ? 2 : 1;
}

} // namespace

Q_DECLARE_METATYPE(Started)
Q_DECLARE_METATYPE(Registration)
Q_DECLARE_METATYPE(Shortcut)

class TestShortcutHeldAtRegistrationDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    // A row that failed while a key or the button was held lets go of it, or the next row starts
    // with it down.
    void cleanup()
    {
        for (const unsigned key : { kK, kSpace, kRightAlt, kLeftAlt, kLeftShift, kLeftControl })
            FrontApplication::sendKey(key, false);
        FrontApplication::sendButton(kBackButton, false, QPoint(0, 0));
    }
    void aShortcutHeldAsItIsRegisteredStartsNothing_data();
    void aShortcutHeldAsItIsRegisteredStartsNothing();
    void aChangeDuringADictationEndsIt_data();
    void aChangeDuringADictationEndsIt();
    void choosingWhatIsChosenChangesNothing_data();
    void choosingWhatIsChosenChangesNothing();
};

void TestShortcutHeldAtRegistrationDesktop::aShortcutHeldAsItIsRegisteredStartsNothing_data()
{
    QTest::addColumn<Registration>("registration");
    QTest::addColumn<Shortcut>("shortcut");
    QTest::addColumn<bool>("handsFree");

    const Shortcut controlShiftK { { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag },
        { kLeftControl, kLeftShift, kK } };
    const Shortcut controlAltSpace { { 49, KeyCombo::controlFlag | KeyCombo::optionFlag },
        { kLeftControl, kLeftAlt, kSpace } };
    const Shortcut rightAlt { { 61, 0 }, { kRightAlt } };
    const Shortcut backButton { { 1003, 0 }, {}, kBackButton };
    QTest::newRow("Ctrl+Shift+K held across the launch") << Registration::launch << controlShiftK << false;
    QTest::newRow("Ctrl+Shift+K held across the launch, hands-free") << Registration::launch << controlShiftK << true;
    QTest::newRow("Ctrl+Alt+Space held across the launch") << Registration::launch << controlAltSpace << false;
    QTest::newRow("right Alt held across the launch") << Registration::launch << rightAlt << false;
    QTest::newRow("back button held across the launch, hands-free") << Registration::launch << backButton << true;
    QTest::newRow("Ctrl+Shift+K recorded in the settings") << Registration::settings << controlShiftK << false;
    QTest::newRow("Ctrl+Shift+K recorded in the settings, hands-free")
        << Registration::settings << controlShiftK << true;
    QTest::newRow("Ctrl+Shift+K recorded in setup") << Registration::setup << controlShiftK << false;
    QTest::newRow("Ctrl+Shift+K recorded in the prompt after a sign-in")
        << Registration::prompt << controlShiftK << false;
}

void TestShortcutHeldAtRegistrationDesktop::aShortcutHeldAsItIsRegisteredStartsNothing()
{
    QFETCH(Registration, registration);
    QFETCH(Shortcut, shortcut);
    QFETCH(bool, handsFree);
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);

    FrontApplication::Window target;
    QVERIFY(target.start());
    QVERIFY(target.activate());
    FrontApplication::Program tavro;
    std::optional<BackendDouble> backend;
    std::optional<DesktopAccount> account;
    QProcessEnvironment environment;
    switch (registration) {
    case Registration::launch:
        QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(shortcut.combo, handsFree)));
        break;
    case Registration::settings:
        QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(KeyCombo { 61, 0 }, handsFree)));
        break;
    case Registration::setup:
        QVERIFY(tavro.writeSettings(R"({"hasCompletedOnboarding": false, "onboardingLastStep": 3})"));
        break;
    case Registration::prompt: {
        backend.emplace();
        account.emplace(*backend, u"ada@example.com"_qs);
        QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(KeyCombo { 61, 0 }, handsFree)));
        QVERIFY(account->signIn(tavro));
        // Never asked about the shortcut: the prompt comes with the launch.
        QJsonObject settings = tavro.settings();
        settings.remove(u"shortcutPromptedAccounts"_qs);
        QVERIFY(tavro.writeSettings(QJsonDocument(settings).toJson()));
        environment = account->environment();
        break;
    }
    }

    if (registration == Registration::launch)
        shortcut.press(true);
    tavro.launch(environment);
    const qint64 pid = tavro.process.processId();
    RecordingStreams streams(pid);
    QVERIFY(streams.ready());
    QVERIFY2(
        !tavro.takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 20000).isNull(), qPrintable(tavro.logText()));
    // Pressed before Tavro took the shortcut, the press starts nothing, and the user is told so.
    const QString tooEarly = u"Tavro wasn't ready yet — let go and press again."_qs;
    if (registration == Registration::launch)
        QVERIFY2(ProgramUse::waitToShow(tavro, tooEarly, 5000), qPrintable(tavro.logText()));
    QVERIFY2(tavro.waitForReadyToDictate(60000), qPrintable(tavro.logText()));

    if (registration != Registration::launch) {
        if (registration == Registration::settings)
            QVERIFY2(pressWhenShown(tavro, u"Settings"_qs), qPrintable(tavro.logText()));
        if (registration == Registration::prompt)
            QVERIFY2(ProgramUse::waitToShow(tavro, u"Set your shortcut"_qs, 20000), qPrintable(tavro.logText()));
        QVERIFY(FrontApplication::activateMainWindow(pid));
        const QString chip = registration == Registration::settings ? u"Custom main shortcut…"_qs : u"Custom…"_qs;
        QVERIFY2(pressWhenShown(tavro, chip), qPrintable(tavro.logText()));
        // The keys go to the recorder once it listens.
        QVERIFY2(!tavro.takeLog(Logger::hotkeys(), HotkeyManager::suspendedLog, 10000).isNull(),
            qPrintable(tavro.logText()));
        shortcut.press(true);
        // A registration of the shortcut before it (the launch's, repeated once the desktop
        // confirms the key watch) may still be logged meanwhile: the one that counts names it.
        const QString wanted = u": "_qs + shortcut.combo.displayString();
        QString registered;
        do
            registered = tavro.takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 10000);
        while (!registered.isNull() && registered != wanted);
        QVERIFY2(registered == wanted, qPrintable(tavro.logText().right(3000)));
    }
    shortcut.releaseAfterRepeats();
    // A shortcut just recorded and still held is no early press.
    if (registration != Registration::launch) {
        QTest::qWait(300);
        QVERIFY(!ProgramUse::shows(tavro, tooEarly));
    }

    // The next press, into the application in front.
    QVERIFY(target.activate());
    const double beforePress = FrontApplication::monotonicSeconds();
    const QString failure = dictate(tavro, shortcut, handsFree, clip.path);
    QVERIFY2(failure.isEmpty(), qPrintable(failure + u'\n' + tavro.logText()));
    const QString text = target.nextText(30000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));

    // That press alone started a dictation and opened the microphone; its dictation alone was saved.
    QCOMPARE(startsLogged(tavro), 1);
    const double opened = streams.next(0);
    QVERIFY2(
        opened >= beforePress, qPrintable(u"The microphone opened %1 s before the press"_qs.arg(beforePress - opened)));
    QCOMPARE(ProgramUse::ProgramStore(tavro).sessions(), 1);
    QCOMPARE(target.clipboard(), FrontApplication::earlierClipboard);
}

void TestShortcutHeldAtRegistrationDesktop::aChangeDuringADictationEndsIt_data()
{
    QTest::addColumn<Started>("started");
    // The control pressed in the settings while it records, and whether the shortcut is hands-free
    // after it.
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("handsFreeAfter");
    QTest::newRow("locked by a double tap, then Press to toggle")
        << Started::doubleTap << u"Press to toggle"_qs << true;
    QTest::newRow("held, then Press to toggle, let go once written") << Started::held << u"Press to toggle"_qs << true;
    QTest::newRow("hands-free, then Hold to talk") << Started::handsFree << u"Hold to talk"_qs << false;
    QTest::newRow("locked by a double tap, then Middle Click as the second shortcut")
        << Started::doubleTap << u"Middle Click"_qs << false;
}

// The settings open beside the application in front, a dictation recording speech, and the mode or
// the shortcuts changed there: the dictation ends, its words are written, a key still held is let
// go without starting anything, and the next press dictates as the new settings say.
void TestShortcutHeldAtRegistrationDesktop::aChangeDuringADictationEndsIt()
{
    QFETCH(Started, started);
    QFETCH(QString, control);
    QFETCH(bool, handsFreeAfter);
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    const Shortcut rightAlt { { 61, 0 }, { kRightAlt } };

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(rightAlt.combo, started == Started::handsFree)));
    tavro.launch();
    const qint64 pid = tavro.process.processId();
    QVERIFY2(
        !tavro.takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 20000).isNull(), qPrintable(tavro.logText()));
    QVERIFY2(tavro.waitForReadyToDictate(60000), qPrintable(tavro.logText()));
    QVERIFY2(pressWhenShown(tavro, u"Settings"_qs), qPrintable(tavro.logText()));
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const auto &nodes) { return AtspiTree::showingNamed(nodes, control) != nullptr; }, 20000),
        qPrintable(tavro.logText()));

    QVERIFY(target.activate());
    // The press that records: a double tap's second.
    const qsizetype starts = startADictation(rightAlt, started);
    QVERIFY2(QTest::qWaitFor([&] { return startsLogged(tavro) == starts; }, 10000), qPrintable(tavro.logText()));
    // The longest clip: the first dictation of a launch, on a microphone never measured, may mishear
    // a few of its first words, which would leave less than half of a short clip's.
    const SpeechTestData::Clip &clip = clips.at(0);
    QVERIFY(FrontApplication::playIntoMicrophone(clip.path));
    QVERIFY2(AtspiTree::pressShowing(pid, control), qPrintable(tavro.logText()));

    // The dictation ended at the change and was written, with its words.
    const QString text = target.nextText(30000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, text.toLower()) >= 0.5,
        qPrintable(u"\"%1\" for \"%2\""_qs.arg(text, clip.reference)));
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    // The key held across the change is let go once the words are written (the paste lets go of
    // it and presses it again meanwhile, as ever while the user holds it).
    if (started == Started::held)
        rightAlt.press(false);
    // Nothing else started, the held key's release included.
    QTest::qWait(500);
    QCOMPARE(startsLogged(tavro), starts);

    // The next press dictates as the settings now say.
    QVERIFY(target.activate());
    QTest::qWait(500);
    const QString failure = dictate(tavro, rightAlt, handsFreeAfter, clips.at(2).path);
    QVERIFY2(failure.isEmpty(), qPrintable(failure + u'\n' + tavro.logText()));
    QVERIFY2(!target.nextText(30000).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    QVERIFY2(QTest::qWaitFor([&] { return ProgramUse::ProgramStore(tavro).sessions() == 2; }, 10000),
        qPrintable(tavro.logText()));
}

void TestShortcutHeldAtRegistrationDesktop::choosingWhatIsChosenChangesNothing_data()
{
    QTest::addColumn<Started>("started");
    // The control already chosen, pressed while it records in the settings, or in setup's shortcut
    // step.
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("inSetup");
    const QString rightAlt = KeyCombo { 61, 0 }.displayString();
    QTest::newRow("locked by a double tap, then Hold to talk") << Started::doubleTap << u"Hold to talk"_qs << false;
    QTest::newRow("hands-free, then Press to toggle") << Started::handsFree << u"Press to toggle"_qs << false;
    QTest::newRow("held, then its own chip") << Started::held << rightAlt << false;
    QTest::newRow("locked by a double tap, then None as the second shortcut")
        << Started::doubleTap << u"None"_qs << false;
    QTest::newRow("held, then its own chip in setup") << Started::held << rightAlt << true;
}

// The settings open beside the application in front, a dictation recording speech, and what is
// already chosen chosen again there: the dictation goes on, the shortcut is not given back, and the
// shortcut stops it as ever, its words all written.
void TestShortcutHeldAtRegistrationDesktop::choosingWhatIsChosenChangesNothing()
{
    QFETCH(Started, started);
    QFETCH(QString, control);
    QFETCH(bool, inSetup);
    // The longest clip: a few words misheard leave most of its words.
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(0);
    const Shortcut rightAlt { { 61, 0 }, { kRightAlt } };

    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    if (inSetup)
        QVERIFY(tavro.writeSettings(R"({"hasCompletedOnboarding": false, "onboardingLastStep": 3})"));
    else
        QVERIFY(
            tavro.writeSettings(FrontApplication::settingsWithShortcut(rightAlt.combo, started == Started::handsFree)));
    tavro.launch();
    const qint64 pid = tavro.process.processId();
    QVERIFY2(
        !tavro.takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 20000).isNull(), qPrintable(tavro.logText()));
    QVERIFY2(tavro.waitForReadyToDictate(60000), qPrintable(tavro.logText()));
    if (!inSetup)
        QVERIFY2(pressWhenShown(tavro, u"Settings"_qs), qPrintable(tavro.logText()));
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const auto &nodes) { return AtspiTree::showingNamed(nodes, control) != nullptr; }, 20000),
        qPrintable(tavro.logText()));

    QVERIFY(target.activate());
    const qsizetype starts = startADictation(rightAlt, started);
    QVERIFY2(QTest::qWaitFor([&] { return startsLogged(tavro) == starts; }, 10000), qPrintable(tavro.logText()));
    const qsizetype unregistered = hotkeyLines(tavro, HotkeyManager::unregisteredLog);
    QVERIFY(FrontApplication::playIntoMicrophone(clip.path));
    QVERIFY2(AtspiTree::pressShowing(pid, control), qPrintable(tavro.logText()));

    // Still recording: nothing written, the shortcut kept.
    QVERIFY(target.nextText(1000).isEmpty());
    QCOMPARE(hotkeyLines(tavro, HotkeyManager::unregisteredLog), unregistered);

    // The shortcut stops it, and its words are written.
    if (started != Started::held)
        rightAlt.press(true);
    rightAlt.press(false);
    const QString text = target.nextText(30000);
    QVERIFY2(!text.isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(SpeechTestData::sharedWordFraction(clip.reference, text.toLower()) >= 0.5,
        qPrintable(u"\"%1\" for \"%2\""_qs.arg(text, clip.reference)));
    QVERIFY2(tavro.waitForClipboardRestored(10000), qPrintable(tavro.logText()));
    QCOMPARE(startsLogged(tavro), starts);
    QVERIFY2(QTest::qWaitFor([&] { return ProgramUse::ProgramStore(tavro).sessions() == 1; }, 10000),
        qPrintable(tavro.logText()));
}

int main(int argc, char *argv[])
{
    TestShortcutHeldAtRegistrationDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_ShortcutHeldAtRegistration_desktop.moc"
