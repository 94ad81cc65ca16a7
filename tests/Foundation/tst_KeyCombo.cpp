/*
 * Checks how a KeyCombo, a 16-bit key code with 32 bits of modifiers, is classified, judged as a
 * trigger, named, and read from or written to JSON. One code range holds three things: keyboard
 * keys, mouse buttons from 1000 up, and code 2000, which means a set of modifier keys whose bits
 * are in the modifiers field. Most slots are table driven, with a _data slot supplying rows to the
 * slot of the same name. Further tables cover combos built from held modifier bits and the choice
 * of main shortcut from stored values.
 */
#include "Foundation/KeyCombo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using Kind = KeyCombo::Kind;

class TestKeyCombo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void classification_data();
    void classification();
    void keyNames_data();
    void keyNames();
    void mouseButtonNames();
    void heldModifiers_data();
    void heldModifiers();
    void fnIsRefusedWithAReason_data();
    void fnIsRefusedWithAReason();
    void tables();
    void jsonDecoding_data();
    void jsonDecoding();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void storedMainShortcut_data();
    void storedMainShortcut();
    void keycapParts_data();
    void keycapParts();
};

void TestKeyCombo::classification_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    // Enum values are kept as int here, and the test converts the kind it gets in the same way
    // before comparing.
    QTest::addColumn<int>("kindCase");
    // Counts from 0 and is 0 unless the combo is a mouse button; bits, likewise, is 0 unless it is
    // a modifier set.
    QTest::addColumn<int>("button");
    QTest::addColumn<quint64>("bits");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("display");

    // keys
    QTest::newRow("right Alt alone") << 61 << 0u << int(Kind::soloModifier) << 0 << 0ull << true << u"Right Alt"_qs;
    QTest::newRow("right Super alone") << 54 << 0u << int(Kind::soloModifier) << 0 << 0ull << true << u"Right Super"_qs;
    QTest::newRow("right Ctrl alone") << 62 << 0u << int(Kind::soloModifier) << 0 << 0ull << true << u"Right Ctrl"_qs;
    QTest::newRow("right Shift alone") << 60 << 0u << int(Kind::soloModifier) << 0 << 0ull << true << u"Right Shift"_qs;
    // Left Alt, unlike right Alt, is no solo modifier: it is classed as a plain key, can't be a
    // trigger alone and falls back to the name built from its code.
    QTest::newRow("left Alt alone") << 58 << 0u << int(Kind::key) << 0 << 0ull << false << u"Key58"_qs;
    QTest::newRow("Space alone") << 49 << 0u << int(Kind::key) << 0 << 0ull << false << u"Space"_qs;
    // In key and mouse combos the modifiers are generic flags without a side: 0x20000 Shift,
    // 0x40000 Ctrl, 0x80000 Alt and 0x100000 Super.
    QTest::newRow("Alt+Space") << 49 << 0x80000u << int(Kind::key) << 0 << 0ull << true << u"Alt+Space"_qs;
    QTest::newRow("Shift+Super+K") << 40 << 0x120000u << int(Kind::key) << 0 << 0ull << true << u"Shift+Super+K"_qs;
    // 0x1E0000 is the sum of the four flags. The text comes out as Ctrl, Alt, Shift, Super
    // whatever the numeric order of the bits.
    QTest::newRow("all four, fixed order")
        << 40 << 0x1E0000u << int(Kind::key) << 0 << 0ull << true << u"Ctrl+Alt+Shift+Super+K"_qs;
    // A flag outside those four still makes the modifiers non-zero, which is enough for a valid
    // trigger, but adds nothing to the text.
    QTest::newRow("unknown flag only") << 40 << 0x100u << int(Kind::key) << 0 << 0ull << true << u"K"_qs;
    // Function keys are valid without a modifier, unlike Space or Return.
    QTest::newRow("F5 alone") << 96 << 0u << int(Kind::key) << 0 << 0ull << true << u"F5"_qs;
    QTest::newRow("F17 alone") << 64 << 0u << int(Kind::key) << 0 << 0ull << true << u"F17"_qs;
    // With a modifier present, code 61 is no longer a solo modifier but an ordinary key, though it
    // keeps its name.
    QTest::newRow("Super with right Alt")
        << 61 << 0x100000u << int(Kind::key) << 0 << 0ull << true << u"Super+Right Alt"_qs;
    // Code 0 is the A key, so zero can't be used to mean that there is no key.
    QTest::newRow("key code 0 with Ctrl") << 0 << 0x40000u << int(Kind::key) << 0 << 0ull << true << u"Ctrl+A"_qs;
    QTest::newRow("Return alone") << 36 << 0u << int(Kind::key) << 0 << 0ull << false << u"\u21A9"_qs;

    // mouse buttons
    QTest::newRow("left button") << 1000 << 0u << int(Kind::mouseButton) << 0 << 0ull << false << u"Mouse Button 1"_qs;
    // The button is the code minus 1000, and the name counts from 1: 1001 gives button 1 and Mouse
    // Button 2. Buttons 0 and 1 are refused alone.
    QTest::newRow("right button") << 1001 << 0u << int(Kind::mouseButton) << 1 << 0ull << false << u"Mouse Button 2"_qs;
    QTest::newRow("middle") << 1002 << 0u << int(Kind::mouseButton) << 2 << 0ull << true << u"Middle Click"_qs;
    QTest::newRow("forward") << 1004 << 0u << int(Kind::mouseButton) << 4 << 0ull << true << u"Mouse Forward"_qs;
    QTest::newRow("button 5") << 1005 << 0u << int(Kind::mouseButton) << 5 << 0ull << true << u"Mouse Button 6"_qs;
    QTest::newRow("Super+back") << 1003 << 0x100000u << int(Kind::mouseButton) << 3 << 0ull << true
                                << u"Super+Mouse Back"_qs;
    QTest::newRow("Alt+middle") << 1002 << 0x80000u << int(Kind::mouseButton) << 2 << 0ull << true
                                << u"Alt+Middle Click"_qs;
    // 65535 is the largest 16-bit code: 65535 - 1000 = 64535, and the displayed number is one
    // more.
    QTest::newRow("highest code") << 65535 << 0u << int(Kind::mouseButton) << 64535 << 0ull << true
                                  << u"Mouse Button 64536"_qs;

    // modifier sets
    QTest::newRow("empty set") << 2000 << 0u << int(Kind::modifierSet) << 0 << 0ull << false << QString();
    // In a set each bit is one physical key, with its side: 0x50 is 0x40 for right Alt plus 0x10
    // for right Super.
    QTest::newRow("right Alt + right Super")
        << 2000 << 0x50u << int(Kind::modifierSet) << 0 << 0x50ull << true << u"Right Alt + Right Super"_qs;
    // A set needs at least two keys to be valid. Right Alt alone is expressed as code 61 instead.
    QTest::newRow("one row") << 2000 << 0x40u << int(Kind::modifierSet) << 0 << 0x40ull << false << u"Right Alt"_qs;
    QTest::newRow("both Ctrl keys") << 2000 << 0x2001u << int(Kind::modifierSet) << 0 << 0x2001ull << true
                                    << u"Left Ctrl + Right Ctrl"_qs;
    // An unknown bit is kept in the kind's bits but has no name, so the display is empty.
    QTest::newRow("bit outside the table")
        << 2000 << 0x80u << int(Kind::modifierSet) << 0 << 0x80ull << false << QString();
    // Two known keys don't make up for an unknown bit: the names appear as usual, yet the set is
    // not a valid trigger.
    QTest::newRow("outside bit with two rows") << 2000 << (0x50u | 0x100000u) << int(Kind::modifierSet) << 0
                                               << 0x100050ull << false << u"Right Alt + Right Super"_qs;
    // 0x207F is the seven lowest bits plus 0x2000, right Ctrl. The names follow table order, so
    // right Ctrl comes second although its bit is the highest.
    QTest::newRow("all eight keys") << 2000 << 0x207Fu << int(Kind::modifierSet) << 0 << 0x207Full << true
                                    << u"Left Ctrl + Right Ctrl + Left Alt + Right Alt + Left Shift + Right Shift + "
                                       "Left Super + Right Super"_qs;
}

