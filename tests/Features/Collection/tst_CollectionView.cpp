/*
 * Exercises the Collection screen through real widgets with simulated clicks and keys, over an
 * in-memory store. Screen seeds the account and dictionary and builds the view; showing the view
 * records earned skills and fills the grid, a card opens the showcase over it, and closing the
 * showcase makes the view let go of it. Tests that depend on focus or scrolling show the view and
 * wait for its window before sending input. The rules for columns, art height, tilt and spring are
 * also checked directly, without a window.
 */
#include "Features/Collection/CollectionCard.h"
#include "Features/Collection/CollectionView.h"
#include "Features/Collection/TavryShowcase.h"
#include "Models/Account.h"
#include "Models/DictionaryEntry.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/Accessibility.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/FakeInsertionPlatform.h"

#include "Features/Collection/ProgressBar.h"
#include "Utilities/OverlayText.h"
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// A Collection screen over an in-memory store whose account has `words` and `unlocked`.
struct Screen
{
    // Members are destroyed in reverse order, so the view goes first, then the clipboard and
    // account store it works with, and the rig with its clock last. Keep the view below what it
    // uses.
    AppStateRig rig;
    std::unique_ptr<AccountStore> accounts;
    FakeClipboard clipboard;
    std::unique_ptr<CollectionView> view;

    explicit Screen(qint64 words = 0, const QStringList &unlocked = {}, int dictionaryWords = 0,
        bool reduceMotion = false, QSize size = QSize(960, 720), bool accountService = true)
    {
        rig.clock.setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0), QTimeZone::utc()));
        AppState &state = rig.make();
        ModelContext &context = rig.openStore();
        const QDateTime now = rig.clock.now();
        auto account = std::make_shared<Account>(std::nullopt, 0, now, now, now);
        account->setWordsAllTime(words);
        account->setSpecialsUnlocked(unlocked);
        context.insert(account);
        for (int i = 0; i < dictionaryWords; ++i) {
            context.insert(std::make_shared<DictionaryEntry>(
                QUuid::createUuid(), u"word%1"_qs.arg(i), std::nullopt, std::nullopt, now));
        }
        // The account and words are saved before the store is attached, and the store is handed to
        // the state before the view is built, so each step finds what it depends on in place.
        context.save();
        accounts = std::make_unique<AccountStore>(AccountStore::Environment { &rig.clock, {} });
        accounts->attach(context);
        state.setAccountStore(accounts.get());
        ShareCardButtons::Environment share;
        share.clipboard = &clipboard;
        view = std::make_unique<CollectionView>(state, share, reduceMotion, accountService);
        view->resize(size);
    }

    CollectionCard *card(int index) { return view->grid()->card(index); }
};

} // namespace

class TestCollectionView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Accessibility::install(); }
    void opensOnWordsAndSwitchesTabs();
    void cardsAndTheirHelp();
    void gridColumns_data();
    void gridColumns();
    void cardsAreMadeAsTheyScrollIn();
    void showingRecordsSkillsWithoutACelebration();
    void keyboard();
    void artHeights_data();
    void artHeights();
    void tilt();
    void showcaseCloses();
    void showcaseHoldsTheKeyboard_data();
    void showcaseHoldsTheKeyboard();
    void copyConfirmationKeepsTheRows_data();
    void copyConfirmationKeepsTheRows();
    void lockedShowcaseHasCloseOnly();
    void eachVisitStartsOnWords();
};

