/*
 * Puts the brand's widgets through sizes, colours, fonts, input, motion and accessibility, and
 * compares what they report with worked-out values. The shared AnimationClock is pinned before
 * each test and released after it, so tests of motion step through time with advance() and don't
 * depend on the machine's speed. Many tests ask a widget for its geometry without drawing it;
 * those about keys, accessibility and the dialog put a real window on screen first. Widgets that
 * never enter a layout have to be resized by hand before their geometry means anything.
 */
#include "Utilities/Accessibility.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/KeyCap.h"
#include "Utilities/PillButton.h"
#include "Utilities/RoundedBox.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Tile.h"
#include "Utilities/WaveBars.h"
#include "Utilities/Wordmark.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The common starting point for the pill tests, which copy it and change one field when they need
// another style.
const PillButtonStyle inkPill { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true };

// The first string is the value that selection() returns, the second the label on screen. Tests
// refer to these options by index, so their order counts.
const QList<SegmentedPill::Option> modes {
    { u"raw"_qs, u"Word for word"_qs },
    { u"clean"_qs, u"Clean"_qs },
    { u"structured"_qs, u"Structured"_qs },
};

// Delivers the enter event straight to the widget, so hovering doesn't depend on where the real
// pointer is.
void hover(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent enter(centre, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &enter);
}

// A shown, active window holding `widgets`, so that focus and key events behave as on screen.
struct Window
{
    // Held by value: adding widgets to the layout makes them its children, so those that tests
    // create with new are deleted along with it.
    QWidget widget;
    explicit Window(const QList<QWidget *> &widgets)
    {
        auto *layout = new QVBoxLayout(&widget);
        for (QWidget *w : widgets)
            layout->addWidget(w);
        widget.resize(420, 240);
        widget.show();
        // activateWindow() is a request to the window system, while setActiveWindow() makes Qt
        // itself treat the window as active.
        widget.activateWindow();
        QApplication::setActiveWindow(&widget);
    }
};
} // namespace

class TestComponents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, once for every data row,
    // so no row inherits a clock in another state.
    void init() { AnimationClock::shared().pin(); }
    void cleanup() { AnimationClock::shared().unpin(); }

    void confirmationShowsItsWholeText_data();
    void confirmationShowsItsWholeText();
    void waveBarHeights_data();
    void waveBarHeights();
    void waveBarsRowAndGlide();
    void keyCapPadding_data();
    void keyCapPadding();
    void tileRing_data();
    void tileRing();
    void pillDisabledAndHover_data();
    void pillDisabledAndHover();
    void pillPressShrinksAndEasesBack();
    void pillSizes_data();
    void pillSizes();
    void segmentClickSelectsAndUnmatchedSelectsNothing();
    void segmentCapsuleSlides();
    void segmentLabelsShareOneSize_data();
    void segmentLabelsShareOneSize();
    void keyboard();
    void accessibility();
    void chipSymbolIsOneSmaller();
    void continuousCorners();
    void roundedBoxCapsule_data();
    void roundedBoxCapsule();
};

void TestComponents::waveBarHeights_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<qreal>("barWidth");
    QTest::addColumn<qreal>("expected");
    // The height is the full height × (0.14 + 0.86 × level), with the level held between 0 and 1
    // and the result never below the bar's width. Level 0 gives 40 × 0.14 = 5.6.
    QTest::newRow("0: 14 %") << 0.0 << 40.0 << 3.0 << 5.6;
    QTest::newRow("negative: 14 %") << -2.0 << 40.0 << 3.0 << 5.6;
    QTest::newRow("half") << 0.5 << 40.0 << 3.0 << 40 * (0.14 + 0.43);
    QTest::newRow("1: full") << 1.0 << 40.0 << 3.0 << 40.0;
    QTest::newRow("above 1: full") << 7.5 << 40.0 << 3.0 << 40.0;
    // 20 × 0.14 is 2.8, less than the width of 6, so the width wins and the bar is as high as it
    // is wide.
    QTest::newRow("never below the width") << 0.0 << 20.0 << 6.0 << 6.0;
    // 20 × (0.14 + 0.0172) is about 3.1, raised to the width of 4.
    QTest::newRow("small level below the width") << 0.02 << 20.0 << 4.0 << 4.0;
}