void TestKeyCombo::classification()
{
    QFETCH(int, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(int, kindCase);
    QFETCH(int, button);
    QFETCH(quint64, bits);
    QFETCH(bool, valid);
    QFETCH(QString, display);

    const KeyCombo combo { quint16(keyCode), modifiers };
    const Kind kind = combo.kind();
    QCOMPARE(int(kind.kindCase), kindCase);
    QCOMPARE(kind.button, button);
    QCOMPARE(kind.bits, bits);
    QCOMPARE(combo.isValidTrigger(), valid);
    QCOMPARE(combo.displayString(), display);
    // A set's display is its names joined with plus signs; for the other kinds the name list must
    // be empty, even when modifiers are present.
    if (kind.kindCase == Kind::modifierSet)
        QCOMPARE(combo.modifierSetNames().join(u" + "_qs), display);
    else
        QVERIFY(combo.modifierSetNames().isEmpty());
}

void TestKeyCombo::keyNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("not in the table") << 52 << u"Key52"_qs;
    QTest::newRow("127") << 127 << u"Key127"_qs;
    QTest::newRow("300") << 300 << u"Key300"_qs;
    // Left Super has a name inside a set, but keyName doesn't know its code and returns Key55.
    QTest::newRow("left Super has no name") << 55 << u"Key55"_qs;
    QTest::newRow("caps lock") << 57 << u"Key57"_qs;
    QTest::newRow("apostrophe") << 39 << u"'"_qs;
    QTest::newRow("grave") << 50 << u"`"_qs;
    QTest::newRow("backslash") << 42 << u"\\"_qs;
    QTest::newRow("tab") << 48 << u"\u21E5"_qs;
    QTest::newRow("keypad enter") << 76 << u"\u2324"_qs;
    QTest::newRow("Insert where the Mac has Help") << 114 << u"Insert"_qs;
    QTest::newRow("forward delete") << 117 << u"\u2326"_qs;
    QTest::newRow("up") << 126 << u"\u2191"_qs;
    QTest::newRow("F20") << 90 << u"F20"_qs;
    // Codes follow key positions, so a digit can't be worked out from its code by counting; it
    // needs a table entry.
    QTest::newRow("digits are not in key-code order") << 22 << u"6"_qs;
}