void TestCollectionView::opensOnWordsAndSwitchesTabs()
{
    Screen screen;
    screen.view->show();
    QCOMPARE(screen.view->tab(), CollectionTab::words);
    QCOMPARE(screen.view->countLabel()->text(), u"0 of 66"_qs);
    QCOMPARE(screen.view->pageTitle()->subtitleLabel()->text(),
        u"A new Tavry every time your words add up to something famous."_qs);
    QCOMPARE(screen.view->tabButton(CollectionTab::words)->countText(), u"0/46"_qs);
    QCOMPARE(screen.view->tabButton(CollectionTab::specials)->countText(), u"0/11"_qs);
    QCOMPARE(screen.view->tabButton(CollectionTab::skills)->countText(), u"0/9"_qs);
    QVERIFY(screen.view->tabButton(CollectionTab::words)->isChecked());
    QCOMPARE(screen.view->grid()->entries().size(), 46);

    QTest::mouseClick(screen.view->tabButton(CollectionTab::specials), Qt::LeftButton);
    QCOMPARE(screen.view->tab(), CollectionTab::specials);
    QVERIFY(screen.view->tabButton(CollectionTab::specials)->isChecked());
    QVERIFY(!screen.view->tabButton(CollectionTab::words)->isChecked());
    QVERIFY(screen.view->tabButton(CollectionTab::specials)->isCheckable());
    QVERIFY(QAccessible::queryAccessibleInterface(screen.view->tabButton(CollectionTab::specials))->state().selected);
    QVERIFY(!QAccessible::queryAccessibleInterface(screen.view->tabButton(CollectionTab::words))->state().selected);
    QCOMPARE(screen.view->pageTitle()->subtitleLabel()->text(),
        u"Unlocked by when you dictate: late nights, early mornings, holidays and seasons."_qs);
    QCOMPARE(screen.view->grid()->entries(), screen.view->entries().specials);
    QCOMPARE(screen.card(0)->entry().id(), Specials::all().first().id());
}

// 31 words and the welcome identifier put four kinds of card side by side: the welcome card (0), a
// collected milestone (1), the one being worked toward (2) and one further off (3).
void TestCollectionView::cardsAndTheirHelp()
{
    Screen screen(31, { u"original"_qs });
    screen.view->show();
    CollectionCard *welcome = screen.card(0);
    QCOMPARE(welcome->toolTip(), u"See Tavry"_qs);
    QVERIFY(!welcome->progressBar());
    CollectionCard *haiku = screen.card(1);
    QCOMPARE(haiku->toolTip(), u"See The Haiku Poet"_qs);
    CollectionCard *next = screen.card(2);
    QCOMPARE(next->toolTip(), u"See what unlocks this one"_qs);
    QVERIFY(next->hasProgressEdge());
    QVERIFY(next->progressBar());
    QCOMPARE(next->progressBar()->value(), 0.5);
    QCOMPARE(next->titleText()->text(), u"Locked"_qs);
    QCOMPARE(next->footnoteText()->text(), u"19 words to go"_qs);
    // A locked card never gives away who is behind it.
    QVERIFY(next->accessibleName().startsWith(u"Locked Tavry, Locked, "_qs));
    QVERIFY(!next->accessibleName().contains(next->entry().character.name));
    CollectionCard *later = screen.card(3);
    QVERIFY(!later->hasProgressEdge());
    QVERIFY(!later->progressBar());
    // Cards with and without a progress bar have the same height, which keeps the grid's rows
    // even.
    QCOMPARE(later->height(), CollectionCard::cardHeight);
    QCOMPARE(next->height(), CollectionCard::cardHeight);
}

// The numbers follow from columns of at least 190, gaps of 12 and a cap of 260. Two fit exactly at
// 2 * 190 + 12 = 392, and 924 gives (924 - 3 * 12) / 4 = 222. Below 190 a single column shrinks to
// the room there is.
void TestCollectionView::gridColumns_data()
{
    QTest::addColumn<qreal>("room");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qreal>("width");
    QTest::newRow("narrow") << qreal(150) << 1 << qreal(150);
    QTest::newRow("one wide") << qreal(300) << 1 << qreal(260);
    QTest::newRow("two just fit") << qreal(392) << 2 << qreal(190);
    QTest::newRow("four") << qreal(924) << 4 << qreal(222);
    // A seventh column would need 7 * 190 + 6 * 12 = 1402, just over the 1400 offered, so six
    // share it at about 223 each.
    QTest::newRow("six at most 260") << qreal(1400) << 6 << qreal((1400 - 60) / 6.0);
}

