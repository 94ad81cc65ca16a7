/*
 * Runs the panel and its cards against a clock, pointer, screen list and motion setting that the
 * tests control, so seconds of waiting pass in one call. Presenting a card places and shows the
 * panel; the clock then takes it from shown to fading after 6.5 s and to hidden 300 ms later,
 * while a click starts the fade early. Poses, the spring curve and confetti are checked without a
 * panel. Tests share only constants and build their own objects, so none depends on another having
 * run.
 */
#include "Features/Collection/CelebrationCard.h"
#include "Features/Collection/CelebrationPanel.h"
#include "Features/Collection/Confetti.h"
#include "Utilities/Brand.h"
#include "support/FakeClock.h"

#include <QAccessible>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<CelebrationPanel::Screen>)

// The celebration: where the panel goes, how long it stays, what a click does, and the card's
// entrance and confetti.
namespace {
const Unlock pirate { { u"pirate"_qs, u"The Pirate"_qs, u"Tricorn hat, parrot and a treasure map"_qs },
    u"You've now written Treasure Island"_qs };
const Unlock haiku { { u"haiku"_qs, u"The Haiku Poet"_qs, u"Calligraphy brush and cherry blossom"_qs },
    u"You've now written a haiku"_qs };
// Each entry is the whole screen followed by its usable area. The second screen starts above the
// first, at y -200, so placement also has to work with negative coordinates.
const QList<CelebrationPanel::Screen> twoScreens { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040) },
    { QRect(1920, -200, 1280, 1024), QRect(1920, -172, 1280, 996) } };

// What one panel needs from its surroundings. The lambdas read the members at each call, so a test
// can move the pointer or clear the screens and the next card sees the change. They hold this
// object's address, so it must stay where it was built.
struct Rig
{
    FakeClock clock;
    QPoint pointer { 100, 100 };
    QList<CelebrationPanel::Screen> screens = twoScreens;
    bool reduceMotion = false;
    // Declared last, as members are built in order and destroyed in reverse: the clock and the
    // values the lambdas read exist before the panel and outlast it. The `true` says that a
    // compositor is running.
    CelebrationPanel panel { CelebrationPanel::Environment { &clock, [this] { return pointer; },
        [this] { return screens; }, [] { return true; }, [this] { return reduceMotion; }, nullptr } };
};
} // namespace

class TestCelebrationPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
    void presentShowsTheCardUnderThePointer();
    void noScreensKeepsTheFrame();
    void latestCardDecidesWhenThePanelGoes();
    void cardPresentedDuringTheFadeSurvives();
    void clickFadesAndOpensTheCollectionOnce();
    void withoutCompositorTheCardHidesAfterTheFadesTime();
    void confettiFromASeed();
    void reduceMotionDropsConfettiAndMovement();
    void springSettlesAfterAnOvershoot();
    void cardIsOneButtonWithAllItsTexts();
    void longReasonMakesTheCardTaller();
    void clickInTheMarginOpens();
};

// On the first screen x is (1920 - 360) / 2 = 780 and y is 1040 - 70 - 420 = 550. On the second x
// is 1920 + (1280 - 360) / 2 = 2380 and y is -172 + 996 - 70 - 420 = 334.
void TestCelebrationPanel::placement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QList<CelebrationPanel::Screen>>("screens");
    QTest::addColumn<std::optional<QRect>>("frame");
    const QSize size(360, 420);
    // Centred on the usable area, the bottom 70 above its end.
    QTest::newRow("pointer on the first screen")
        << QPoint(500, 500) << twoScreens << std::optional(QRect(QPoint(780, 1040 - 70 - 420), size));
    QTest::newRow("pointer on the second screen")
        << QPoint(2500, 0) << twoScreens << std::optional(QRect(QPoint(1920 + 460, -172 + 996 - 70 - 420), size));
    QTest::newRow("pointer on no screen: the primary")
        << QPoint(-50, 5000) << twoScreens << std::optional(QRect(QPoint(780, 1040 - 70 - 420), size));
    QTest::newRow("no screens at all") << QPoint(0, 0) << QList<CelebrationPanel::Screen>() << std::optional<QRect>();
}

void TestCelebrationPanel::placement()
{
    QFETCH(QPoint, pointer);
    QFETCH(QList<CelebrationPanel::Screen>, screens);
    QFETCH(std::optional<QRect>, frame);
    QCOMPARE(CelebrationPanel::placement(QSize(360, 420), pointer, screens), frame);
}

