#include "Utilities/WindowChrome.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

// A window in the program's own look, on the test desktop's window manager: dragged by its
// background it follows the pointer; clicked there, however quickly, it stays where it is.
namespace {

// The test's own connection to the X server: the pointer and its button, as a hand moves them,
// and the windows as the server has them.
class Server
{
public:
    Server()
        : m_display(XOpenDisplay(nullptr))
    { }
    ~Server()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }
    // Each returns once the server has carried it out.
    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XSync(m_display, False);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    // Where the window manager's frame around `window` is now: the window the frame puts it in,
    // a child of the root.
    QPoint frameOf(QWidget &window)
    {
        Window current = Window(window.winId());
        for (;;) {
            Window root = None, parent = None;
            Window *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, current, &root, &parent, &children, &count))
                return {};
            if (children)
                XFree(children);
            if (parent == root || parent == None)
                break;
            current = parent;
        }
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, current, &attributes))
            return {};
        return QPoint(attributes.x, attributes.y);
    }
    // Whether a client holds the pointer: the window manager does for as long as it moves a
    // window, the window under a button that is down until it is let go.
    bool pointerHeld()
    {
        const int grabbed = XGrabPointer(
            m_display, DefaultRootWindow(m_display), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (grabbed == GrabSuccess)
            XUngrabPointer(m_display, CurrentTime);
        XSync(m_display, False);
        return grabbed != GrabSuccess;
    }

private:
    Display *m_display;
};

// Where the window's frame is once nothing moves it any more: the window manager has framed it,
// no move of its holds the pointer, and this program knows the frame where the X server has it.
// Nothing, when that does not come within 10 s.
std::optional<QPoint> settledFrame(Server &server, QWidget &window)
{
    const bool settled = QTest::qWaitFor(
        [&] {
            return !window.windowHandle()->frameMargins().isNull() && !server.pointerHeld()
                && window.frameGeometry().topLeft() == server.frameOf(window);
        },
        10000);
    return settled ? std::optional(window.frameGeometry().topLeft()) : std::nullopt;
}

} // namespace

class TestWindowChromeDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void movesOnlyWhenDragged_data()
    {
        // The pointer's path with the button held, from the press; then where it goes after the
        // release.
        QTest::addColumn<QList<QPoint>>("held");
        QTest::addColumn<QPoint>("afterwards");
        QTest::addColumn<QPoint>("moved");
        // How far off it may end: a drag moves the window from where the move began, a few
        // pixels after the press.
        QTest::addColumn<int>("slack");
        // How long the button stays down with the pointer still, after the moves.
        QTest::addColumn<int>("holdMs");
        for (const int hold : { 0, 15, 60 })
            QTest::addRow("click held %d ms", hold) << QList<QPoint>() << QPoint(150, 90) << QPoint(0, 0) << 2 << hold;
        // A hand on a touchpad: a few pixels, short of a drag.
        QTest::newRow("click with a tremor")
            << QList<QPoint> { QPoint(1, 0), QPoint(3, 2) } << QPoint(-120, 70) << QPoint(0, 0) << 2 << 60;
        QList<QPoint> drag;
        for (int step = 1; step <= 20; ++step)
            drag.append(QPoint(step * 6, step * 4));
        QTest::newRow("drag") << drag << QPoint(200, 120) << QPoint(120, 80) << 40 << 100;
    }
    void movesOnlyWhenDragged()
    {
        QFETCH(QList<QPoint>, held);
        QFETCH(QPoint, afterwards);
        QFETCH(QPoint, moved);
        QFETCH(int, slack);
        QFETCH(int, holdMs);

        Server server;
        QVERIFY(server.isOpen());
        QMainWindow window;
        window.setWindowTitle(u"Chrome"_qs);
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->addWidget(new QLabel(u"A label that leaves presses to the window"_qs));
        layout->addStretch();
        window.setCentralWidget(body);
        // A place of its own on the screen, which the window manager keeps as it frames the window:
        // left to place it, the manager and the toolkit's first request each put it somewhere, in
        // either order, after it is shown.
        const QPoint placed(300, 200);
        window.resize(420, 300);
        window.move(placed);
        WindowChrome::apply(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Framed by the window manager; the chrome's placement leaves a window on the screen where
        // it is.
        const std::optional<QPoint> start = settledFrame(server, window);
        QVERIFY2(start, "the window's frame never settled");
        QCOMPARE(*start, placed);

        // The hand's own pace: the button held a while, a step of the pointer every 20 ms.
        const QPoint press = window.mapToGlobal(QPoint(200, 240));
        server.moveTo(press);
        server.button(true);
        for (const QPoint &step : held) {
            QTest::qWait(20);
            server.moveTo(press + step);
        }
        if (holdMs > 0)
            QTest::qWait(holdMs);
        server.button(false);
        // The pointer goes on elsewhere, as it does after a tap.
        const QPoint last = press + (held.isEmpty() ? QPoint() : held.last());
        for (int step = 1; step <= 10; ++step) {
            QTest::qWait(20);
            server.moveTo(last + afterwards * step / 10);
        }

        // A drag has moved the frame once the window manager's move has let the pointer go.
        const QPoint expected = *start + moved;
        if (moved != QPoint())
            QVERIFY2(
                QTest::qWaitFor([&] { return server.frameOf(window) != *start; }, 10000), "the drag moved nothing");
        const std::optional<QPoint> now = settledFrame(server, window);
        QVERIFY2(now, "the window's frame never settled");
        QVERIFY2((*now - expected).manhattanLength() <= slack,
            qPrintable(u"the window is at %1,%2, expected %3,%4"_qs.arg(now->x())
                           .arg(now->y())
                           .arg(expected.x())
                           .arg(expected.y())));
        // Not held by the pointer: nothing holds it, and a further move leaves the window where it is.
        server.moveTo(last + afterwards + QPoint(-60, -50));
        QVERIFY(!server.pointerHeld());
        QCOMPARE(server.frameOf(window), *now);
        QCOMPARE(settledFrame(server, window), now);
    }
};

QTEST_MAIN(TestWindowChromeDesktop)
#include "tst_WindowChrome_desktop.moc"
