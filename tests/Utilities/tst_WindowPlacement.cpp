/*
 * Checks the window placement rules first as plain geometry and then on real widgets. Qt Test runs
 * each function ending in _data before the test of the same name and calls that test once per row,
 * so column names and types must match the QFETCH lines. The geometry tests pass screens and areas
 * in as values, so their results don't depend on the machine. The widget tests start windows at
 * (-5000, -5000), and whether they have left that spot shows if they were placed. Some of these
 * depend on when the event loop turns.
 */
#include "Utilities/Brand.h"
#include "Utilities/WindowChrome.h"
#include "Utilities/WindowPlacement.h"

#include <QMainWindow>
#include <QTest>

using WindowPlacement::Screen;
using Screens = QList<Screen>;
using OptionalRect = std::optional<QRect>;

namespace {
// Two screens side by side, each with a 30 px panel along the top.
const Screen left { { 0, 0, 1000, 800 }, { 0, 30, 1000, 770 } };
// Starts at x = 1000, where the left screen ends. The tests pass the left one as primary, so a
// result on this screen can only come from the pointer.
const Screen right { { 1000, 0, 1000, 800 }, { 1000, 30, 1000, 770 } };
} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("pointer");
        // An empty optional means the window is left where it is; a value is the frame it should
        // get.
        QTest::addColumn<OptionalRect>("placed");

        // 500 × 370 of the 600 × 400 frame lies in the right screen's free area, about 77 %, so it
        // isn't pulled fully inside.
        QTest::newRow("more than half inside stays, even partly off")
            << QRect(1500, 430, 600, 400) << QPoint(1500, 400) << OptionalRect();
        // 200 × 400 of 400 × 400 inside: exactly half.
        QTest::newRow("exactly half moves and is centred")
            << QRect(1800, 300, 400, 400) << QPoint(1200, 400) << OptionalRect(QRect(1300, 215, 400, 400));
        // The pointer at y = 10 is on the panel, outside the free area but still on the right
        // screen, so the screen has to be found by its full geometry. Centring then uses the free
        // area: x = 1000 + (1000 - 400) / 2 = 1300, y = 30 + (770 - 300) / 2 = 265.
        QTest::newRow("on the other screen comes to the pointer's")
            << QRect(100, 100, 400, 300) << QPoint(1500, 10) << OptionalRect(QRect(1300, 265, 400, 300));
        QTest::newRow("larger than the area shrinks to it, centred")
            << QRect(-50, -50, 1200, 900) << QPoint(1500, 400) << OptionalRect(QRect(1000, 30, 1000, 770));
        // Each dimension is limited on its own: 900 becomes 770, while the width stays 400 and is
        // centred at 1300.
        QTest::newRow("taller only shrinks in height")
            << QRect(0, 0, 400, 900) << QPoint(1500, 400) << OptionalRect(QRect(1300, 30, 400, 770));
        // The frame lies wholly on the right screen, yet it moves to the left one, because the
        // fallback is the primary screen and not the one the window is on.
        QTest::newRow("pointer on no screen: primary")
            << QRect(1200, 100, 400, 300) << QPoint(5000, 5000) << OptionalRect(QRect(300, 265, 400, 300));
    }
    void placement()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, pointer);
        QFETCH(OptionalRect, placed);
        QCOMPARE(WindowPlacement::placement(frame, pointer, Screens { left, right }, left), placed);
    }

    void fittedInsideTheArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        // The free area of a 1366 × 768 screen under a 24 px panel.
        QTest::newRow("inside stays") << QRect(100, 100, 960, 640) << QRect(100, 100, 960, 640);
        // The size is cut before the position is settled: 860 becomes 744, which leaves y = 24 as
        // the one row that fits. The x of 83 is kept, since 83 + 1200 = 1283 is within 1366.
        QTest::newRow("the default size on a laptop screen shrinks to its height, kept in")
            << QRect(83, 0, 1200, 860) << QRect(83, 24, 1200, 744);
        // The area ends at 24 + 744 = 768, so the lowest top edge is 768 - 640 = 128. Unlike
        // placement(), this moves the frame no further than needed and doesn't centre it.
        QTest::newRow("past the bottom moves up") << QRect(200, 300, 960, 640) << QRect(200, 128, 960, 640);
        QTest::newRow("past the right and the top moves in both ways")
            << QRect(800, -30, 960, 640) << QRect(406, 24, 960, 640);
        QTest::newRow("past the left moves right") << QRect(-100, 50, 960, 640) << QRect(0, 50, 960, 640);
        QTest::newRow("larger both ways becomes the area") << QRect(-50, -50, 2000, 1200) << QRect(0, 24, 1366, 744);
    }
    void fittedInsideTheArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, fitted);
        QCOMPARE(WindowPlacement::fitted(frame, QRect(0, 24, 1366, 744)), fitted);
    }

    void sheetOverItsWindow_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QSize>("sheet");
        QTest::addColumn<QPoint>("position");
        // The free area of a 1920 × 1080 screen under a 24 px panel.
        QTest::newRow("centred over its window") << QRect(360, 100, 1200, 860) << QSize(460, 500) << QPoint(730, 280);
        // Centring gives y = 500 + (580 - 700) / 2 = 440, which would end at 1140; the area ends
        // at 1080, so y becomes 380.
        QTest::newRow("a window near the bottom keeps the sheet above the edge")
            << QRect(360, 500, 1200, 580) << QSize(460, 700) << QPoint(730, 380);
        QTest::newRow("a window off the right edge keeps the sheet inside")
            << QRect(1700, 100, 1200, 860) << QSize(460, 500) << QPoint(1460, 280);
        QTest::newRow("a window above the panel brings the sheet under it")
            << QRect(0, -400, 1200, 600) << QSize(460, 500) << QPoint(370, 24);
        // Both edges can't be kept here, and the top one wins: centring gives y = -70, and lining
        // up the bottom would give 1080 - 1200 = -120.
        QTest::newRow("a sheet taller than the area starts at its top")
            << QRect(360, 100, 1200, 860) << QSize(460, 1200) << QPoint(730, 24);
    }
    void sheetOverItsWindow()
    {
        QFETCH(QRect, window);
        QFETCH(QSize, sheet);
        QFETCH(QPoint, position);
        QCOMPARE(WindowPlacement::sheetPosition(window, sheet, QRect(0, 24, 1920, 1056)), position);
    }

    // With no screens and no primary there is no area to measure against, so the answer is empty,
    // not a default rectangle.
    void noScreenNoMove()
    {
        QCOMPARE(WindowPlacement::placement(QRect(0, 0, 10, 10), QPoint(), {}, std::nullopt), OptionalRect());
    }

    // Qt's window types share bits: Qt::Popup contains Qt::Window, and Qt::Tool contains
    // Qt::Dialog as well. A test of single bits would let both through, so the type has to be
    // compared as a whole.
    void onlyFramedWindowsArePlaceable_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("placeable");
        QTest::newRow("window") << int(Qt::Window) << true;
        QTest::newRow("dialog") << int(Qt::Dialog) << true;
        QTest::newRow("frameless") << int(Qt::Window | Qt::FramelessWindowHint) << false;
        QTest::newRow("tool") << int(Qt::Tool) << false;
        QTest::newRow("popup") << int(Qt::Popup) << false;
    }
    void onlyFramedWindowsArePlaceable()
    {
        QFETCH(int, flags);
        QFETCH(bool, placeable);
        QWidget window(nullptr, Qt::WindowFlags(flags));
        QCOMPARE(WindowPlacement::isPlaceable(&window), placeable);

        // Far off every screen, an unplaceable window stays there.
        window.setGeometry(-5000, -5000, 200, 100);
        WindowPlacement::bringToActiveScreen(&window);
        // Comparing with !placeable checks both directions in one line: a placeable window must
        // have moved, any other must not.
        QCOMPARE(window.geometry().topLeft() == QPoint(-5000, -5000), !placeable);
    }

    // Each decoy fails on one point: the first has a longer title that merely begins with the
    // right one, the second has the exact title but is a tool window. The real main window is
    // created after the first call, so that call has nothing to find.
    void mainWindowIsFoundByTitle()
    {
        QMainWindow other;
        other.setWindowTitle(u"Tavro Settings"_qs);
        other.setGeometry(-5000, -5000, 200, 100);
        QWidget tool(nullptr, Qt::Tool);
        tool.setWindowTitle(u"Tavro"_qs);
        tool.setGeometry(-5000, -5000, 200, 100);
        WindowPlacement::bringMainWindowToActiveScreen();
        QCOMPARE(other.geometry().topLeft(), QPoint(-5000, -5000));
        QCOMPARE(tool.geometry().topLeft(), QPoint(-5000, -5000));

        QMainWindow main;
        main.setWindowTitle(u"Tavro"_qs);
        main.setGeometry(-5000, -5000, 200, 100);
        WindowPlacement::bringMainWindowToActiveScreen();
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(main.geometry()));
    }

    void chromePlacesOnceAndPaintsPaper()
    {
        QMainWindow window;
        window.setGeometry(-5000, -5000, 200, 100);
        WindowChrome::apply(&window);
        QCOMPARE(window.palette().color(QPalette::Window), Brand::paper);
        QVERIFY(window.autoFillBackground());
        // The mark is set by the show, ahead of the move itself, so wasPlaced() being true doesn't
        // mean the geometry has changed yet.
        QVERIFY(!WindowChrome::wasPlaced(&window)); // when shown, not before
        window.show();
        QVERIFY(WindowChrome::wasPlaced(&window));
        QCOMPARE(window.geometry().topLeft(), QPoint(-5000, -5000)); // at the next turn, not at once
        QTRY_VERIFY(window.geometry().topLeft() != QPoint(-5000, -5000));

        window.hide();
        window.setGeometry(-5000, -5000, 200, 100);
        WindowChrome::apply(&window); // restyled again, never placed again
        window.show();
        // A fixed wait is needed because the condition below already holds: QTRY_VERIFY would pass
        // at once, before a wrongly queued placement had its turn.
        QTest::qWait(20);
        QVERIFY(window.geometry().x() < -4000); // still far off every screen
    }

    void chromeOnAWindowGoneBeforePlacementDoesNothing()
    {
        // Shown far off every screen, each is due to be placed at the next turn of the event loop,
        // in the order they were shown.
        auto *gone = new QMainWindow;
        gone->setGeometry(-5000, -5000, 200, 100);
        WindowChrome::apply(gone);
        gone->show();
        QMainWindow witness;
        witness.setGeometry(-5000, -5000, 200, 100);
        WindowChrome::apply(&witness);
        witness.show();
        // Confirms that both shows were noticed before the delete; otherwise the test could pass
        // with no placement pending for the deleted window.
        QVERIFY(WindowChrome::wasPlaced(gone) && WindowChrome::wasPlaced(&witness));
        delete gone;
        // Once the one shown after it is placed, the gone window's turn has passed: nothing of it
        // ran on a window that is no more (the sanitizers' run would name such a use), and the
        // other window was placed as usual, on the screen.
        QTRY_VERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(witness.geometry()));
    }
};

// Makes the QApplication that widgets need. The moc include has to follow because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(TestWindowPlacement)
#include "tst_WindowPlacement.moc"
