/*
 * Draws the head icon and the mascot pictures into images and checks single pixels at known
 * points. At a size of 600 and scale 1 a design unit is one pixel, so the coordinates can be read
 * straight from the drawing. Alpha tells drawn from clear, and colour tells which part covers the
 * point. The last test drives the application state and looks for the same points in the tray
 * item's icon.
 */
#include "App/AppState.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Utilities/Brand.h"
#include "Utilities/MenuBarIcon.h"
#include "Utilities/TavryImage.h"
#include "support/AppStateRig.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

// QTest's addColumn accepts only types known to the meta-type system, so the state has to be
// declared before it can be a column.
Q_DECLARE_METATYPE(DictationState)

namespace {
using Look = MenuBarIcon::Look;

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// The alpha is dropped here: a fully clear pixel comes back as an opaque colour, so a match says
// nothing about transparency. Use alphaAt for that.
QColor colourAt(const QImage &image, int x, int y)
{
    return QColor::fromRgb(image.pixel(x, y));
}

const QColor cream = QColor::fromRgb(0xFB, 0xF3, 0xE4);
const QColor charcoal = QColor::fromRgb(0x2B, 0x2D, 0x33);
} // namespace

class TestMenuBarIcon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headFillsItsDesignRectangle_data();
    void headFillsItsDesignRectangle();
    void templateCutsOutEyesAndSmile();
    void colourIconColours();
    void widerRectangleScalesByWidthFromTheTop();
    void noPainterDrawsNothing();
    void iconDrawsAtEverySizeTheTrayAsks();
    void mascotPicturesAreClearAroundTheArt();
    void trayItemFollowsListening_data();
    void trayItemFollowsListening();
};

void TestMenuBarIcon::headFillsItsDesignRectangle_data()
{
    // The look travels as an int, which needs no meta-type declaration, and is cast back in the
    // test.
    QTest::addColumn<int>("look");
    QTest::newRow("template") << int(Look::monochrome);
    QTest::newRow("colour") << int(Look::colour);
}

void TestMenuBarIcon::headFillsItsDesignRectangle()
{
    QFETCH(int, look);
    const QImage image = MenuBarIcon::render(600, 1, Look(look));
    QCOMPARE(image.size(), QSize(600, 600));
    // x 70 to 530 at mid-height.
    QCOMPARE(alphaAt(image, 68, 360), 0);
    // The samples stay two or three pixels off the edge at 70 and 530, because the edge pixels
    // themselves may be partly covered by smoothing.
    QCOMPARE(alphaAt(image, 72, 360), 255);
    QCOMPARE(alphaAt(image, 527, 360), 255);
    QCOMPARE(alphaAt(image, 532, 360), 0);
    // y 190 to 525 away from the tufts.
    QCOMPARE(alphaAt(image, 280, 187), 0);
    QCOMPARE(alphaAt(image, 280, 193), 255);
    QCOMPARE(alphaAt(image, 300, 522), 255);
    QCOMPARE(alphaAt(image, 300, 528), 0);
    // The tallest tuft rises to y 28.
    QCOMPARE(alphaAt(image, 321, 26), 0);
    QCOMPARE(alphaAt(image, 321, 40), 255);
}

void TestMenuBarIcon::templateCutsOutEyesAndSmile()
{
    const QImage image = MenuBarIcon::render(600, 1, Look::monochrome, Brand::ink);
    // With a single ink the features can only show as holes, so the eyes and the smile must have
    // alpha 0, while the point between the eyes proves that the holes stay separate.
    QCOMPARE(alphaAt(image, 212, 376), 0); // left eye
    QCOMPARE(alphaAt(image, 389, 376), 0); // right eye
    QCOMPARE(alphaAt(image, 300, 459), 0); // the smile's lowest point
    QCOMPARE(alphaAt(image, 140, 300), 255); // head
    QCOMPARE(alphaAt(image, 300, 400), 255); // between the eyes
    QCOMPARE(colourAt(image, 140, 300), Brand::ink);
    // The given ink: a dark desktop's light text colour.
    QCOMPARE(colourAt(MenuBarIcon::render(600, 1, Look::monochrome, Qt::white), 140, 300), QColor(Qt::white));
}

void TestMenuBarIcon::colourIconColours()
{
    const QImage image = MenuBarIcon::render(600, 1, Look::colour);
    // x 85 lies between the head's left edge at 70 and the start of the face plate.
    QCOMPARE(colourAt(image, 85, 360), Brand::orange); // head outside the face plate
    QCOMPARE(colourAt(image, 140, 300), charcoal); // face plate
    QCOMPARE(colourAt(image, 212, 376), cream); // left eye
    QCOMPARE(colourAt(image, 389, 376), cream); // right eye
    QCOMPARE(colourAt(image, 300, 459), QColor::fromRgb(0xFB, 0xAE, 0x86)); // smile
    QCOMPARE(colourAt(image, 185, 160), cream); // tuft 1 above the head
    QCOMPARE(colourAt(image, 394, 120), charcoal); // tuft 4
    QCOMPARE(alphaAt(image, 300, 400), 255);
}

