/*
 * Checks the switch by driving it with real mouse and key events and reading it back through the
 * accessibility interface, the knob position and grabbed pixels. Both tests are data-driven, so
 * each body runs once per row of its `_data` function. The slide test steps the shared animation
 * clock by hand instead of waiting, which is why the clock is pinned around every row. The focus
 * test compares two grabs of one switch, before and after Tab reaches it.
 */
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/TavroSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

// Lets the enum travel in a QVariant, which the `size` columns and QFETCH need.
Q_DECLARE_METATYPE(TavroSwitch::Size)

namespace {

// Pixels that changed from `before` to the ink or the white of the shared focus ring, give or
// take the antialiasing of the ring's edges.
int ringPixels(const QImage &before, QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    const auto near = [](const QColor &c, const QColor &to) {
        // The three channel differences are summed: 7 off in each gives 21 and counts as near, 8
        // off in each gives 24 and does not.
        return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) + std::abs(c.blue() - to.blue()) < 24;
    };
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The change test comes first because an ink fill or a white knob would otherwise
            // count as ring.
            if (c != before.pixelColor(x, y) && (near(c, Brand::ink) || near(c, Brand::white)))
                ++count;
        }
    }
    return count;
}

} // namespace

class TestTavroSwitch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this pair around every data row, and `cleanup` runs even when a check fails, so
    // a pinned clock does not leak into the next row.
    void init() { AnimationClock::shared().pin(); }
    void cleanup() { AnimationClock::shared().unpin(); }
    void bothSizesSlideAndSpeak_data();
    void bothSizesSlideAndSpeak();
    void focusRingInBothStates_data();
    void focusRingInBothStates();
};

void TestTavroSwitch::bothSizesSlideAndSpeak_data()
{
    QTest::addColumn<TavroSwitch::Size>("size");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<int>("slideMs");
    QTest::newRow("settings panes") << TavroSwitch::Size::regular << QSize(46, 28) << 200;
    QTest::newRow("compact rows") << TavroSwitch::Size::small << QSize(38, 22) << 150;
}

void TestTavroSwitch::bothSizesSlideAndSpeak()
{
    QFETCH(TavroSwitch::Size, size);
    QFETCH(QSize, expectedSize);
    QFETCH(int, slideMs);
    TavroSwitch toggle(u"Remove filler words"_qs, size);
    QCOMPARE(toggle.sizeHint(), expectedSize);
    toggle.resize(toggle.sizeHint());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&toggle);
    QCOMPARE(accessible->role(), QAccessible::CheckBox);
    QCOMPARE(accessible->text(QAccessible::Name), u"Remove filler words"_qs);
    QCOMPARE(accessible->text(QAccessible::Value), u"Off"_qs);

    // A click slides the knob over its own duration; the value reads "On" at once.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QCOMPARE(accessible->text(QAccessible::Value), u"On"_qs);
    QVERIFY(accessible->state().checked);
    AnimationClock::shared().advance(slideMs / 2);
    QVERIFY(toggle.knobPosition() > 0 && toggle.knobPosition() < 1);
    // The remainder, not a second half, so the two steps add up to `slideMs` even for an odd
    // duration; 150 gives 75 and 75.
    AnimationClock::shared().advance(slideMs - slideMs / 2);
    QCOMPARE(toggle.knobPosition(), 1.0);

    // Shown from outside: the knob jumps and the value follows.
    toggle.setChecked(false);
    QCOMPARE(toggle.knobPosition(), 0.0);
    QCOMPARE(accessible->text(QAccessible::Value), u"Off"_qs);
}

void TestTavroSwitch::focusRingInBothStates_data()
{
    QTest::addColumn<TavroSwitch::Size>("size");
    QTest::addColumn<bool>("on");
    QTest::newRow("settings panes, off") << TavroSwitch::Size::regular << false;
    QTest::newRow("settings panes, on") << TavroSwitch::Size::regular << true;
    QTest::newRow("compact rows, off") << TavroSwitch::Size::small << false;
    QTest::newRow("compact rows, on") << TavroSwitch::Size::small << true;
}

void TestTavroSwitch::focusRingInBothStates()
{
    QFETCH(TavroSwitch::Size, size);
    QFETCH(bool, on);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new TavroSwitch(u"Add an emoji"_qs, size);
    auto *toggle = new TavroSwitch(u"Expand contractions"_qs, size);
    layout->addWidget(before);
    layout->addWidget(toggle);
    // Set before the baseline grab, so the on fill is in both images and only the focus change
    // differs.
    toggle->setChecked(on);
    window.show();
    window.activateWindow();
    // Without an active window `hasFocus()` stays false and the Tab step below would fail.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Focus starts on the neighbour, so the baseline shows `toggle` unfocused and one Tab moves on
    // to it, the next widget created.
    before->setFocus(Qt::TabFocusReason);
    const QImage unfocused = toggle->grab().toImage();
    // Tab reaches it, and the shared focus ring shows on the off fill and on the ink alike.
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(toggle->hasFocus());
    const int ring = ringPixels(unfocused, *toggle);
    QVERIFY2(ring > 40, qPrintable(QString::number(ring)));
    QTest::keyClick(toggle, Qt::Key_Space);
    QCOMPARE(toggle->isChecked(), !on);
}

QTEST_MAIN(TestTavroSwitch)
#include "tst_TavroSwitch.moc"
