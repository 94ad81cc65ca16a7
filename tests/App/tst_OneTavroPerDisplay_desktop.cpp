#include "support/ProcessLines.h"
#include "support/SpeechTestData.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

// The real program, twice on one display: the later launch hands over to the running one,
// whichever runtime folder it uses, and a minimized main window comes back when asked for.
namespace {
constexpr unsigned kRightAltKeycode = 108;

// A window with one text field that reports every change of its text.
int runTarget(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(u"Target"_qs);
    field.resize(600, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", QUrl::toPercentEncoding(text).constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&field] {
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdin) || QByteArray(line).trimmed() == "quit") {
            QCoreApplication::quit();
            return;
        }
        field.raise();
        field.activateWindow();
        field.setFocus();
        std::printf("activated\n");
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

QString program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
}

// A launch of the real program with a home and a runtime folder of its own.
class Tavro
{
public:
    explicit Tavro(const QString &runtimeFolder = QString())
        : m_lines(m_process)
    {
        QVERIFY(QDir().mkpath(m_home.configHome() + u"/Tavro"_qs));
        QFile settings(m_home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"hasCompletedOnboarding": true})");
        settings.close();
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"XCTestConfigurationFilePath"_qs);
        environment.remove(u"QT_QPA_PLATFORM"_qs);
        environment.insert(u"XDG_RUNTIME_DIR"_qs, runtimeFolder.isEmpty() ? m_runtime.path() : runtimeFolder);
        environment.insert(u"XDG_CONFIG_HOME"_qs, m_home.configHome());
        environment.insert(u"XDG_DATA_HOME"_qs, m_home.dataHome());
        environment.insert(u"XDG_CACHE_HOME"_qs, m_home.path() + u"/cache"_qs);
        environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), {});
    }
    ~Tavro()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QProcess &process() { return m_process; }
    ProcessLines &lines() { return m_lines; }
    QString runtimeFolder() const { return m_runtime.path(); }

private:
    TemporaryHome m_home;
    QTemporaryDir m_runtime;
    QProcess m_process;
    ProcessLines m_lines;
};

std::vector<unsigned long> longs(Display *display, Window window, const char *name, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> result;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actualType,
            &format, &count, &remaining, &data)
            == Success
        && data && format == 32) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        result.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return result;
}

// The top-level window titled "Tavro" of the process `pid`, or 0.
Window mainWindowOf(Display *display, qint64 pid)
{
    for (const unsigned long client : longs(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto owner = longs(display, Window(client), "_NET_WM_PID", XA_CARDINAL);
        char *name = nullptr;
        const bool titled = XFetchName(display, Window(client), &name) && name && std::strcmp(name, "Tavro") == 0;
        if (name)
            XFree(name);
        if (titled && !owner.empty() && qint64(owner.front()) == pid)
            return Window(client);
    }
    return 0;
}

bool isIconic(Display *display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const auto state = longs(display, window, "WM_STATE", wmState);
    return !state.empty() && state.front() == IconicState;
}

Window activeWindow(Display *display)
{
    const auto active = longs(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : Window(active.front());
}

} // namespace

class TestOneTavroPerDisplay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondRuntimeFolderOnTheSameDisplayHandsOver();
    void minimizedMainWindowComesBackNormalAndRaised();

private:
    Display *m_display = nullptr;
};

void TestOneTavroPerDisplay::initTestCase()
{
    QVERIFY2(QFile::exists(program()), qPrintable(program()));
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
}

void TestOneTavroPerDisplay::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestOneTavroPerDisplay::secondRuntimeFolderOnTheSameDisplayHandsOver()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    QProcess target;
    ProcessLines targetLines(target);
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QCoreApplication::applicationFilePath(), { u"--target"_qs });
    QVERIFY(!targetLines.take(u"ready"_qs, 10000).isNull());

    Tavro first;
    QVERIFY2(!first.lines().take(u"com.tavro.app.Hotkeys: Hotkey registered"_qs, 20000).isNull(),
        qPrintable(first.lines().all().join(u'\n')));

    // Another runtime folder, so only the display tells the two apart.
    Tavro second;
    QVERIFY(second.process().waitForFinished(15000));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.lines().all().join(u'\n').contains(u"asked it to open its main window"_qs),
        qPrintable(second.lines().all().join(u'\n')));
    QVERIFY(!second.lines().all().join(u'\n').contains(u"Hotkey registered"_qs));
    QCOMPARE(first.process().state(), QProcess::Running);

    // One dictation arrives once.
    QTest::qWait(500);
    target.write("activate\n");
    QVERIFY(!targetLines.take(u"activated"_qs, 5000).isNull());
    QTest::qWait(300);
    XTestFakeKeyEvent(m_display, kRightAltKeycode, True, CurrentTime);
    XFlush(m_display);
    QTest::qWait(400);
    QProcess player;
    player.start(u"paplay"_qs, { u"--device=feed"_qs, clip.path });
    QVERIFY(player.waitForFinished(60000));
    QTest::qWait(300);
    XTestFakeKeyEvent(m_display, kRightAltKeycode, False, CurrentTime);
    XFlush(m_display);

    QString text;
    for (QString report; text.isEmpty() && !(report = targetLines.take(u"text "_qs, 15000)).isNull();)
        text = QUrl::fromPercentEncoding(report.toUtf8());
    QVERIFY2(!text.isEmpty(), qPrintable(first.lines().all().join(u'\n')));
    QTest::qWait(2500);
    const QStringList later = targetLines.all().filter(QRegularExpression(u"^text "_qs));
    QVERIFY2(later.isEmpty(), qPrintable(later.join(u'\n')));
    target.write("quit\n");
    target.waitForFinished(5000);
}

void TestOneTavroPerDisplay::minimizedMainWindowComesBackNormalAndRaised()
{
    Tavro running;
    Window main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = mainWindowOf(m_display, running.process().processId())) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow(m_display) == main, 10000);
    XIconifyWindow(m_display, main, DefaultScreen(m_display));
    XFlush(m_display);
    QTRY_VERIFY_WITH_TIMEOUT(isIconic(m_display, main), 5000);

    Tavro later(running.runtimeFolder());
    QVERIFY(later.process().waitForFinished(15000));
    QCOMPARE(later.process().exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isIconic(m_display, main), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(m_display), main, 5000);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--target") == 0)
        return runTarget(argc, argv);
    QApplication app(argc, argv);
    TestOneTavroPerDisplay test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_OneTavroPerDisplay_desktop.moc"
