/*
 * Checks which physical keys count as part of a set of shortcuts, by asking
 * TriggerKeyFilter::isTriggerKey about one X key code at a time. triggerKeys_data fills a table of
 * shortcut lists, key codes and expected answers, and Qt Test runs triggerKeys once for each row.
 * No filter object is built, so a row depends only on its own values.
 */
#include "Core/Hotkeys/TriggerKeyFilter.h"

#include <QTest>

namespace {
// X key codes of the test desktop's keyboard.
constexpr unsigned xRightAlt = 108;
constexpr unsigned xLeftAlt = 64;
constexpr unsigned xRightControl = 105;
constexpr unsigned xLeftShift = 50;
constexpr unsigned xRightSuper = 134;
constexpr unsigned xLetterA = 38;

// The first number is the combo's own key code, in a different numbering from the X codes above:
// right Alt is 61 here and 108 there.
const KeyCombo kRightAlt { 61, 0 };
const KeyCombo kRightControl { 62, 0 };
const KeyCombo kRightSuperRightAlt { 2000, 0x50 };
const KeyCombo kAltSpace { 49, KeyCombo::optionFlag };
const KeyCombo kShiftMiddle { 1002, KeyCombo::shiftFlag };
const KeyCombo kF5 { 96, 0 };
} // namespace

using Combos = QList<KeyCombo>;

class TestTriggerKeyFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void triggerKeys_data()
    {
        // Rows must stream their values in this order and with these types.
        QTest::addColumn<Combos>("combos");
        QTest::addColumn<unsigned>("xKeycode");
        QTest::addColumn<bool>("held");

        QTest::newRow("right Alt alone: right Alt") << Combos { kRightAlt } << xRightAlt << true;
        QTest::newRow("right Alt alone: left Alt is the user's") << Combos { kRightAlt } << xLeftAlt << false;
        QTest::newRow("right Alt alone: a letter") << Combos { kRightAlt } << xLetterA << false;
        QTest::newRow("right Ctrl alone: right Alt") << Combos { kRightControl } << xRightAlt << false;
        // The match is on the second combo, so looking at the first alone would fail here.
        QTest::newRow("second shortcut right Ctrl") << Combos { kF5, kRightControl } << xRightControl << true;
        QTest::newRow("modifier set: right Super") << Combos { kRightSuperRightAlt } << xRightSuper << true;
        QTest::newRow("modifier set: right Alt") << Combos { kRightSuperRightAlt } << xRightAlt << true;
        QTest::newRow("modifier set: left Alt") << Combos { kRightSuperRightAlt } << xLeftAlt << false;
        // optionFlag names no side, so left Alt counts here, while the right Alt rows above reject
        // it.
        QTest::newRow("Alt+Space: either Alt") << Combos { kAltSpace } << xLeftAlt << true;
        QTest::newRow("Alt+Space: Shift") << Combos { kAltSpace } << xLeftShift << false;
        QTest::newRow("Shift+middle click: Shift") << Combos { kShiftMiddle } << xLeftShift << true;
        QTest::newRow("F5 alone: no modifier") << Combos { kF5 } << xRightAlt << false;
        QTest::newRow("no shortcut") << Combos {} << xRightAlt << false;
    }
    void triggerKeys()
    {
        QFETCH(Combos, combos);
        QFETCH(unsigned, xKeycode);
        QFETCH(bool, held);
        QCOMPARE(TriggerKeyFilter::isTriggerKey(combos, xKeycode), held);
    }
};

QTEST_MAIN(TestTriggerKeyFilter)
#include "tst_TriggerKeyFilter.moc"
