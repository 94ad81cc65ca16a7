#include "App/DictationFlow.h"
#include "Foundation/KeyCombo.h"
#include "Foundation/Logger.h"
#include "Platform/Linux/X11MaskKey.h"
#include "support/FrontApplication.h"
#include "support/HeldThread.h"
#include "support/ProgramWindows.h"
#include "support/SpeechTestData.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>

// A shortcut with modifiers (a key combination, a mouse button) dictating into the applications
// that act on those modifiers tapped alone: rxvt-unicode, whose Ctrl+Shift tap puts it into its
// keycap picture mode, xterm, a window whose menu bar a lone Alt tap puts into keyboard navigation,
// and a Tk entry. The shortcut's key or button goes to the program's grab, and the application sees
// the modifiers alone pressed and released unless a key that produces nothing came between. Every
// dictation's words arrive, nothing stray comes with them, and what the user types afterwards lands
// as typed.
namespace {

// X key codes of the test desktop's keyboard (evdev).
constexpr unsigned kLeftControl = 37;
constexpr unsigned kLeftShift = 50;
constexpr unsigned kLeftAlt = 64;
constexpr unsigned kLeftSuper = 133;
constexpr unsigned kK = 45;
constexpr unsigned kSpace = 65;

enum class Application { urxvt, xterm, qtWithMenuBar, tkEntry };

// A Tk window with one entry, which makes the file it is given once the entry has the keyboard (Tk
// names no process on its window), and writes the entry's text there at every change.
constexpr const char *kTkEntry = R"(set path [lindex $argv 0]
entry .e -textvariable text -width 60
pack .e
focus .e
bind .e <FocusIn> {close [open $path a]}
trace add variable text write {apply {args {
    set file [open $::path w]
    fconfigure $file -encoding utf-8
    puts -nonewline $file $::text
    close $file
}}}
)";

// The shortcut's keys as the user presses them: the modifiers, then the key or the X button.
struct Shortcut
{
    KeyCombo combo;
    QList<unsigned> modifiers;
    unsigned key = 0;
    unsigned button = 0;

    void pressTrigger(bool down) const
    {
        if (key)
            FrontApplication::sendKey(key, down);
        else
            FrontApplication::sendButton(button, down, QPoint(20, 20));
    }
};

// Watches, through an X connection of its own, for the key that produces nothing: the user lets go
// of the modifiers a moment after the shortcut's key, and a moment is longer than the program takes
// to send that key. Waiting for it makes the test's moment always long enough, however busy the
// computer, without giving the program a time it must keep.
class MaskKeyWatch
{
public:
    MaskKeyWatch()
        : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0;
        if (!m_display || !XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error))
            return;
        m_keycode = X11MaskKey::keycode(m_display);
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XIEventMask eventMask { XIAllMasterDevices, int(sizeof(mask)), mask };
        XISelectEvents(m_display, DefaultRootWindow(m_display), &eventMask, 1);
        XSync(m_display, False);
    }
    ~MaskKeyWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    MaskKeyWatch(const MaskKeyWatch &) = delete;
    MaskKeyWatch &operator=(const MaskKeyWatch &) = delete;

    bool ready() const { return m_keycode != 0; }
    // Forgets the presses read so far.
    void forget() { seen(); }
    // Waits up to `timeoutMs` for a press of the key since the last call; false when none came.
    bool waitForPress(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return seen(); }, timeoutMs);
    }

private:
    // Whether a press of the key is among the events read now.
    bool seen()
    {
        bool pressed = false;
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != GenericEvent || event.xcookie.extension != m_opcode
                || !XGetEventData(m_display, &event.xcookie))
                continue;
            const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
            pressed = pressed || unsigned(raw->detail) == m_keycode;
            XFreeEventData(m_display, &event.xcookie);
        }
        return pressed;
    }

    Display *m_display = nullptr;
    int m_opcode = 0;
    unsigned m_keycode = 0;
};

// The application in front and the text that reached it. A terminal runs a shell that writes every
// character it is given, unbuffered, to a file; the Tk entry writes its text there.
class Front
{
public:
    explicit Front(Application application)
        : m_application(application)
    {
        if (application == Application::qtWithMenuBar)
            m_window = std::make_unique<FrontApplication::Window>(FrontApplication::Window::Kind::withMenuBar);
    }
    ~Front()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Front(const Front &) = delete;
    Front &operator=(const Front &) = delete;

    // Started before the program, for the window of the application in front.
    bool start() { return !m_window || m_window->start(); }

