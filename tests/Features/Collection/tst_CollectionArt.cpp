/*
 * Checks the characters' pictures by their pixels: each is rendered at a small size, reduced to a
 * mask of opaque pixels where only the shape matters, and compared with the others or with its own
 * silhouette. The identifier picks the resource, and one that is not known falls back to the
 * mascot. The accessible label and the progress bar's fill are tested here too. Data tables supply
 * the identifiers and bar values.
 */
#include "App/TavroApp.h"
#include "Features/Collection/CollectionArt.h"
#include "Features/Collection/ProgressBar.h"
#include "Features/Collection/TavryStage.h"
#include "Models/Milestone.h"
#include "Models/Special.h"
#include "support/CollectionCharacters.h"

#include <QPainter>
#include <QSet>
#include <QTest>

#include <vector>

// The characters' pictures: one of its own for every character, each a figure on a clear
// background whose outline no other character shares; and the silhouette a locked one shows.
namespace {

// Which pixels of the picture are mostly opaque.
std::vector<bool> mask(const QImage &image)
{
    std::vector<bool> bits;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            bits.push_back(qAlpha(image.pixel(x, y)) >= 128);
    }
    return bits;
}

// Share of the pixels set in either mask that are set in both: 1100 and 0110 share 1 of 3, about
// 0.33. Both masks must come from pictures of the same size, as they are compared index by index.
// Two empty masks count as identical, so blank pictures fail the outline test instead of dividing
// by zero.
double intersectionOverUnion(const std::vector<bool> &a, const std::vector<bool> &b)
{
    int both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? double(both) / either : 1.0;
}

} // namespace

class TestCollectionArt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCharacterHasItsOwnPicture();
    void picturesAreFiguresOnAClearBackground();
    void noTwoOutlinesAlike();
    void unknownIdentifierShowsTheFullMascot_data();
    void unknownIdentifierShowsTheFullMascot();
    void silhouetteKeepsOnlyTheOpacity();
    void lockedPictureIsTheSilhouetteOfTheUnlockedOne();
    void labelNeverSpeaksALockedCharacter();
    void progressFillIsClampedWithAStub_data();
    void progressFillIsClampedWithAStub();
};

void TestCollectionArt::everyCharacterHasItsOwnPicture()
{
    const QList<Milestone::Character> characters = everyCollectionCharacter();
    QCOMPARE(characters.size(), Collection::total);
    QSet<QString> paths;
    for (const Milestone::Character &character : characters) {
        const QString path = CollectionArt::resourcePath(character.id);
        QVERIFY2(path != CollectionArt::fallbackPath(), qPrintable(character.id));
        paths.insert(path);
    }
    // A set drops duplicates, so reaching the full total proves that no two characters share a
    // file.
    QCOMPARE(paths.size(), Collection::total);
}

void TestCollectionArt::picturesAreFiguresOnAClearBackground()
{
    const QSize size(96, 96);
    for (const Milestone::Character &character : everyCollectionCharacter()) {
        const QImage image = CollectionArt::picture(character, true, size, 1.0);
        for (const QPoint corner : { QPoint(0, 0), QPoint(95, 0), QPoint(0, 95), QPoint(95, 95) })
            QVERIFY2(qAlpha(image.pixel(corner)) == 0, qPrintable(character.id));
        const std::vector<bool> bits = mask(image);
        // Of the 9216 pixels, between 922 and 8294 must be opaque, which rules out both a nearly
        // blank picture and a filled square.
        const double coverage = double(std::count(bits.begin(), bits.end(), true)) / double(bits.size());
        QVERIFY2(coverage > 0.10 && coverage < 0.90, qPrintable(u"%1: %2"_qs.arg(character.id).arg(coverage)));
    }
}

void TestCollectionArt::noTwoOutlinesAlike()
{
    const QList<Milestone::Character> characters = everyCollectionCharacter();
    std::vector<std::vector<bool>> masks;
    for (const Milestone::Character &character : characters)
        masks.push_back(mask(CollectionArt::picture(character, false, QSize(64, 64), 1.0)));
    for (size_t a = 0; a < masks.size(); ++a) {
        // Starting at a + 1 compares each pair once and never a picture with itself, which would
        // overlap fully.
        for (size_t b = a + 1; b < masks.size(); ++b) {
            const double overlap = intersectionOverUnion(masks[a], masks[b]);
            QVERIFY2(overlap < 0.85,
                qPrintable(
                    u"%1 and %2: %3"_qs.arg(characters[qsizetype(a)].id, characters[qsizetype(b)].id).arg(overlap)));
        }
    }
}

void TestCollectionArt::unknownIdentifierShowsTheFullMascot_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("unknown") << u"nobody"_qs;
    QTest::newRow("empty") << QString();
    // An identifier with a path in it must not reach a resource outside the characters' own.
    QTest::newRow("another resource") << u"../icons/com.tavro.app"_qs;
    QTest::newRow("the fallback's own name") << u"Full"_qs;
}

