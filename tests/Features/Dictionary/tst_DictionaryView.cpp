/*
 * Drives the dictionary screen as a user would, with real key, mouse, hover and menu events on a
 * shown window, and checks the chips, the word count and the store behind them. A test fills a
 * Screen with add(), then calls open(), which saves the words and builds the view on the same
 * context. From there the test reads rows through the view's model and finds chips by asking the
 * grid where each row is drawn. Editors open without blocking the test and are followed through
 * guarded pointers until they are gone. Most checks name chips by row, so they depend on the sort
 * order in force.
 */
#include "Features/Dictionary/DictionaryModel.h"
#include "Features/Dictionary/DictionaryView.h"
#include "Features/Dictionary/WordChip.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/OverlayText.h"
#include "Utilities/PillButton.h"
#include "Utilities/TextLinkButton.h"
#include "support/StoreSql.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>

namespace {

// A fixed start in UTC, so the entries' times depend neither on the clock nor on the time zone of
// the machine.
const QDateTime kBase(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc());

// One store with one view on it. The words go in before open(), because the view is built there
// and the tests read its rows right afterwards.
struct Screen
{
    explicit Screen(ModelConfiguration configuration = ModelConfiguration::inMemory())
        : container(tavroSchema(), configuration)
    { }
    ModelContext &context() { return container.mainContext(); }
    void add(const QString &word, std::optional<QString> pronunciation = std::nullopt,
        std::optional<QString> notes = std::nullopt)
    {
        // Each word is dated one minute later for every entry already counted: the first at 10:00,
        // the second at 10:01, the third at 10:02. The order of the add() calls is thus the order
        // by age, which the tests of the recent sort rely on.
        context().insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), word, pronunciation, notes,
            kBase.addSecs(60 * context().fetchCount<DictionaryEntry>())));
    }
    void open()
    {
        // Saving first leaves the context without pending changes, so a later hasChanges() speaks
        // of what the view did and not of this setup.
        context().save();
        // Errors the view reports are collected here instead of being shown, so that a test can
        // count them.
        view = std::make_unique<DictionaryView>(context(), [this](const StoreError &error) { failures.append(error); });
        view->resize(1100, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    WordGrid *grid() const { return view->grid(); }
    QStringList chips() const
    {
        QStringList words;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            words.append(view->model()->index(row).data().toString());
        return words;
    }
    // The rectangle is in viewport coordinates, and so the mouse events built from it must go to
    // the viewport and not to the grid itself.
    QRect chip(int row) const { return grid()->visualRect(view->model()->index(row)); }
    void hover(int row, QPoint at = {}) const
    {
        // A null point, which in Qt is also (0, 0), stands for the middle of the chip.
        const QPoint point = at.isNull() ? chip(row).center() : at;
        QMouseEvent move(QEvent::MouseMove, point, grid()->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        // Sent straight to the viewport, so the real pointer stays where it is and the hover does
        // not depend on the window system.
        QApplication::sendEvent(grid()->viewport(), &move);
    }
    // Asks the delegate for the button's place, so the tests follow the button if its size or
    // margin changes.
    QPoint deleteButton(int row) const
    {
        return WordChipDelegate::deleteButtonRect(QRectF(chip(row))).center().toPoint();
    }
    qint64 stored() { return context().fetchCount<DictionaryEntry>(); }

    // Declared before the view and therefore destroyed after it, since the view works on this
    // container's main context.
    ModelContainer container;
    std::unique_ptr<DictionaryView> view;
    QList<StoreError> failures;
};

} // namespace

// Every test builds its own Screen, so no words or windows pass from one to the next. Qt Test
// takes the slots ending in _data as the source of rows for the test of the same name.
class TestDictionaryView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addOpensTheSheet_data();
    void addOpensTheSheet();
    void gridLayout();
    void hoverDeleteButtonDeletesAndTheRestEdits();
    void menuItems();
    void deletingFallsBackToNoMatchThenEmpty();
    void countIgnoresTheSearch();
    void noMatchKeepsTheSearchAsTyped();
    void aLongSearchTakesTwoLinesAtMost_data();
    void aLongSearchTakesTwoLinesAtMost();
    void sortButtons();
    void keyboard();
    void accessibleNames();
    void failedDeleteIsReported();
    void editedWordTakesItsPlace();
};