void TestCollectionView::gridColumns()
{
    QFETCH(qreal, room);
    QFETCH(int, columns);
    QFETCH(qreal, width);
    const auto [n, w] = CollectionGrid::columnsFor(room);
    QCOMPARE(n, columns);
    QCOMPARE(w, width);
    QVERIFY(w <= CollectionGrid::maximumColumn);
}

// The window is only 500 high so that the 46 cards, twelve rows at four columns, cannot all be in
// view at the start.
void TestCollectionView::cardsAreMadeAsTheyScrollIn()
{
    Screen screen(0, {}, 0, false, QSize(960, 500));
    screen.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.view.get()));
    CollectionGrid *grid = screen.view->grid();
    QCOMPARE(grid->columnCount(), 4);
    const int first = grid->madeCount();
    QVERIFY2(first > 0 && first < 46, qPrintable(QString::number(first)));
    auto *scroll = screen.view->findChild<QScrollArea *>();
    // isVisible() would not do here: a widget scrolled out of its viewport still counts as visible
    // to Qt, so the caption's accessible state is read instead.
    const auto onScreen = [](CollectionCard *card) {
        return !QAccessible::queryAccessibleInterface(card->titleText())->state().offscreen;
    };
    QVERIFY(onScreen(grid->card(0)));
    // No events are processed before the next check, so the cards have to be made directly in
    // response to the scroll bar's new value.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QVERIFY(grid->madeCount() > first);
    QVERIFY(grid->card(45)->isVisible());
    // What scrolled out of view is not reported on screen to assistive technology: the first
    // card's caption now, where the last card's is.
    QApplication::processEvents();
    QVERIFY(onScreen(grid->card(45)));
    QVERIFY(!onScreen(grid->card(0)));
}

// Ten dictionary words are enough for one skill. The check before show() makes sure that building
// the view does not record it yet; it is stored when the view appears, in time for the counts and
// without a celebration.
void TestCollectionView::showingRecordsSkillsWithoutACelebration()
{
    Screen screen(0, {}, 10);
    QVERIFY(!screen.accounts->specialsUnlocked().contains(u"librarian"_qs));
    screen.view->show();
    QVERIFY(screen.accounts->specialsUnlocked().contains(u"librarian"_qs));
    QVERIFY(screen.rig.celebrations.isEmpty());
    QCOMPARE(screen.view->tabButton(CollectionTab::skills)->countText(), u"1/9"_qs);
    QCOMPARE(screen.view->countLabel()->text(), u"1 of 66"_qs);
}

// Right moves on by one card and Down by a whole row, so with four columns Down leads from card 1
// to card 5.
void TestCollectionView::keyboard()
{
    Screen screen;
    screen.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.view.get()));
    screen.card(0)->setFocus();
    QTest::keyClick(screen.card(0), Qt::Key_Right);
    QVERIFY(screen.card(1)->hasFocus());
    QTest::keyClick(screen.card(1), Qt::Key_Down);
    QVERIFY(screen.card(5)->hasFocus());
    QTest::keyClick(screen.card(5), Qt::Key_Return);
    QVERIFY(screen.view->showing());
    QCOMPARE(screen.view->showing()->id(), screen.view->entries().words[5].id());
    QTest::keyClick(screen.view->showcase(), Qt::Key_Escape);
    QVERIFY(!screen.view->showing());
}

// The rows fit the offered height less 300, kept between 180 and 400: 560 gives 260, 800 would
// give 500 and is held at 400, and 300 would give 0 and is raised to 180.
void TestCollectionView::artHeights_data()
{
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("art");
    QTest::newRow("800") << 800 << 400;
    QTest::newRow("700") << 700 << 400;
    QTest::newRow("560") << 560 << 260;
    QTest::newRow("480") << 480 << 180;
    QTest::newRow("300") << 300 << 180;
}