void TestKeyCombo::keyNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(KeyCombo::keyName(quint16(code)), name);
}

void TestKeyCombo::mouseButtonNames()
{
    // The argument counts from 0 while the generic name counts from 1. Only 2, 3 and 4 have names
    // of their own here.
    QCOMPARE(KeyCombo::mouseButtonName(0), u"Mouse Button 1"_qs);
    QCOMPARE(KeyCombo::mouseButtonName(2), u"Middle Click"_qs);
    QCOMPARE(KeyCombo::mouseButtonName(3), u"Mouse Back"_qs);
    QCOMPARE(KeyCombo::mouseButtonName(4), u"Mouse Forward"_qs);
    QCOMPARE(KeyCombo::mouseButtonName(5), u"Mouse Button 6"_qs);
}

// forHeldModifiers has three outcomes: no combo, a single key by its own code with modifiers 0, or
// code 2000 carrying the known bits.
void TestKeyCombo::heldModifiers_data()
{
    QTest::addColumn<quint64>("bits");
    QTest::addColumn<bool>("hasCombo");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::newRow("nothing") << 0ull << false << 0 << 0u;
    QTest::newRow("right Alt") << 0x40ull << true << 61 << 0u;
    QTest::newRow("right Super") << 0x10ull << true << 54 << 0u;
    QTest::newRow("fn") << 0x800000ull << true << 63 << 0u;
    // A lone left-side key yields nothing, since left Alt is not a solo modifier; it counts only
    // together with another key.
    QTest::newRow("left Alt alone") << 0x20ull << false << 0 << 0u;
    QTest::newRow("two keys") << 0x50ull << true << 2000 << 0x50u;
    // The generic Super flag 0x100000 is removed, leaving 0x50. If it stayed, the set would hold
    // an unknown bit and be invalid.
    QTest::newRow("generic flag along") << 0x100050ull << true << 2000 << 0x50u;
    QTest::newRow("only bits outside the table") << 0x180000ull << false << 0 << 0u;
    // Bits beyond 32 must be masked away: 0x41 remains, which is left Ctrl plus right Alt.
    QTest::newRow("high bits") << 0xFFFF000000000041ull << true << 2000 << 0x41u;
}