void TestDictionaryView::addOpensTheSheet_data()
{
    // Picks the way in: "ctrl+n", "first" for the button of the empty screen, and any other text
    // for the button in the header.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("escape");
    QTest::newRow("Ctrl+N, Cancel") << u"ctrl+n"_qs << false;
    QTest::newRow("Ctrl+N, Escape") << u"ctrl+n"_qs << true;
    QTest::newRow("Add Your First Word, Cancel") << u"first"_qs << false;
    QTest::newRow("Add Word, Escape") << u"add"_qs << true;
}

void TestDictionaryView::addOpensTheSheet()
{
    QFETCH(QString, how);
    QFETCH(bool, escape);
    Screen screen;
    screen.open();
    // Empty whatever the search; the header stays.
    screen.view->searchField()->setText(u"kan"_qs);
    QCOMPARE(screen.view->content(), DictionaryView::Content::empty);
    QVERIFY(screen.view->searchField()->isVisible());
    QCOMPARE(screen.view->countLabel()->text(), u"0"_qs);
    QCOMPARE(screen.view->addButton()->toolTip(), u"Add word (Ctrl+N)"_qs);
    if (how == u"ctrl+n") {
        // The shortcut must work while the cursor is in the search field, where a line edit could
        // otherwise take the key for itself.
        screen.view->searchField()->lineEdit()->setFocus();
        QTest::keyClick(screen.view->searchField()->lineEdit(), Qt::Key_N, Qt::ControlModifier);
    } else if (how == u"first") {
        QVERIFY(screen.view->addFirstButton()->isVisible());
        screen.view->addFirstButton()->click();
    } else {
        screen.view->addButton()->click();
    }
    // The guarded pointer turns null when the editor is deleted, which is how the tests notice
    // that a sheet is really gone and not just hidden.
    QPointer<DictionaryEntryEditor> editor = screen.view->editor();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QVERIFY(!editor->mode().isEdit());
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QCOMPARE(editor->width(), 440);
    // Something is typed so that leaving the sheet has a word to throw away; the store and the
    // context must both stay untouched.
    editor->wordField()->setText(u"Kanban"_qs);
    if (escape)
        QTest::keyClick(editor->wordField(), Qt::Key_Escape);
    else
        editor->cancelButton()->click();
    // Waits with the event loop running, because the editor may be deleted only after the click or
    // key has returned.
    QTRY_VERIFY(!editor);
    QCOMPARE(screen.stored(), 0);
    QVERIFY(!screen.context().hasChanges());
}

void TestDictionaryView::gridLayout()
{
    Screen screen;
    for (const QString &word : { u"apple"_qs, u"Banana"_qs, u"cherry"_qs, u"date"_qs })
        screen.add(word);
    screen.open();
    QCOMPARE(screen.view->content(), DictionaryView::Content::grid);
    // The order ignores case: a plain comparison of character codes would put the capital B of
    // Banana before apple.
    QCOMPARE(screen.chips(), (QStringList { u"apple"_qs, u"Banana"_qs, u"cherry"_qs, u"date"_qs }));
    const QRect a = screen.chip(0);
    const QRect b = screen.chip(1);
    const QRect c = screen.chip(2);
    const QRect d = screen.chip(3);
    // Only a lower bound, as the font of the machine may make the chips taller.
    QVERIFY(a.height() >= WordChipDelegate::minimumHeight);
    QCOMPARE(b.width(), a.width());
    QCOMPARE(c.width(), a.width());
    QCOMPARE(b.top(), a.top());
    QCOMPARE(c.top(), a.top());
    // QRect::right() is the last column inside the rectangle, hence the extra 1. A chip 100 wide
    // at x = 0 has right() 99, so a neighbour at x = 110 is 110 - 99 - 1 = 10 away.
    QCOMPARE(b.left() - a.right() - 1, WordGrid::gap);
    QCOMPARE(c.left() - b.right() - 1, WordGrid::gap);
    // The fourth starts the next row, one gap lower.
    QCOMPARE(d.left(), a.left());
    QCOMPARE(d.top() - a.bottom() - 1, WordGrid::gap);
}

