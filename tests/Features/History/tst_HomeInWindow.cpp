#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/History/HomeTiles.h"
#include "Features/History/HomeView.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/FocusRing.h"
#include "support/EveryScreen.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <cmath>

// The Home screen as the real application's main window shows it: whole at the window's smallest
// size, and the keyboard's ring on each of its tile buttons.
namespace {

// The main window past setup, on the History tab at `size`, and its Home screen (null when it
// is not shown within 10 s).
HomeView *homeAt(EveryScreen &screens, QSize size)
{
    screens.app().appState().setHasCompletedOnboarding(true);
    screens.app().router().setTab(AppRouter::Tab::history);
    MainWindow &window = screens.window();
    // The central widget at `size` (the window adds its menu bar).
    window.resize(size + window.size() - window.centralWidget()->size());
    HomeView *home = nullptr;
    if (!QTest::qWaitFor([&] { return (home = window.findChild<HomeView *>()) && home->isVisible(); }, 10000))
        return nullptr;
    QApplication::processEvents();
    QApplication::processEvents();
    return home;
}

QRect in(const QWidget *widget, const QWidget *ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

int distance(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

} // namespace

class TestHomeInWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AnimationClock::shared().pin(); }
    void tilesShowWholeAtTheSmallestWindow_data();
    void tilesShowWholeAtTheSmallestWindow();
    void tileButtonsShowTheRing_data();
    void tileButtonsShowTheRing();
    void recentRowsShowWholeAndDownMovesOn_data();
    void recentRowsShowWholeAndDownMovesOn();
};

void TestHomeInWindow::tilesShowWholeAtTheSmallestWindow_data()
{
    QTest::addColumn<bool>("notice");
    QTest::newRow("as it opens") << false;
    QTest::newRow("under a notice") << true;
}

void TestHomeInWindow::tilesShowWholeAtTheSmallestWindow()
{
    QFETCH(bool, notice);
    TavroAppRig rig;
    EveryScreen screens(rig);
    if (notice)
        screens.app().appState().setNotice(u"Voice set to Casual."_qs);
    HomeView *home = homeAt(screens, QSize(960, 640));
    QVERIFY(home);
    MainWindow &window = screens.window();
    QCOMPARE(window.centralWidget()->size(), QSize(960, 640));

    // The screen lies whole in the window, and the top row, the statistics and the recent
    // sessions follow one another without overlapping; where the banners leave too little room,
    // the screen scrolls.
    QVERIFY(window.rect().contains(in(home, &window)));
    const QList<QWidget *> tiles { home->hero(), home->tavryTile(), home->voiceTile() };
    const QRect stats = in(home->statsStrip(), home);
    QCOMPARE(stats.height(), 92);
    for (QWidget *tile : tiles) {
        const QRect shown = in(tile, home);
        QCOMPARE(shown.height(), 250);
        QVERIFY2(shown.bottom() < stats.top(),
            qPrintable(u"%1 ends at %2, the statistics start at %3"_qs.arg(tile->metaObject()->className())
                           .arg(shown.bottom())
                           .arg(stats.top())));
        // Nothing in the tile is cut by it ("Start Dictating", the voice's name, the texts).
        for (QWidget *part : tile->findChildren<QWidget *>()) {
            if (!part->isVisibleTo(tile) || part->width() == 0 || part->height() == 0)
                continue;
            QVERIFY2(tile->rect().contains(in(part, tile)),
                qPrintable(u"%1 %2 at %3,%4 %5x%6"_qs.arg(part->metaObject()->className(), part->accessibleName())
                               .arg(in(part, tile).x())
                               .arg(in(part, tile).y())
                               .arg(part->width())
                               .arg(part->height())));
        }
    }
    QVERIFY(stats.bottom() < in(home->recentTile(), home).top());
    QVERIFY(home->recentTile()->parentWidget()->rect().contains(home->recentTile()->geometry()));
}

void TestHomeInWindow::recentRowsShowWholeAndDownMovesOn_data()
{
    tilesShowWholeAtTheSmallestWindow_data();
}