void TestKeyCombo::heldModifiers()
{
    QFETCH(quint64, bits);
    QFETCH(bool, hasCombo);
    QFETCH(int, keyCode);
    QFETCH(quint32, modifiers);
    const auto combo = KeyCombo::forHeldModifiers(bits);
    QCOMPARE(combo.has_value(), hasCombo);
    // Rows without a combo carry zeros for code and modifiers as fillers, which are not compared.
    if (combo)
        QCOMPARE(*combo, (KeyCombo { quint16(keyCode), modifiers }));
}

void TestKeyCombo::fnIsRefusedWithAReason_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<bool>("needsFn");
    QTest::addColumn<QString>("display");
    QTest::newRow("fn alone") << 63 << 0u << true << u"fn"_qs;
    QTest::newRow("Alt+fn") << 63 << 0x80000u << true << u"Alt+fn"_qs;
    // 0x800041 is fn, 0x800000, with right Alt, 0x40, and left Ctrl, 0x1. The other two would be
    // valid by themselves, so fn alone causes the refusal.
    QTest::newRow("fn in a set") << 2000 << 0x800041u << true << u"fn + Left Ctrl + Right Alt"_qs;
    QTest::newRow("fn set of one") << 2000 << 0x800000u << true << u"fn"_qs;
    QTest::newRow("set without fn") << 2000 << 0x41u << false << u"Left Ctrl + Right Alt"_qs;
    // 1063 is button 63, the same number as the key code of fn. The check must look at the kind
    // before it compares numbers.
    QTest::newRow("a mouse button is never fn") << 1063 << 0u << false << u"Mouse Button 64"_qs;
}

