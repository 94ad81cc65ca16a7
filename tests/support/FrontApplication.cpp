#include "support/FrontApplication.h"

#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Core/TextInsertion/TextInsertionManager.h"
#include "Foundation/Logger.h"
#include "Services/Transcription/SpeechDecoderPool.h"
#include "support/ProgramWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace FrontApplication {

namespace {
QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Declared before the field, which it holds when it is shown: the field goes first.
    QMainWindow main;
    QLineEdit field;
    QWidget *window = &field;
    if (argc > 1 && std::strcmp(argv[1], Window::menusArgument) == 0) {
        // Menus with mnemonics, as an editor has them: a lone Alt tap puts such a menu bar into
        // keyboard navigation, which takes the keyboard from the field.
        QMenu *file = main.menuBar()->addMenu(u"&File"_qs);
        file->addAction(u"&Open"_qs);
        file->addAction(u"&Save"_qs);
        main.menuBar()->addMenu(u"&Edit"_qs)->addAction(u"&Undo"_qs);
        main.setCentralWidget(&field);
        window = &main;
        QObject::connect(&app, &QApplication::focusChanged, [&field](QWidget *, QWidget *now) {
            if (now && now != &field) {
                std::printf("keyboard left the field for %s\n", now->metaObject()->className());
                std::fflush(stdout);
            }
        });
    }
    window->setWindowTitle(u"Road target"_qs);
    window->resize(600, window == &field ? 60 : 120);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("changed at %.6f\n", monotonicSeconds());
        std::printf("text %s\n", qPrintable(encode(text)));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&field, window] {
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "clipboard")
            std::printf("clipboard %s\n", qPrintable(encode(QGuiApplication::clipboard()->text())));
        else if (command == "activate") {
            window->raise();
            window->activateWindow();
            field.setFocus();
            ChildWindow::whenActive(*window, field, [] {
                std::printf("activated\n");
                std::fflush(stdout);
            });
        } else if (command == "ignore-paste") {
            // A field that cannot be edited takes Ctrl+V without asking for the clipboard.
            field.setReadOnly(true);
            std::printf("ignoring pastes\n");
        } else if (command == "quit")
            QCoreApplication::quit();
        std::fflush(stdout);
    });
    window->show();
    window->activateWindow();
    QGuiApplication::clipboard()->setText(earlierClipboard);
    ChildWindow::sayReady();
    return app.exec();
}

Program::Program()
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeSettings(R"({"hasCompletedOnboarding": true})");
}