void TestDictionaryView::hoverDeleteButtonDeletesAndTheRestEdits()
{
    Screen screen;
    screen.add(u"Kanban"_qs, u"kan ban"_qs);
    screen.add(u"Grafana"_qs);
    screen.open();
    QVERIFY(!screen.grid()->hoveredIndex().isValid());
    // Row 1 is Kanban although it was added first, since the chips start out in alphabetical
    // order.
    screen.hover(1);
    QCOMPARE(screen.grid()->hoveredIndex().row(), 1);
    // A click on the chip, even close to the button, edits.
    const QPoint beside = screen.deleteButton(1) - QPoint(16, -8);
    // The point lies 16 to the left of the button's centre and 8 below it. This check proves that
    // it misses the button, without which the click below would test the wrong thing.
    QVERIFY(!WordChipDelegate::hitsDeleteButton(QRectF(screen.chip(1)), beside));
    QTest::mouseClick(screen.grid()->viewport(), Qt::LeftButton, {}, beside);
    QPointer<DictionaryEntryEditor> editor = screen.view->editor();
    QVERIFY(editor);
    QVERIFY(editor->mode().isEdit());
    QCOMPARE(editor->mode().entry()->word(), u"Kanban"_qs);
    // The sheet has to be gone before the next click, or the check that no editor opens would find
    // this one.
    editor->reject();
    QTRY_VERIFY(!editor);
    // The button deletes, and only deletes.
    screen.hover(0);
    QTest::mouseClick(screen.grid()->viewport(), Qt::LeftButton, {}, screen.deleteButton(0));
    QVERIFY(!screen.view->editor());
    QCOMPARE(screen.chips(), QStringList { u"Kanban"_qs });
    // The count together with the clean context below shows that the deletion was saved at once
    // and is not still pending.
    QCOMPARE(screen.stored(), 1);
    QCOMPARE(screen.view->countLabel()->text(), u"1"_qs);
    QVERIFY(!screen.context().hasChanges());
}

void TestDictionaryView::menuItems()
{
    Screen screen;
    screen.add(u"Kanban"_qs);
    screen.add(u"Grafana"_qs);
    screen.open();
    // The menu is built but not shown, so its actions can be triggered directly, with no popup to
    // steer.
    QMenu *menu = screen.grid()->menuFor(screen.view->model()->index(1));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), u"Edit\u2026"_qs);
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->text(), u"Delete"_qs);
    actions[0]->trigger();
    QPointer<DictionaryEntryEditor> editor = screen.view->editor();
    QVERIFY(editor && editor->mode().isEdit());
    QCOMPARE(editor->mode().entry()->word(), u"Kanban"_qs);
    editor->reject();
    QTRY_VERIFY(!editor);
    // The same menu still points at Kanban in row 1, because the edit before it was cancelled and
    // moved nothing.
    actions[2]->trigger();
    QCOMPARE(screen.chips(), QStringList { u"Grafana"_qs });
    QCOMPARE(screen.stored(), 1);
    // The test owns the menu and frees it once its actions have been used.
    delete menu;
}