// At the smallest window, below the banners, the recent sessions are whole rows: the keyboard
// comes in on the newest one, which Home scrolls into sight whole, and Down moves on to the next.
void TestHomeInWindow::recentRowsShowWholeAndDownMovesOn()
{
    QFETCH(bool, notice);
    TavroAppRig rig;
    EveryScreen screens(rig);
    if (notice)
        screens.app().appState().setNotice(u"Voice set to Casual."_qs);
    HomeView *home = homeAt(screens, QSize(960, 640));
    QVERIFY(home);
    MainWindow &window = screens.window();
    QApplication::setActiveWindow(&window);
    auto *scroll = home->findChild<QScrollArea *>();
    QVERIFY(scroll);
    HomeRecentList *rows = home->recentTile()->rows();
    QCOMPARE(home->recentTile()->body(), HomeRecentTile::Body::rows);
    QVERIFY2(rows->model()->rowCount() >= 2, qPrintable(QString::number(rows->model()->rowCount())));
    // Where a row is on screen: inside the list's own area and Home's.
    const auto inSight = [&](int row) {
        const QRect item = rows->visualRect(rows->model()->index(row, 0));
        const QRect shown(rows->viewport()->mapTo(&window, item.topLeft()), item.size());
        const QRect list(rows->viewport()->mapTo(&window, QPoint(0, 0)), rows->viewport()->size());
        const QRect screen(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
        return list.contains(shown) && screen.contains(shown);
    };
    // The keyboard comes in on the newest session, and Home scrolls to it.
    rows->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(rows->currentIndex().isValid());
    QCOMPARE(rows->currentIndex().row(), 0);
    QApplication::processEvents();
    QVERIFY(inSight(0));
    QTest::keyClick(rows, Qt::Key_Down);
    QCOMPARE(rows->currentIndex().row(), 1);
    QApplication::processEvents();
    QVERIFY(inSight(1));
}

void TestHomeInWindow::tileButtonsShowTheRing_data()
{
    QTest::addColumn<QString>("tile");
    QTest::newRow("Your Tavries") << u"tavries"_qs;
    QTest::newRow("Active voice") << u"voice"_qs;
}

// The ring's two lines show along every edge of the tile: ink at its edge, white inside it.
void TestHomeInWindow::tileButtonsShowTheRing()
{
    QFETCH(QString, tile);
    TavroAppRig rig;
    EveryScreen screens(rig);
    HomeView *home = homeAt(screens, QSize(1100, 720));
    QVERIFY(home);
    MainWindow &window = screens.window();
    QApplication::setActiveWindow(&window);
    HomeTileButton *button = tile == u"voice" ? home->voiceTile()->button() : home->tavryTile()->button();
    const QRect shown = in(button, &window);
    const auto shot = [&window] {
        AnimationClock::shared().advance(1000);
        QApplication::processEvents();
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const qreal half = FocusRing::lineWidth / 2;
    const int inkInset = int(half);
    const int whiteInset = int(FocusRing::lineWidth + half);
    // The middle of each edge, and the way inward from it.
    const QList<std::pair<QPoint, QPoint>> edges {
        { QPoint(shown.left(), shown.center().y()), QPoint(1, 0) },
        { QPoint(shown.right(), shown.center().y()), QPoint(-1, 0) },
        { QPoint(shown.center().x(), shown.top()), QPoint(0, 1) },
        { QPoint(shown.center().x(), shown.bottom()), QPoint(0, -1) },
    };

    const QImage before = shot();
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->hasFocus());
    const QImage after = shot();
    for (const auto &[edge, inward] : edges) {
        const QPoint ink = edge + inward * inkInset;
        const QPoint white = edge + inward * whiteInset;
        const QString where = u"at %1,%2"_qs.arg(edge.x()).arg(edge.y());
        QVERIFY2(distance(after.pixel(ink), Brand::ink.rgb()) <= 24,
            qPrintable(where + u": "_qs + QColor(after.pixel(ink)).name() + u" where the ink line runs"_qs));
        QVERIFY2(distance(after.pixel(white), Brand::white.rgb()) <= 24,
            qPrintable(where + u": "_qs + QColor(after.pixel(white)).name() + u" where the white line runs"_qs));
        QVERIFY2(before.pixel(ink) != after.pixel(ink) || before.pixel(white) != after.pixel(white),
            qPrintable(where + u": the ring was there before the focus"_qs));
    }
}

QTEST_MAIN(TestHomeInWindow)
#include "tst_HomeInWindow.moc"