void TestCelebrationPanel::presentShowsTheCardUnderThePointer()
{
    Rig rig;
    rig.pointer = QPoint(2000, 100);
    rig.panel.present(pirate, {});
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::shown);
    QVERIFY(rig.panel.isVisible());
    QVERIFY(rig.panel.card());
    QCOMPARE(rig.panel.card()->unlock(), pirate);
    const QRect frame = rig.panel.geometry();
    QCOMPARE(frame.width(), 360);
    // QRect's right() and bottom() are one less than left + width and top + height, hence the + 1
    // here and below. The frame spans x 2380 to 2739, its centre is rounded down to 2559, and 2559
    // + 1 = 1920 + 640.
    QCOMPARE(frame.center().x() + 1, 1920 + 640);
    QCOMPARE(frame.bottom() + 1, -172 + 996 - 70);
    QCOMPARE(frame.size(), rig.panel.card()->sizeHint());
    const Qt::WindowFlags flags = rig.panel.windowFlags();
    // Together with WA_ShowWithoutActivating below, these let the card float above other windows
    // without taking the keyboard from the one in use.
    for (const Qt::WindowType flag :
        { Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus })
        QVERIFY(flags.testFlag(flag));
    QVERIFY(rig.panel.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(rig.panel.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(rig.panel.mask().isEmpty());
}

// Without a screen there is no frame to move to, so the panel stays where it was, but it is still
// shown and still leaves after 6.5 s plus the 300 ms fade.
void TestCelebrationPanel::noScreensKeepsTheFrame()
{
    Rig rig;
    rig.screens.clear();
    const QRect before = rig.panel.geometry();
    rig.panel.present(pirate, {});
    QCOMPARE(rig.panel.geometry(), before);
    QVERIFY(rig.panel.isVisible());
    rig.clock.advance(6500ms + 300ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::hidden);
}

// The second card comes at 3000 ms, so its time ends at 9500. The clock goes to 6900, past the
// first card's end at 6500 and the fade that would have ended at 6800, then to 9499 (shown), 9500
// (fading) and 9800 (hidden).
void TestCelebrationPanel::latestCardDecidesWhenThePanelGoes()
{
    Rig rig;
    rig.panel.present(haiku, {});
    const QPointer<CelebrationCard> first = rig.panel.card();
    rig.clock.advance(3000ms);
    rig.pointer = QPoint(2500, 300);
    rig.panel.present(pirate, {});
    QCOMPARE(rig.panel.card()->unlock(), pirate);
    QVERIFY(rig.panel.card() != first);
    // Placed again, under the pointer now.
    QVERIFY(rig.panel.geometry().x() > 1920);
    // The first card's 6.5 s pass: nothing happens.
    rig.clock.advance(3500ms + 400ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::shown);
    QVERIFY(rig.panel.isVisible());
    rig.clock.advance(6500ms - 3900ms - 1ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::shown);
    rig.clock.advance(1ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::fading);
    rig.clock.advance(300ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::hidden);
    QVERIFY(!rig.panel.isVisible());
    QCOMPARE(rig.panel.windowOpacity(), 1.0);
}

// The fade starts at 6500 ms and would end at 6800. A card presented at 6650 must cancel that end,
// bring the opacity back to full and get its own 6.5 s, up to 13150: the panel is still visible at
// 13149 and gone 301 ms later.
void TestCelebrationPanel::cardPresentedDuringTheFadeSurvives()
{
    Rig rig;
    rig.panel.present(haiku, {});
    rig.clock.advance(6500ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::fading);
    rig.clock.advance(150ms);
    rig.panel.present(pirate, {});
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::shown);
    QCOMPARE(rig.panel.windowOpacity(), 1.0);
    // The old fade's end passes.
    rig.clock.advance(150ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::shown);
    QVERIFY(rig.panel.isVisible());
    rig.clock.advance(6500ms - 150ms - 1ms);
    QVERIFY(rig.panel.isVisible());
    rig.clock.advance(1ms + 300ms);
    QVERIFY(!rig.panel.isVisible());
}

