/*
 * Checks the two legal documents, the reader that shows them and the buttons that open it, as one
 * Qt Test class. The first tests compare the text data with expected headings, paragraph counts
 * and bullet rules; the later ones build real widgets and drive them with mouse and key events.
 * The bullet rule of LegalView::bulletLines links both halves: it classifies paragraphs in the
 * data, and the rendered sections are then counted against the same classification. No state
 * passes between tests, since each builds its own windows. The widget tests must show a window and
 * wait for it before they measure it or send input, and the tests that rely on focus wait for an
 * active window.
 */
#include "Features/About/LegalLinks.h"
#include "Features/About/LegalPage.h"
#include "Features/About/LegalText.h"
#include "Features/About/LegalView.h"
#include "Utilities/PillButton.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

namespace {
// The rendered paragraphs of a section (or of the intro): plain texts and bullet lists.
struct Rendered
{
    int plain = 0;
    QList<int> bulletRows; // rows of each bullet list
};

// Walks only the direct children of the section and tells the two kinds apart by object name, so
// renaming those objects or nesting them deeper in the reader makes the counts drop to zero.
// Children with other names, such as a heading, are passed over.
Rendered rendered(QWidget *section)
{
    Rendered result;
    for (QObject *child : section->children()) {
        if (child->objectName() == u"legalParagraph")
            ++result.plain;
        // The rows are searched for recursively inside the list, so a row may be wrapped in
        // further layout widgets. A list of five lines adds a single entry, 5, which keeps the
        // lists of a section apart and in child order.
        if (child->objectName() == u"legalBulletList")
            result.bulletRows << int(child->findChildren<QLabel *>(u"legalBulletLine"_qs).size());
    }
    return result;
}

// Finds a section by its accessible name, which therefore has to equal the heading exactly.
// Returns null when no section matches, so a caller that is not sure of the heading has to test
// the result first.
QWidget *sectionNamed(const LegalView &view, const QString &heading)
{
    for (QWidget *section : view.column()->findChildren<QWidget *>(u"legalSection"_qs))
        if (section->accessibleName() == heading)
            return section;
    return nullptr;
}
} // namespace

// Qt Test calls the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name without that ending, which then runs once for each row.
class TestLegal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pages();
    void paragraphRule_data();
    void paragraphRule();
    void documents_data();
    void documents();
    void noPlatformOfAnotherMaker();
    void readerShowsTheDocument_data();
    void readerShowsTheDocument();
    void readerTabsAndDone();
    void readerScrollsFromTheKeyboard_data();
    void readerScrollsFromTheKeyboard();
    void readerSizes();
    void linksOpenTheReader();
    void overASmallWindowTheReaderIsAWindowOfItsOwn();
};

void TestLegal::pages()
{
    // The order of the cases counts too: the comparison is between lists, so terms has to come
    // before privacy.
    QCOMPARE(allCases<LegalPage>(), (QList<LegalPage> { LegalPage::terms, LegalPage::privacy }));
    QCOMPARE(rawValue(LegalPage::terms), u"Terms of Use"_qs);
    QCOMPARE(rawValue(LegalPage::privacy), u"Privacy Policy"_qs);
    QCOMPARE(fromRawValue<LegalPage>(u"Privacy Policy"_qs), std::optional(LegalPage::privacy));
    QCOMPARE(fromRawValue<LegalPage>(u"Terms of Use"_qs), std::optional(LegalPage::terms));
    // Lookup goes by the raw value, not the enumerator's name, and the next line shows that it is
    // case-sensitive: a small p in the second word is enough for no match.
    QCOMPARE(fromRawValue<LegalPage>(u"terms"_qs), std::nullopt);
    QCOMPARE(fromRawValue<LegalPage>(u"Privacy policy"_qs), std::nullopt);
}

