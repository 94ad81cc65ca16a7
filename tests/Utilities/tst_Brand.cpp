/*
 * Checks the brand colours, the bundled fonts, the symbol table and the colours of voice chips
 * against values written out here. Qt Test runs the slots in the order of their declaration, and
 * each slot ending in _data fills the rows that its namesake reads back with QFETCH. That order
 * matters because registered fonts belong to the whole process: the first slot needs a process
 * without the brand family, while the later font slots need it registered. The colour slots share
 * no state and could run in any order.
 */
#include "Models/Persona.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/Symbols.h"
#include "Utilities/VoiceStyle.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

// Lets QTest::addColumn and QFETCH carry an optional string, so that a row can hold no name at
// all. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Builds a persona in which the name, the colour and the built-in flag vary and everything else is
// neutral or empty, so a difference in chipColors() comes from those three. Each call makes a new
// id.
std::shared_ptr<Persona> voice(const QString &name, const QString &hex, bool builtIn)
{
    return std::make_shared<Persona>(QUuid::createUuid(), name, QString(), QString(), hex, PersonaTone::neutral,
        PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), builtIn, 0,
        QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), std::nullopt);
}
} // namespace

class TestBrand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs first, before anything registers the brand family in this process.
    void withoutTheFontFilesTheFallbackTakesSizeWeightAndTracking();
    void palette_data();
    void palette();
    void fontsRegisterOnceAndEachWeightFindsItsFace_data();
    void fontsRegisterOnceAndEachWeightFindsItsFace();
    void tracking_data();
    void tracking();
    void licencesTravelWithTheFonts();
    void everySymbolHasItsGlyph();
    void unknownSymbolGetsTheFallbackGlyph();
    void emojiInBrandTextHaveAGlyph();
    void voiceChipColours_data();
    void voiceChipColours();
    void personaChipColours();
};

void TestBrand::withoutTheFontFilesTheFallbackTakesSizeWeightAndTracking()
{
    // An empty directory has no font files to offer, so registration must report failure instead
    // of claiming success.
    QTemporaryDir empty;
    QVERIFY(!BrandFont::registerFonts(empty.path()));
    // Tracking is a fraction of the size: 44 × -0.04 gives the -1.76 px checked below.
    const QFont font = BrandFont::font(44, BrandFont::heavy, -0.04, false);
    const QFontInfo info(font);
    // QFontInfo tells which font was really matched, not which was asked for, so this passes just
    // where Inter is installed.
    QCOMPARE(info.family(), u"Inter"_qs);
    QCOMPARE(info.pixelSize(), 44);
    QCOMPARE(info.weight(), int(QFont::ExtraBold));
    QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in 1/64 px.
    QVERIFY(qAbs(font.letterSpacing() - -1.76) <= 1.0 / 64);
}

void TestBrand::palette_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("hex");
    // The hex string is both the row's name and its expected value, so a failing row names the
    // colour that is off.
    const std::pair<const char *, QColor> rows[] = {
        { "#F2EFE9", Brand::paper },
        { "#FFFFFF", Brand::white },
        { "#141414", Brand::ink },
        { "#E8663A", Brand::orange },
        { "#F8B08A", Brand::peach },
        { "#1A2842", Brand::navy },
        { "#D4EDD8", Brand::mint },
        { "#2A4A2D", Brand::mintInk },
        { "#BFE3C6", Brand::mintSoft },
        { "#2D6A4F", Brand::forest },
        { "#4A7A55", Brand::leaf },
        { "#7B5EA7", Brand::violet },
        { "#EDE7F6", Brand::violetSoft },
        { "#5C35A0", Brand::violetInk },
        { "#DCEBFF", Brand::sky },
        { "#1F3B66", Brand::skyInk },
        { "#9DC1FF", Brand::skyLight },
        { "#FFE3D3", Brand::blush },
        { "#9A3A10", Brand::blushInk },
        { "#4A453F", Brand::body },
        { "#6B655C", Brand::muted },
        { "#8A8277", Brand::subtle },
        { "#A8A29A", Brand::dim },
        { "#2A2724", Brand::raised },
        { "#E6E1D8", Brand::track },
        { "#B3261E", Brand::danger },
        { "#D9D3C9", Brand::switchOff },
    };
    // Adding or removing a row means changing this count too.
    QCOMPARE(std::size(rows), size_t(27));
    for (const auto &[hex, color] : rows)
        QTest::newRow(hex) << color << QString::fromLatin1(hex);
}

void TestBrand::palette()
{
    QFETCH(QColor, color);
    QFETCH(QString, hex);
    // QColor::name() writes small letters, hence toUpper(). The HexRgb form leaves out opacity,
    // which is why alpha is checked on its own.
    QCOMPARE(color.name(QColor::HexRgb).toUpper(), hex);
    QCOMPARE(color.alpha(), 255);
    QCOMPARE(color.spec(), QColor::Rgb);
}

