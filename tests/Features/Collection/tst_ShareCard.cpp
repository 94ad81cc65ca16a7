/*
 * Checks the shareable picture of a collection card and the buttons that save, copy or open it.
 * The rendering tests lay out a ShareCard by hand to learn where its parts sit in points, then
 * read pixels from the image that renderShareCard() returns, which has two pixels per point. The
 * button tests go through Buttons, which replaces the file dialog, the image viewer and the
 * clipboard with fakes and records what reaches them.
 */
#include "App/TavroApp.h"
#include "Features/Collection/ShareCard.h"
#include "Features/Collection/ShareCardButtons.h"
#include "Models/Special.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/Wordmark.h"
#include "support/FakeInsertionPlatform.h"
#include "support/FileModesApply.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

namespace {

// The button tests expect the file name tavro-haiku.png, so the first milestone has to be one that
// yields it. The list must not be empty, because first() needs an element.
const Milestone &firstMilestone()
{
    return Milestones::all().first();
}

// The match is exact, so even a faint blend over the paper colour counts as drawn. fromRgb()
// ignores alpha; only red, green and blue decide.
bool isPaper(QRgb pixel)
{
    return QColor::fromRgb(pixel) == Brand::shareCard;
}

// Enough orange in a pixel to count as part of a bar.
bool isOrange(QRgb pixel)
{
    // A blended edge pixel such as (230, 150, 100) still counts, while (240, 200, 170) does not,
    // since its green and blue are past their limits.
    return qRed(pixel) > 200 && qGreen(pixel) < 190 && qBlue(pixel) < 150;
}

// Holds the buttons together with all they touch. The callbacks capture this, so an instance must
// stay at its address for as long as the view lives.
struct Buttons
{
    QTemporaryDir dir;
    FakeClipboard clipboard;
    // Read each time a path is asked for, so a test sets it after construction. Left empty, it
    // plays a cancelled dialog.
    QString chosenPath;
    QStringList proposed;
    QList<QUrl> opened;
    // What the fake viewer reports back; it can be changed between two clicks.
    bool viewerOpens = true;
    // Declared last so that it is destroyed first, while the clipboard, the lists and the folder
    // its callbacks use still exist.
    std::unique_ptr<ShareCardButtons> view;

    explicit Buttons(const QImage &image
        = renderShareCard(firstMilestone().character, ShareCardContent::milestone(firstMilestone())))
    {
        ShareCardButtons::Environment environment;
        environment.chooseSavePath = [this](QWidget *, const QString &path) {
            proposed.append(path);
            return chosenPath;
        };
        environment.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return viewerOpens;
        };
        environment.clipboard = &clipboard;
        // Only the path is set here and nothing is created, which lets a test put something else
        // in that place before the first open.
        environment.temporaryFolder = dir.filePath(u"share"_qs);
        view = std::make_unique<ShareCardButtons>(
            firstMilestone().character, ShareCardContent::milestone(firstMilestone()), image, environment);
    }
};

// Every card the collection can make, with the character it shows.
QList<std::pair<Milestone::Character, ShareCardContent>> everyCard()
{
    // The order is fixed: milestones, specials, skills, then the welcome card. A test row stores
    // an index into this list and the test builds the list again, so both calls must give the same
    // order.
    QList<std::pair<Milestone::Character, ShareCardContent>> cards;
    for (const Milestone &milestone : Milestones::all())
        cards.append({ milestone.character, ShareCardContent::milestone(milestone) });
    for (const QList<Special> *specials : { &Specials::all(), &Skills::all() }) {
        for (const Special &special : *specials)
            cards.append({ special.character, ShareCardContent::unlocked(special) });
    }
    const Special welcome = TavroApp::welcomeSpecial();
    cards.append({ welcome.character, ShareCardContent::unlocked(welcome) });
    return cards;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first supplies the rows for
// the slot it is named after. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestShareCard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void renderedCard();
    void headlineRowsKeepTheirRoom_data();
    void headlineRowsKeepTheirRoom();
    void saveWritesAPngWithItsSuffix_data();
    void saveWritesAPngWithItsSuffix();
    void cancelWritesNothing();
    void failedSaveKeepsTheOlderFile();
    void copyAndOpen();
    void openRefusesAFolderThatIsNotPrivate_data();
    void openRefusesAFolderThatIsNotPrivate();
    void noImageNoButtons();
};