void TestLegal::paragraphRule_data()
{
    QTest::addColumn<QString>("paragraph");
    // An empty optional means "not a bullet list, show as plain text", which is a different result
    // from a list with no lines.
    QTest::addColumn<std::optional<QStringList>>("bullets");
    QTest::newRow("five bullet lines") << u"- a\n- b\n- c\n- d\n- e"_qs
                                       << std::optional(QStringList { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs });
    QTest::newRow("one bullet line") << u"- only"_qs << std::optional(QStringList { u"only"_qs });
    // One line that does not start with a hyphen and a space makes the whole paragraph plain text.
    // The rule never splits a paragraph into text and bullets, so documents must keep the two in
    // separate paragraphs.
    QTest::newRow("text first, then bullets") << u"Intro\n- a\n- b"_qs << std::optional<QStringList>();
    QTest::newRow("bullets, then text") << u"- a\nafter"_qs << std::optional<QStringList>();
    QTest::newRow("empty") << QString() << std::optional<QStringList>();
    // The empty line counts as a line without a bullet, so it spoils the list instead of being
    // skipped.
    QTest::newRow("empty line among bullets") << u"- a\n\n- b"_qs << std::optional<QStringList>();
    QTest::newRow("hyphen without space") << u"-a\n- b"_qs << std::optional<QStringList>();
    // Exactly two characters, the hyphen and one space, are taken off each line. From "-  two
    // spaces" the second space stays, and the hyphen inside "x - y" is left alone.
    QTest::newRow("keeps inner spacing") << u"-  two spaces\n- x - y"_qs
                                         << std::optional(QStringList { u" two spaces"_qs, u"x - y"_qs });
    QTest::newRow("plain text") << u"Just words."_qs << std::optional<QStringList>();
}

void TestLegal::paragraphRule()
{
    QFETCH(QString, paragraph);
    QFETCH(std::optional<QStringList>, bullets);
    QCOMPARE(LegalView::bulletLines(paragraph), bullets);
}

void TestLegal::documents_data()
{
    QTest::addColumn<LegalPage>("page");
    QTest::addColumn<QStringList>("headings");
    // One count for each heading, in the same order as the headings column.
    QTest::addColumn<QList<int>>("paragraphs");
    // Headings of the sections whose paragraphs are bullet lists; the paragraphs of every other
    // section must be plain text.
    QTest::addColumn<QStringList>("bulletSections");
    QTest::newRow("privacy") << LegalPage::privacy
                             << QStringList { u"The short version"_qs, u"Who is responsible"_qs,
                                    u"What stays on your computer"_qs, u"When Tavro uses our servers"_qs,
                                    u"Our service providers"_qs, u"Your account"_qs,
                                    u"Optional: anonymous counts and crash reports"_qs, u"What we never do"_qs,
                                    u"The clipboard"_qs, u"How long we keep things"_qs, u"Your rights"_qs,
                                    u"Why we may use your information"_qs, u"Children"_qs, u"Changes"_qs,
                                    u"Contact"_qs }
                             << QList<int> { 1, 1, 1, 4, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1 }
                             << QStringList { u"The short version"_qs, u"What we never do"_qs };
    // The round brackets in QList<int>(10, 1) make ten entries of 1, one for each heading. With
    // braces it would be a list of the two numbers 10 and 1.
    QTest::newRow("terms") << LegalPage::terms
                           << QStringList { u"Using Tavro"_qs, u"What you dictate"_qs, u"Accuracy"_qs,
                                  u"Availability"_qs, u"Tavro, the Tavries and sharing"_qs, u"Ending your use"_qs,
                                  u"Our responsibility"_qs, u"Changes to these terms"_qs, u"Law"_qs, u"Contact"_qs }
                           << QList<int>(10, 1) << QStringList();
}

void TestLegal::documents()
{
    QFETCH(LegalPage, page);
    QFETCH(QStringList, headings);
    QFETCH(QList<int>, paragraphs);
    QFETCH(QStringList, bulletSections);
    const LegalDocument &doc = page == LegalPage::terms ? LegalText::terms() : LegalText::privacy();
    // The title and the page's raw value are the same string, and linksOpenTheReader expects that
    // string on the buttons too, so a change of wording has to be made in both places.
    QCOMPARE(doc.title, rawValue(page));
    QCOMPARE(doc.lastUpdated, u"12 October 2026"_qs);
    QCOMPARE(doc.intro.size(), 1);
    // The introduction has to be plain text, not a bullet list.
    QVERIFY(!LegalView::bulletLines(doc.intro.first()));
    QStringList seenHeadings;
    QList<int> counts;
    for (const LegalSection &section : doc.sections) {
        seenHeadings << section.heading;
        counts << int(section.paragraphs.size());
        // A set drops duplicates, so equal sizes mean that no paragraph occurs twice within the
        // section. The same text in two different sections would pass.
        QCOMPARE(QSet<QString>(section.paragraphs.begin(), section.paragraphs.end()).size(), section.paragraphs.size());
        for (const QString &paragraph : section.paragraphs) {
            QVERIFY(!paragraph.trimmed().isEmpty());
            // The check is for the bare percent sign, so a document cannot use one in its wording
            // either, for example in "50%".
            QVERIFY2(!paragraph.contains(u'%'), qPrintable(paragraph)); // every placeholder filled in
            // Works in both directions: a listed section fails if one of its paragraphs is not a
            // list, and an unlisted one fails if a paragraph turns into a list.
            QCOMPARE(LegalView::bulletLines(paragraph).has_value(), bulletSections.contains(section.heading));
        }
    }
    QCOMPARE(seenHeadings, headings);
    QCOMPARE(counts, paragraphs);
    if (page == LegalPage::privacy) {
        // The indexes 0 and 7 are the places of the two bullet sections in the privacy headings.
        // The loop above has already shown that both are lists, so the optional can be
        // dereferenced; a section inserted before them means changing these indexes.
        QCOMPARE(LegalView::bulletLines(doc.sections.at(0).paragraphs.first())->size(), 5);
        QCOMPARE(LegalView::bulletLines(doc.sections.at(7).paragraphs.first())->size(), 6);
    }
    // The maker and the one support address, where the reader is told how to reach them.
    QVERIFY(doc.sections.last().paragraphs.first().contains(LegalText::maker));
    QVERIFY(doc.sections.last().paragraphs.first().contains(LegalText::supportEmail));
}