bool Program::writeSettings(const QByteArray &json)
{
    QDir().mkpath(home.configHome() + u"/Tavro"_qs);
    QFile settings(home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
    return settings.open(QIODevice::WriteOnly) && settings.write(json) == json.size();
}

QJsonObject Program::settings() const
{
    QFile settings(home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
    if (!settings.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(settings.readAll()).object();
}

Program::~Program()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
    // QTest cuts a failure's message to its first thousand characters, the start of the log at
    // best: the whole log goes to the output, where the failure is read.
    if (QTest::currentTestFailed() && !lines.all().isEmpty()) {
        std::printf("The log of the program in %s(%s):\n%s\n", QTest::currentTestFunction(),
            QTest::currentDataTag() ? QTest::currentDataTag() : "", qPrintable(logText()));
        std::fflush(stdout);
    }
}

QString Program::path()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
}

void Program::launch(const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    environment.remove(u"QT_QPA_PLATFORM"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    environment.insert(u"XDG_CONFIG_HOME"_qs, home.configHome());
    environment.insert(u"XDG_DATA_HOME"_qs, home.dataHome());
    environment.insert(u"XDG_CACHE_HOME"_qs, home.path() + u"/cache"_qs);
    environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path(), {});
}

bool Program::start(const QProcessEnvironment &extra)
{
    if (!QFile::exists(path()))
        return false;
    launch(extra);
    return !takeLog(Logger::hotkeys(), HotkeyManager::registeredLog, 20000).isNull();
}

bool Program::waitForRecognizer(int timeoutMs)
{
    return !takeLog(Logger::transcription(), SpeechDecoderPool::readyLog, timeoutMs).isNull();
}

bool Program::waitForReadyToDictate(int timeoutMs, QString *why)
{
    QElapsedTimer waited;
    waited.start();
    const auto fail = [&](const char *what) {
        if (why)
            *why = u"%1 within %2 s of the start"_qs.arg(QLatin1StringView(what)).arg(timeoutMs / 1000.0);
        return false;
    };
    if (!waitForRecognizer(timeoutMs))
        return fail("the recogniser was not ready");
    if (!ProgramWindows::waitForMainWindow(process.processId(), int(std::max<qint64>(0, timeoutMs - waited.elapsed()))))
        return fail("the main window did not show");
    return true;
}

bool Program::waitForClipboardRestored(int timeoutMs)
{
    return !takeLog(Logger::insertion(), TextInsertionManager::clipboardRestoredLog, timeoutMs).isNull();
}

QString logLine(const QLoggingCategory &category, const char *message)
{
    return QString::fromLatin1(category.categoryName()) + u": "_qs + QLatin1StringView(message);
}

QString Program::takeLog(const QLoggingCategory &category, const char *message, int timeoutMs)
{
    return lines.take(logLine(category, message), timeoutMs);
}

double Program::takeTiming(const QLoggingCategory &category, const char *stage, int timeoutMs)
{
    const QString rest = lines.take(logLine(category, Logger::timingLine(stage).constData()), timeoutMs);
    return rest.isNull() ? -1 : rest.section(u' ', 0, 0).toDouble();
}

bool Program::waitForExit(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return process.state() == QProcess::NotRunning;
}

QString Program::logText() const
{
    return lines.all().join(u'\n');
}

QString Program::logTail(int count) const
{
    const QStringList all = lines.all();
    return all.mid(std::max<qsizetype>(0, all.size() - count)).join(u'\n');
}

QString Program::logTrouble() const
{
    static const QRegularExpression trouble(
        u"error|fail|could ?n[o']t|cannot|lost|stuck|stall|given up|not fetch|stopped answering"_qs,
        QRegularExpression::CaseInsensitiveOption);
    const QStringList all = lines.all();
    QStringList found;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).contains(trouble))
            found.append(u"%1: %2"_qs.arg(i + 1).arg(all.at(i)));
    }
    return found.isEmpty() ? u"(nothing)"_qs : found.join(u'\n');
}

bool Program::logged(const QLoggingCategory &category, const char *message) const
{
    const QString start = logLine(category, message);
    const QStringList all = lines.all();
    return std::ranges::any_of(all, [&](const QString &line) { return line.startsWith(start); });
}