void TestCollectionView::artHeights()
{
    QFETCH(int, offered);
    QFETCH(int, art);
    QCOMPARE(TavryShowcase::artHeight(offered), art);
    // The same rule is checked on a real view, where the height offered to the showcase is that of
    // the whole view. The width stays the same in each row.
    Screen screen(12, {}, 0, false, QSize(900, offered));
    screen.view->show();
    screen.view->showEntry(screen.view->entries().words[1]);
    QCOMPARE(screen.view->showcase()->art()->height(), art);
    QCOMPARE(screen.view->showcase()->art()->width(), 440);
}

void TestCollectionView::tilt()
{
    // A point runs from -0.5 to 0.5 across the picture on both axes, with zero at its centre,
    // which is also the resting position.
    const ShowcaseTilt resting = ShowcaseTilt::at(QPointF());
    QCOMPARE(resting.shadowOpacity, 0.08);
    QCOMPARE(resting.shadowOffset, QPointF(0, 14));
    QVERIFY(resting.transform(QRectF(0, 0, 440, 400)).isIdentity());

    const ShowcaseTilt corner = ShowcaseTilt::at(QPointF(-0.5, -0.5));
    QCOMPARE(corner.yawDegrees, -11.0);
    QCOMPARE(corner.pitchDegrees, 8.0);
    // The picture shifts toward the pointer, up and left, while its shadow moves the other way,
    // from (0, 14) to (10, 19), and darkens.
    QCOMPARE(corner.offset, QPointF(-7, -5));
    QCOMPARE(corner.shadowOpacity, 0.18);
    QCOMPARE(corner.shadowOffset, QPointF(10, 19));
    // The picture's centre only moves by the offset; the side under the pointer is pressed away
    // and, seen in perspective, comes out shorter than the other side.
    const QRectF frame(0, 0, 440, 400);
    const QTransform turned = corner.transform(frame);
    QCOMPARE(turned.map(frame.center()), frame.center() + QPointF(-7, -5));
    // TxProject is the type of a transform with perspective; an affine one would leave the left
    // and right sides equally long.
    QVERIFY(turned.type() == QTransform::TxProject);
    const qreal left = QLineF(turned.map(frame.topLeft()), turned.map(frame.bottomLeft())).length();
    const qreal right = QLineF(turned.map(frame.topRight()), turned.map(frame.bottomRight())).length();
    QVERIFY2(left < right, qPrintable(u"%1 %2"_qs.arg(left).arg(right)));

    // The pointer at the picture's top-left corner leans it there; leaving brings it back.
    Screen screen(12);
    screen.view->show();
    screen.view->showEntry(screen.view->entries().words[1]);
    ShowcaseArt *art = screen.view->showcase()->art();
    // pointerAt sets the target and settle brings the tilt to it, which spares the test waiting
    // for animation frames. The corner works out as 0 / 440 - 0.5 and 0 / 400 - 0.5, and nullopt
    // means that the pointer has left.
    art->pointerAt(QPointF(0, 0));
    QCOMPARE(art->targetTilt(), QPointF(-0.5, -0.5));
    art->settle();
    QCOMPARE(art->tilt(), QPointF(-0.5, -0.5));
    art->pointerAt(std::nullopt);
    art->settle();
    QCOMPARE(art->tilt(), QPointF());

    // The spring gets there and stays, without running away.
    SpringPoint spring(0.35, 0.7);
    spring.setTarget(QPointF(0.5, -0.5));
    qreal seconds = 0;
    // step returns true while the spring is still moving. The limit of 5 seconds ends the loop for
    // a spring that never comes to rest, so the test fails below instead of hanging.
    while (spring.step(1.0 / 60) && seconds < 5)
        seconds += 1.0 / 60;
    QVERIFY2(seconds < 2, qPrintable(QString::number(seconds)));
    QCOMPARE(spring.value(), QPointF(0.5, -0.5));

    // Under reduce motion the picture stays flat.
    Screen still(12, {}, 0, true);
    still.view->show();
    still.view->showEntry(still.view->entries().words[1]);
    ShowcaseArt *flat = still.view->showcase()->art();
    flat->pointerAt(QPointF(0, 0));
    // Settling first rules out that the picture is flat merely because the animation has not run
    // yet.
    flat->settle();
    QCOMPARE(flat->tilt(), QPointF());
}

