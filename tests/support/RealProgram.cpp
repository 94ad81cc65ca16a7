/*
 * Runs the program as a child process with its own configuration, data, cache and runtime
 * directories, and sends it keys through the XTest extension. The constructor prepares the
 * settings, start() launches the program and waits for a line of its log, and the destructor kills
 * it if it still runs. runTextTarget is a separate program's main: a text field that reports each
 * change on standard output and takes commands, one per line, on standard input.
 */
#include "support/RealProgram.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr unsigned kRightAltKeycode = 108;
}

RealProgram::RealProgram()
{
    // Mode 0700: the XDG rules want a runtime directory that only its owner can use.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(m_home.configHome() + u"/Tavro"_qs);
    QFile settings(m_home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
    if (settings.open(QIODevice::WriteOnly))
        settings.write(R"({"hasCompletedOnboarding": true})");
}

RealProgram::~RealProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString RealProgram::path()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
}

bool RealProgram::start(const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    // A platform chosen for the tests, such as offscreen, would be inherited and leave the program
    // without X windows.
    environment.remove(u"QT_QPA_PLATFORM"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, m_runtime.path());
    environment.insert(u"XDG_CONFIG_HOME"_qs, m_home.configHome());
    environment.insert(u"XDG_DATA_HOME"_qs, m_home.dataHome());
    environment.insert(u"XDG_CACHE_HOME"_qs, m_home.path() + u"/cache"_qs);
    environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);
    // These go in last, so a caller can override any value set above.
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    m_process.setProcessEnvironment(environment);
    // Qt logs to standard error by default; merging brings those lines into the standard output
    // with the rest.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(path(), {});
    // Only a null answer is a failure: a line with nothing after the prefix gives an empty string
    // that is not null.
    return !m_log.take(u"com.tavro.app.Hotkeys: Hotkey registered"_qs, 20000).isNull();
}

bool RealProgram::waitForExit(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polling with qWait keeps the event loop turning, so the child's output and its end are
    // noticed meanwhile.
    while (m_process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return m_process.state() == QProcess::NotRunning;
}

QString RealProgram::logText() const
{
    return m_log.all().join(u'\n');
}

namespace {
void sendKey(unsigned keycode, bool down)
{
    static Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    // Without the flush the event could stay in Xlib's buffer, as nothing here waits for a reply.
    XFlush(display);
}

QString encode(const QString &text)
{
    // Encoding keeps a text on one line of plain ASCII: a space becomes %20 and a line break %0A.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

void pressRightAlt(bool down)
{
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
    // Control goes down first and up last, so that q arrives with the modifier held.
    sendKey(control, true);
    sendKey(q, true);
    sendKey(q, false);
    sendKey(control, false);
}

int runTextTarget(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(u"Road target"_qs);
    field.resize(600, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", qPrintable(encode(text)));
        // Output to a pipe is buffered in blocks, so each line is flushed for the reader to get it
        // at once.
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&field] {
        char line[256] = {};
        // End of input, as when the parent closes the pipe or dies, ends this process too.
        if (!std::fgets(line, sizeof line, stdin)) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "clipboard")
            std::printf("clipboard %s\n", qPrintable(encode(QGuiApplication::clipboard()->text())));
        else if (command == "activate") {
            field.raise();
            field.activateWindow();
            field.setFocus();
            std::printf("activated\n");
        } else if (command == "quit")
            QCoreApplication::quit();
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    // Set before "ready" is printed, so whoever has read that line can count on this clipboard
    // text having been put there.
    QGuiApplication::clipboard()->setText(u"The user's earlier clipboard"_qs);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