void TestKeyCombo::fnIsRefusedWithAReason()
{
    QFETCH(int, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(bool, needsFn);
    QFETCH(QString, display);
    const KeyCombo combo { quint16(keyCode), modifiers };
    QCOMPARE(combo.needsFn(), needsFn);
    QCOMPARE(combo.displayString(), display);
    // Among these rows fn is the only ground for refusal, so validity is the exact opposite of
    // needsFn.
    if (needsFn)
        QVERIFY(!combo.isValidTrigger());
    else
        QVERIFY(combo.isValidTrigger());
    QVERIFY(KeyCombo::fnUnavailableReason().contains(u"fn"_qs));

    // Holding fn alone forms a combo (the recorder shows it), but it cannot be a trigger.
    QVERIFY(!KeyCombo::forHeldModifiers(0x800000)->isValidTrigger());
}

void TestKeyCombo::tables()
{
    // 0x80207F is the eight sided keys, 0x207F, plus fn, 0x800000: nine bits for the nine rows
    // counted below.
    QCOMPARE(KeyCombo::allModifierBits(), 0x80207Full);
    QCOMPARE(KeyCombo::rightCommandOption(), (KeyCombo { 2000, 0x50 }));
    QCOMPARE(KeyCombo::modifierKeys().size(), 9);
    QCOMPARE(KeyCombo::functionKeyCodes().size(), 20);
    QVERIFY(!KeyCombo::soloModifierKeyCodes().contains(58));
    // Each function key alone is valid and reads as an F-key.
    for (quint16 code : KeyCombo::functionKeyCodes()) {
        const KeyCombo combo { code, 0 };
        QVERIFY(combo.isValidTrigger());
        // The message prints the name that was found, since a plain failure inside the loop
        // wouldn't tell which code was at fault.
        QVERIFY2(combo.displayString().startsWith(u'F'), qPrintable(combo.displayString()));
    }
    // Each row's key is named as its row, so a lone right-side key and a set read alike.
    for (const auto &row : KeyCombo::modifierKeys()) {
        // Keys outside the solo list are skipped because keyName may not know them, as with left
        // Super.
        if (KeyCombo::soloModifierKeyCodes().contains(row.keyCode))
            QCOMPARE(KeyCombo::keyName(row.keyCode), row.name);
    }
    // Equality and hash must take both fields into account: the repeated pair collapses, while the
    // same code with Alt and the set holding 61 as bits stay apart, leaving three.
    QSet<KeyCombo> set { { 61, 0 }, { 61, 0 }, { 61, 0x80000 }, { 2000, 61 } };
    QCOMPARE(set.size(), 3);
}

void TestKeyCombo::jsonDecoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    // Compared only when decoding fails; -1 is a filler in the rows that succeed.
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::newRow("right Alt") << QByteArray(R"({"keyCode":61,"modifiers":0})") << true << -1 << 61 << 0u;
    QTest::newRow("Alt+Space") << QByteArray(R"({"keyCode":49,"modifiers":524288})") << true << -1 << 49 << 0x80000u;
    // These are the upper limits of the 16-bit and 32-bit fields, and both must still be accepted.
    QTest::newRow("largest values") << QByteArray(R"({"keyCode":65535,"modifiers":4294967295})") << true << -1 << 65535
                                    << 0xFFFFFFFFu;
    QTest::newRow("extra member ignored")
        << QByteArray(R"({"keyCode":2000,"modifiers":80,"name":"x"})") << true << -1 << 2000 << 0x50u;
    QTest::newRow("only keyCode") << QByteArray(R"({"keyCode":61})") << false << int(KeyCombo::JsonError::keyNotFound)
                                  << 0 << 0u;
    QTest::newRow("only modifiers") << QByteArray(R"({"modifiers":0})") << false
                                    << int(KeyCombo::JsonError::keyNotFound) << 0 << 0u;
    // 70000 doesn't fit in 16 bits. Cut down it would become 4464, a different key, so the range
    // has to be checked before the value is narrowed.
    QTest::newRow("keyCode too large") << QByteArray(R"({"keyCode":70000,"modifiers":0})") << false
                                       << int(KeyCombo::JsonError::dataCorrupted) << 0 << 0u;
    QTest::newRow("negative keyCode") << QByteArray(R"({"keyCode":-1,"modifiers":0})") << false
                                      << int(KeyCombo::JsonError::dataCorrupted) << 0 << 0u;
    // One above the 32-bit limit; narrowing without a check would turn it into 0.
    QTest::newRow("modifiers too large") << QByteArray(R"({"keyCode":1,"modifiers":4294967296})") << false
                                         << int(KeyCombo::JsonError::dataCorrupted) << 0 << 0u;
    QTest::newRow("string") << QByteArray(R"({"keyCode":"61","modifiers":0})") << false
                            << int(KeyCombo::JsonError::typeMismatch) << 0 << 0u;
    // A fraction is reported as a wrong type, not as a number out of range, and must not be
    // rounded to 61.
    QTest::newRow("fraction") << QByteArray(R"({"keyCode":61.5,"modifiers":0})") << false
                              << int(KeyCombo::JsonError::typeMismatch) << 0 << 0u;
    // A member that is present but null counts as the wrong type; keyNotFound is only for one that
    // is absent.
    QTest::newRow("null") << QByteArray(R"({"keyCode":61,"modifiers":null})") << false
                          << int(KeyCombo::JsonError::typeMismatch) << 0 << 0u;
    QTest::newRow("not an object") << QByteArray(R"([61,0])") << false << int(KeyCombo::JsonError::typeMismatch) << 0
                                   << 0u;
}