void TestCollectionView::showcaseCloses()
{
    Screen screen(12);
    screen.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.view.get()));
    const CollectionEntry haiku = screen.view->entries().words[1];
    QTest::mouseClick(screen.card(1), Qt::LeftButton);
    QCOMPARE(screen.view->showing(), std::optional(haiku));
    TavryShowcase *showcase = screen.view->showcase();
    QVERIFY(showcase->shareButtons());
    QCOMPARE(showcase->nameLabel()->text(), u"The Haiku Poet"_qs);

    // A click on the card itself does nothing; one beside it closes.
    QTest::mouseClick(showcase->card(), Qt::LeftButton, {}, QPoint(20, showcase->card()->height() - 10));
    QVERIFY(screen.view->showing());
    // This position is relative to the showcase, which reaches beyond its card. The local pointer
    // is not used again once the showcase has closed; later steps ask the view for the new one.
    QTest::mouseClick(showcase, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!screen.view->showing());
    QVERIFY(!screen.view->showcase());

    screen.view->showEntry(haiku);
    QTest::mouseClick(screen.view->showcase()->closeButton(), Qt::LeftButton);
    QVERIFY(!screen.view->showing());

    screen.view->showEntry(haiku);
    QTest::keyClick(screen.view->showcase(), Qt::Key_Escape);
    QVERIFY(!screen.view->showing());
}

// At 12 words card 1 is collected and card 2 is locked. A locked entry has no share buttons, which
// leaves the close button alone.
void TestCollectionView::showcaseHoldsTheKeyboard_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("buttons");
    QTest::newRow("collected: share, save and close") << 1 << 3;
    QTest::newRow("locked: close alone") << 2 << 1;
}

