/*
 * Checks the table that ties stored key codes, modifier flags and mouse buttons to their X
 * counterparts, in both directions. A lookup by key code gives nothing, a key known by its keysym,
 * or a physical key known by XKB name and keycode, and the tests treat the last two kinds apart.
 * Forward lookups are compared with KeyCombo's own names, flags and device bits; the reverse ones
 * must lead back to the code they came from. No display is opened, since Xlib converts keysym
 * names without one.
 */
#include "Foundation/KeyCombo.h"
#include "Platform/Linux/X11KeyTable.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

class TestX11KeyTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyNamedKeyHasAnXKey();
    void modifierKeysArePhysical_data();
    void modifierKeysArePhysical();
    void modifierFlags();
    void mouseButtons_data();
    void mouseButtons();
    void keysymsLeadBackToTheirKeys();
};

// The names shown for a key and the X key it is grabbed as must be the same key.
void TestX11KeyTable::everyNamedKeyHasAnXKey()
{
    for (int code = 0; code < 128; ++code) {
        const QString name = KeyCombo::keyName(quint16(code));
        const auto key = X11KeyTable::keyFor(quint16(code));
        // This exception has to come before the checks below, which demand an X key for a named
        // code.
        if (code == KeyCombo::fnKeyCode) {
            QVERIFY(!key);
            continue;
        }
        // A code whose name starts with "Key" may lack an X key, unless it has a modifier row.
        if (name.startsWith(u"Key"_qs) && !X11KeyTable::modifierKeyRow(quint16(code)))
            continue;
        QVERIFY2(key, qPrintable(name));
        if (key->physical)
            continue;
        // Xlib names a letter's keysym by its case, "a" for XK_a, so letters are compared in
        // capitals; function key names must match exactly.
        const QString keysymName = QString::fromLatin1(XKeysymToString(KeySym(key->keysym)));
        if (name.size() == 1 && name[0].isLetterOrNumber())
            QCOMPARE(keysymName.toUpper(), name);
        else if (KeyCombo::functionKeyCodes().contains(quint16(code)))
            QCOMPARE(keysymName, name);
    }
    QCOMPARE(X11KeyTable::keyFor(49)->keysym, (unsigned long)XStringToKeysym("space"));
    QCOMPARE(X11KeyTable::keyFor(114)->keysym, (unsigned long)XStringToKeysym("Insert"));
    QVERIFY(!X11KeyTable::keyFor(52));
    QVERIFY(!X11KeyTable::keyFor(1002));
}

void TestX11KeyTable::modifierKeysArePhysical_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QByteArray>("xkbName");
    // The X keycode is the kernel's evdev code plus 8: right Alt is 100 there and 108 here.
    QTest::addColumn<unsigned>("evdev");
    QTest::addColumn<quint32>("flag");
    QTest::newRow("right Alt") << 61 << QByteArray("RALT") << 108u << KeyCombo::optionFlag;
    QTest::newRow("left Alt") << 58 << QByteArray("LALT") << 64u << KeyCombo::optionFlag;
    QTest::newRow("right Super") << 54 << QByteArray("RWIN") << 134u << KeyCombo::commandFlag;
    QTest::newRow("right Ctrl") << 62 << QByteArray("RCTL") << 105u << KeyCombo::controlFlag;
    QTest::newRow("right Shift") << 60 << QByteArray("RTSH") << 62u << KeyCombo::shiftFlag;
}

void TestX11KeyTable::modifierKeysArePhysical()
{
    QFETCH(int, keyCode);
    QFETCH(QByteArray, xkbName);
    QFETCH(unsigned, evdev);
    QFETCH(quint32, flag);
    const auto key = X11KeyTable::keyFor(quint16(keyCode));
    // Stops the test here if there is no physical key, as the lines below dereference it.
    QVERIFY(key && key->physical);
    QCOMPARE(QByteArray(key->physical->xkbName), xkbName);
    QCOMPARE(key->physical->evdevKeycode, evdev);
    QCOMPARE(key->physical->genericFlag, flag);
    // The row's device bit is the one KeyCombo's modifier-key table gives the same key.
    bool found = false;
    for (const auto &row : KeyCombo::modifierKeys()) {
        if (row.keyCode == keyCode) {
            QCOMPARE(row.bit, key->physical->deviceBit);
            found = true;
        }
    }
    QVERIFY(found);
}

