#pragma once

#include "Foundation/KeyCombo.h"
#include "support/ChildWindow.h"
#include "support/ProcessLines.h"
#include "support/TemporaryHome.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// What the desktop tests of the real program need around it: the application in front that
// receives the words, and the lines processes print.
namespace FrontApplication {

// The user's clipboard before any dictation.
inline const QString earlierClipboard = u"The user's earlier clipboard"_qs;

// The application in front: a window with one text field, or a main window with a menu bar
// (File, Edit) over it. Reports "ready", every change of its text ("text <percent-encoded>"), and
// on request ("clipboard", "activate", "quit" on stdin) what its clipboard holds or that it is in
// front. Told "ignore-paste", its field takes Ctrl+V without asking for the clipboard. With the
// menu bar, it says "keyboard left the field" whenever another widget of it takes the keyboard
// (the menu bar in keyboard navigation, an open menu).
int run(int argc, char **argv);

// The front application as a process of its own, started from the test's binary (whose main
// hands the argument `argument`, or `menusArgument`, to `run`). Quit when it goes.
class Window : public ChildWindow
{
public:
    static constexpr const char *argument = "--front-application";
    static constexpr const char *menusArgument = "--front-application-with-menus";
    enum class Kind { field, withMenuBar };

    explicit Window(Kind kind = Kind::field);
    ~Window() override;
    // Brings it to the front and waits until it is the active window, as the window manager
    // says, with its text field focused; false when it is not in time.
    bool activate();
    // The first non-empty text it reports within `timeoutMs`; null when none.
    QString nextText(int timeoutMs);
    // When its text changed next (monotonicSeconds() in its own process); -1 when it did not.
    double nextChangeTime(int timeoutMs);
    QString clipboard();
    // From now on it takes Ctrl+V without ever asking for the clipboard; false when it did not
    // say so in time.
    bool ignorePastes();
};

// Seconds of the monotonic clock every process on this computer shares (the clock of the X
// server's event times, and of the program's "Timing:" log lines).
double monotonicSeconds();

// A key by its X key code, or an X mouse button at a point of the screen, pressed or released
// through XTest.
void sendKey(unsigned keycode, bool down);
void sendButton(unsigned button, bool down, QPoint at);
// Returns once the X server has taken every key and button sent so far: it has timed them by then.
void waitUntilInputTaken();
// Keys pressed in their order, or released in the reverse order, as a user's hand does.
void sendKeys(const QList<unsigned> &keycodes, bool down);
// A quick press and release, as a user taps: the keys (or the mouse button at a point of the
// screen) held `heldMs` by the X server's own clock, however late this process runs meanwhile.
void tapKeys(const QList<unsigned> &keycodes, int heldMs = 80);
void tapButton(unsigned button, QPoint at, int heldMs = 80);
// The first press of a double tap, and its second press `gapMs` after the tap's release, left
// held, both by the X server's clock.
void tapThenPress(const QList<unsigned> &keycodes, int heldMs = 80, int gapMs = 150);
// Settings of a user past the setup whose shortcut is `shortcut` (held, or hands-free).
QByteArray settingsWithShortcut(const KeyCombo &shortcut, bool handsFree = false);
// Right Alt (the default shortcut), held or released through XTest.
void pressRightAlt(bool down);
// Ctrl+Q to the window that has the focus.
void pressControlQ();
// Brings the main window ("Tavro") of process `pid` to the front through the window manager, and
// waits until it is the active window; false when none is shown or activated in time.
bool activateMainWindow(qint64 pid);

class Program;

// Plays the sound file `path` into the test desktop's microphone; false when it could not be
// played within `timeoutMs`.
bool playIntoMicrophone(const QString &path, int timeoutMs = 30000);

// Holds right Alt and, once the program records, plays the sound file `path` into the test
// desktop's microphone and lets go; false when it did not record within `timeoutMs` (10 s at
// least) or the file could not be played. Returns at the release. `recording` waits up to the time it is given for the
// program to say that this press records; the program `tavro` says so in its log. `beforeRelease`,
// when given, runs after the speech, with the key still held: the release waits for it.
bool speakWhileHolding(const std::function<bool(int timeoutMs)> &recording, const QString &path, int timeoutMs,
    const std::function<void()> &beforeRelease = {});
bool speakWhileHolding(
    Program &tavro, const QString &path, int timeoutMs, const std::function<void()> &beforeRelease = {});

// The start of a line the program logs: its category's name, ": " and `message`.
QString logLine(const QLoggingCategory &category, const char *message);
// The starts of the program's lines that say a press records: a dictation started, or the next
// one recording while the previous one is still being written (which logs its start later).
QStringList recordingLines();

// Starts `tavro`, waits until it can dictate (its shortcut registered and its recognizer loaded)
// and brings `target`, already started, to the front: where a dictation's words are to arrive.
// `why`, when given, says which of those did not come.
bool startReadyToDictate(Program &tavro, Window &target, QString *why = nullptr);

// The main of a desktop test that runs the front application from its own binary.
int main(int argc, char **argv, QObject &test);

// The built program, as a user who has finished onboarding starts it, with a throw-away home and
// runtime folder and every log line on its output. Ended when it goes.
class Program
{
public:
    Program();
    ~Program();
    // Replaces its settings file with `json`.
    bool writeSettings(const QByteArray &json);
    // Its settings file as it is now; empty when there is none.
    QJsonObject settings() const;
    // Starts it with the home's XDG folders and the private runtime folder; `extra` adds or
    // replaces variables. Returns at once.
    void launch(const QProcessEnvironment &extra = {});
    // Launches it and waits until its shortcut is registered; false when it is not in time.
    bool start(const QProcessEnvironment &extra = {});
    // Waits up to `timeoutMs` until its speech recognizer, loaded and taught the dictionary's
    // words in the background after start-up, is ready; false when it is not in time.
    bool waitForRecognizer(int timeoutMs);
    // Waits up to `timeoutMs` until it is ready to dictate: its recognizer ready and its main
    // window, which opens at launch, on the screen. The window manager gives the keyboard to a
    // window as it maps, so an application brought to the front before then can lose it to Tavro
    // on a busy machine.
    // `why`, when given, says which did not come.
    bool waitForReadyToDictate(int timeoutMs, QString *why = nullptr);
    // Waits up to `timeoutMs` until it has given the user's clipboard back after a paste, the last
    // act of a dictation; false when it did not in time.
    bool waitForClipboardRestored(int timeoutMs);
    // Its next log line of `category` that starts with `message`, consumed: the rest of the line,
    // null when none came within `timeoutMs`.
    QString takeLog(const QLoggingCategory &category, const char *message, int timeoutMs);
    // The time (monotonicSeconds()) of its next "Timing:" line of `stage` in `category`, consumed;
    // -1 when none came within `timeoutMs`.
    double takeTiming(const QLoggingCategory &category, const char *stage, int timeoutMs);
    // Waits up to `timeoutMs` for the process to end; false when it is still running.
    bool waitForExit(int timeoutMs);
    // Everything it logged so far.
    QString logText() const;
    // Its last `count` lines so far: what a failure's message shows, where a long run's output is
    // read only in part (the whole log follows the failure).
    QString logTail(int count = 25) const;
    // Its log lines that tell of something gone wrong (an error, a failure, a loss, a dictation
    // given up), with their places in the log: what a long run's failure shows first.
    QString logTrouble() const;
    // Whether a line of `category` it logged so far, not taken, starts with `message`.
    bool logged(const QLoggingCategory &category, const char *message) const;
    // Its resident memory now, from /proc.
    double residentMegabytes() const;
    // Its resident memory once it has stayed the same for two seconds (at most half a minute).
    double settledMegabytes() const;
    // The most resident memory it has had since it started or since restartPeakMegabytes, as the
    // kernel counts it: a peak of a moment that no reading every so often would see.
    double peakMegabytes() const;
    // From now on peakMegabytes counts from its resident memory now; false when the kernel would
    // not.
    bool restartPeakMegabytes() const;

    static QString path();

    TemporaryHome home;
    QTemporaryDir runtime;
    QProcess process;
    ProcessLines lines { process };
};

} // namespace FrontApplication