void TestDictionaryView::deletingFallsBackToNoMatchThenEmpty()
{
    Screen screen;
    screen.add(u"Kanban"_qs);
    screen.add(u"Grafana"_qs);
    screen.open();
    screen.view->searchField()->setText(u"kan"_qs);
    QCOMPARE(screen.chips(), QStringList { u"Kanban"_qs });
    // Rows count within the search result: row 0 is Kanban here, while without the search it would
    // be Grafana. Grafana stays in the store, which is why the screen says "no match" and not
    // "empty".
    screen.view->deleteRow(0);
    QCOMPARE(screen.view->content(), DictionaryView::Content::noMatch);
    QCOMPARE(screen.view->noMatchLabel()->text(), u"No matches for \"kan\""_qs);
    screen.view->clearSearchButton()->click();
    QCOMPARE(screen.view->searchField()->text(), QString());
    QCOMPARE(screen.view->content(), DictionaryView::Content::grid);
    // Grafana is the last word, so this time the store itself runs out and the empty state takes
    // over.
    screen.view->deleteRow(0);
    QCOMPARE(screen.view->content(), DictionaryView::Content::empty);
    QCOMPARE(screen.view->countLabel()->text(), u"0"_qs);
    QCOMPARE(screen.stored(), 0);
}

void TestDictionaryView::countIgnoresTheSearch()
{
    Screen screen;
    // Numbers 0 and 1 become "Kanban 0" and "Kanban 1", the other ten "word 2" to "word 11". The
    // lower case search below finds the two, while the count stays at 12.
    for (int i = 0; i < 12; ++i)
        screen.add(i < 2 ? u"Kanban %1"_qs.arg(i) : u"word %1"_qs.arg(i));
    screen.open();
    QCOMPARE(screen.view->countLabel()->text(), u"12"_qs);
    screen.view->searchField()->setText(u"kanban"_qs);
    QCOMPARE(screen.chips().size(), 2);
    QCOMPARE(screen.view->countLabel()->text(), u"12"_qs);
}

void TestDictionaryView::noMatchKeepsTheSearchAsTyped()
{
    Screen screen;
    screen.add(u"apple"_qs);
    screen.add(u"Banana"_qs);
    screen.open();
    // Banana was added last, so the recent order is the reverse of the alphabetical one and a
    // silent return to the default would show.
    screen.view->setSort(DictionarySort::recent);
    // Spaces alone count as no search, so both words stay on screen.
    screen.view->searchField()->setText(u"   "_qs);
    QCOMPARE(screen.view->content(), DictionaryView::Content::grid);
    QCOMPARE(screen.chips(), (QStringList { u"Banana"_qs, u"apple"_qs }));
    // The message repeats the spaces around the search as they were typed.
    screen.view->searchField()->setText(u"  zzz "_qs);
    QCOMPARE(screen.view->content(), DictionaryView::Content::noMatch);
    QCOMPARE(screen.view->noMatchLabel()->text(), u"No matches for \"  zzz \""_qs);
    QVERIFY(screen.view->clearSearchButton()->isVisible());
    screen.view->clearSearchButton()->click();
    QCOMPARE(screen.view->content(), DictionaryView::Content::grid);
    // The order survives searching and clearing.
    QCOMPARE(screen.chips(), (QStringList { u"Banana"_qs, u"apple"_qs }));
}

void TestDictionaryView::aLongSearchTakesTwoLinesAtMost_data()
{
    QTest::addColumn<QString>("piece"); // repeated to 600 characters and more
    // Has spaces to wrap at, whereas the row after it has none and must be broken inside the word.
    QTest::newRow("words") << u"zebra crossing "_qs;
    QTest::newRow("one long word, as a pasted address") << u"x"_qs;
}

