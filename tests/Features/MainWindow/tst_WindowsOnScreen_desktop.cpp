#include "support/AtspiTree.h"
#include "support/FrontApplication.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <functional>

// The real program's windows as the user sees them on the screen: where they open, that every
// action stays within reach on a small screen, and that a screen reader reads only what shows.
class TestWindowsOnScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void welcomeSheetOpensOverItsWindow();
    void setupIsFinishedByKeyboardOnALaptopScreen();
};

namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

QString describe(const QRect &rect)
{
    return u"%1,%2 %3×%4"_qs.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// A second X display with the screen of a common laptop and a window manager of its own.
class SmallDisplay
{
public:
    ~SmallDisplay()
    {
        for (QProcess *process : { &windowManager, &server }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(2000);
        }
    }

    bool start(QSize size)
    {
        // The server writes its display number to the descriptor given: its output.
        server.start(u"Xvfb"_qs,
            { u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"%1x%2x24"_qs.arg(size.width()).arg(size.height()),
                u"-nolisten"_qs, u"tcp"_qs, u"-ac"_qs, u"+extension"_qs, u"XInputExtension"_qs, u"+extension"_qs,
                u"XTEST"_qs });
        QElapsedTimer timer;
        timer.start();
        while (!server.canReadLine() && server.state() != QProcess::NotRunning && timer.elapsed() < 20000)
            server.waitForReadyRead(200);
        const QString number = QString::fromLatin1(server.readLine()).trimmed();
        if (number.isEmpty())
            return false;
        name = u':' + number;
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_qs, name);
        windowManager.setProcessEnvironment(environment);
        windowManager.start(u"openbox"_qs, { u"--sm-disable"_qs });
        // Up once it manages windows: it names itself on the root window.
        while (timer.elapsed() < 20000) {
            QProcess check;
            check.setProcessEnvironment(environment);
            check.start(u"xprop"_qs, { u"-root"_qs, u"_NET_SUPPORTING_WM_CHECK"_qs });
            if (check.waitForFinished(5000) && check.readAll().contains("window id"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // A key by its X name, typed on this display as the keyboard does.
    bool key(const QString &keysym) const
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment);
        xdotool.start(u"xdotool"_qs, { u"key"_qs, keysym });
        return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
    }

    QString name;
    QProcessEnvironment environment;
    QProcess server;
    QProcess windowManager;
};

// A voice card that a screen reader reads as showing though it is not on the screen: off the
// screen, or on a step other than the voice step (the fifth); empty when there is none.
QString strayCard(const Nodes &nodes, int step, const QRect &screen)
{
    for (const Node &node : nodes) {
        if (node.role != u"list item" || !node.has(ATSPI_STATE_SHOWING))
            continue;
        const QRect at = AtspiTree::extents(node);
        if (!screen.intersects(at) || (step != 5 && node.name == u"Word for word"))
            return u"\"%1\" at %2 on step %3"_qs.arg(node.name, describe(at)).arg(step);
    }
    return {};
}

bool setupCompleted(FrontApplication::Program &tavro)
{
    QFile settings(tavro.home.configHome() + u"/Tavro/com.tavro.app.json"_qs);
    return settings.open(QIODevice::ReadOnly)
        && QJsonDocument::fromJson(settings.readAll()).object().value(u"hasCompletedOnboarding"_qs).toBool();
}

} // namespace

void TestWindowsOnScreen::initTestCase()
{
    QVERIFY(atspi_init() >= 0);
    QVERIFY(QFile::exists(FrontApplication::Program::path()));
}

void TestWindowsOnScreen::welcomeSheetOpensOverItsWindow()
{
    // A configured backend and nobody signed in: the welcome sheet comes with the window.
    FrontApplication::Program tavro;
    QProcessEnvironment backend;
    backend.insert(u"SUPABASE_URL"_qs, u"http://127.0.0.1:9"_qs);
    backend.insert(u"SUPABASE_ANON_KEY"_qs, u"key"_qs);
    tavro.launch(backend);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    QRect window;
    QRect sheet;
    const bool placed = AtspiTree::waitFor(
        tavro.process.processId(),
        [&](const Nodes &nodes) {
            const Node *main = AtspiTree::showing(nodes, u"frame"_qs, u"Tavro"_qs);
            const Node *dialog = AtspiTree::showing(nodes, u"dialog"_qs);
            if (!main || !dialog)
                return false;
            window = AtspiTree::extents(*main);
            sheet = AtspiTree::extents(*dialog);
            return !sheet.isEmpty() && window.contains(sheet) && screen.contains(sheet) && screen.contains(window);
        },
        15000);
    QVERIFY2(placed,
        qPrintable(u"window %1, sheet %2, screen %3"_qs.arg(describe(window), describe(sheet), describe(screen))));
    // Over the middle of its window, not merely inside it.
    QVERIFY2(qAbs(sheet.center().x() - window.center().x()) <= 2,
        qPrintable(u"window %1, sheet %2"_qs.arg(describe(window), describe(sheet))));
}

void TestWindowsOnScreen::setupIsFinishedByKeyboardOnALaptopScreen()
{
    const QSize laptop(1366, 768);
    SmallDisplay display;
    QVERIFY(display.start(laptop));
    const QRect screen(QPoint(0, 0), laptop);

    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(R"({"hasCompletedOnboarding": false})"));
    QProcessEnvironment onSmallDisplay;
    onSmallDisplay.insert(u"DISPLAY"_qs, display.name);
    tavro.launch(onSmallDisplay);
    const qint64 pid = tavro.process.processId();

    // Which step the rail's progress bar says is shown ("Step 3 of 6" is 3), 0 while none is.
    const auto shownStep = [](const Nodes &nodes) {
        static const QRegularExpression pattern(u"^Step (\\d) of 6$"_qs);
        for (const Node &node : nodes) {
            const QRegularExpressionMatch match = pattern.match(node.name);
            if (match.hasMatch() && node.has(ATSPI_STATE_SHOWING))
                return match.captured(1).toInt();
        }
        return 0;
    };

    QRect window;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *main = AtspiTree::showing(nodes, u"frame"_qs, u"Tavro"_qs);
                     window = main ? AtspiTree::extents(*main) : QRect();
                     return shownStep(nodes) == 1 && screen.contains(window);
                 },
                 20000),
        qPrintable(u"the window at %1 on a %2 screen\n%3"_qs.arg(describe(window), describe(screen), tavro.logText())));

    // Each step's action, inside the screen, then Return; the test step leaves Return to its box
    // and is left through "Skip this step", reached with Tab and pressed with Space.
    int step = 1;
    while (step < 6) {
        const QString action = step == 1 ? u"Get started"_qs : u"Continue"_qs;
        QRect button;
        QVERIFY2(AtspiTree::waitFor(
                     pid,
                     [&](const Nodes &nodes) {
                         const Node *node = AtspiTree::showing(nodes, u"push button"_qs, action);
                         button = node ? AtspiTree::extents(*node) : QRect();
                         return node && node->has(ATSPI_STATE_ENABLED) && screen.contains(button);
                     },
                     15000),
            qPrintable(
                u"step %1: \"%2\" at %3 on a %4 screen"_qs.arg(step).arg(action, describe(button), describe(screen))));
        const QString stray = strayCard(AtspiTree::tree(pid), step, screen);
        QVERIFY2(stray.isEmpty(), qPrintable(stray));
        QVERIFY(display.key(u"Return"_qs));
        int next = step;
        QVERIFY2(AtspiTree::waitFor(
                     pid,
                     [&](const Nodes &nodes) {
                         next = shownStep(nodes);
                         return next > step;
                     },
                     15000),
            qPrintable(u"Return on step %1 did not move on"_qs.arg(step)));
        step = next;
    }

    const QString stray = strayCard(AtspiTree::tree(pid), step, screen);
    QVERIFY2(stray.isEmpty(), qPrintable(stray));

    const QString skip = u"Skip this step"_qs;
    QRect focusedRect;
    bool reached = false;
    for (int tab = 0; tab < 20 && !reached; ++tab) {
        QVERIFY(display.key(u"Tab"_qs));
        reached = AtspiTree::waitFor(
            pid,
            [&](const Nodes &nodes) {
                const Node *focus = AtspiTree::focused(nodes);
                focusedRect = focus ? AtspiTree::extents(*focus) : QRect();
                return focus && focus->name == skip;
            },
            1500);
    }
    QVERIFY2(reached, "Tab never reached \"Skip this step\"");
    QVERIFY2(screen.contains(focusedRect),
        qPrintable(u"\"Skip this step\" at %1 on a %2 screen"_qs.arg(describe(focusedRect), describe(screen))));
    QVERIFY(display.key(u"space"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(setupCompleted(tavro), 10000);
}

QTEST_MAIN(TestWindowsOnScreen)
#include "tst_WindowsOnScreen_desktop.moc"