void TestLegal::noPlatformOfAnotherMaker()
{
    // Goes through pointers because a braced list cannot hold references. The introduction,
    // headings and paragraphs are searched, but not the title.
    for (const LegalDocument *doc : { &LegalText::privacy(), &LegalText::terms() }) {
        QStringList all = doc->intro;
        for (const LegalSection &section : doc->sections)
            all << section.heading << section.paragraphs;
        // The word boundaries in the pattern make only whole words count, in the given case. A
        // longer word that merely starts with one of them passes.
        for (const QString &text : all)
            for (const QString &word : { u"Mac"_qs, u"macOS"_qs, u"Apple"_qs, u"System Settings"_qs })
                QVERIFY2(!text.contains(QRegularExpression(u"\\b%1\\b"_qs.arg(word))), qPrintable(text));
    }
}

void TestLegal::readerShowsTheDocument_data()
{
    QTest::addColumn<LegalPage>("page");
    QTest::newRow("terms") << LegalPage::terms;
    QTest::newRow("privacy") << LegalPage::privacy;
}

void TestLegal::readerShowsTheDocument()
{
    QFETCH(LegalPage, page);
    LegalView view(page);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const LegalDocument &doc = view.document();
    // findChildren returns the labels in the order of the widget tree, which is why the title is
    // expected at 0 and the date line at 1. A label added above them in the column would shift
    // both.
    const QList<QLabel *> labels = view.column()->findChildren<QLabel *>();
    QCOMPARE(labels.at(0)->text(), doc.title);
    QCOMPARE(labels.at(1)->text(), u"Last updated 12 October 2026"_qs);
    for (QLabel *label : labels) {
        // Holds for every label in the column, headings and bullet rows included. Plain text
        // format also means that characters such as < in a document appear as written and are not
        // read as markup.
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    for (const LegalSection &section : doc.sections) {
        // Looked up by heading and tested for null on the next line, since rendered() dereferences
        // it at once.
        QWidget *shown = sectionNamed(view, section.heading);
        QVERIFY2(shown, qPrintable(section.heading));
        const Rendered r = rendered(shown);
        // The expected counts are worked out from the document with the same bullet rule, so they
        // follow changes of the text. Plain paragraphs and lists are counted separately, so their
        // order relative to each other is not checked.
        QList<int> bulletRows;
        int plain = 0;
        for (const QString &paragraph : section.paragraphs) {
            if (const auto lines = LegalView::bulletLines(paragraph))
                bulletRows << int(lines->size());
            else
                ++plain;
        }
        QCOMPARE(r.plain, plain);
        QCOMPARE(r.bulletRows, bulletRows);
    }
    // A bullet row shows the line without its hyphen, after an orange bullet.
    if (page == LegalPage::privacy) {
        const auto lines = sectionNamed(view, u"What we never do"_qs)->findChildren<QLabel *>(u"legalBulletLine"_qs);
        QCOMPARE(lines.first()->text(), u"Take screenshots or record your screen"_qs);
    }
}

void TestLegal::readerTabsAndDone()
{
    LegalView view(LegalPage::privacy);
    view.show();
    // Waits for an active window, not just an exposed one, because keyboard focus needs it.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QVERIFY(view.tabButton(LegalPage::privacy)->isChecked());
    QVERIFY(!view.tabButton(LegalPage::terms)->isChecked());
    // A screen reader learns of the selected tab through the accessible state, so that state is
    // checked besides the button's own.
    QCOMPARE(QAccessible::queryAccessibleInterface(view.tabButton(LegalPage::privacy))->state().checked, true);
    QTest::mouseClick(view.tabButton(LegalPage::terms), Qt::LeftButton);
    QCOMPARE(view.page(), LegalPage::terms);
    QVERIFY(view.tabButton(LegalPage::terms)->isChecked());
    QVERIFY(!view.tabButton(LegalPage::privacy)->isChecked());
    QCOMPARE(view.column()->findChildren<QLabel *>().first()->text(), u"Terms of Use"_qs);

    // From the keyboard: the tabs and Done take the focus in order and act on Space.
    view.tabButton(LegalPage::terms)->setFocus();
    // Fixes the Tab order as terms, privacy, Done, document. Widgets added to the header must not
    // come between these in the focus chain.
    QCOMPARE(view.tabButton(LegalPage::terms)->nextInFocusChain(), view.tabButton(LegalPage::privacy));
    QCOMPARE(view.tabButton(LegalPage::privacy)->nextInFocusChain(), view.doneButton());
    QCOMPARE(view.doneButton()->nextInFocusChain(), view.scrollArea());
    // The key event goes straight to the widget named here, so it reaches the privacy tab although
    // the focus was put on the terms tab.
    QTest::keyClick(view.tabButton(LegalPage::privacy), Qt::Key_Space);
    QCOMPARE(view.page(), LegalPage::privacy);
    QCOMPARE(view.doneButton()->text(), u"Done"_qs);

    // Escape is Done.
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(!view.isVisible());
    // Closing only hides this view, which lives on the stack, so it can be shown again to try the
    // Done button as the second way out.
    view.show();
    QTest::mouseClick(view.doneButton(), Qt::LeftButton);
    QVERIFY(!view.isVisible());
}

void TestLegal::readerScrollsFromTheKeyboard_data()
{
    QTest::addColumn<QString>("focus");
    // The key is held as an int in the table and cast back to Qt::Key when it is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Keys that move up start from the bottom of the document, since from the top they could not
    // move anything.
    QTest::addColumn<bool>("fromTheEnd");
    // The expected result: "on" and "back" mean a move that stops short of either end, while "end"
    // and "top" mean exactly the maximum and 0.
    QTest::addColumn<QString>("moves");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Page Down on the page switch") << u"tab"_qs << int(Qt::Key_PageDown) << none << false << u"on"_qs;
    QTest::newRow("Down on the page switch") << u"tab"_qs << int(Qt::Key_Down) << none << false << u"on"_qs;
    QTest::newRow("End on the page switch") << u"tab"_qs << int(Qt::Key_End) << none << false << u"end"_qs;
    QTest::newRow("Page Up on the page switch") << u"tab"_qs << int(Qt::Key_PageUp) << none << true << u"back"_qs;
    QTest::newRow("Page Down on Done") << u"done"_qs << int(Qt::Key_PageDown) << none << false << u"on"_qs;
    QTest::newRow("Down on Done") << u"done"_qs << int(Qt::Key_Down) << none << false << u"on"_qs;
    QTest::newRow("Ctrl+End on Done") << u"done"_qs << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                      << false << u"end"_qs;
    QTest::newRow("Ctrl+Home on Done") << u"done"_qs << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                       << true << u"top"_qs;
    QTest::newRow("Space on the document") << u"document"_qs << int(Qt::Key_Space) << none << false << u"on"_qs;
    QTest::newRow("Shift+Space on the document")
        << u"document"_qs << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << u"back"_qs;
    QTest::newRow("Page Down on the document") << u"document"_qs << int(Qt::Key_PageDown) << none << false << u"on"_qs;
    QTest::newRow("End on the document") << u"document"_qs << int(Qt::Key_End) << none << false << u"end"_qs;
    QTest::newRow("Home on the document") << u"document"_qs << int(Qt::Key_Home) << none << true << u"top"_qs;
}

void TestLegal::readerScrollsFromTheKeyboard()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, fromTheEnd);
    QFETCH(QString, moves);
    LegalView view(LegalPage::privacy);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // The range appears only once the text has been laid out, hence the retry. More than two pages
    // are needed for "on" and "back" to be meaningful: with a page step of 600 and a maximum of
    // 1300, one page down from 0 or up from 1300 stays strictly between the ends.
    QTRY_VERIFY(bar->maximum() > 2 * bar->pageStep());
    const int start = fromTheEnd ? bar->maximum() : 0;
    bar->setValue(start);
    // The casts give the nested conditional one common pointer type. Any focus value other than
    // "tab" or "done" picks the document.
    QWidget *control = focus == u"tab" ? static_cast<QWidget *>(view.tabButton(LegalPage::privacy))
        : focus == u"done"             ? static_cast<QWidget *>(view.doneButton())
                                       : view.scrollArea();
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    QTest::keyClick(control, Qt::Key(key), modifiers);

    // A scrolling key must do nothing else: it may neither close the reader from Done nor switch
    // to the other page from a tab.
    QVERIFY(view.isVisible());
    QCOMPARE(view.page(), LegalPage::privacy);
    if (moves == u"on")
        QVERIFY2(bar->value() > start && bar->value() < bar->maximum(), qPrintable(QString::number(bar->value())));
    else if (moves == u"back")
        QVERIFY2(bar->value() < start && bar->value() > 0, qPrintable(QString::number(bar->value())));
    else if (moves == u"top")
        QCOMPARE(bar->value(), 0);
    else
        QCOMPARE(bar->value(), bar->maximum());
    // At the end the document's last line shows, whole.
    if (moves == u"end") {
        // Reaching the maximum is not enough if the column is laid out too short. The last label's
        // rectangle is therefore moved into viewport coordinates and has to lie wholly inside the
        // viewport.
        QLabel *last = view.column()->findChildren<QLabel *>().last();
        QCOMPARE(last->text(), LegalText::privacy().sections.last().paragraphs.last());
        const QRect shown(last->mapTo(view.scrollArea()->viewport(), QPoint(0, 0)), last->size());
        QVERIFY2(view.scrollArea()->viewport()->rect().contains(shown),
            qPrintable(u"%1,%2 %3x%4"_qs.arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    }
}

void TestLegal::readerSizes()
{
    LegalView view(LegalPage::terms);
    QCOMPARE(view.minimumSize(), QSize(620, 520));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.size(), QSize(700, 720));
    // A request below the minimum is raised to it in both directions, so 200 by 200 gives 620 by
    // 520.
    view.resize(200, 200);
    QCOMPARE(view.size(), QSize(620, 520));
    // However wide the sheet, the column is at most 620 wide and centred.
    view.resize(1400, 800);
    QTRY_COMPARE(view.column()->width(), 620);
    const int left = view.column()->mapTo(&view, QPoint(0, 0)).x();
    const int right = view.width() - left - 620;
    // The scroll bar may take its width from the right-hand side, and halving may lose a pixel.
    // With a 14 px bar, the column is centred in 1386 px: left is 383, right is 1400 - 383 - 620 =
    // 397, and the difference of 14 is within the allowed 15.
    QVERIFY(qAbs(left - right) <= view.scrollArea()->verticalScrollBar()->width() + 1);
    // At the minimum width the column keeps its 28 px margins.
    view.resize(620, 520);
    // 56 is the 28 px margin on both sides, which leaves at most 564 px. The retry gives the
    // layout time to follow the resize.
    QTRY_VERIFY(view.column()->width() <= 620 - 56);
}