void TestCollectionArt::unknownIdentifierShowsTheFullMascot()
{
    QFETCH(QString, id);
    QCOMPARE(CollectionArt::resourcePath(id), CollectionArt::fallbackPath());
    const Milestone::Character character { id, u"Someone"_qs, u"Something"_qs };
    const Milestone::Character mascot { u"nobody"_qs, u"Tavry"_qs, QString() };
    for (const bool unlocked : { true, false }) {
        const QImage image = CollectionArt::picture(character, unlocked, QSize(48, 48), 1.0);
        QCOMPARE(image, CollectionArt::picture(mascot, unlocked, QSize(48, 48), 1.0));
        // A point near the middle must be drawn, or two equally blank pictures would pass the
        // comparison above.
        QVERIFY(image.pixelColor(24, 30).alpha() > 0);
    }
}

void TestCollectionArt::silhouetteKeepsOnlyTheOpacity()
{
    QImage fixture(4, 4, QImage::Format_ARGB32);
    const QList<QColor> colours { Qt::red, Qt::white, QColor(0, 0, 0, 0), QColor(20, 200, 90, 128) };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            fixture.setPixelColor(x, y, colours[(x + y) % 4]);
    }
    const QImage result = CollectionArt::silhouette(fixture);
    const QColor ink = TavryStage::silhouette();
    QCOMPARE(ink, QColor::fromRgb(0x2F, 0x3F, 0x63));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const QColor before = fixture.pixelColor(x, y);
            const QColor after = result.pixelColor(x, y);
            QCOMPARE(after.alpha(), before.alpha());
            // Opaque pixels must match the ink exactly. Partly opaque ones get a tolerance of 2,
            // as a premultiplied format rounds: red 47 at alpha 128 is stored as 24 and reads back
            // as about 48. Where alpha is 0 the colour cannot be seen, so only the alpha is
            // compared.
            if (before.alpha() == 255)
                QCOMPARE(after.rgb(), ink.rgb());
            else if (before.alpha() > 0)
                QVERIFY(qAbs(after.red() - ink.red()) <= 2 && qAbs(after.blue() - ink.blue()) <= 2);
        }
    }
}

void TestCollectionArt::lockedPictureIsTheSilhouetteOfTheUnlockedOne()
{
    const Milestone::Character pirate = Milestones::all().at(25).character;
    // Guards the index above: if the list changes order, the test stops here instead of checking
    // another character.
    QCOMPARE(pirate.id, u"pirate"_qs);
    const QImage colour = CollectionArt::picture(pirate, true, QSize(80, 80), 2.0);
    const QImage locked = CollectionArt::picture(pirate, false, QSize(80, 80), 2.0);
    // 80 logical pixels at a ratio of 2.0 make 160 real ones.
    QCOMPARE(locked.size(), QSize(160, 160));
    QCOMPARE(locked.devicePixelRatio(), 2.0);
    QCOMPARE(locked, CollectionArt::silhouette(colour));
    QSet<QRgb> colours;
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x) {
            if (qAlpha(colour.pixel(x, y)) == 255)
                colours.insert(colour.pixel(x, y));
        }
    }
    // Several opaque colours prove that the unlocked picture is not itself a silhouette, in which
    // case the comparison above would say little.
    QVERIFY(colours.size() > 5);
}

void TestCollectionArt::labelNeverSpeaksALockedCharacter()
{
    const Milestone::Character bard { u"bard"_qs, u"The Bard"_qs, u"Ruff collar, quill and doublet"_qs };
    QCOMPARE(CollectionArt::accessibleLabel(bard, true), u"The Bard, Ruff collar, quill and doublet"_qs);
    QCOMPARE(CollectionArt::accessibleLabel(bard, false), u"Locked Tavry"_qs);
    CollectionArt art(bard, false, 8);
    QCOMPARE(art.accessibleName(), u"Locked Tavry"_qs);
    // Unlocking the same widget must replace its spoken name too, not only the picture.
    art.set(bard, true);
    QCOMPARE(art.accessibleName(), u"The Bard, Ruff collar, quill and doublet"_qs);
}

// The value is limited to 0 to 1 and the fill is never shorter than 8: on a bar of 200, -1 and 0
// both give 8, 0.5 gives 100 and 1.5 gives 200.
void TestCollectionArt::progressFillIsClampedWithAStub_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qreal>("fill");
    QTest::newRow("below zero") << -1.0 << qreal(8);
    QTest::newRow("zero") << 0.0 << qreal(8);
    QTest::newRow("half") << 0.5 << qreal(100);
    QTest::newRow("past the end") << 1.5 << qreal(200);
}

void TestCollectionArt::progressFillIsClampedWithAStub()
{
    QFETCH(double, value);
    QFETCH(qreal, fill);
    QCOMPARE(ProgressBar::fillWidth(200, value), fill);
    // Drawn: the orange reaches exactly that far along the bar.
    QImage image(200, 7, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ProgressBar::paint(painter, QRectF(0, 0, 200, 7), value, Qt::white);
    painter.end();
    // Samples the middle row 4 pixels to each side of the fill's end, clear of its edge: for a
    // fill of 100, x 96 must be coloured and x 104 still the white track. White has green 255, so
    // a value under 200 means fill. A full bar has no track left to sample.
    const int x = int(fill) - 4;
    QVERIFY(image.pixelColor(x, 3).green() < 200);
    if (fill < 200)
        QCOMPARE(image.pixelColor(int(fill) + 4, 3), QColor(Qt::white));
}

QTEST_MAIN(TestCollectionArt)
#include "tst_CollectionArt.moc"