void TestMenuBarIcon::widerRectangleScalesByWidthFromTheTop()
{
    QImage image(1200, 600, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the checks for alpha 0 would read
    // leftovers.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Scaling by width gives 1200 / 600 = 2. Scaling by height would give 1 and end the head at y
    // 525, leaving the points at y 590 empty.
    QVERIFY(MenuBarIcon::draw(&painter, QRectF(0, 0, 1200, 600), Look::colour));
    painter.end();
    // Every length doubles: the head starts at x 140 and y 380, the rest falls off the bottom.
    QCOMPARE(alphaAt(image, 143, 590), 0);
    // y 590 is 295 in the design, where the rounded corner still draws the side in: x 143 (71.5)
    // is clear and x 152 (76) is covered.
    QCOMPARE(alphaAt(image, 152, 590), 255);
    QCOMPARE(alphaAt(image, 560, 376), 0);
    QCOMPARE(alphaAt(image, 560, 384), 255);
}

void TestMenuBarIcon::noPainterDrawsNothing()
{
    QVERIFY(!MenuBarIcon::draw(nullptr, QRectF(0, 0, 18, 18), Look::colour));
    // A painter that was never begun on a device must be refused just as a null one is.
    QPainter inactive;
    QVERIFY(!MenuBarIcon::draw(&inactive, QRectF(0, 0, 18, 18), Look::monochrome));
}

void TestMenuBarIcon::iconDrawsAtEverySizeTheTrayAsks()
{
    for (const bool recording : { false, true }) {
        const QIcon icon = MenuBarIcon::image(recording, Brand::ink);
        // These are the sizes the icon must list itself; 22 and 64 below need only be delivered on
        // request.
        QVERIFY(icon.availableSizes().contains(QSize(18, 18)));
        QVERIFY(icon.availableSizes().contains(QSize(36, 36)));
        // The sampled point, a fifth across and three fifths down, lies in the head to the left of
        // the eye, so it is opaque in both looks. For 18 it is pixel 3, 10.
        for (const int size : { 18, 22, 36, 64 }) {
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            // QIcon may hand back a smaller pixmap than was asked for, so the exact size is
            // checked before the points that are derived from it.
            QCOMPARE(image.size(), QSize(size, size));
            // The head's middle is drawn; the top corners stay clear.
            QCOMPARE(alphaAt(image, int(size * 0.2), int(size * 0.6)), 255);
            QCOMPARE(alphaAt(image, 0, 0), 0);
        }
        // At scale 2 the pixels double.
        const QPixmap sharp = icon.pixmap(QSize(18, 18), 2.0);
        QCOMPARE(sharp.size(), QSize(36, 36));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
    }
}

void TestMenuBarIcon::mascotPicturesAreClearAroundTheArt()
{
    const QImage full = TavryImage::picture(TavryImage::Style::full, QSize(300, 300), 1);
    QCOMPARE(alphaAt(full, 5, 5), 0);
    QCOMPARE(colourAt(full, 50, 180), Brand::orange);
    // 460 by 335 is the head's own rectangle, 70 to 530 by 190 to 525, so design points move by 70
    // and 190: the left eye at 212, 376 is found at 142, 186.
    const QImage face = TavryImage::picture(TavryImage::Style::face, QSize(460, 335), 1);
    QCOMPARE(alphaAt(face, 1, 1), 0); // the head's rounded corner
    QCOMPARE(colourAt(face, 230, 100), charcoal);
    QCOMPARE(colourAt(face, 142, 186), cream); // left eye
    const QImage onDark = TavryImage::picture(TavryImage::Style::faceOnDark, QSize(460, 335), 1);
    // On dark the two colours change places at the same points.
    QCOMPARE(colourAt(onDark, 230, 100), cream);
    QCOMPARE(colourAt(onDark, 142, 186), charcoal);
    // Fitted into another shape, centred and keeping its proportions.
    const QImage wide = TavryImage::picture(TavryImage::Style::face, QSize(920, 335), 1);
    QCOMPARE(alphaAt(wide, 200, 167), 0);
    // The height limits the scale to 1, so the 460 wide face has (920 - 460) / 2 = 230 clear
    // pixels on each side. x 200 falls in that margin, and x 460 is the face's own x 230.
    QCOMPARE(colourAt(wide, 460, 100), charcoal);
}

void TestMenuBarIcon::trayItemFollowsListening_data()
{
    QTest::addColumn<DictationState>("state");
    QTest::addColumn<bool>("recording");
    QTest::newRow("idle") << DictationState::idle() << false;
    QTest::newRow("listening") << DictationState::listening() << true;
    QTest::newRow("processing") << DictationState::processing() << false;
    QTest::newRow("inserted") << DictationState::inserted() << false;
    QTest::newRow("error") << DictationState::error(u"No microphone"_qs) << false;
}

void TestMenuBarIcon::trayItemFollowsListening()
{
    QFETCH(DictationState, state);
    QFETCH(bool, recording);
    // The item is built on the state this rig makes, so the rig is declared first and destroyed
    // last.
    AppStateRig rig;
    AppState &appState = rig.make();
    const QColor desktopText = QGuiApplication::palette().color(QPalette::WindowText);
    MenuBarItem item(appState);
    QCOMPARE(item.restingInk(), desktopText);
    QCOMPARE(item.trayIcon()->toolTip(), u"Tavro"_qs);
    QVERIFY(!item.isRecordingShown());
    // The other states are reached through listening, so a row that expects no recording proves
    // that the look is switched back, not merely that it was never switched on.
    if (!state.is(DictationState::Kind::idle))
        appState.display().setState(DictationState::listening());
    appState.display().setState(state);
    QCOMPARE(item.isRecordingShown(), recording);
    QCOMPARE(item.trayIcon()->toolTip(), recording ? u"Tavro, recording"_qs : u"Tavro"_qs);
    // The look shows in the icon itself: the colour head's face plate, or the cut-out eye.
    const QImage image = item.trayIcon()->icon().pixmap(QSize(600, 600)).toImage();
    // The left eye is painted cream in the colour look and is a hole in the single-ink one, so its
    // alpha alone tells them apart.
    QCOMPARE(alphaAt(image, 212, 376), recording ? 255 : 0);
}

QTEST_MAIN(TestMenuBarIcon)
#include "tst_MenuBarIcon.moc"