void TestComponents::waveBarHeights()
{
    QFETCH(double, level);
    QFETCH(qreal, height);
    QFETCH(qreal, barWidth);
    QFETCH(qreal, expected);
    // The formula is checked first on its own, then through a widget, which must show its first
    // levels at once, without any step of the clock.
    QCOMPARE(WaveBars::barHeight(level, height, barWidth), expected);
    WaveBars bars({ level }, Brand::orange, height, barWidth, 2);
    bars.resize(bars.sizeHint());
    const QList<QRectF> rects = bars.barRects();
    QCOMPARE(rects.size(), 1);
    QCOMPARE(rects.first().height(), expected);
    QCOMPARE(rects.first().width(), barWidth);
    // Bars grow from the middle of the row in both directions, not from the bottom.
    QCOMPARE(rects.first().center().y(), height / 2);
}

void TestComponents::waveBarsRowAndGlide()
{
    // No levels: no bars, and still a row of the full height.
    WaveBars empty({}, Brand::orange, 28, 3, 2);
    QCOMPARE(empty.sizeHint(), QSize(0, 28));
    empty.resize(50, 28);
    QVERIFY(empty.barRects().isEmpty());

    WaveBars bars(QList<double>(4, 0.0), Brand::orange, 40, 4, 2);
    // Four bars of 4 px with three gaps of 2 px make 22 px.
    QCOMPARE(bars.sizeHint(), QSize(4 * 4 + 3 * 2, 40));
    bars.resize(bars.sizeHint());
    // The second bar starts after one bar and one gap, 4 + 2.
    QCOMPARE(bars.barRects().at(1).left(), 6.0);
    bars.setLevels(QList<double>(4, 1.0));
    // New levels glide in over 120 ms. After 60 ms the height lies between the old 5.6 and the new
    // 40, and after 60 more it is exactly 40, not merely near it.
    AnimationClock::shared().advance(60);
    const qreal midway = bars.barRects().first().height();
    QVERIFY2(midway > 5.6 && midway < 40, qPrintable(QString::number(midway)));
    AnimationClock::shared().advance(60);
    QCOMPARE(bars.barRects().first().height(), 40.0);
}

void TestComponents::keyCapPadding_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<qreal>("factor");
    // Labels of one or two characters get 0.8 of the font size as padding on each side; the longer
    // ones in these rows get 1.3.
    QTest::newRow("⌘") << u"⌘"_qs << 0.8;
    QTest::newRow("D") << u"D"_qs << 0.8;
    QTest::newRow("fn") << u"fn"_qs << 0.8;
    QTest::newRow("Esc") << u"Esc"_qs << 1.3;
    QTest::newRow("Space") << u"Space"_qs << 1.3;
    QTest::newRow("Super") << u"Super"_qs << 1.3;
    // Three code units but two visible characters, because the accent joins the e. The factor must
    // come from what the reader sees, not from the string's length.
    QTest::newRow("e and a combining accent") << u"e\u0301x"_qs << 0.8;
}

void TestComponents::keyCapPadding()
{
    QFETCH(QString, label);
    QFETCH(qreal, factor);
    QCOMPARE(KeyCap::horizontalPadding(label, 13), factor * 13);
    KeyCap cap(label, KeyCap::Style::onLight, 13);
    const QFontMetricsF fm(cap.labelFont());
    // The hint is the text plus padding on both sides, rounded up so that nothing is cut off. For
    // "Esc" the padding adds 2 × 1.3 × 13 = 33.8 px; in height it adds 10.4 px whatever the label.
    QCOMPARE(cap.sizeHint().width(), int(std::ceil(fm.horizontalAdvance(label) + 2 * factor * 13)));
    QCOMPARE(cap.sizeHint().height(), int(std::ceil(fm.height() + 2 * 0.4 * 13)));
    QCOMPARE(cap.labelFont().weight(), int(BrandFont::heavy));
}