void TestShareCard::renderedCard()
{
    QVERIFY(BrandFont::isAvailable());
    const Milestone &milestone = firstMilestone();
    const ShareCardContent content = ShareCardContent::milestone(milestone);
    const QImage image = renderShareCard(milestone.character, content);
    // 1200 by 630 points at two pixels per point. The positions below are in points and are
    // doubled to reach a pixel.
    QCOMPARE(image.size(), QSize(2400, 1260));
    QCOMPARE(image.devicePixelRatio(), 2.0);
    QVERIFY(isPaper(image.pixel(0, 0)));
    QVERIFY(isPaper(image.pixel(2399, 1259)));

    // The same card laid out, to know where its parts are.
    ShareCard card(milestone.character, content);
    // The card is never shown, so no event lays it out. The outer layout runs first because it
    // sets the sizes that the nested layouts then divide among their own children.
    card.layout()->activate();
    for (QWidget *child : card.findChildren<QWidget *>()) {
        if (child->layout())
            child->layout()->activate();
    }
    // The bars sit inside another widget, so their position has to be mapped to the card. Seven
    // bars, 4 points wide and 7 apart, give the width: 6 * 7 + 4 = 46.
    const QRect bars(card.soundBars()->mapTo(&card, QPoint()), card.soundBars()->size());
    QCOMPARE(bars.size(), QSize(46, 30));
    // Bar heights in points, left to right; the tallest fills the 30-point row.
    const QList<qreal> expected { 10.5, 21, 30, 16.5, 25.5, 13.5, 7.5 };
    for (int i = 0; i < expected.size(); ++i) {
        const int x = 2 * bars.left() + 2 * i * 7 + 4; // the middle of bar i, in pixels
        int orange = 0;
        // QRect::bottom() is the last row inside the rectangle, so 2 * bottom + 2 is the first
        // pixel row below it. The scan covers 60 pixel rows.
        for (int y = 2 * bars.top(); y < 2 * bars.bottom() + 2; ++y)
            orange += isOrange(image.pixel(x, y)) ? 1 : 0;
        // Two pixels of tolerance allow for soft rounded ends. Bar 0 is 10.5 points, or 21 pixels,
        // so counts from 19 to 23 pass.
        QVERIFY2(std::abs(orange - 2 * expected[i]) <= 2, qPrintable(u"bar %1: %2 px"_qs.arg(i).arg(orange)));
    }
    // The mint lines either side of the bars.
    const int middle = 2 * bars.center().y() + 1;
    // 40 pixels is 20 points away from the bars, far enough out to hit the line and not the gap
    // beside them.
    QCOMPARE(QColor::fromRgb(image.pixel(2 * bars.left() - 40, middle)), Brand::mintSoft);
    QCOMPARE(QColor::fromRgb(image.pixel(2 * bars.right() + 40, middle)), Brand::mintSoft);

    // Nothing is drawn left of the 64-point margin or between the 576-point text column and the
    // picture.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < 2 * 64; x += 3)
            QVERIFY2(isPaper(image.pixel(x, y)), qPrintable(u"%1,%2"_qs.arg(x).arg(y)));
        // Pixels 1280 to 1299, the strip from the end of the text column at 640 points up to 650
        // points.
        for (int x = 2 * (64 + 576); x < 2 * 650; ++x)
            QVERIFY2(isPaper(image.pixel(x, y)), qPrintable(u"%1,%2"_qs.arg(x).arg(y)));
    }
}