    // Brought in front once the program is ready to dictate: false when it is not in time.
    bool bringToFront(FrontApplication::Program &tavro)
    {
        if (m_window)
            return FrontApplication::startReadyToDictate(tavro, *m_window);
        if (!tavro.start() || !tavro.waitForReadyToDictate(30000))
            return false;
        m_received = m_folder.filePath(u"received"_qs);
        if (m_application == Application::tkEntry) {
            const QString script = m_folder.filePath(u"entry.tcl"_qs);
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly) || file.write(kTkEntry) < 0)
                return false;
            file.close();
            m_process.start(u"wish"_qs, { script, m_received });
        } else {
            const QString program = m_application == Application::urxvt ? u"urxvt"_qs : u"xterm"_qs;
            m_process.start(
                program, { u"-e"_qs, u"sh"_qs, u"-c"_qs, u"stty raw -echo; exec cat > \"$0\""_qs, m_received });
        }
        // The window manager gives the keyboard to the new window; the shell takes the keys once it
        // has made the file it writes to.
        return QTest::qWaitFor(
            [this] {
                return QFile::exists(m_received)
                    && (m_application == Application::tkEntry
                        || ProgramWindows::activeWindowProcess() == m_process.processId());
            },
            15000);
    }

    // The text once `done` accepts it, or as it is after `timeoutMs`.
    QString waitForText(const std::function<bool(const QString &)> &done, int timeoutMs)
    {
        if (m_window) {
            for (QString text; !(text = m_window->nextText(timeoutMs)).isNull();) {
                m_text = text;
                if (done(m_text))
                    break;
            }
            return m_text;
        }
        [[maybe_unused]] const bool accepted = QTest::qWaitFor(
            [&] {
                QFile file(m_received);
                if (file.open(QIODevice::ReadOnly))
                    m_text = QString::fromUtf8(file.readAll());
                return done(m_text);
            },
            timeoutMs);
        return m_text;
    }

    // What the application did besides taking the text: its menu bar took the keyboard.
    QString strayReports() const
    {
        if (!m_window)
            return QString();
        QStringList reports = m_window->lines.all();
        reports.removeIf([](const QString &line) { return !line.startsWith(u"keyboard left the field"_qs); });
        return reports.join(u'\n');
    }

private:
    Application m_application;
    std::unique_ptr<FrontApplication::Window> m_window;
    QTemporaryDir m_folder;
    QString m_received;
    QProcess m_process;
    QString m_text;
};

// Letters, spaces and punctuation alone: no key cap picture, no control character.
bool typedText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

} // namespace

Q_DECLARE_METATYPE(Application)
Q_DECLARE_METATYPE(Shortcut)

class TestShortcutModifiersInFrontDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyDictationArrivesAndNothingStray_data();
    void everyDictationArrivesAndNothingStray();
};

void TestShortcutModifiersInFrontDesktop::everyDictationArrivesAndNothingStray_data()
{
    QTest::addColumn<Application>("application");
    QTest::addColumn<Shortcut>("shortcut");

    const Shortcut controlShiftK { KeyCombo { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag },
        { kLeftControl, kLeftShift }, kK, 0 };
    const Shortcut controlAltSpace { KeyCombo { 49, KeyCombo::controlFlag | KeyCombo::optionFlag },
        { kLeftControl, kLeftAlt }, kSpace, 0 };
    const Shortcut superK { KeyCombo { 40, KeyCombo::commandFlag }, { kLeftSuper }, kK, 0 };
    // The back button (X's button 8).
    const Shortcut controlShiftBack { KeyCombo { KeyCombo::firstMouseButtonKeyCode + 3,
                                          KeyCombo::controlFlag | KeyCombo::shiftFlag },
        { kLeftControl, kLeftShift }, 0, 8 };
    QTest::newRow("urxvt, Ctrl+Shift+K") << Application::urxvt << controlShiftK;
    QTest::newRow("urxvt, Ctrl+Alt+Space") << Application::urxvt << controlAltSpace;
    QTest::newRow("urxvt, Super+K") << Application::urxvt << superK;
    QTest::newRow("urxvt, Ctrl+Shift+back button") << Application::urxvt << controlShiftBack;
    QTest::newRow("xterm, Ctrl+Shift+K") << Application::xterm << controlShiftK;
    QTest::newRow("Tk entry, Ctrl+Alt+Space") << Application::tkEntry << controlAltSpace;
    QTest::newRow("menu bar, Ctrl+Alt+Space") << Application::qtWithMenuBar << controlAltSpace;
    QTest::newRow("menu bar, Ctrl+Shift+back button") << Application::qtWithMenuBar << controlShiftBack;
}