void TestBrand::fontsRegisterOnceAndEachWeightFindsItsFace_data()
{
    // The face is the style name the matched font must report, so heavy has to end up at ExtraBold
    // and not at Bold.
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("face");
    QTest::newRow("regular") << int(BrandFont::regular) << u"Regular"_qs;
    QTest::newRow("medium") << int(BrandFont::medium) << u"Medium"_qs;
    QTest::newRow("semibold") << int(BrandFont::semibold) << u"SemiBold"_qs;
    QTest::newRow("bold") << int(BrandFont::bold) << u"Bold"_qs;
    QTest::newRow("heavy") << int(BrandFont::heavy) << u"ExtraBold"_qs;
}

void TestBrand::fontsRegisterOnceAndEachWeightFindsItsFace()
{
    QFETCH(int, weight);
    QFETCH(QString, face);
    // In a full run the first slot has already failed to register from an empty directory; that
    // failure must not stick.
    QVERIFY(BrandFont::isAvailable());
    const QList<int> ids = BrandFont::registeredFontIds();
    // Five ids for the five weights in the rows.
    QCOMPARE(ids.size(), 5);
    for (int id : ids)
        QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(u"Bricolage Grotesque"_qs));
    QVERIFY(BrandFont::isAvailable());
    // The same ids after a second question show that asking again registers nothing more.
    QCOMPARE(BrandFont::registeredFontIds(), ids);

    const QFont font = kfont(20, QFont::Weight(weight), 0);
    const QFontInfo info(font);
    QCOMPARE(info.family(), u"Bricolage Grotesque"_qs);
    // The style name tells neighbouring weights apart, which the family name alone can't do.
    QCOMPARE(info.styleName(), face);
    QCOMPARE(info.pixelSize(), 20);
    // The face itself, not a synthesised weight of another one.
    QCOMPARE(QRawFont::fromFont(font).weight(), weight);
}

void TestBrand::tracking_data()
{
    // The expected spacing is size times tracking, so 44 × -0.05 gives -2.2 px.
    QTest::addColumn<qreal>("size");
    QTest::addColumn<qreal>("tracking");
    QTest::addColumn<qreal>("spacing");
    QTest::newRow("44 at -0.04") << 44.0 << -0.04 << -1.76;
    QTest::newRow("44 at -0.05") << 44.0 << -0.05 << -2.2;
    // Even with no tracking the spacing must be of the absolute kind, since tracking() checks the
    // type for every row. A plain QFont starts with percentage spacing.
    QTest::newRow("13 at 0") << 13.0 << 0.0 << 0.0;
}

void TestBrand::tracking()
{
    QFETCH(qreal, size);
    QFETCH(qreal, tracking);
    QFETCH(qreal, spacing);
    const QFont font = kfont(size, BrandFont::heavy, tracking);
    QCOMPARE(font.pixelSize(), int(size));
    QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in 1/64 px.
    QVERIFY2(qAbs(font.letterSpacing() - spacing) <= 1.0 / 64, qPrintable(QString::number(font.letterSpacing())));
}

void TestBrand::licencesTravelWithTheFonts()
{
    // The paths begin with a colon, so the texts are read from the resources built into the
    // program and not from the disk.
    for (const char *path : { ":/fonts/OFL.txt", ":/symbols/NOTICE", ":/symbols/LICENSE-Apache-2.0" }) {
        QFile file(QString::fromLatin1(path));
        QVERIFY2(file.open(QIODevice::ReadOnly), path);
        // Opening alone would let an empty file pass; the size shows there is a real text.
        QVERIFY(file.size() > 100);
    }
    QFile ofl(u":/fonts/OFL.txt"_qs);
    QVERIFY(ofl.open(QIODevice::ReadOnly));
    QVERIFY(ofl.readAll().contains("SIL OPEN FONT LICENSE Version 1.1"));
}

void TestBrand::everySymbolHasItsGlyph()
{
    QCOMPARE(Symbols::family(), u"Material Icons"_qs);
    // The raw font gives access to the font's own character coverage, without Qt's fallback to
    // other families.
    const QRawFont raw = QRawFont::fromFont(Symbols::font(24));
    QCOMPARE(raw.familyName(), u"Material Icons"_qs);
    // Where the font's own name list is installed, each stored name's glyph must be the one the
    // table means, not just some glyph.
    QFile names(u"/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"_qs);
    // The name list is required: if it can't be opened, the test fails here.
    QVERIFY(names.open(QIODevice::ReadOnly));
    const QString list = QString::fromUtf8(names.readAll());
    // The exact size makes a dropped or added symbol show up; change it together with the table.
    QCOMPARE(Symbols::table().size(), 100);
    for (const Symbols::Entry &entry : Symbols::table()) {
        const QString name = QString::fromLatin1(entry.name);
        QVERIFY2(Symbols::isKnown(name), entry.name);
        // The code point goes into a single QChar, so it must fit in 16 bits.
        QCOMPARE(Symbols::glyph(name), QChar(entry.codePoint));
        QVERIFY2(raw.supportsCharacter(QChar(entry.codePoint)), entry.name);
        // The quotes and the colon pin down the whole name, so "mic" can't match the row of
        // "mic_off". The name enters the pattern unescaped and must therefore hold no regex
        // characters.
        const QRegularExpression row(u"\"%1\": ([0-9a-f]+),"_qs.arg(QString::fromLatin1(entry.materialName)));
        const QRegularExpressionMatch match = row.match(list);
        QVERIFY2(match.hasMatch(), entry.materialName);
        // The captured digits are read in base 16 and compared as numbers, so leading zeros would
        // make no difference.
        QCOMPARE(match.captured(1).toUInt(nullptr, 16), uint(entry.codePoint));
    }
}