void TestCelebrationPanel::clickFadesAndOpensTheCollectionOnce()
{
    Rig rig;
    int opened = 0;
    rig.panel.present(pirate, [&] {
        ++opened;
        // The panel has started to go before the collection opens.
        QCOMPARE(rig.panel.state(), CelebrationPanel::State::fading);
    });
    rig.clock.advance(2000ms);
    QTest::mouseClick(rig.panel.card(), Qt::LeftButton, {}, rig.panel.card()->rect().center());
    QCOMPARE(opened, 1);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::fading);
    // The card is still there during the fade, so a second click can land on it; it must not open
    // the collection again.
    QTest::mouseClick(rig.panel.card(), Qt::LeftButton, {}, rig.panel.card()->rect().center());
    QCOMPARE(opened, 1);
    rig.clock.advance(300ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::hidden);
    // The clock now passes 6500 ms, when the card would have left by itself. The spy catches a
    // brief show or hide that the state, read only after the jump, would miss.
    QSignalSpy shown(rig.panel.windowHandle(), &QWindow::visibleChanged);
    rig.clock.advance(6500ms);
    QCOMPARE(rig.panel.state(), CelebrationPanel::State::hidden);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(opened, 1);
    QCOMPARE(rig.clock.sleeperCount(), 0);
}

void TestCelebrationPanel::withoutCompositorTheCardHidesAfterTheFadesTime()
{
    FakeClock clock;
    CelebrationPanel panel(CelebrationPanel::Environment { &clock, [] { return QPoint(10, 10); },
        [] { return twoScreens; }, [] { return false; }, [] { return false; }, nullptr });
    panel.present(pirate, {});
    clock.advance(6500ms);
    QCOMPARE(panel.state(), CelebrationPanel::State::fading);
    // No fade to watch: the panel stays fully drawn until it goes, cut to the card.
    QCOMPARE(panel.windowOpacity(), 1.0);
    QVERIFY(!panel.mask().isEmpty());
    QVERIFY(panel.mask().contains(panel.card()->cardFrame().center().toPoint()));
    // (3, 3) lies in the margin around the drawn card, which cannot be see-through without a
    // compositor and so is cut off.
    QVERIFY(!panel.mask().contains(QPoint(3, 3)));
    clock.advance(300ms);
    QVERIFY(!panel.isVisible());
}

void TestCelebrationPanel::confettiFromASeed()
{
    QRandomGenerator random(2026);
    const QList<Confetti::Piece> pieces = Confetti::make(&random);
    QCOMPARE(pieces.size(), 44);
    const QList<QColor> colours { Brand::orange, Brand::peach, Brand::leaf, Brand::navy, Brand::violet,
        QColor::fromRgb(0xF6, 0xC3, 0x43) };
    QSet<int> widths, heights;
    for (int i = 0; i < pieces.size(); ++i) {
        const Confetti::Piece &piece = pieces[i];
        QCOMPARE(piece.id, i);
        // Colours go round in order instead of being drawn at random: piece 7 gets colour 7 % 6 =
        // 1, peach.
        QCOMPARE(piece.color, colours[i % 6]);
        QVERIFY(piece.size.width() >= 5 && piece.size.width() <= 9);
        QVERIFY(piece.size.height() >= 8 && piece.size.height() <= 14);
        QCOMPARE(piece.size.width(), std::round(piece.size.width()));
        QCOMPARE(piece.size.height(), std::round(piece.size.height()));
        QVERIFY(piece.endX >= -200 && piece.endX <= 200);
        QVERIFY(piece.endY >= -230 && piece.endY <= 260);
        QVERIFY(piece.spin >= -540 && piece.spin <= 540);
        QVERIFY(piece.delay >= 0 && piece.delay <= 0.25);
        widths.insert(int(piece.size.width()));
        heights.insert(int(piece.size.height()));
    }
    // The whole ranges are drawn from, ends included.
    QCOMPARE(widths.size(), 5);
    QCOMPARE(heights.size(), 7);
    QRandomGenerator same(2026);
    QCOMPARE(Confetti::make(&same), pieces);
    QRandomGenerator other(7);
    QVERIFY(Confetti::make(&other) != pieces);
    QVERIFY(Confetti::make() != Confetti::make());
    // 2.05 is 1.8 plus 0.25, the longest delay a piece may have, so by then the burst is over
    // whatever delays were drawn.
    QVERIFY(!Confetti::isOver(pieces, 1.8));
    QVERIFY(Confetti::isOver(pieces, 2.05));
}