void TestShareCard::headlineRowsKeepTheirRoom_data()
{
    QTest::addColumn<int>("card");
    const QList<std::pair<Milestone::Character, ShareCardContent>> cards = everyCard();
    // The longest highlight of each headline size, and of the largest size the ones that wrap.
    QMap<qreal, int> longest;
    // Stores indexes, not cards, because a row carries only an int. On equal length the earlier
    // card stays, since the comparison is strict.
    for (int i = 0; i < cards.size(); ++i) {
        const QString &highlight = cards[i].second.highlight;
        const qreal size = ShareCard::headlineSize(highlight);
        if (!longest.contains(size) || cards[longest[size]].second.highlight.size() < highlight.size())
            longest[size] = i;
        if (size == 76 && highlight.size() >= 15)
            QTest::newRow(qPrintable(highlight)) << i;
    }
    for (auto it = longest.cbegin(); it != longest.cend(); ++it)
        QTest::newRow(qPrintable(u"longest at %1: %2"_qs.arg(it.key()).arg(cards[it.value()].second.highlight)))
            << it.value();
    // This card gets a row by name, whether or not it is the longest of its size.
    for (int i = 0; i < cards.size(); ++i) {
        if (cards[i].second.highlight == u"A Velloran sonnet")
            QTest::newRow("A Velloran sonnet") << i;
    }
}

void TestShareCard::headlineRowsKeepTheirRoom()
{
    QFETCH(int, card);
    // The row heights and line breaks checked here depend on the font, so they mean something only
    // when the brand font is loaded.
    QVERIFY(BrandFont::isAvailable());
    const auto [character, content] = everyCard().at(card);
    ShareCard view(character, content);
    // Polishing comes before the layout so that styles and fonts are settled when the rows are
    // measured; a widget that is never shown would not be polished on its own.
    view.ensurePolished();
    view.layout()->activate();
    for (QWidget *child : view.findChildren<QWidget *>()) {
        if (child->layout())
            child->layout()->activate();
    }
    const auto placeOf
        = [&view](const QWidget *widget) { return QRect(widget->mapTo(&view, QPoint()), widget->size()); };
    const QList<OverlayText *> texts = view.findChildren<OverlayText *>();
    QCOMPARE(texts.size(), 4); // lead, highlight, tail, footer
    // Top to bottom as drawn. The texts are told apart only by the order in which findChildren()
    // returns them, so adding or reordering an OverlayText on the card shifts these indexes.
    const QList<QWidget *> rows { view.findChild<Wordmark *>(), texts[0], texts[1], texts[2],
        view.soundBars()->parentWidget(), texts[3] };
    // findChild() gives null when there is no wordmark, and placeOf() would dereference it.
    QVERIFY(rows.first());
    for (int i = 0; i < rows.size(); ++i) {
        // With 56 points of padding on a 630-point card, a row may use points 56 to 573.
        const QRect place = placeOf(rows[i]);
        // Inside the padded column, and below the row before it.
        QVERIFY2(place.top() >= 56 && place.bottom() < 630 - 56,
            qPrintable(u"row %1: %2 to %3"_qs.arg(i).arg(place.top()).arg(place.bottom())));
        if (i > 0)
            QVERIFY2(
                place.top() > placeOf(rows[i - 1]).bottom(), qPrintable(u"row %1 overlaps the row above"_qs.arg(i)));
    }
    for (OverlayText *text : texts) {
        // Never squeezed: each text row is as high as its lines.
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
            qPrintable(
                u"%1: %2 < %3"_qs.arg(text->text()).arg(text->height()).arg(text->heightForWidth(text->width()))));
    }
    // The highlight wraps onto at most three lines and shrinks, no further than half its size,
    // before anything is cut; none of the collection's is cut.
    OverlayText *highlight = view.highlightText();
    const QStringList lines = highlight->shownLines();
    QVERIFY(lines.size() <= 3);
    // Joining the lines gives back the whole text only if no word was dropped or shortened.
    // simplified() removes the extra spaces that wrapping does not keep.
    QCOMPARE(lines.join(u' '), content.highlight.simplified());
    QVERIFY(highlight->shownFont().pixelSize() >= ShareCard::headlineSize(content.highlight) / 2);

    // In the picture, the highlight's last line is drawn in full: its orange reaches the bottom
    // line of its row, and nothing of the row below is drawn over it.
    const QImage image = renderShareCard(character, content);
    const QRect place = placeOf(highlight);
    const QFontMetricsF metrics(highlight->shownFont());
    // Goes up from the bottom edge of the row by the descent, then two more pixels to land just
    // above the baseline. A bottom of 299 and a descent of 12.5 points give 600 - 25 - 2 = 573.
    const int baseline = 2 * (place.bottom() + 1) - int(2 * metrics.descent()) - 2;
    int orange = 0;
    for (int x = 2 * place.left(); x < 2 * (place.left() + 576); ++x)
        orange += isOrange(image.pixel(x, baseline)) ? 1 : 0;
    // A few stray orange pixels are not enough; more than 8 across the text column show that
    // letters stand on this line.
    QVERIFY2(orange > 8, qPrintable(u"%1 orange pixels on the last line's baseline"_qs.arg(orange)));
}

void TestShareCard::saveWritesAPngWithItsSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("suffix kept") << u"card.png"_qs << u"card.png"_qs;
    // The suffix is recognised in any capitals and the name is left as typed.
    QTest::newRow("suffix in capitals") << u"card.PNG"_qs << u"card.PNG"_qs;
    QTest::newRow("suffix added") << u"card"_qs << u"card.png"_qs;
    // A different suffix is kept and .png is added after it, so the name still ends in the format
    // written.
    QTest::newRow("another suffix") << u"card.jpg"_qs << u"card.jpg.png"_qs;
}

void TestShareCard::saveWritesAPngWithItsSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    Buttons buttons;
    buttons.chosenPath = buttons.dir.filePath(chosen);
    QTest::mouseClick(buttons.view->saveButton(), Qt::LeftButton);
    QCOMPARE(buttons.proposed.size(), 1);
    QVERIFY(buttons.proposed[0].endsWith(u"/tavro-haiku.png"_qs));
    QImage saved;
    // Naming the format makes the load depend on the file's content being PNG, whatever its name
    // says.
    QVERIFY(saved.load(buttons.dir.filePath(written), "PNG"));
    QCOMPARE(saved.size(), QSize(2400, 1260));
    QCOMPARE(buttons.view->message(), QString());
}

void TestShareCard::cancelWritesNothing()
{
    Buttons buttons;
    // An empty path stands for a dialog closed without a choice: the question was asked once, but
    // no file and no message result.
    buttons.chosenPath.clear();
    buttons.view->save();
    QCOMPARE(buttons.proposed.size(), 1);
    QCOMPARE(QDir(buttons.dir.path()).entryList(QDir::Files).size(), 0);
    QCOMPARE(buttons.view->message(), QString());
    // The name is built from the character's first field, not from its display name.
    QCOMPARE(ShareCardButtons::fileName({ u"nightowl"_qs, u"The Night Owl"_qs, {} }), u"tavro-nightowl.png"_qs);
}

void TestShareCard::failedSaveKeepsTheOlderFile()
{
    Buttons buttons;
    const QString folder = buttons.dir.filePath(u"locked"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/tavro-haiku.png"_qs;
    {
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older picture");
    }
    const QFileDevice::Permissions before = QFile::permissions(folder);
    // Without write permission on the folder no new file can be created in it, though the older
    // file itself stays writable. Writing straight into that file would therefore change it and
    // fail the comparison below.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    buttons.chosenPath = path;
    {
        FileModesApply modes;
        buttons.view->save();
    }
    // Restored before any check can return early, so the temporary folder can still be removed.
    QFile::setPermissions(folder, before);
    QVERIFY2(buttons.view->message().startsWith(u"Couldn't save the image: "_qs), qPrintable(buttons.view->message()));
    // Longer than the fixed part means that a reason follows the colon.
    QVERIFY(buttons.view->message().size() > QStringLiteral("Couldn't save the image: ").size());
    QFile older(path);
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("older picture"));
    // A leftover partial or temporary file would show up in this list.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { u"tavro-haiku.png"_qs });
}