void TestComponents::tileRing_data()
{
    // The alignment travels as an int and is turned back into Qt::Alignment in the test. On an
    // aligned side the ring sticks out of the tile by the bleed: at the right its left edge is at
    // 300 - 100 + 40 = 240, at the top it starts at -40.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QRectF>("frame");
    // Tile 300 × 180, ring 100 across, bleed 40.
    QTest::newRow("top trailing") << int(Qt::AlignTop | Qt::AlignRight) << QRectF(240, -40, 100, 100);
    // At the bottom the ring starts at 180 - 100 + 40 = 120.
    QTest::newRow("bottom leading") << int(Qt::AlignBottom | Qt::AlignLeft) << QRectF(-40, 120, 100, 100);
    // A centred direction ignores the bleed: (300 - 100) / 2 = 100 across and (180 - 100) / 2 = 40
    // down.
    QTest::newRow("centre") << int(Qt::AlignCenter) << QRectF(100, 40, 100, 100);
    QTest::newRow("top centre") << int(Qt::AlignTop | Qt::AlignHCenter) << QRectF(100, -40, 100, 100);
}

void TestComponents::tileRing()
{
    QFETCH(int, alignment);
    QFETCH(QRectF, frame);
    Tile tile(Brand::orange, Brand::white, 20, TileRing { 100, 10, 0.2, Qt::Alignment(alignment), 40 }, new QWidget);
    tile.resize(300, 180);
    QCOMPARE(tile.ringFrame(), std::optional(frame));

    Tile plain(Brand::white, Brand::ink, 20, std::nullopt, new QWidget);
    // Without a ring there is no frame at all, rather than an empty one.
    QCOMPARE(plain.ringFrame(), std::nullopt);
    // The content is padded and sits at the top leading corner.
    plain.resize(300, 180);
    // Showing the tile makes its layout run; before that the content has no settled position.
    plain.show();
    QCOMPARE(plain.content()->pos(), QPoint(20, 20));
    // The tile's ink reaches the content through the palette, so text in it needs no colour of its
    // own.
    QCOMPARE(plain.content()->palette().color(QPalette::WindowText), Brand::ink);
}

void TestComponents::pillDisabledAndHover_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("dims");
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<qreal>("hoverOverlay");
    QTest::newRow("enabled") << true << true << 1.0 << 0.08;
    // Dimming affects the content's opacity alone; a disabled pill shows no hover in either style.
    QTest::newRow("disabled, dimming") << false << true << 0.4 << 0.0;
    QTest::newRow("disabled, not dimming") << false << false << 1.0 << 0.0;
}

void TestComponents::pillDisabledAndHover()
{
    QFETCH(bool, enabled);
    QFETCH(bool, dims);
    QFETCH(qreal, opacity);
    QFETCH(qreal, hoverOverlay);
    // A copy, so the shared style stays as it is for the other tests.
    PillButtonStyle style = inkPill;
    style.dimsWhenDisabled = dims;
    PillButton pill(u"Start Dictation"_qs, style);
    pill.setEnabled(enabled);
    QCOMPARE(pill.contentOpacity(), opacity);
    QCOMPARE(pill.hoverOverlayOpacity(), 0.0);
    hover(&pill);
    // The clock isn't advanced in this test, so the overlay has to appear and vanish at once,
    // without easing.
    QCOMPARE(pill.hoverOverlayOpacity(), hoverOverlay);
    // As with entering, the event is sent by hand because no real pointer leaves the pill.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&pill, &leave);
    QCOMPARE(pill.hoverOverlayOpacity(), 0.0);
}

void TestComponents::pillPressShrinksAndEasesBack()
{
    PillButton pill(u"Start Dictation"_qs, inkPill);
    // The pill isn't in a layout, so it needs a size before it can be pressed in its middle.
    pill.resize(pill.sizeHint());
    QCOMPARE(pill.pressScale(), 1.0);
    QTest::mousePress(&pill, Qt::LeftButton);
    // Pressing eases from 1 to 0.97 in 120 ms, so at 60 ms the scale is strictly between the two.
    AnimationClock::shared().advance(60);
    QVERIFY(pill.pressScale() < 1.0 && pill.pressScale() > 0.97);
    AnimationClock::shared().advance(60);
    QCOMPARE(pill.pressScale(), 0.97);
    QTest::mouseRelease(&pill, Qt::LeftButton);
    // One millisecond before the end the pill is still a little small; the next one must land on
    // exactly 1.0, which pins the way back to 120 ms too.
    AnimationClock::shared().advance(119);
    QVERIFY(pill.pressScale() < 1.0);
    AnimationClock::shared().advance(1);
    QCOMPARE(pill.pressScale(), 1.0);
}