void TestCollectionView::showcaseHoldsTheKeyboard()
{
    QFETCH(int, card);
    QFETCH(int, buttons);
    Screen screen(12);
    // An action with a window-wide shortcut shows whether Ctrl+1 still gets past the open
    // showcase.
    auto *windowCommand = new QAction(screen.view.get());
    windowCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    screen.view->addAction(windowCommand);
    QSignalSpy commands(windowCommand, &QAction::triggered);
    screen.view->show();
    // Exposed is not enough here: focusWidget() and shortcuts need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(screen.view.get()));
    screen.card(card)->setFocus();
    QTest::keyClick(screen.card(card), Qt::Key_Return);
    TavryShowcase *showcase = screen.view->showcase();
    QVERIFY(showcase);
    QCOMPARE(QApplication::focusWidget(), showcase->closeButton());

    // Tab and Shift+Tab go round the showcase's buttons, each in turn, and nothing behind it.
    for (const Qt::Key key : { Qt::Key_Tab, Qt::Key_Backtab }) {
        QSet<QWidget *> reached;
        // Two full rounds and one press more, 7 for three buttons and 3 for one, so the focus has
        // to wrap around and not just reach the last button.
        for (int presses = 0; presses < 2 * buttons + 1; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(
                focused && showcase->isAncestorOf(focused), focused ? focused->metaObject()->className() : "nothing");
            reached.insert(focused);
        }
        QCOMPARE(reached.size(), buttons);
    }
    // The window's shortcuts wait.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(commands.size(), 0);

    // Escape closes it, and the keyboard is back on the card that opened it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!screen.view->showing());
    QCOMPARE(QApplication::focusWidget(), screen.card(card));
    // The same keys now trigger the action, which proves that the earlier zero came from the open
    // showcase and not from a shortcut that never worked.
    QTest::keyClick(screen.card(card), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(commands.size(), 1);
}

void TestCollectionView::copyConfirmationKeepsTheRows_data()
{
    QTest::addColumn<int>("height");
    QTest::newRow("roomy") << 800;
    QTest::newRow("smallest art") << 480;
}

void TestCollectionView::copyConfirmationKeepsTheRows()
{
    QFETCH(int, height);
    Screen screen(12, {}, 0, false, QSize(900, height));
    screen.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.view.get()));
    screen.view->showEntry(screen.view->entries().words[1]);
    TavryShowcase *showcase = screen.view->showcase();
    const auto placeOf
        = [showcase](const QWidget *widget) { return QRect(widget->mapTo(showcase, QPoint()), widget->size()); };
    // The order matters: the checks below use 0 for the art, 1 for the name and 2 for the share
    // button.
    const auto rows = [&] {
        return QList<QRect> { placeOf(showcase->art()), placeOf(showcase->nameLabel()),
            placeOf(showcase->shareButtons()->shareButton()), placeOf(showcase->closeButton()) };
    };
    const QList<QRect> before = rows();
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the extra 1:
    // with a bottom of 399 and a top of 420 the gap is 20.
    QCOMPARE(before[1].top() - before[0].bottom() - 1, 20); // the padding above the name

    showcase->shareButtons()->copyImage();
    QCOMPARE(showcase->shareButtons()->message(), u"Image copied."_qs);
    // Qt posts layout requests instead of acting on them at once, so they are delivered before
    // measuring again; otherwise the rows could match merely because nothing had been laid out
    // yet.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    QCOMPARE(rows(), before);
    // The line has room of its own: under the buttons, whole, inside the card.
    const BrandLabel *line = nullptr;
    for (const BrandLabel *label : showcase->card()->findChildren<BrandLabel *>()) {
        if (label->isVisible() && label->text() == u"Image copied.")
            line = label;
    }
    QVERIFY(line);
    const QRect shown = placeOf(line);
    QVERIFY(shown.top() > before[2].bottom());
    QVERIFY(shown.height() >= line->heightForWidth(line->width()));
    QVERIFY2(placeOf(showcase->card()).contains(shown),
        qPrintable(u"%1 in %2"_qs.arg(shown.bottom()).arg(placeOf(showcase->card()).bottom())));
}

void TestCollectionView::lockedShowcaseHasCloseOnly()
{
    Screen screen(31);
    screen.view->show();
    const CollectionEntry next = screen.view->entries().words[2];
    screen.view->showEntry(next);
    TavryShowcase *showcase = screen.view->showcase();
    QVERIFY(!showcase->shareButtons());
    QVERIFY(showcase->closeButton());
    QCOMPARE(showcase->nameLabel()->text(), u"Locked"_qs);
    // Gathers the text of all labels in the showcase, so the hidden name is searched for
    // everywhere and not only where a collected card shows it.
    const QStringList texts = [&] {
        QStringList all;
        for (const BrandLabel *label : showcase->findChildren<BrandLabel *>())
            all.append(label->text());
        return all;
    }();
    QVERIFY(texts.contains(u"19 words to go"_qs));
    QVERIFY(!texts.join(u" "_qs).contains(next.character.name));
    QCOMPARE(showcase->art()->accessibleName(), u"Locked Tavry"_qs);
}

// The tab and the open showcase are both left changed before the view is hidden. The checks come
// after it is shown again, so they do not settle which of the two events does the reset.
void TestCollectionView::eachVisitStartsOnWords()
{
    Screen screen(12);
    screen.view->show();
    screen.view->setTab(CollectionTab::skills);
    screen.view->showEntry(screen.view->entries().skills[0]);
    screen.view->hide();
    screen.view->show();
    QCOMPARE(screen.view->tab(), CollectionTab::words);
    QVERIFY(!screen.view->showing());
    QVERIFY(!screen.view->showcase());
}

QTEST_MAIN(TestCollectionView)
#include "tst_CollectionView.moc"