void TestKeyCombo::jsonDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(int, error);
    QFETCH(int, keyCode);
    QFETCH(quint32, modifiers);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // The row with an array has to reach fromJson as an array, so the document is wrapped
    // according to what it holds.
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    KeyCombo::JsonError reported {};
    const auto combo = KeyCombo::fromJson(value, &reported);
    QCOMPARE(combo.has_value(), decodes);
    if (combo)
        QCOMPARE(*combo, (KeyCombo { quint16(keyCode), modifiers }));
    else
        QCOMPARE(int(reported), error);
}

void TestKeyCombo::jsonRoundTrip_data()
{
    QTest::addColumn<KeyCombo>("combo");
    QTest::newRow("key") << KeyCombo { 40, 0x120000 };
    QTest::newRow("function key") << KeyCombo { 122, 0 };
    QTest::newRow("modifier-only key") << KeyCombo { 61, 0 };
    QTest::newRow("modifier set") << KeyCombo::rightCommandOption();
    QTest::newRow("mouse button with modifier") << KeyCombo { 1003, 0x100000 };
    // The top modifier bit is set, so a signed 32-bit step on the way would bring back -1, which
    // decoding refuses.
    QTest::newRow("extremes") << KeyCombo { 65535, 0xFFFFFFFF };
}

void TestKeyCombo::jsonRoundTrip()
{
    QFETCH(KeyCombo, combo);
    // Going through bytes tests the numbers as they are written out, not just the objects in
    // memory.
    const QByteArray bytes = QJsonDocument(combo.toJson()).toJson(QJsonDocument::Compact);
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // QJsonObject returns its keys sorted, so this pins both the names and the fact that no other
    // member is written.
    QCOMPARE(object.keys(), (QStringList { u"keyCode"_qs, u"modifiers"_qs }));
    QCOMPARE(KeyCombo::fromJson(object), std::optional<KeyCombo>(combo));
}

// mainShortcutFromStored returns the combo to use and whether the caller should store it. Right
// Alt is the fallback, and a fallback asks to be stored only when it takes the place of one of two
// particular combos.
void TestKeyCombo::storedMainShortcut_data()
{
    QTest::addColumn<qint64>("keyCode"); // -100 stands for absent
    QTest::addColumn<qint64>("modifiers");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<KeyCombo>("expected");
    QTest::addColumn<bool>("store");
    const KeyCombo rightAlt { 61, 0 };
    QTest::newRow("nothing stored") << qint64(-100) << qint64(-100) << false << rightAlt << false;
    // Two zeros are treated like nothing stored. Key code 0 with Ctrl, further down, is kept, so
    // both values have to be looked at together.
    QTest::newRow("both zero") << qint64(0) << qint64(0) << false << rightAlt << false;
    // While replaced is false this pair gives way to right Alt, and the caller is told to store
    // the new value.
    QTest::newRow("old Shift+Super+Space") << qint64(49) << qint64(0x120000) << false << rightAlt << true;
    QTest::newRow("old Shift+Super+Space stored again later")
        << qint64(49) << qint64(0x120000) << true << KeyCombo { 49, 0x120000 } << false;
    QTest::newRow("old fn default") << qint64(63) << qint64(0) << false << rightAlt << true;
    // The replaced flag lets Shift+Super+Space stand but not fn, which can't be a trigger; right
    // Alt is used without being stored.
    QTest::newRow("fn after the replacement is still unusable") << qint64(63) << qint64(0) << true << rightAlt << false;
    QTest::newRow("Alt+Space stays") << qint64(49) << qint64(0x80000) << false << KeyCombo { 49, 0x80000 } << false;
    QTest::newRow("invalid pair") << qint64(49) << qint64(0) << false << rightAlt << false;
    QTest::newRow("key code 0 with Ctrl") << qint64(0) << qint64(0x40000) << false << KeyCombo { 0, 0x40000 } << false;
    // Narrowed to 16 bits this would be 4464 with Ctrl, which could pass as a real shortcut, so
    // the 64-bit value is checked first.
    QTest::newRow("key code out of range") << qint64(70000) << qint64(0x40000) << false << rightAlt << false;
    // -1 would become 0xFFFFFFFF as an unsigned value, with the modifier flags all set.
    QTest::newRow("negative modifiers") << qint64(40) << qint64(-1) << false << rightAlt << false;
    // Absent modifiers count as 0 when a key code is present, and the back button is valid without
    // any.
    QTest::newRow("a mouse button") << qint64(1003) << qint64(-100) << false << KeyCombo { 1003, 0 } << false;
}