void TestComponents::pillSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("font");
    QTest::addColumn<qreal>("vertical");
    QTest::addColumn<qreal>("horizontal");
    // The enum is passed as an int, which needs no metatype declaration, and is cast back in the
    // test. The paddings are for one side.
    QTest::newRow("small") << int(PillButtonStyle::Size::small) << 12.0 << 8.0 << 14.0;
    QTest::newRow("regular") << int(PillButtonStyle::Size::regular) << 13.0 << 11.0 << 18.0;
    QTest::newRow("large") << int(PillButtonStyle::Size::large) << 15.0 << 14.0 << 20.0;
}

void TestComponents::pillSizes()
{
    QFETCH(int, size);
    QFETCH(qreal, font);
    QFETCH(qreal, vertical);
    QFETCH(qreal, horizontal);
    PillButtonStyle style = inkPill;
    style.size = PillButtonStyle::Size(size);
    PillButton pill(u"Open"_qs, style);
    QCOMPARE(pill.labelFont().pixelSize(), int(font));
    QCOMPARE(pill.labelFont().weight(), int(QFont::Bold));
    const QFontMetricsF fm(pill.labelFont());
    // Both paddings count twice. For the regular size that is 36 px beyond the text in width and
    // 22 px beyond the font's height, each sum rounded up.
    QCOMPARE(pill.sizeHint(),
        QSize(int(std::ceil(fm.horizontalAdvance(u"Open"_qs) + 2 * horizontal)),
            int(std::ceil(fm.height() + 2 * vertical))));
    QCOMPARE(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    style.fullWidth = true;
    // A new style on an existing pill must also update its size policy, or a full-width pill would
    // stay as narrow as its text.
    pill.setStyle(style);
    QCOMPARE(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

void TestComponents::segmentClickSelectsAndUnmatchedSelectsNothing()
{
    // The last two arguments choose the dark look and the small size, in that order.
    SegmentedPill pill(modes, u"clean"_qs, false, false);
    pill.resize(360, pill.sizeHint().height());
    pill.show();
    QSignalSpy chosen(&pill, &SegmentedPill::selectionChanged);
    QCOMPARE(pill.selectedIndex(), 1);
    // Selection shows in three places that must agree: the index, the segment's own flag and the
    // label's colour.
    QVERIFY(pill.segments().at(1)->isSelected());
    QCOMPARE(pill.segments().at(1)->labelColor(), Brand::white);
    QCOMPARE(pill.segments().at(0)->labelColor(), Brand::body);

    QTest::mouseClick(pill.segments().at(2), Qt::LeftButton);
    QCOMPARE(pill.selection(), QVariant(u"structured"_qs));
    // One click gives one signal, and the signal carries the option's value, not its label.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first(), QVariant(u"structured"_qs));

    pill.setSelection(u"translated"_qs);
    // A value that no option has is kept from selecting a neighbour: the index is -1, no segment
    // is marked and the capsule is empty.
    QCOMPARE(pill.selectedIndex(), -1);
    for (SegmentedPillSegment *segment : pill.segments())
        QVERIFY(!segment->isSelected());
    QVERIFY(pill.selectionCapsule().isEmpty());

    SegmentedPill dark(modes, u"raw"_qs, true, true);
    QCOMPARE(dark.segments().at(1)->labelColor(), Brand::dim);
    // The small size sets labels at 11 px instead of 12.
    QCOMPARE(dark.segments().at(1)->labelFont().pixelSize(), 11);
    QCOMPARE(pill.segments().at(1)->labelFont().pixelSize(), 12);
}

void TestComponents::segmentCapsuleSlides()
{
    SegmentedPill pill(modes, u"raw"_qs, false, false);
    pill.resize(360, pill.sizeHint().height());
    // The segments get their places only when the pill is laid out, so it is shown before any
    // geometry is read.
    pill.show();
    const QRectF first = pill.selectionCapsule();
    // The capsule keeps 3 px from the pill's left and top edges.
    QCOMPARE(first.left(), 3.0);
    QCOMPARE(first.top(), 3.0);
    // Taken before the change, as the place where the slide has to end.
    const QRectF last = QRectF(pill.segments().at(2)->geometry());
    // Segments share the row evenly.
    QCOMPARE(pill.segments().at(0)->width(), pill.segments().at(2)->width());
    pill.setSelection(u"structured"_qs);
    // The slide takes 150 ms. At 75 ms the capsule is on its way between the first and the last
    // segment, and at 150 ms it sits exactly on the last.
    AnimationClock::shared().advance(75);
    const qreal midway = pill.selectionCapsule().left();
    QVERIFY(midway > first.left() && midway < last.left());
    AnimationClock::shared().advance(75);
    QCOMPARE(pill.selectionCapsule().left(), last.left());
}

void TestComponents::segmentLabelsShareOneSize_data()
{
    QTest::addColumn<bool>("small");
    QTest::addColumn<int>("width"); // 0: the pill's own size
    QTest::addColumn<bool>("shrunk");
    QTest::newRow("at its own size") << false << 0 << false;
    QTest::newRow("small, at its own size") << true << 0 << false;
    // The -1 isn't a width; whatever isn't 0 makes the test use the pill's minimum width.
    QTest::newRow("squeezed to its minimum") << false << -1 << true;
}

void TestComponents::segmentLabelsShareOneSize()
{
    QFETCH(bool, small);
    QFETCH(int, width);
    QFETCH(bool, shrunk);
    SegmentedPill pill(modes, u"clean"_qs, false, small);
    // The height stays at the normal hint, so only a lack of width can make the labels shrink.
    pill.resize(width == 0 ? pill.sizeHint().width() : pill.minimumSizeHint().width(), pill.sizeHint().height());
    pill.show();
    // labelFont() is the size wanted and shownFont() the size used after fitting; they are equal
    // unless the pill is squeezed.
    const int full = QFontInfo(pill.segments().first()->labelFont()).pixelSize();
    const int shown = pill.segments().first()->shownFont().pixelSize();
    QCOMPARE(shown < full, shrunk);
    // Labels may shrink to 80 % and no further: from 12 px that allows int(9.6), so 9 px.
    QVERIFY(shown >= int(full * 0.8));
    for (SegmentedPillSegment *segment : pill.segments()) {
        // One size for every label, and each label whole inside its segment with room to spare.
        QCOMPARE(segment->shownFont().pixelSize(), shown);
        const qreal label = QFontMetricsF(segment->shownFont()).horizontalAdvance(segment->text());
        // The clearance is counted on both sides, which leaves room for the focus ring around a
        // whole label.
        QVERIFY2(label + 2 * FocusRing::clearance <= segment->width(), qPrintable(segment->text()));
    }
}

void TestComponents::keyboard()
{
    auto *pill = new PillButton(u"Start Dictation"_qs, inkPill);
    auto *segments = new SegmentedPill(modes, u"raw"_qs, false, false);
    Window window({ pill, segments });
    // Focus and keys reach the widgets only in an active window, so the test waits for that first.
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    QSignalSpy clicks(pill, &QAbstractButton::clicked);

    pill->setFocus(Qt::TabFocusReason);
    QVERIFY(pill->hasFocus());
    QTest::keyClick(pill, Qt::Key_Space);
    QTest::keyClick(pill, Qt::Key_Return);
    QTest::keyClick(pill, Qt::Key_Enter);
    // Space, Return and the keypad's Enter each give exactly one click.
    QCOMPARE(clicks.size(), 3);

    // Tab reaches each segment; the arrows move between them; Space and Return choose.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), segments->segments().at(0));
    // Keys go to whatever has the focus at the time, because each step may have moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), segments->segments().at(1));
    // Moving and choosing are separate steps: the arrow brought the focus here, and Space makes
    // the choice.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(segments->selection(), QVariant(u"clean"_qs));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Tab goes on to the next segment instead of leaving the group after one stop.
    QCOMPARE(QApplication::focusWidget(), segments->segments().at(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(segments->selection(), QVariant(u"structured"_qs));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // At the last segment Right has nowhere to go, so the focus stays and doesn't wrap round to
    // the first.
    QCOMPARE(QApplication::focusWidget(), segments->segments().at(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), segments->segments().at(1));
}

void TestComponents::accessibility()
{
    auto *pill = new PillButton(u"Start Dictation"_qs, inkPill);
    auto *segments = new SegmentedPill(modes, u"clean"_qs, false, false);
    auto *wordmark = new Wordmark(22, Brand::ink);
    auto *bars = new WaveBars({ 0.5 }, Brand::ink, 20, 3, 2);
    auto *mascot = new TavryImage(TavryImage::Style::face);
    Window window({ pill, segments, wordmark, bars, mascot });

    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(pill);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), u"Start Dictation"_qs);

    for (int i = 0; i < modes.size(); ++i) {
        QAccessibleInterface *segment = QAccessible::queryAccessibleInterface(segments->segments().at(i));
        QCOMPARE(segment->role(), QAccessible::Button);
        QCOMPARE(segment->text(QAccessible::Name), modes.at(i).label);
        // The selected state has to be on "clean", at index 1, and on no other segment.
        QCOMPARE(bool(segment->state().selected), i == 1);
        QVERIFY(segment->state().focusable);
        QVERIFY(segment->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Presses the segment through its accessible action, as a screen reader would, with no mouse
    // or key event. The choice must change just as after a click.
    QAccessible::queryAccessibleInterface(segments->segments().at(0))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(segments->selection(), QVariant(u"raw"_qs));
    QVERIFY(QAccessible::queryAccessibleInterface(segments->segments().at(0))->state().selected);

    QCOMPARE(QAccessible::queryAccessibleInterface(wordmark)->text(QAccessible::Name), u"Tavro"_qs);
    // The casts give the list one element type, which a braced list in a range-for needs.
    for (QWidget *decorative : { static_cast<QWidget *>(bars), static_cast<QWidget *>(mascot) }) {
        QVERIFY(Accessibility::isHidden(decorative));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(decorative);
        // Decorative widgets say nothing to assistive technology: no role, no name, and marked
        // invisible although they are on screen.
        QCOMPARE(iface->role(), QAccessible::NoRole);
        QVERIFY(iface->state().invisible);
        QVERIFY(iface->text(QAccessible::Name).isEmpty());
    }
}

void TestComponents::chipSymbolIsOneSmaller()
{
    Chip plain(u"Dictation"_qs, std::nullopt, Brand::paper, Brand::ink, 12);
    Chip withIcon(u"Dictation"_qs, u"mic.fill"_qs, Brand::paper, Brand::ink, 12);
    QCOMPARE(plain.textFont().pixelSize(), 12);
    QCOMPARE(plain.textFont().weight(), int(QFont::Bold));
    // The symbol is set one pixel smaller than the text, 12 - 1.
    QCOMPARE(withIcon.symbolFont().pixelSize(), 11);
    const QFontMetricsF text(plain.textFont());
    // The chip is 22 px wider than its text, both sides together, rounded up.
    QCOMPARE(plain.sizeHint().width(), int(std::ceil(text.horizontalAdvance(u"Dictation"_qs) + 22)));
    // Just a lower bound: the symbol must add more than 5 px, whatever its exact width and gap.
    QVERIFY(withIcon.sizeHint().width() > plain.sizeHint().width() + 5);
    QCOMPARE(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Name), u"Dictation"_qs);
}

void TestComponents::continuousCorners()
{
    const QRectF card(0, 0, 300, 180);
    const QPainterPath rounded = ContinuousCorners::roundedRect(card, 24);
    // Rounding must not make the shape larger or smaller than the rectangle it was given.
    QCOMPARE(rounded.boundingRect(), card);
    // The edge is straight from 1.53 radii on; the corner is cut away.
    QVERIFY(!rounded.contains(QPointF(0.5, 0.5)));
    // 12 px along the edge is still within the curve, so a point half a pixel below the edge is
    // outside.
    QVERIFY(!rounded.contains(QPointF(24 * 0.5, 0.5)));
    // 24 × 1.6 is 38.4 px, just past the 36.7 px where the curve ends.
    QVERIFY(rounded.contains(QPointF(24 * 1.6, 0.5)));
    QVERIFY(rounded.contains(QPointF(299.5 - 24 * 1.6, 179.5)));
    QVERIFY(rounded.contains(card.center()));

    const QRectF pill(0, 0, 120, 40);
    const QPainterPath capsule = ContinuousCorners::capsule(pill);
    QCOMPARE(capsule.boundingRect(), pill);
    QVERIFY(capsule.contains(QPointF(1, 20)));
    // Measured against a round end of radius 20, this point is about 25 px from the centre at (20,
    // 20) and so outside, while (1, 20) is 19 px from it and inside.
    QVERIFY(!capsule.contains(QPointF(2, 2)));
    QVERIFY(capsule.contains(QPointF(60, 1)));
}

void TestComponents::roundedBoxCapsule_data()
{
    QTest::addColumn<QSize>("made");
    QTest::addColumn<QSize>("resized");
    QTest::newRow("as made") << QSize(120, 40) << QSize(120, 40);
    QTest::newRow("grown") << QSize(120, 40) << QSize(240, 80);
    QTest::newRow("shrunk") << QSize(240, 80) << QSize(160, 40);
}

// A capsule box is rounded by half its height at whatever size it has come to: a tenth of the
// height in from a corner is outside it, the middle of each end and of each long side inside.
void TestComponents::roundedBoxCapsule()
{
    QFETCH(QSize, made);
    QFETCH(QSize, resized);
    RoundedBox box(Brand::white, RoundedBox::capsule);
    box.resize(made);
    // The second size is the one that counts; a radius worked out for the first one and kept would
    // fail in the rows where the two differ.
    box.resize(resized);
    QImage image(resized, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the widget's background from being painted, so the
    // cut corners stay transparent and their alpha can be read.
    box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int w = resized.width();
    const int h = resized.height();
    const auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    // In the grown row the corner point is (8, 8). With the right radius of 40 it is outside, but
    // with the old radius of 20 it would be only 17 px from the arc's centre and would be painted.
    for (const QPoint corner : { QPoint(h / 10, h / 10), QPoint(w - 1 - h / 10, h / 10), QPoint(h / 10, h - 1 - h / 10),
             QPoint(w - 1 - h / 10, h - 1 - h / 10) })
        QVERIFY2(alpha(corner.x(), corner.y()) == 0, qPrintable(u"%1,%2"_qs.arg(corner.x()).arg(corner.y())));
    for (const QPoint inside :
        { QPoint(h / 10, h / 2), QPoint(w - 1 - h / 10, h / 2), QPoint(w / 2, 1), QPoint(w / 2, h - 2) })
        QVERIFY2(QColor(image.pixel(inside.x(), inside.y())) == Brand::white,
            qPrintable(u"%1,%2"_qs.arg(inside.x()).arg(inside.y())));
}

void TestComponents::confirmationShowsItsWholeText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("a session, deleted") << u"Delete this session?"_qs
                                        << u"The transcript is removed from this computer. This cannot be undone."_qs
                                        << true;
    // The long name makes the title likely to wrap, and this row takes the other way out of the
    // dialog: Return on Cancel instead of a click on Delete.
    QTest::newRow("a voice with a long name, kept")
        << u"Delete \"Weekly status notes for the whole product team\"?"_qs
        << u"Past dictations keep their text. This cannot be undone."_qs << false;
}

void TestComponents::confirmationShowsItsWholeText()
{
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(bool, confirm);
    QWidget window;
    window.resize(960, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window is the dialog's parent and deletes it when the test ends.
    auto *dialog = new ConfirmationDialog(title, message, u"Delete"_qs, &window);
    QSignalSpy finished(dialog, &QDialog::finished);
    // open() returns at once, unlike exec(), so the test can go on while the dialog is up.
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->palette().color(QPalette::Window), Brand::paper);
    // Every text is there in full: each label as high as its wrapped lines, inside the dialog.
    QStringList shown;
    for (const BrandLabel *label : dialog->findChildren<BrandLabel *>()) {
        shown << label->text();
        // heightForWidth() gives the height the wrapped text needs at the label's present width; a
        // lower label would cut off its last line.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        QVERIFY(dialog->rect().contains(label->geometry()));
    }
    // Exactly these two texts, the title before the message, and no other label in the dialog.
    QCOMPARE(shown, QStringList({ title, message }));
    QVERIFY(dialog->rect().contains(dialog->cancelButton()->geometry()));
    QVERIFY(dialog->rect().contains(dialog->actionButton()->geometry()));
    QCOMPARE(dialog->actionButton()->text(), u"Delete"_qs);
    QCOMPARE(dialog->actionButton()->style().fill, Brand::danger);
    // Cancel holds the focus first, so Return alone keeps everything.
    QTRY_VERIFY(dialog->cancelButton()->hasFocus());
    if (confirm) {
        dialog->actionButton()->click();
        // Closing must report its result exactly once, whichever button was used.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    } else {
        QTest::keyClick(dialog->cancelButton(), Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    }
}

// Widgets need a full QApplication, which QTEST_MAIN creates when Qt Widgets is linked in.
QTEST_MAIN(TestComponents)
#include "tst_Components.moc"