void TestBrand::unknownSymbolGetsTheFallbackGlyph()
{
    QVERIFY(!Symbols::isKnown(u"tortoise.fill"_qs));
    QCOMPARE(Symbols::glyph(u"tortoise.fill"_qs), QChar(Symbols::fallbackCodePoint));
    // A null name is treated like an unknown one.
    QCOMPARE(Symbols::glyph(QString()), QChar(Symbols::fallbackCodePoint));
    // The fallback is of use only if the symbol font can draw it.
    QVERIFY(QRawFont::fromFont(Symbols::font(24)).supportsCharacter(QChar(Symbols::fallbackCodePoint)));
}

void TestBrand::emojiInBrandTextHaveAGlyph()
{
    // The Creative voice ends its texts with an emoji: the brand text falls back to a font that
    // has it, never to an empty box.
    const QString text = u"billing isn't done. \U0001F680"_qs;
    QTextLayout layout(text, kfont(13, BrandFont::regular, 0));
    // Glyph runs exist only after a line was created between beginLayout() and endLayout().
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool rocket = false;
    // The layout splits the text into runs by font, so the emoji can sit in a run with another raw
    // font than the letters.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        // Glyph 0 is a font's sign for a missing character, the empty box.
        QVERIFY2(!glyphs.contains(0), qPrintable(run.rawFont().familyName()));
        // The rocket lies beyond 16 bits, so it is passed as a char32_t; a QChar couldn't hold it.
        rocket = rocket || run.rawFont().supportsCharacter(char32_t(0x1F680));
    }
    QVERIFY(rocket);
}

void TestBrand::voiceChipColours_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QColor>("bg");
    QTest::addColumn<QColor>("ink");
    QTest::newRow("Professional") << std::optional(u"Professional"_qs) << Brand::sky << Brand::skyInk;
    QTest::newRow("Casual") << std::optional(u"Casual"_qs) << Brand::blush << Brand::blushInk;
    QTest::newRow("Executive") << std::optional(u"Executive"_qs) << Brand::violetSoft << Brand::violetInk;
    QTest::newRow("Creative") << std::optional(u"Creative"_qs) << Brand::mint << Brand::mintInk;
    // No name and an unknown name lead to the same neutral pair.
    QTest::newRow("no name") << std::optional<QString>() << Brand::paper << Brand::body;
    QTest::newRow("another name") << std::optional(u"Pirate"_qs) << Brand::paper << Brand::body;
    // Names match exactly: a small first letter, or the blank in the next row, is enough to lose
    // the voice's colours.
    QTest::newRow("small letters") << std::optional(u"casual"_qs) << Brand::paper << Brand::body;
    QTest::newRow("trailing space") << std::optional(u"Casual "_qs) << Brand::paper << Brand::body;
}

void TestBrand::voiceChipColours()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(QColor, bg);
    QFETCH(QColor, ink);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(VoiceStyle::chip(name), (ChipColors { bg, ink }));
}

void TestBrand::personaChipColours()
{
    // A built-in voice goes by its name, whatever its colour.
    QCOMPARE(voice(u"Executive"_qs, u"#2D6A4F"_qs, true)->chipColors(),
        (ChipColors { Brand::violetSoft, Brand::violetInk }));
    // A built-in voice with an unknown name gets the neutral pair; its own hex colour isn't used
    // as a substitute.
    QCOMPARE(voice(u"Renamed"_qs, u"#2D6A4F"_qs, true)->chipColors(), (ChipColors { Brand::paper, Brand::body }));
    // A voice of the user's own goes by its colour, whatever its name.
    const ChipColors own = voice(u"Executive"_qs, u"#2D6A4F"_qs, false)->chipColors();
    // 2D, 6A and 4F in hex are 45, 106 and 79.
    QCOMPARE(own.ink, QColor::fromRgb(45, 106, 79));
    // rgb() ignores opacity, so the background's tint and its 0.16 alpha are checked apart.
    QCOMPARE(own.bg.rgb(), QColor::fromRgb(45, 106, 79).rgb());
    QVERIFY(qAbs(own.bg.alphaF() - 0.16) < 0.001);
    // A broken colour shows orange.
    QCOMPARE(voice(u"Mine"_qs, u"nope"_qs, false)->chipColors().ink, Brand::orange);
}

// QTEST_MAIN creates the GUI application that the font calls need.
QTEST_MAIN(TestBrand)
#include "tst_Brand.moc"
