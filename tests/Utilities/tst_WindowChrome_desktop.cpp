#include "Utilities/WindowChrome.h"

#include <QApplication>
#include <QElapsedTimer>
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

class Pointer
{
public:
    Pointer()
        : m_display(XOpenDisplay(nullptr))
    { }
    ~Pointer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }
    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_display);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display *m_display;
};

// Where the window manager has put the window's frame, as the X server tells it now.
QPoint framePosition(QWidget &window)
{
    QCoreApplication::processEvents();
    return window.frameGeometry().topLeft();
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

        Pointer pointer;
        QVERIFY(pointer.isOpen());
        QMainWindow window;
        window.setWindowTitle(u"Chrome"_qs);
        auto *body = new QWidget;
        auto *layout = new QVBoxLayout(body);
        layout->addWidget(new QLabel(u"A label that leaves presses to the window"_qs));
        layout->addStretch();
        window.setCentralWidget(body);
        window.resize(420, 300);
        WindowChrome::apply(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Placed once by the chrome, then left alone.
        QTest::qWait(300);
        const QPoint start = framePosition(window);

        const QPoint press = window.mapToGlobal(QPoint(200, 240));
        pointer.moveTo(press);
        QTest::qWait(50);
        pointer.button(true);
        for (const QPoint &step : held) {
            QTest::qWait(20);
            pointer.moveTo(press + step);
        }
        if (holdMs > 0)
            QTest::qWait(holdMs);
        pointer.button(false);
        // The pointer goes on elsewhere, as it does after a tap.
        const QPoint last = press + (held.isEmpty() ? QPoint() : held.last());
        for (int step = 1; step <= 10; ++step) {
            QTest::qWait(20);
            pointer.moveTo(last + afterwards * step / 10);
        }

        const QPoint expected = start + moved;
        QElapsedTimer settle;
        settle.start();
        // Whatever the window manager does with the pointer, it has done within a second.
        while (settle.elapsed() < 1000 && framePosition(window) == start && moved != QPoint())
            QTest::qWait(20);
        QTest::qWait(400);
        const QPoint now = framePosition(window);
        QVERIFY2((now - expected).manhattanLength() <= slack,
            qPrintable(u"the window is at %1,%2, expected %3,%4"_qs.arg(now.x())
                           .arg(now.y())
                           .arg(expected.x())
                           .arg(expected.y())));
        // Still not held by the pointer: a further move leaves it where it is.
        pointer.moveTo(last + afterwards + QPoint(-60, -50));
        QTest::qWait(300);
        QCOMPARE(framePosition(window), now);
    }
};

QTEST_MAIN(TestWindowChromeDesktop)
#include "tst_WindowChrome_desktop.moc"