void TestX11KeyTable::modifierFlags()
{
    using M = X11KeyTable::Modifier;
    QCOMPARE(X11KeyTable::modifiersFor(0), QList<M>());
    QCOMPARE(X11KeyTable::modifiersFor(0x1E0000), (QList<M> { M::shift, M::control, M::alt, M::super }));
    // The extra low bit beside the command flag must add no modifier.
    QCOMPARE(X11KeyTable::modifiersFor(KeyCombo::commandFlag | 0x1), QList<M> { M::super });
    for (M m : { M::shift, M::control, M::alt, M::super })
        QCOMPARE(X11KeyTable::modifiersFor(X11KeyTable::flagFor(m)), QList<M> { m });
}

void TestX11KeyTable::mouseButtons_data()
{
    // X counts the middle button before the right one and gives 4 to 7 to the wheel, so from the
    // back button on the X number is the button plus 5: 3 becomes 8.
    QTest::addColumn<int>("button");
    QTest::addColumn<unsigned>("xButton");
    QTest::newRow("left") << 0 << 1u;
    QTest::newRow("right") << 1 << 3u;
    QTest::newRow("middle") << 2 << 2u;
    QTest::newRow("back") << 3 << 8u;
    QTest::newRow("forward") << 4 << 9u;
    QTest::newRow("sixth") << 5 << 10u;
}

void TestX11KeyTable::mouseButtons()
{
    QFETCH(int, button);
    QFETCH(unsigned, xButton);
    QCOMPARE(X11KeyTable::xButtonFor(button), xButton);
    QCOMPARE(X11KeyTable::buttonFromX(xButton), std::optional<int>(button));
    for (unsigned wheel = 4; wheel <= 7; ++wheel)
        QVERIFY(!X11KeyTable::buttonFromX(wheel));
}

// What the shortcut recorder reads from a key event must be the key that is grabbed later.
void TestX11KeyTable::keysymsLeadBackToTheirKeys()
{
    int keys = 0;
    for (int code = 0; code < 1000; ++code) {
        const auto key = X11KeyTable::keyFor(quint16(code));
        if (!key || key->physical)
            continue;
        ++keys;
        // This also keeps keysyms unique in the table: if two codes shared one, the reverse lookup
        // could return only one of them and the other would fail here.
        QCOMPARE(X11KeyTable::keyCodeForKeysym(key->keysym), std::optional<quint16>(quint16(code)));
    }
    // Guards against a loop that skipped nearly every code and so proved nothing.
    QVERIFY(keys > 100);
    // Shift gives a letter's capital; it is the same key.
    QCOMPARE(X11KeyTable::keyCodeForKeysym(XK_K), std::optional<quint16>(40));
    QCOMPARE(X11KeyTable::keyCodeForKeysym(XK_k), std::optional<quint16>(40));
    // Modifier keys are found by their physical key, never by keysym; keys with no stored code
    // give nothing.
    for (unsigned long sym : { XK_Alt_R, XK_ISO_Level3_Shift, XK_Control_L, XK_Print, XK_exclam })
        QVERIFY(!X11KeyTable::keyCodeForKeysym(sym));
    QCOMPARE(X11KeyTable::modifierKeyRowForX(108), X11KeyTable::modifierKeyRow(61));
    QCOMPARE(X11KeyTable::modifierKeyRowForX(133), X11KeyTable::modifierKeyRow(55));
    QVERIFY(!X11KeyTable::modifierKeyRowForX(45));
}

QTEST_GUILESS_MAIN(TestX11KeyTable)
#include "tst_X11KeyTable.moc"