// A search as long as a dictation (dictated or pasted into the field) wraps to two lines inside
// the screen, the second cut short with an ellipsis, with "Clear search" under them.
void TestDictionaryView::aLongSearchTakesTwoLinesAtMost()
{
    QFETCH(QString, piece);
    Screen screen;
    screen.add(u"apple"_qs);
    screen.open();
    QString search;
    // Whole pieces are added until the length is reached: 40 of the 15 characters of "zebra
    // crossing ", or 600 of the single letter.
    while (search.size() < 600)
        search += piece;
    screen.view->searchField()->setText(search);
    QCOMPARE(screen.view->content(), DictionaryView::Content::noMatch);
    // Lets the pending layout work run before lines and positions are read.
    QApplication::processEvents();
    const OverlayText *label = screen.view->noMatchLabel();
    // text() keeps the whole message, while shownLines() gives what is left of it after wrapping
    // and cutting.
    QCOMPARE(label->text(), u"No matches for \""_qs + search + u'"');
    const QStringList lines = label->shownLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.last().endsWith(u'\u2026'), qPrintable(lines.last()));
    // The casts give both entries one type, which the braced list needs.
    for (const QWidget *part :
        { static_cast<const QWidget *>(label), static_cast<const QWidget *>(screen.view->clearSearchButton()) }) {
        QVERIFY(part->isVisible());
        // Nothing of it is cut at the edge of the tile, or of anything else that holds it.
        for (const QWidget *holder = part->parentWidget(); holder != screen.view->parentWidget();
             holder = holder->parentWidget()) {
            // The part's rectangle is moved into the holder's coordinates, where the holder's own
            // rect() starts at (0, 0). The walk goes up through the view itself and ends at the
            // view's parent, which is null for a top level window.
            const QRect place(part->mapTo(holder, QPoint()), part->size());
            QVERIFY2(holder->rect().contains(place),
                qPrintable(QString::fromLatin1(part->metaObject()->className()) + u" in "_qs
                    + QString::fromLatin1(holder->metaObject()->className())));
        }
    }
}

void TestDictionaryView::sortButtons()
{
    Screen screen;
    screen.add(u"cherry"_qs);
    screen.add(u"apple"_qs);
    screen.open();
    SortButton *az = screen.view->sortButton(DictionarySort::alphabetical);
    SortButton *recent = screen.view->sortButton(DictionarySort::recent);
    QCOMPARE(az->text(), u"A\u2013Z"_qs);
    QCOMPARE(recent->text(), u"Recent"_qs);
    // A to Z is the order a new view starts with.
    QVERIFY(az->isChecked() && !recent->isChecked());
    QCOMPARE(screen.chips(), (QStringList { u"apple"_qs, u"cherry"_qs }));
    QTest::mouseClick(recent, Qt::LeftButton);
    QVERIFY(recent->isChecked() && !az->isChecked());
    QCOMPARE(screen.view->sort(), DictionarySort::recent);
    // apple was added last, so newest first also puts it ahead of cherry.
    QCOMPARE(screen.chips(), (QStringList { u"apple"_qs, u"cherry"_qs }));
    QTest::mouseClick(az, Qt::LeftButton);
    QCOMPARE(screen.view->sort(), DictionarySort::alphabetical);
}

void TestDictionaryView::keyboard()
{
    Screen screen;
    for (const QString &word : { u"apple"_qs, u"Banana"_qs, u"cherry"_qs, u"date"_qs })
        screen.add(word);
    screen.open();
    screen.grid()->setFocus();
    // At this window width the grid has three columns, with date alone in the second row under
    // apple. Down therefore goes from row 0 to 3, Up goes back to 0, and Right twice ends on 2,
    // cherry.
    screen.grid()->setCurrentIndex(screen.view->model()->index(0));
    QTest::keyClick(screen.grid(), Qt::Key_Down);
    QCOMPARE(screen.grid()->currentIndex().row(), 3);
    QTest::keyClick(screen.grid(), Qt::Key_Up);
    QCOMPARE(screen.grid()->currentIndex().row(), 0);
    QTest::keyClick(screen.grid(), Qt::Key_Right);
    QTest::keyClick(screen.grid(), Qt::Key_Right);
    QCOMPARE(screen.grid()->currentIndex().row(), 2);
    QTest::keyClick(screen.grid(), Qt::Key_Return);
    QPointer<DictionaryEntryEditor> editor = screen.view->editor();
    QVERIFY(editor && editor->mode().isEdit());
    QCOMPARE(editor->mode().entry()->word(), u"cherry"_qs);
    editor->reject();
    QTRY_VERIFY(!editor);
    // The menu key opens the current chip's menu.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    // The event carries no position, so the menu has to come from the current index, which is
    // still cherry.
    QApplication::sendEvent(screen.grid(), &menuKey);
    // The menu opens without blocking, so sendEvent() has returned and the open popup can be
    // fetched here.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 3);
    menu->actions()[2]->trigger();
    menu->close();
    QCOMPARE(screen.chips(), (QStringList { u"apple"_qs, u"Banana"_qs, u"date"_qs }));
}