void TestShareCard::copyAndOpen()
{
    Buttons buttons;
    QMenu *menu = buttons.view->shareMenu();
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), u"Copy image"_qs);
    QCOMPARE(menu->actions()[1]->text(), u"Open in image viewer"_qs);

    menu->actions()[0]->trigger();
    QCOMPARE(buttons.clipboard.current.size(), 1);
    // Each clipboard item is a pair of MIME type and encoded bytes.
    QCOMPARE(buttons.clipboard.current[0].first, u"image/png"_qs);
    QImage copied;
    QVERIFY(copied.loadFromData(buttons.clipboard.current[0].second, "PNG"));
    QCOMPARE(copied.size(), QSize(2400, 1260));
    QCOMPARE(buttons.view->message(), u"Image copied."_qs);

    menu->actions()[1]->trigger();
    QCOMPARE(buttons.opened.size(), 1);
    const QString opened = buttons.opened[0].toLocalFile();
    QCOMPARE(QFileInfo(opened).fileName(), u"tavro-haiku.png"_qs);
    QCOMPARE(QImage(opened).size(), QSize(2400, 1260));
    // The private copy sits in a folder only this user can open.
    QCOMPARE(QFile::permissions(QFileInfo(opened).path()) & 0x0077, QFileDevice::Permissions());
    // A successful open clears the "Image copied." message left by the previous action.
    QCOMPARE(buttons.view->message(), QString());

    buttons.viewerOpens = false;
    menu->actions()[1]->trigger();
    QCOMPARE(buttons.view->message(), u"No image viewer is set up to open this."_qs);
}

void TestShareCard::openRefusesAFolderThatIsNotPrivate_data()
{
    // What someone else may have put where the private folder goes.
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link to another folder") << u"link"_qs;
    QTest::newRow("a file") << u"file"_qs;
    QTest::newRow("another user's folder") << u"foreign"_qs;
}

void TestShareCard::openRefusesAFolderThatIsNotPrivate()
{
    QFETCH(QString, planted);
    Buttons buttons;
    const QString folder = buttons.dir.filePath(u"share"_qs);
    const QString elsewhere = buttons.dir.filePath(u"elsewhere"_qs);
    QVERIFY(QDir().mkpath(elsewhere));
    // In QFileDevice::Permissions, 0x7755 gives the owner everything and the group and others read
    // and enter. Tightening the folder through the link would change this value, so it is compared
    // again at the end.
    QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::Permissions(0x7755)));
    if (planted == u"link"_qs) {
        QVERIFY(QFile::link(elsewhere, folder));
    } else if (planted == u"file"_qs) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        // Giving a folder to another owner takes privilege. Without it chown() returns -1 and this
        // row fails here.
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }

    buttons.view->shareMenu()->actions()[1]->trigger();
    // The viewer must not be reached at all; the refusal shows as a failed save.
    QVERIFY(buttons.opened.isEmpty());
    QVERIFY2(buttons.view->message().startsWith(u"Couldn't save the image"_qs), qPrintable(buttons.view->message()));
    // Nothing of it was changed or written into.
    QCOMPARE(QFile::permissions(elsewhere), QFileDevice::Permissions(0x7755));
    QVERIFY(QDir(elsewhere).isEmpty());
    if (planted == u"foreign"_qs) {
        QCOMPARE(QFile::permissions(folder), QFileDevice::Permissions(0x7755));
        QVERIFY(QDir(folder).isEmpty());
    }
}

void TestShareCard::noImageNoButtons()
{
    // Braces are needed: with parentheses, this would declare a function and not an object.
    Buttons buttons { QImage() };
    QVERIFY(!buttons.view->saveButton());
    QVERIFY(!buttons.view->shareButton());
    QVERIFY(buttons.view->isHidden());
    // Called directly, since there is no button to click. It must return before asking for a path.
    buttons.view->save();
    QVERIFY(buttons.proposed.isEmpty());
}

QTEST_MAIN(TestShareCard)
#include "tst_ShareCard.moc"