void TestKeyCombo::storedMainShortcut()
{
    QFETCH(qint64, keyCode);
    QFETCH(qint64, modifiers);
    QFETCH(bool, replaced);
    QFETCH(KeyCombo, expected);
    QFETCH(bool, store);
    // Turns the table's marker into an empty optional. The marker can't be -1, because a row uses
    // that as a real stored value.
    auto given = [](qint64 v) { return v == -100 ? std::nullopt : std::optional<qint64>(v); };
    const auto result = KeyCombo::mainShortcutFromStored(given(keyCode), given(modifiers), replaced);
    QCOMPARE(result.combo, expected);
    QCOMPARE(result.storeReplacement, store);
}

// keycapParts gives the display text as separate pieces: the generic modifiers in their fixed
// order, then the key or button.
void TestKeyCombo::keycapParts_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("Super+Shift+D: Shift before Super")
        << 2 << 0x120000u << QStringList { u"Shift"_qs, u"Super"_qs, u"D"_qs };
    // 0xC0000 is Ctrl, 0x40000, plus Alt, 0x80000.
    QTest::newRow("Ctrl+Alt+Space") << 49 << 0xC0000u << QStringList { u"Ctrl"_qs, u"Alt"_qs, u"Space"_qs };
    QTest::newRow("all four") << 40 << 0x1E0000u
                              << QStringList { u"Ctrl"_qs, u"Alt"_qs, u"Shift"_qs, u"Super"_qs, u"K"_qs };
    QTest::newRow("Shift+middle button") << 1002 << 0x20000u << QStringList { u"Shift"_qs, u"Middle Click"_qs };
    QTest::newRow("back button") << 1003 << 0u << QStringList { u"Mouse Back"_qs };
    QTest::newRow("fn alone") << 63 << 0u << QStringList { u"fn"_qs };
    QTest::newRow("right Alt alone") << 61 << 0u << QStringList { u"Right Alt"_qs };
    // A set has no final key, so its parts are just the names of its keys, here 0x1 and 0x40.
    QTest::newRow("modifier set") << 2000 << quint32(0x1 | 0x40) << QStringList { u"Left Ctrl"_qs, u"Right Alt"_qs };
    QTest::newRow("unknown key") << 300 << 0x40000u << QStringList { u"Ctrl"_qs, u"Key300"_qs };
}

void TestKeyCombo::keycapParts()
{
    QFETCH(int, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QStringList, parts);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    QCOMPARE((KeyCombo { quint16(keyCode), modifiers }.keycapParts()), parts);
}

QTEST_GUILESS_MAIN(TestKeyCombo)
#include "tst_KeyCombo.moc"