// With reduced motion the card keeps its fade-in but loses scaling and rotation: at each sampled
// time its opacity equals that of the moving card.
void TestCelebrationPanel::reduceMotionDropsConfettiAndMovement()
{
    CelebrationCard still(pirate, {}, true);
    QVERIFY(still.confetti().isEmpty());
    CelebrationCard lively(pirate, {}, false);
    QCOMPARE(lively.confetti().size(), 44);
    for (const double t : { 0.0, 0.1, 0.3, 1.0 }) {
        const CelebrationCard::Pose pose = CelebrationCard::pose(t, true);
        QCOMPARE(pose.scale, 1.0);
        QCOMPARE(pose.artScale, 1.0);
        QCOMPARE(pose.artRotation, 0.0);
        QCOMPARE(pose.opacity, CelebrationCard::pose(t, false).opacity);
    }
    const CelebrationCard::Pose first = CelebrationCard::pose(0, false);
    QCOMPARE(first.opacity, 0.0);
    QCOMPARE(first.scale, 0.85);
    QCOMPARE(first.artScale, 0.4);
    QCOMPARE(first.artRotation, -12.0);
    QCOMPARE(CelebrationCard::pose(0, true).opacity, 0.0);
    const CelebrationCard::Pose settled = CelebrationCard::pose(3, false);
    // A spring nears its end value without having to land on it, so scale and rotation get a small
    // tolerance, while the opacity must be exactly 1.
    QVERIFY(qAbs(settled.scale - 1) < 1e-4 && qAbs(settled.artRotation) < 1e-3 && settled.opacity == 1.0);
}

void TestCelebrationPanel::springSettlesAfterAnOvershoot()
{
    QCOMPARE(CelebrationCard::spring(0), 0.0);
    // A negative time counts as not started yet and gives 0 instead of running the curve
    // backwards.
    QCOMPARE(CelebrationCard::spring(-1), 0.0);
    double peak = 0;
    double peakAt = 0;
    for (double t = 0; t < 2; t += 0.005) {
        if (CelebrationCard::spring(t) > peak) {
            peak = CelebrationCard::spring(t);
            peakAt = t;
        }
    }
    // A damping fraction of 0.62 overshoots by about 8 %, about half the response in.
    QVERIFY2(peak > 1.05 && peak < 1.12, qPrintable(QString::number(peak)));
    QVERIFY2(peakAt > 0.2 && peakAt < 0.35, qPrintable(QString::number(peakAt)));
    QVERIFY(qAbs(CelebrationCard::spring(1.5) - 1) < 1e-3);
}

// A screen reader meets a single button whose name joins the card's texts with commas, with no
// children to step through.
void TestCelebrationPanel::cardIsOneButtonWithAllItsTexts()
{
    CelebrationCard card(pirate, {}, false);
    card.show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&card);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name),
        u"New Tavry unlocked, You unlocked The Pirate!, You've now written Treasure Island, "
        u"Click to see your collection"_qs);
    QCOMPARE(accessible->childCount(), 0);
    QCOMPARE(card.focusPolicy(), Qt::NoFocus);
}

// Longer texts must add height, not width: over 40 more than the short card, at a fixed 360. The
// panel takes its size from this hint, so text that did not count here would have no room.
void TestCelebrationPanel::longReasonMakesTheCardTaller()
{
    CelebrationCard shortCard(pirate, {}, false);
    Unlock wordy = pirate;
    wordy.reason = u"You dictated every single day for a whole month, through holidays, early starts and "
                   u"late nights, without missing one"_qs;
    wordy.character.name = u"The Extraordinarily Persistent Marathon Runner"_qs;
    CelebrationCard longCard(wordy, {}, false);
    QCOMPARE(shortCard.sizeHint().width(), 360);
    QCOMPARE(longCard.sizeHint().width(), 360);
    QVERIFY(longCard.sizeHint().height() > shortCard.sizeHint().height() + 40);
}

// The whole widget is the button, including the clear margin around the drawn card.
void TestCelebrationPanel::clickInTheMarginOpens()
{
    int opened = 0;
    CelebrationCard card(
        pirate, [&] { ++opened; }, false);
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opened, 1);
}

QTEST_MAIN(TestCelebrationPanel)
#include "tst_CelebrationPanel.moc"
