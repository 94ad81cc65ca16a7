/*
 * Checks a settings row made of a title, an optional detail line and a switch, from both
 * directions: flips made by the user on the switch, and values set by code. A signal spy counts
 * the change reports in either case, so a missing or doubled signal fails the test.
 */
#include "Utilities/BrandLabel.h"
#include "Utilities/ToggleRow.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

class TestToggleRow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switchWritesAtOnce_data();
    void switchWritesAtOnce();
    void settingFromOutside();
    void detailIsOptional();
};

void TestToggleRow::switchWritesAtOnce_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("click") << false;
    QTest::newRow("Space") << true;
}

void TestToggleRow::switchWritesAtOnce()
{
    QFETCH(bool, byKey);
    ToggleRow row(u"Remove filler words"_qs, u"um, uh, like"_qs, true);
    row.show();
    QSignalSpy changes(&row, &ToggleRow::isOnChanged);
    // Reads `byKey` by reference, so the same sequence of flips serves both data rows.
    const auto flip = [&] {
        if (byKey) {
            row.toggle()->setFocus();
            QTest::keyClick(row.toggle(), Qt::Key_Space);
        } else {
            QTest::mouseClick(row.toggle(), Qt::LeftButton);
        }
    };
    flip();
    // The size is compared first because a failed QCOMPARE leaves the function, which keeps
    // `at(0)` from reading an empty list.
    QCOMPARE(changes.size(), 1);
    // The row was built on, so the first flip reports false and the second brings it back to on.
    QCOMPARE(changes.at(0).at(0).toBool(), false);
    QVERIFY(!row.isOn());
    flip();
    QCOMPARE(changes.size(), 2);
    QVERIFY(row.isOn());

    // Read as a check box named by the title, with its state spoken as its value.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row.toggle());
    QCOMPARE(face->role(), QAccessible::CheckBox);
    QCOMPARE(face->text(QAccessible::Name), u"Remove filler words"_qs);
    QVERIFY(face->state().checked);
    QCOMPARE(face->text(QAccessible::Value), u"On"_qs);
    // The third flip; the value is read straight after it, with no wait for the knob.
    flip();
    QCOMPARE(face->text(QAccessible::Value), u"Off"_qs);
}

void TestToggleRow::settingFromOutside()
{
    ToggleRow row(u"Add an emoji"_qs, std::nullopt, false);
    QSignalSpy changes(&row, &ToggleRow::isOnChanged);
    row.setOn(true);
    QVERIFY(row.isOn());
    QCOMPARE(changes.size(), 1);
    // The knob stands at the end at once: nothing slides for a change made elsewhere.
    QCOMPARE(row.toggle()->knobPosition(), 1.0);
    // Setting the value it already has must stay silent, so the count remains 1.
    row.setOn(true);
    QCOMPARE(changes.size(), 1);
}

void TestToggleRow::detailIsOptional()
{
    ToggleRow plain(u"Add an emoji"_qs, std::nullopt, false);
    QVERIFY(!plain.detailLabel());
    // The one label left is the title: no empty detail label may be created.
    QCOMPARE(plain.findChildren<BrandLabel *>().size(), 1);
    ToggleRow detailed(u"Expand contractions"_qs, u"I'm becomes I am"_qs, false);
    QCOMPARE(detailed.detailLabel()->text(), u"I'm becomes I am"_qs);
    QCOMPARE(detailed.detailLabel()->font().pixelSize(), 11);
}

QTEST_MAIN(TestToggleRow)
#include "tst_ToggleRow.moc"