namespace {

// A "Name:  1234 kB" line of a process's /proc status, in megabytes; 0 when it has none.
double statusMegabytes(qint64 pid, QByteArrayView name)
{
    QFile status(u"/proc/%1/status"_qs.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name) && line.mid(name.size()).startsWith(':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

} // namespace

double Program::residentMegabytes() const
{
    return statusMegabytes(process.processId(), "VmRSS");
}

double Program::peakMegabytes() const
{
    return statusMegabytes(process.processId(), "VmHWM");
}

bool Program::restartPeakMegabytes() const
{
    QFile clear(u"/proc/%1/clear_refs"_qs.arg(process.processId()));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double Program::settledMegabytes() const
{
    QElapsedTimer timer;
    timer.start();
    double last = residentMegabytes();
    QElapsedTimer steady;
    steady.start();
    while (steady.elapsed() < 2000 && timer.elapsed() < 30000) {
        QTest::qWait(250);
        const double now = residentMegabytes();
        if (now != last)
            steady.restart();
        last = now;
    }
    return last;
}

Window::Window(Kind kind)
    : ChildWindow(kind == Kind::withMenuBar ? menusArgument : argument)
{ }

Window::~Window()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    process.waitForFinished(5000);
}

bool startReadyToDictate(Program &tavro, Window &target, QString *why)
{
    const auto fail = [why](const QString &what) {
        if (why)
            *why = what;
        return false;
    };
    if (!tavro.start())
        return fail(u"the program did not start"_qs);
    // Its recogniser loads in about 2 s on a core of its own, 5-12 s beside a starved program on
    // the same two cores, and longer still when a build and other tests share them too.
    if (!tavro.waitForReadyToDictate(90000, why))
        return false;
    if (!target.activate())
        return fail(u"the application in front could not be made active"_qs);
    return true;
}

bool Window::activate()
{
    process.write("activate\n");
    return !lines.take(u"activated"_qs, 5000).isNull()
        && QTest::qWaitFor([this] { return ProgramWindows::activeWindowProcess() == process.processId(); }, 5000);
}

QString Window::nextText(int timeoutMs)
{
    for (QString report; !(report = lines.take(u"text "_qs, timeoutMs)).isNull();) {
        const QString text = QUrl::fromPercentEncoding(report.toUtf8());
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

double Window::nextChangeTime(int timeoutMs)
{
    const QString time = lines.take(u"changed at "_qs, timeoutMs);
    return time.isNull() ? -1 : time.toDouble();
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Window::ignorePastes()
{
    process.write("ignore-paste\n");
    return !lines.take(u"ignoring pastes"_qs, 5000).isNull();
}

QString Window::clipboard()
{
    process.write("clipboard\n");
    return QUrl::fromPercentEncoding(lines.take(u"clipboard "_qs, 5000).toUtf8());
}

namespace {
Display *injectionDisplay()
{
    static Display *display = XOpenDisplay(nullptr);
    return display;
}
} // namespace

void waitUntilInputTaken()
{
    if (Display *display = injectionDisplay())
        XSync(display, False);
}

void sendKeys(const QList<unsigned> &keycodes, bool down)
{
    if (down) {
        for (const unsigned key : keycodes)
            sendKey(key, true);
    } else {
        for (auto it = keycodes.crbegin(); it != keycodes.crend(); ++it)
            sendKey(*it, false);
    }
}

QByteArray settingsWithShortcut(const KeyCombo &shortcut, bool handsFree)
{
    const QJsonObject settings { { u"hasCompletedOnboarding"_qs, true }, { u"hotkeyKeyCode"_qs, shortcut.keyCode },
        { u"hotkeyModifiers"_qs, qint64(shortcut.modifiers) }, { u"hotkeyDefaultsMigratedV2"_qs, true },
        { u"handsFreeMode"_qs, handsFree } };
    return QJsonDocument(settings).toJson();
}

void sendKey(unsigned keycode, bool down)
{
    Display *display = injectionDisplay();
    if (!display)
        return;
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    XFlush(display);
}

void sendButton(unsigned button, bool down, QPoint at)
{
    Display *display = injectionDisplay();
    if (!display)
        return;
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XFlush(display);
}

// The X server holds each of these events back for its delay before it takes it (and the events
// sent after it): sent together, a tap's length is the X server's, not this process's.
namespace {
// Keys pressed in their order or released in the reverse order, the first of them `delayMs`
// after the X server took the events before.
void queueKeys(Display *display, const QList<unsigned> &keycodes, bool down, int delayMs)
{
    auto delay = static_cast<unsigned long>(delayMs);
    for (qsizetype i = 0; i < keycodes.size(); ++i, delay = 0)
        XTestFakeKeyEvent(display, keycodes.at(down ? i : keycodes.size() - 1 - i), down ? True : False, delay);
}
} // namespace

void tapKeys(const QList<unsigned> &keycodes, int heldMs)
{
    Display *display = injectionDisplay();
    if (!display)
        return;
    queueKeys(display, keycodes, true, 0);
    queueKeys(display, keycodes, false, heldMs);
    XSync(display, False);
}

void tapThenPress(const QList<unsigned> &keycodes, int heldMs, int gapMs)
{
    Display *display = injectionDisplay();
    if (!display)
        return;
    queueKeys(display, keycodes, true, 0);
    queueKeys(display, keycodes, false, heldMs);
    queueKeys(display, keycodes, true, gapMs);
    XSync(display, False);
}

void tapButton(unsigned button, QPoint at, int heldMs)
{
    Display *display = injectionDisplay();
    if (!display)
        return;
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, (unsigned long)heldMs);
    XSync(display, False);
}

void pressRightAlt(bool down)
{
    constexpr unsigned kRightAltKeycode = 108;
    sendKey(kRightAltKeycode, down);
}

void pressControlQ()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const unsigned control = XKeysymToKeycode(display, XStringToKeysym("Control_L"));
    const unsigned q = XKeysymToKeycode(display, XStringToKeysym("q"));
    XCloseDisplay(display);
    sendKey(control, true);
    sendKey(q, true);
    sendKey(q, false);
    sendKey(control, false);
}

bool activateMainWindow(qint64 pid)
{
    if (!ProgramWindows::waitForMainWindow(pid, 20000))
        return false;
    QProcess xdotool;
    xdotool.start(u"xdotool"_qs,
        { u"search"_qs, u"--sync"_qs, u"--onlyvisible"_qs, u"--pid"_qs, QString::number(pid), u"--name"_qs,
            u"^Tavro$"_qs, u"windowactivate"_qs, u"--sync"_qs });
    // Other windows of the program share the title (the overlay, say) and cannot be activated,
    // and xdotool waits on such a window for as long as it is let: what counts is that one of the
    // program's windows is the active one, which is watched for while xdotool works.
    const bool active = QTest::qWaitFor([pid] { return ProgramWindows::activeWindowProcess() == pid; }, 15000);
    xdotool.kill();
    xdotool.waitForFinished(2000);
    return active;
}

bool playIntoMicrophone(const QString &path, int timeoutMs)
{
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, path });
    return player.waitForFinished(timeoutMs) && player.exitCode() == 0;
}

bool speakWhileHolding(const std::function<bool(int timeoutMs)> &recording, const QString &path, int timeoutMs,
    const std::function<void()> &beforeRelease)
{
    pressRightAlt(true);
    // A press is taken however late the program's main thread comes to it (its recording starts at
    // the press itself): on a starved machine that can take longer than ten seconds, which is no
    // fault as long as the words arrive, so the wait is as long as the dictation's own.
    if (!recording(std::max(10000, timeoutMs))) {
        pressRightAlt(false);
        return false;
    }
    const bool played = playIntoMicrophone(path, timeoutMs);
    // The user lets go a moment after the last word, not at its last sound: a pause of the
    // user's, which no event marks. (It is also the recording's tail, which the release-to-text
    // figures measure.)
    QTest::qWait(300);
    if (beforeRelease)
        beforeRelease();
    pressRightAlt(false);
    return played;
}

QStringList recordingLines()
{
    return { logLine(Logger::app(), DictationFlow::dictationStartedLog),
        logLine(Logger::app(), DictationFlow::recordingNextLog) };
}

bool speakWhileHolding(Program &tavro, const QString &path, int timeoutMs, const std::function<void()> &beforeRelease)
{
    const QStringList recording = recordingLines();
    // Those of earlier presses are no sign of this one's.
    while (tavro.lines.takeAny(recording, 0) >= 0) { }
    return speakWhileHolding(
        [&](int waitMs) { return tavro.lines.takeAny(recording, waitMs) >= 0; }, path, timeoutMs, beforeRelease);
}

int main(int argc, char **argv, QObject &test)
{
    if (argc == 2 && std::strcmp(argv[1], Window::menusArgument) == 0)
        return run(argc, argv);
    return ChildWindow::main(argc, argv, Window::argument, run, test);
}

} // namespace FrontApplication