void TestLegal::linksOpenTheReader()
{
    QWidget window;
    auto *links = new LegalLinks(PillButtonStyle::Size::small, &window);
    window.resize(960, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(links->button(LegalPage::terms)->text(), u"Terms of Use"_qs);
    QCOMPARE(links->button(LegalPage::privacy)->text(), u"Privacy Policy"_qs);
    QCOMPARE(links->button(LegalPage::terms)->style().size, PillButtonStyle::Size::small);
    QCOMPARE(links->showing(), std::nullopt);

    QTest::mouseClick(links->button(LegalPage::privacy), Qt::LeftButton);
    QCOMPARE(links->showing(), std::optional(LegalPage::privacy));
    // A QPointer turns null when the object is destroyed, which is how the test sees the deletion
    // further down without touching a dead object.
    QPointer<LegalView> sheet = links->sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->page(), LegalPage::privacy);
    // Opened to be read: the document has the keyboard.
    QCOMPARE(window.focusWidget(), sheet->scrollArea());
    // A sheet inside the links' window, over its dimmed content, and whole within it.
    QCOMPARE(sheet->window(), &window);
    QVERIFY(sheet->backdrop() && sheet->backdrop()->isVisible());
    // A lambda, so that the position and size are measured afresh after the window has been
    // resized.
    const auto inWindow = [&] { return QRect(sheet->mapTo(&window, QPoint(0, 0)), sheet->size()); };
    QVERIFY(window.rect().contains(inWindow()));
    // The ideal height of 720 does not fit into 640, so the sheet takes the window's height less
    // the margin above and below.
    QCOMPARE(sheet->height(), 640 - 2 * Sheet::windowMargin);
    // It takes its ideal size where the window has the room, and shrinks with the window.
    window.resize(1400, 1000);
    QTRY_COMPARE(sheet->size(), QSize(700, 720));
    window.resize(960, 600);
    QTRY_COMPARE(sheet->height(), 600 - 2 * Sheet::windowMargin);
    QVERIFY(window.rect().contains(inWindow()));
    // Switches to the terms page before closing, so that the next opening would show the wrong
    // page if it kept the last one.
    QTest::mouseClick(sheet->tabButton(LegalPage::terms), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The links report nothing showing as soon as the sheet closes, while the object itself may
    // live on until the event loop runs, hence the retry on the next line.
    QCOMPARE(links->showing(), std::nullopt);
    QTRY_VERIFY(!sheet); // deleted once closed

    // The next opening starts again on the page of the button pressed.
    QTest::mouseClick(links->button(LegalPage::privacy), Qt::LeftButton);
    QCOMPARE(links->sheet()->page(), LegalPage::privacy);
    links->sheet()->doneButton()->click();
    QCOMPARE(links->showing(), std::nullopt);
}

// A window too small for the reader (a sign-in sheet, 460 wide): the reader is not drawn inside
// it, cut, but comes as a window of its own over it, at its own size, gone with it.
void TestLegal::overASmallWindowTheReaderIsAWindowOfItsOwn()
{
    QDialog small;
    small.resize(460, 437);
    auto *links = new LegalLinks(PillButtonStyle::Size::small, &small);
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    QVERIFY(!LegalView::fitsIn(small.size()));
    // The smallest window that holds the sheet is its minimum size plus 36 in each direction, 656
    // by 556. One pixel less in height, 555, already calls for a separate window.
    QVERIFY(LegalView::fitsIn(QSize(620 + 36, 520 + 36)));
    QVERIFY(!LegalView::fitsIn(QSize(620 + 36, 520 + 35)));

    QTest::mouseClick(links->button(LegalPage::terms), Qt::LeftButton);
    QPointer<LegalView> reader = links->sheet();
    QVERIFY(reader);
    QCOMPARE(links->showing(), std::optional(LegalPage::terms));
    QVERIFY(QTest::qWaitForWindowExposed(reader));
    // A separate window has no dimmed backdrop and is modal instead. It still has the links as its
    // parent widget, which ties its lifetime to theirs.
    QVERIFY(reader->isWindow());
    QVERIFY(!reader->backdrop());
    QCOMPARE(reader->parentWidget(), links);
    QVERIFY(reader->isModal());
    const QRect available = small.screen()->availableGeometry();
    // As a window of its own the reader is sized by the screen's available area, not by the small
    // window, but still not below its minimum of 620 by 520.
    QCOMPARE(reader->size(), LegalView::fitting(available.size()));
    QVERIFY(reader->width() >= 620 && reader->height() >= 520);
    // Over the small window, its middle on the small window's as far as the screen allows.
    QTRY_VERIFY(reader->frameGeometry().intersects(small.frameGeometry()));
    QVERIFY(available.contains(reader->geometry().topLeft()));
    // The whole header within it, and the keyboard on the document.
    QVERIFY(
        reader->rect().contains(QRect(reader->doneButton()->mapTo(reader, QPoint()), reader->doneButton()->size())));
    QTRY_COMPARE(QApplication::focusWidget(), reader->scrollArea());
    QTest::keyClick(reader, Qt::Key_Escape);
    QCOMPARE(links->showing(), std::nullopt);
    QTRY_VERIFY(!reader);

    // It goes with the window it came over.
    links->open(LegalPage::privacy);
    reader = links->sheet();
    QVERIFY(reader && reader->isWindow());
    // Deleting a parent destroys its children at once, so the pointer is checked without a retry.
    // The links also leave the dialog's child list, so the dialog does not delete them a second
    // time.
    delete links;
    QVERIFY(!reader);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestLegal)
#include "tst_Legal.moc"
