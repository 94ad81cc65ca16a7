/*
 * Checks how hex strings become colours, how a persona falls back to the brand's orange, and how
 * two colours are mixed. Each hex row is used twice, first on Color::fromHex itself and then as
 * the colour of a persona, so parser and fallback are held to the same rules. Nothing here draws,
 * and the slots share no state.
 */
#include "Models/Persona.h"
#include "Utilities/Brand.h"
#include "Utilities/Color.h"

#include <QTest>

class TestColor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fromHex_data();
    void fromHex();
    void accentColorFollowsColorHex();
    void mix_data();
    void mix();
};

void TestColor::fromHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QColor>("color"); // invalid: no colour
    // 1A, 28 and 42 in hex are 26, 40 and 66.
    const QColor navy = QColor::fromRgb(26, 40, 66);
    QTest::newRow("#1A2842") << u"#1A2842"_qs << navy;
    QTest::newRow("without #") << u"1A2842"_qs << navy;
    QTest::newRow("lower case") << u"#1a2842"_qs << navy;
    QTest::newRow("blanks and line breaks") << u" \n\t#1A2842\r\n "_qs << navy;
    // More than one # is dropped, at the front as well as at the end.
    QTest::newRow("# at both ends") << u"##1A2842#"_qs << navy;
    QTest::newRow("empty") << QString() << QColor();
    QTest::newRow("five digits") << u"#1A284"_qs << QColor();
    QTest::newRow("seven digits") << u"#1A28420"_qs << QColor();
    QTest::newRow("not a hex digit") << u"#1A284G"_qs << QColor();
    // This row and the next two have exactly six characters once the # is gone, so a length check
    // alone would let them through. Each character must be a hex digit; a number parser might
    // accept the sign or the 0x.
    QTest::newRow("blank inside") << u"#1A 842"_qs << QColor();
    QTest::newRow("sign") << u"+1A284"_qs << QColor();
    QTest::newRow("hex prefix") << u"0x1A28"_qs << QColor();
    QTest::newRow("brand orange") << u"#E8663A"_qs << QColor::fromRgb(232, 102, 58);
}

void TestColor::fromHex()
{
    QFETCH(QString, hex);
    QFETCH(QColor, color);
    const std::optional<QColor> parsed = Color::fromHex(hex);
    // An invalid colour in the row stands for a parse that gives no value.
    QCOMPARE(parsed.has_value(), color.isValid());
    if (parsed) {
        QCOMPARE(parsed->spec(), QColor::Rgb);
        QCOMPARE(parsed->rgba(), color.rgba());
        QCOMPARE(parsed->alpha(), 255);
    }

    // A voice shows the colour, or the brand's orange when there is none.
    Persona voice(QUuid::createUuid(), u"Mine"_qs, QString(), QString(), hex, PersonaTone::neutral,
        PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), false, 10,
        QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), std::nullopt);
    QCOMPARE(voice.accentColor(), color.isValid() ? color : Brand::orange);
}

void TestColor::accentColorFollowsColorHex()
{
    // Pins orange to its numbers, so the fallback checks don't merely compare the constant with
    // itself.
    QCOMPARE(Brand::orange, QColor::fromRgb(232, 102, 58));
    Persona voice(QUuid::createUuid(), u"Mine"_qs, QString(), QString(), u"#2D6A4F"_qs, PersonaTone::neutral,
        PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), false, 10,
        QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), std::nullopt);
    QCOMPARE(voice.accentColor(), QColor::fromRgb(45, 106, 79));
    // The accent must follow the new string; a colour kept from the earlier call would fail here.
    voice.setColorHex(u"#7B5EA7"_qs);
    QCOMPARE(voice.accentColor(), QColor::fromRgb(123, 94, 167));
    voice.setColorHex(u"purple"_qs);
    // An unreadable string gives orange, not the last good colour.
    QCOMPARE(voice.accentColor(), Brand::orange);
}

void TestColor::mix_data()
{
    QTest::addColumn<QColor>("from");
    QTest::addColumn<QColor>("to");
    QTest::newRow("switch, off to on") << Brand::switchOff << Brand::ink;
    QTest::newRow("top bar text") << Brand::body << Brand::white;
    QTest::newRow("dictation card") << Brand::ink << Brand::mint;
    // Here opacity changes too, so the alpha check has something to measure: 0.4 and 1 meet at
    // 0.7.
    QTest::newRow("translucent to opaque") << Brand::withOpacity(Brand::orange, 0.4) << Brand::forest;
}

// The ends are the two colours exactly, so an animation that ends shows no colour of its own;
// half way is the channels' middle, opacity included.
void TestColor::mix()
{
    QFETCH(QColor, from);
    QFETCH(QColor, to);
    // rgba64() compares 16 bits a channel, so a rounding slip too small for 8 bits still shows.
    QCOMPARE(Color::mix(from, to, 0).rgba64(), from.rgba64());
    QCOMPARE(Color::mix(from, to, 1).rgba64(), to.rgba64());
    const QColor half = Color::mix(from, to, 0.5);
    // The tolerance leaves room for 16-bit rounding but not for 8-bit. From switchOff to ink, red
    // goes from 217 to 20 and the middle is 118.5; rounded to 119 it would be off by about 0.002.
    QVERIFY(qAbs(half.redF() - (from.redF() + to.redF()) / 2) < 1e-4);
    QVERIFY(qAbs(half.greenF() - (from.greenF() + to.greenF()) / 2) < 1e-4);
    QVERIFY(qAbs(half.blueF() - (from.blueF() + to.blueF()) / 2) < 1e-4);
    QVERIFY(qAbs(half.alphaF() - (from.alphaF() + to.alphaF()) / 2) < 1e-4);
}

// Colours need no windowing system, so a core application is enough.
QTEST_GUILESS_MAIN(TestColor)
#include "tst_Color.moc"