void TestDictionaryView::accessibleNames()
{
    Screen screen;
    screen.add(u"Kanban"_qs, u"kan ban"_qs, u"board"_qs);
    screen.open();
    const QModelIndex index = screen.view->model()->index(0);
    // The spoken text holds the word and its pronunciation; the note "board" is left out.
    QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), u"Kanban, Sounds like \"kan ban\""_qs);
    QCOMPARE(screen.view->addButton()->accessibleName(), u"Add Word"_qs);
    QCOMPARE(screen.view->searchField()->lineEdit()->placeholderText(), u"Search your words"_qs);
    // The delete button names itself.
    screen.hover(0);
    const QPoint at = screen.deleteButton(0);
    // A tooltip request made by hand spares the wait for the pointer to rest on the button.
    QHelpEvent help(QEvent::ToolTip, at, screen.grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(screen.grid()->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), u"Delete Kanban"_qs);
    // Takes the tooltip down so that it does not linger into the next test.
    QToolTip::hideText();
}

void TestDictionaryView::failedDeleteIsReported()
{
    // Declared before the Screen, so the directory is removed only after the store in it has been
    // closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dictionary.store"_qs);
    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    // A short limit, so that meeting a lock on the store does not hold up the test for long.
    configuration.busyTimeout = std::chrono::milliseconds(50);
    Screen screen(configuration);
    screen.add(u"Kanban"_qs);
    screen.add(u"Grafana"_qs);
    screen.open();
    // The trigger goes in after open() has saved both words and makes SQLite refuse any later
    // delete from that table. The view then meets a real failure of the store instead of a
    // simulated one.
    QCOMPARE(runOnStore(path,
                 "CREATE TRIGGER refuse BEFORE DELETE ON ZDICTIONARYENTRY BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        QString());
    // Row 0 is Grafana, the first in alphabetical order.
    screen.view->deleteRow(0);
    QCOMPARE(screen.failures.size(), 1);
    // The screen goes on without the word; the deletion waits in the context.
    QCOMPARE(screen.chips(), QStringList { u"Kanban"_qs });
    QCOMPARE(screen.view->countLabel()->text(), u"1"_qs);
    QVERIFY(screen.context().hasChanges());
}

void TestDictionaryView::editedWordTakesItsPlace()
{
    Screen screen;
    screen.add(u"apple"_qs);
    screen.add(u"cherry"_qs);
    screen.open();
    // Row 0 is apple, the word that is to move behind cherry.
    screen.view->openEditor(DictionaryEntryEditor::Mode::edit(screen.view->model()->entry(0)));
    QPointer<DictionaryEntryEditor> editor = screen.view->editor();
    QVERIFY(editor);
    // The editor knows the whole dictionary, its own word included.
    editor->wordField()->setText(u"Cherry"_qs);
    // "Cherry" differs from the stored cherry only in its capital, which is enough to count as a
    // duplicate and block saving.
    QVERIFY(!editor->saveButton()->isEnabled());
    editor->wordField()->setText(u"zucchini"_qs);
    editor->pronunciationField()->setText(u"zoo kee nee"_qs);
    editor->saveButton()->click();
    QTRY_VERIFY(!editor);
    // The new spelling sorts last, so the chip moves from row 0 to row 1 without the view being
    // rebuilt.
    QCOMPARE(screen.chips(), (QStringList { u"cherry"_qs, u"zucchini"_qs }));
    QCOMPARE(screen.view->model()->index(1).data(DictionaryModel::SecondLineRole).toString(),
        u"Sounds like \"zoo kee nee\""_qs);
    QCOMPARE(screen.view->countLabel()->text(), u"2"_qs);
}

// Supplies a main() with a QApplication, which the widgets need.
QTEST_MAIN(TestDictionaryView)
#include "tst_DictionaryView.moc"