void TestShortcutModifiersInFrontDesktop::everyDictationArrivesAndNothingStray()
{
    QFETCH(Application, application);
    QFETCH(Shortcut, shortcut);
    constexpr int dictations = 3;
    // The shortest clip: what is tested is that the words arrive, not how well they are heard.
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().at(1);

    Front front(application);
    QVERIFY(front.start());
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(FrontApplication::settingsWithShortcut(shortcut.combo)));
    QVERIFY2(front.bringToFront(tavro), qPrintable(tavro.logText()));
    MaskKeyWatch maskKey;
    QVERIFY2(maskKey.ready(), "the test desktop's keyboard has a key code mapped to nothing");

    const pid_t mainThread = pid_t(tavro.process.processId());
    const QStringList recording = FrontApplication::recordingLines();
    const QStringList written { FrontApplication::logLine(Logger::app(), DictationFlow::insertedLog),
        FrontApplication::logLine(Logger::app(), DictationFlow::insertionFailedLog) };
    QString text;
    for (int i = 0; i < dictations; ++i) {
        // Presses in the half second after a stop are ignored (taken for the key's bounce): the
        // user's next dictation comes later than that.
        if (i > 0)
            QTest::qWait(600);
        while (tavro.lines.takeAny(recording, 0) >= 0) { }
        FrontApplication::sendKeys(shortcut.modifiers, true);
        maskKey.forget();
        shortcut.pressTrigger(true);
        QVERIFY2(tavro.lines.takeAny(recording, 10000) >= 0,
            qPrintable(u"dictation %1 did not record\n%2"_qs.arg(i + 1).arg(tavro.logText())));
        QProcess player;
        player.start(u"paplay"_qs, { u"--device=feed"_qs, clip.path });
        QVERIFY(player.waitForFinished(30000) && player.exitCode() == 0);
        // The user ends a moment after the last word, a pause no event marks.
        QTest::qWait(300);
        bool masked = false;
        {
            // The main thread, held still, can write nothing meanwhile (a paste sends that key too,
            // beside the modifiers it finds held): the key comes from the watch on the keyboard
            // alone, as it must when the text comes after the modifiers' release.
            HeldThread held(mainThread, std::chrono::milliseconds(4000));
            QVERIFY(held.held());
            shortcut.pressTrigger(false);
            masked = maskKey.waitForPress(3000);
            FrontApplication::sendKeys(shortcut.modifiers, false);
            QVERIFY(held.waitForRelease(10000));
        }
        QVERIFY2(masked, "no key that produces nothing came while the modifiers were down");

        const bool inserted = tavro.lines.takeAny(written, 30000) == 0;
        const QString before = text;
        text = front.waitForText([&](const QString &now) { return now.size() > before.size(); }, inserted ? 10000 : 0);
        QVERIFY2(inserted,
            qPrintable(u"dictation %1 was not written: \"%2\" after \"%3\"\n%4"_qs.arg(i + 1).arg(
                text, before, tavro.logText())));
        QVERIFY2(text.size() > before.size() && text.startsWith(before),
            qPrintable(u"dictation %1: \"%2\" after \"%3\"\n%4"_qs.arg(i + 1).arg(text, before, tavro.logText())));
        // The words alone: the shortcut's keys and what was sent with them typed nothing.
        const QString added = text.mid(before.size());
        QVERIFY2((added.front().isLetter() || added.front().isSpace()) && typedText(added), qPrintable(added));
        QVERIFY2(front.strayReports().isEmpty(), qPrintable(front.strayReports()));
    }

    // The application still has the keyboard, in no mode of its own: what the user types next is
    // typed there.
    Display *display = XOpenDisplay(nullptr);
    const unsigned o = XKeysymToKeycode(display, XK_o);
    const unsigned k = XKeysymToKeycode(display, XK_k);
    XCloseDisplay(display);
    for (const unsigned key : { o, k }) {
        FrontApplication::sendKey(key, true);
        FrontApplication::sendKey(key, false);
    }
    const QString typed = text + u"ok"_qs;
    QCOMPARE(front.waitForText([&](const QString &now) { return now.size() >= typed.size(); }, 5000), typed);
    QVERIFY2(front.strayReports().isEmpty(), qPrintable(front.strayReports()));
    QVERIFY2(!tavro.logged(Logger::app(), DictationFlow::insertionFailedLog), qPrintable(tavro.logText()));
}

int main(int argc, char *argv[])
{
    TestShortcutModifiersInFrontDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_ShortcutModifiersInFront_desktop.moc"
