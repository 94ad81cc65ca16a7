/*
 * Drives the session detail screen, list and detail together, against a real model store with
 * fakes for the rewriter, the clock, the clipboard and the mail opener. A test fills a Screen with
 * sessions, opens the view on one of them, then acts through buttons, keys or the router and
 * compares what the widgets, the store and the fakes hold. Rewrites stay held until the test
 * answers them, so the running state can be examined before the result. Time is fixed, and the
 * fake clock moves only when a test advances it.
 */
#include "App/AppRouter.h"
#include "Features/History/SessionDetailParts.h"
#include "Features/History/SessionDetailView.h"
#include "Features/History/SessionListView.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Chip.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"
#include "Utilities/Spinner.h"
#include "Utilities/TextLinkButton.h"
#include "support/FakeClock.h"
#include "support/FakeCompositionProvider.h"
#include "support/FakeInsertionPlatform.h"
#include "support/StoreSql.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrlQuery>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

const QTimeZone kBerlin("Europe/Berlin");
// A Thursday, 18:00 in Berlin. Sessions are dated back from here, so the day headers and the time
// label come out the same on every run.
const QDateTime kNow = Calendar(kBerlin).date(2026, 3, 12, 18);

// Handed to the view in open(), so that days and times follow kNow, Berlin and US English rather
// than the settings of the machine.
SessionDates dates()
{
    return SessionDates(Calendar(kBerlin), kNow, QLocale(QLocale::English, QLocale::UnitedStates));
}

// The raw and the clean transcript are the same text here; tests that must tell the two apart use
// spoken(). Passing an id lets two sessions share one.
std::shared_ptr<DictationSession> makeSession(const QString &text, const QDateTime &timestamp,
    std::optional<QString> app = u"Mail"_qs, std::optional<QUuid> id = std::nullopt)
{
    return std::make_shared<DictationSession>(id.value_or(QUuid::createUuid()), timestamp, text, text, std::nullopt,
        OutputMode::clean, std::nullopt, app, 1.0, std::nullopt, std::nullopt);
}

// A session with everything the detail shows: what was said, the voice and the speech length.
std::shared_ptr<DictationSession> spoken(const QString &clean, const QString &raw,
    std::optional<QString> voice = std::nullopt, std::optional<QString> app = u"Mail"_qs, double seconds = 6.0)
{
    // Dated 17:00, an hour before kNow, which wroteTile() expects to read as a Thursday afternoon
    // time.
    return std::make_shared<DictationSession>(QUuid::createUuid(), kNow.addSecs(-3600), raw, clean, std::nullopt,
        OutputMode::clean, u"org.gnome.Evolution"_qs, app, seconds, std::nullopt, voice);
}

// The order counts: enabled() and spinning() collect in this order and are compared with this list
// directly, and keyboardAndNames() expects Tab to reach the buttons in the same order.
const QList<RewriteAction> kActions { RewriteAction::makeShorter, RewriteAction::moreFormal,
    RewriteAction::convertToBullets, RewriteAction::summarize };

// A store, a router and the screen over them, with a rewriter, a clock, a clipboard and a mail
// opener of the test's own.
struct Screen
{
    // In memory unless a test needs a file it can reach from outside, as failedSaveIsReported()
    // does.
    explicit Screen(ModelConfiguration configuration = ModelConfiguration::inMemory())
        : container(tavroSchema(), configuration)
    {
        // A rewrite started by a button does not end until answerHeld() releases it, which gives
        // the tests time to look at spinners and disabled buttons.
        rewriter->holdRewrites = true;
        // The lambdas here capture this, so a Screen must stay where it was built. A test that
        // wants another rewriter replaces this one before open(), which passes the actions to the
        // view.
        actions.rewriter = [this] { return rewriter; };
        actions.clock = &clock;
        actions.clipboard = &clipboard;
        // The address is recorded even when mailWorks is false, so opened lists the attempts and
        // not the successes.
        actions.share.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return mailWorks;
        };
        // Stands in for the save dialog: an empty savePath is the answer of a cancelled one.
        actions.share.chooseSavePath = [this](QWidget *) { return savePath; };
    }
    // The session's place in sessions is the index that open() takes. Saving at once leaves the
    // context without pending changes, which later checks of hasChanges() rely on.
    void add(const std::shared_ptr<DictationSession> &session)
    {
        sessions.append(session);
        context().insert(session);
        context().save();
    }
    SessionRewriteButton *button(RewriteAction action) const { return view->rewriteButton(action); }
    // The buttons that can be pressed now.
    QList<RewriteAction> enabled() const
    {
        QList<RewriteAction> result;
        for (const RewriteAction action : kActions) {
            if (button(action)->isEnabled())
                result.append(action);
        }
        return result;
    }
    QList<RewriteAction> spinning() const
    {
        QList<RewriteAction> result;
        for (const RewriteAction action : kActions) {
            if (button(action)->spinner()->isVisible())
                result.append(action);
        }
        return result;
    }
    std::optional<RewriteAction> selectedButton() const
    {
        // Comes back empty both when no button is selected and when several are, so a comparison
        // with an action passes only if that button alone is selected.
        std::optional<RewriteAction> result;
        for (const RewriteAction action : kActions) {
            if (button(action)->isSelected()) {
                if (result)
                    return std::nullopt; // more than one: never right
                result = action;
            }
        }
        return result;
    }
    QString shownText() const { return view->shownTextView()->toPlainText(); }
    QString wroteLabel() const { return view->wroteLabel()->text(); }
    QString words() const { return view->wordCountLabel()->text(); }
    // Reads the label only while it is on screen. An empty result means no error is shown, even if
    // the hidden label still holds an old text.
    QString error() const
    {
        return view->rewriteErrorLabel()->isVisible() ? view->rewriteErrorLabel()->text() : QString();
    }
    // Rewrites with `action`, answering `answer` (or failing when absent) once released.
    void rewriteAndRelease(RewriteAction action, const std::optional<QString> &answer)
    {
        button(action)->click();
        answerHeld(answer);
    }
    // Ends the held rewrite with a result or a failure. Both fields are set each time, so a
    // failure from an earlier call cannot leak into a later success.
    void answerHeld(const std::optional<QString> &answer)
    {
        rewriter->rewriteAnswer = answer;
        rewriter->rewriteFailure
            = answer ? std::exception_ptr() : std::make_exception_ptr(std::runtime_error("rewriter down"));
        // The release alone does not finish the rewrite. With a view the helper waits until
        // rewriting() is empty; leavingWhileRewriting() destroys the view first, and then there is
        // no state to watch, so the event loop just runs for 20 ms.
        rewriter->releaseRewrites();
        // The held rewrite resumes from the event loop.
        if (view)
            QTRY_VERIFY(!view->rewriting());
        else
            QTest::qWait(20);
    }

    // `count` sessions, newest first an hour apart from 17:00 today: "s0" is the newest.
    void fill(int count, int hoursApart = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Every third one is also "blue", for searches that show some rows.
            const QString text = i % 3 == 2 ? u"s%1 blue"_qs.arg(i) : u"s%1"_qs.arg(i);
            // With hoursApart 1, s2 is dated 15:00 today. With 12 it is 24 hours older than s0, so
            // 17:00 yesterday, which is how tests get a second day header.
            sessions.append(makeSession(text, kNow.addSecs(-3600 - i * 3600 * hoursApart)));
            context().insert(sessions.last());
        }
        context().save();
    }
    // `selected` is an index into sessions and not a row of the list, which also has day headers.
    void open(std::optional<int> selected = std::nullopt)
    {
        // The router gets the selection before the view is built, so the view has to pick it up
        // while starting, without a change signal to react to.
        if (selected)
            router.setSelectedSessionID(sessions[*selected]->id());
        view = std::make_unique<SessionDetailView>(
            context(), router, [this](const StoreError &error) { failures.append(error.description()); }, actions,
            nullptr, &dates);
        // The fixed size keeps scrolling and line wrapping comparable between runs. The view must
        // be shown, because isVisible() is false for the children of a window that is not.
        view->resize(900, 640);
        view->show();
    }
    ModelContext &context() { return container.mainContext(); }
    // The texts of the session rows, top to bottom, and the headers as "#label".
    QStringList rows() const
    {
        // After fill(3) this gives "#Today", "s0", "s1", "s2 blue". The "#" keeps a header from
        // being taken for a session with the same text.
        QStringList result;
        SessionListModel *model = view->listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            const bool header = index.data(SessionListModel::KindRole).toInt() == int(SessionListModel::Kind::day);
            result.append(header ? u"#"_qs + index.data(SessionListModel::LabelRole).toString()
                                 : index.data(SessionListModel::CleanTextRole).toString());
        }
        return result;
    }
    // Looks the router's id up in sessions, which keeps deleted ones too: an id left on a deleted
    // session gives that session's text, and "?" means an id the test never made. With a shared id
    // the first match wins, so twinIdsDeleteOnlyTheSelectedRow() asks the view instead.
    QString selectedText() const
    {
        const auto id = router.selectedSessionID();
        for (const auto &session : sessions) {
            if (id && session->id() == *id)
                return session->cleanTranscript();
        }
        return id ? u"?"_qs : QString();
    }
    // Deletes through the confirmation, choosing "Delete" or "Cancel".
    void confirmDelete(bool confirm)
    {
        // Only opens the dialog. Nothing is deleted until its action button is clicked below.
        view->requestDelete();
        ConfirmationDialog *box = view->confirmation();
        QVERIFY(box);
        // Window modal blocks the window the dialog belongs to, not the other windows of the
        // application.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->title(), u"Delete this session?"_qs);
        QCOMPARE(box->message(), u"The transcript is removed from this computer. This cannot be undone."_qs);
        QCOMPARE(box->actionButton()->text(), u"Delete"_qs);
        QCOMPARE(box->cancelButton()->text(), u"Cancel"_qs);
        (confirm ? box->actionButton() : box->cancelButton())->click();
        // The dialog may go away only once the event loop runs, so this waits. Without it a
        // following call could find the old dialog still there.
        QTRY_VERIFY(!view->confirmation());
    }
    qint64 stored() { return context().fetchCount<DictationSession>(); }

    ModelContainer container;
    AppRouter router;
    QList<std::shared_ptr<DictationSession>> sessions;
    QStringList failures;
    // Shared, so the test can go on answering the same fake that the view received.
    std::shared_ptr<FakeCompositionProvider> rewriter = std::make_shared<FakeCompositionProvider>();
    FakeClock clock;
    FakeClipboard clipboard;
    QList<QUrl> opened;
    bool mailWorks = true;
    QString savePath;
    SessionDetailActions actions;
    // Declared last so that it is destroyed first, while the store, the router, the clock and the
    // clipboard it was given still exist. Keep new members that the view uses above it.
    std::unique_ptr<SessionDetailView> view;
};

} // namespace

// Qt Test calls the private slots in the order of declaration, and calls a slot once for each row
// that its _data() partner adds.
class TestSessionDetailView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deleting_data();
    void deleting();
    void cancelChangesNothing();
    void twinIdsDeleteOnlyTheSelectedRow();
    void failedSaveIsReported();
    void noResultsAndBack();
    void keyboardChoosesRows();
    void accessibleRows();
    void savedSessionKeepsTheTopRowInPlace();
    void vanishedSessionShowsGoneAndClears();
    void searchFieldClearButton();
    void wroteTile_data();
    void wroteTile();
    void speechLength_data();
    void speechLength();
    void runningRewrite();
    void failureAfterSuccessKeepsTheRewrite();
    void secondRewriteStartsFromTheCleanText();
    void copyAndShareTakeTheShownText();
    void shareFailures();
    void selectionChangeDropsLateResults_data();
    void selectionChangeDropsLateResults();
    void leavingWhileRewriting_data();
    void leavingWhileRewriting();
    void copiedTurnsBackAfterEachClick();
    void keyboardAndNames();
    void youSaidIsCutButSelectsAll();
    void homeAndDelete();
    void mailUrlCarriesEveryCharacter();
};

void TestSessionDetailView::deleting_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("hoursApart");
    QTest::addColumn<QString>("search");
    // An index into Screen::sessions, so it names the same session whatever the search shows.
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("expected"); // the text of the next selection, empty for none
    QTest::addColumn<bool>("highlighted"); // the selected row is highlighted before the delete

    // The rows fix one rule: the selection goes to the row below the deleted one, to the row above
    // if there is none below, and is cleared if no row is left.
    QTest::newRow("newest selects the one below") << 10 << 1 << QString() << 0 << u"s1"_qs << true;
    QTest::newRow("oldest selects the one above") << 10 << 1 << QString() << 9 << u"s8 blue"_qs << true;
    QTest::newRow("the only session clears") << 1 << 1 << QString() << 0 << QString() << true;
    // 17:00 and 05:00 today, then yesterday and older.
    QTest::newRow("last of Today selects Yesterday's newest") << 4 << 12 << QString() << 1 << u"s2 blue"_qs << true;
    // "blue" shows s2, s5 and s8.
    QTest::newRow("search: next visible, not next stored") << 10 << 1 << u"blue"_qs << 5 << u"s8 blue"_qs << true;
    // Of s2, s5 and s8 the last is deleted, so the choice goes up to s5, although s9 is still
    // stored and only hidden by the search.
    QTest::newRow("search: the last visible selects the one above")
        << 10 << 1 << u"blue"_qs << 8 << u"s5 blue"_qs << true;
    // "s3" matches one session, while s5 is the one selected. A deleted session that has no row
    // has no neighbours either, so nothing is chosen afterwards.
    QTest::newRow("search hides the selection: cleared") << 10 << 1 << u"s3"_qs << 5 << QString() << false;
}

void TestSessionDetailView::deleting()
{
    QFETCH(int, count);
    QFETCH(int, hoursApart);
    QFETCH(QString, search);
    QFETCH(int, selected);
    QFETCH(QString, expected);
    QFETCH(bool, highlighted);
    Screen screen;
    screen.fill(count, hoursApart);
    screen.open(selected);
    if (!search.isEmpty())
        screen.view->searchField()->setText(search);
    // The detail keeps its session even when the search has hidden its row; only the highlight in
    // the list goes, as the next check shows.
    QCOMPARE(screen.view->selected(), screen.sessions[selected]);
    QCOMPARE(screen.view->listView()->selectionModel()->selectedIndexes().size(), highlighted ? 1 : 0);
    screen.confirmDelete(true);
    QCOMPARE(screen.stored(), count - 1);
    QCOMPARE(screen.selectedText(), expected);
    // The texts within one run are all different, so this shows that the very session has left the
    // list.
    QVERIFY(!screen.rows().contains(screen.sessions[selected]->cleanTranscript()));
    QVERIFY(screen.failures.isEmpty());
    // A deletion that leaves nothing selected must not look like a session that vanished: the
    // router's id is cleared, not left pointing at the deleted record.
    if (expected.isEmpty())
        QVERIFY(!screen.view->showsGone());
}

void TestSessionDetailView::cancelChangesNothing()
{
    Screen screen;
    screen.fill(3);
    screen.open(1);
    const QStringList before = screen.rows();
    screen.confirmDelete(false);
    QCOMPARE(screen.stored(), 3);
    QCOMPARE(screen.selectedText(), u"s1"_qs);
    QCOMPARE(screen.rows(), before);
    // Nothing may be left pending either, or a later save of something else would carry out the
    // cancelled deletion.
    QVERIFY(!screen.context().hasChanges());
}

// Two records with one id: the deletion has to go by the record on show, because going by the id
// would take both or the wrong one.
void TestSessionDetailView::twinIdsDeleteOnlyTheSelectedRow()
{
    Screen screen;
    const QUuid shared = QUuid::createUuid();
    screen.sessions = { makeSession(u"newer twin"_qs, kNow.addSecs(-60), u"Mail"_qs, shared),
        makeSession(u"older twin"_qs, kNow.addSecs(-120), u"Mail"_qs, shared),
        makeSession(u"other"_qs, kNow.addSecs(-180)) };
    for (const auto &session : screen.sessions)
        screen.context().insert(session);
    screen.context().save();
    screen.open(0);
    // Both twins match the router's id. The newer one, which comes first in the list, is the one
    // shown.
    QCOMPARE(screen.view->selected(), screen.sessions[0]);
    screen.confirmDelete(true);
    // Only the newer twin went; its neighbour carries the same id and is shown now.
    QCOMPARE(screen.stored(), 2);
    QVERIFY(screen.sessions[0]->isDeleted());
    QVERIFY(!screen.sessions[1]->isDeleted());
    // The router's id is the same before and after the deletion, so the view must move to the
    // other record without the id changing.
    QCOMPARE(screen.view->selected(), screen.sessions[1]);
    QCOMPARE(screen.rows(), (QStringList { u"#Today"_qs, u"older twin"_qs, u"other"_qs }));
}

void TestSessionDetailView::failedSaveIsReported()
{
    // Declared before the Screen, so the folder is removed only after the store in it has been
    // destroyed.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"history.store"_qs);
    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    configuration.busyTimeout = std::chrono::milliseconds(50);
    Screen screen(configuration);
    // The sessions are saved before the rule is added, since a trigger can only be made on a table
    // that exists.
    screen.fill(3);
    screen.open(0);
    // A rule in the file refuses every deletion of a session.
    QCOMPARE(runOnStore(path,
                 "CREATE TRIGGER refuse BEFORE DELETE ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        QString());
    // SQLite aborts the DELETE because of the trigger, so the save fails while the context has
    // already dropped the session.
    screen.confirmDelete(true);
    QCOMPARE(screen.failures.size(), 1);
    // The screen goes on: the row is gone, the next session chosen, the deletion still pending.
    QCOMPARE(screen.selectedText(), u"s1"_qs);
    QCOMPARE(screen.rows(), (QStringList { u"#Today"_qs, u"s1"_qs, u"s2 blue"_qs }));
    // The failed deletion is not rolled back in the context, so hasChanges() stays true after the
    // error has been reported.
    QVERIFY(screen.context().hasChanges());
}

void TestSessionDetailView::noResultsAndBack()
{
    Screen screen;
    screen.fill(5);
    screen.open(0);
    QVERIFY(screen.view->noResultsLabel()->isHidden());
    screen.view->searchField()->setText(u"zebra"_qs);
    // Waits for the search to empty the list; the label is checked only after that.
    QTRY_VERIFY(screen.view->listModel()->hasNoResults());
    QVERIFY(screen.view->noResultsLabel()->isVisible());
    QCOMPARE(screen.view->noResultsLabel()->text(), u"No results"_qs);
    QCOMPARE(screen.rows(), QStringList());
    // The detail still shows the chosen session.
    QCOMPARE(screen.view->selected(), screen.sessions[0]);
    screen.view->searchField()->setText(QString());
    QVERIFY(screen.view->noResultsLabel()->isHidden());
    // Five sessions, from 17:00 back to 13:00, plus the one "Today" header make six rows.
    QCOMPARE(screen.rows().size(), 6);
}

void TestSessionDetailView::keyboardChoosesRows()
{
    Screen screen;
    screen.fill(4, 12); // Today: s0 s1; Yesterday: s2 s3
    screen.open(0);
    screen.view->activateWindow();
    SessionListView *list = screen.view->listView();
    list->setFocus();
    // The rows are 0 "Today", 1 s0, 2 s1, 3 "Yesterday", 4 s2, 5 s3. The first Down goes to 2 and
    // the second to 4, passing the header at 3.
    list->setCurrentIndex(screen.view->listModel()->index(1)); // s0
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down); // over the "Yesterday" header
    QCOMPARE(list->currentIndex().data(SessionListModel::CleanTextRole).toString(), u"s2 blue"_qs);
    QCOMPARE(screen.selectedText(), u"s0"_qs); // moving alone chooses nothing
    // Return here and the keypad's Enter below are different key codes, and both have to choose
    // the current row.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(screen.selectedText(), u"s2 blue"_qs);
    // From row 4 back over the header to row 2, so headers are skipped in both directions.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().data(SessionListModel::CleanTextRole).toString(), u"s1"_qs);
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(screen.selectedText(), u"s1"_qs);
    // A click chooses too.
    const QRect s3 = list->visualRect(screen.view->listModel()->index(5));
    // Aims at row 5, the fourth session, since two headers stand above it. The click goes to the
    // viewport, which is the widget that receives mouse events in a Qt item view.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, s3.center());
    QCOMPARE(screen.selectedText(), u"s3"_qs);
}

void TestSessionDetailView::accessibleRows()
{
    Screen screen;
    screen.sessions = { makeSession(u"Hello there"_qs, kNow.addSecs(-60), u"Slack"_qs),
        makeSession(u"No app"_qs, kNow.addSecs(-120), std::nullopt),
        makeSession(QString(), kNow.addSecs(-180), u"Mail"_qs) };
    for (const auto &session : screen.sessions)
        screen.context().insert(session);
    screen.context().save();
    screen.open(1);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(screen.view->listView());
    QVERIFY(list);
    QStringList names;
    QList<bool> selected;
    // Children with other roles are passed over; day headers do count as list items and so appear
    // in the names.
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        if (child->role() == QAccessible::ListItem) {
            names.append(child->text(QAccessible::Name));
            selected.append(child->state().selected);
        }
    }
    // A row is named by its app and then its text. Without an app it says "Dictation", as the chip
    // in the detail does, and an empty text still leaves the comma.
    QCOMPARE(names, (QStringList { u"Today"_qs, u"Slack, Hello there"_qs, u"Dictation, No app"_qs, u"Mail, "_qs }));
    // The session at index 1 is the third item, because the "Today" header comes first.
    QCOMPARE(selected, (QList<bool> { false, false, true, false }));
}

void TestSessionDetailView::savedSessionKeepsTheTopRowInPlace()
{
    Screen screen;
    screen.fill(200, 1);
    screen.open(0);
    SessionListView *list = screen.view->listView();
    // The scroll range grows as the list is laid out. Setting 1500 before the range reaches that
    // far would be cut down to the current maximum.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 2000);
    list->verticalScrollBar()->setValue(1500);
    const QModelIndex top = list->topVisibleIndex();
    const QString topText = top.data(SessionListModel::CleanTextRole).toString();
    const int topY = list->visualRect(top).top();
    // Makes sure that the top row is a session: a row without text could not be recognised again
    // after the list changes.
    QVERIFY(!topText.isEmpty());
    // A new dictation, and a purge of an older one above the top row.
    screen.context().insert(makeSession(u"new"_qs, kNow.addSecs(-30)));
    screen.context().save();
    // The new session is dated 30 seconds before kNow, so it goes in at row 1, right under the
    // "Today" header and above everything on screen.
    QCOMPARE(screen.rows().value(1), u"new"_qs);
    QCOMPARE(list->topVisibleIndex().data(SessionListModel::CleanTextRole).toString(), topText);
    // The same text at the same height means that the scroll position moved along with the
    // inserted row; with an unchanged scroll value the text would have shifted down.
    QCOMPARE(list->visualRect(list->topVisibleIndex()).top(), topY);
    screen.context().remove(screen.sessions[3]);
    screen.context().save();
    QCOMPARE(list->topVisibleIndex().data(SessionListModel::CleanTextRole).toString(), topText);
    // Compared with the first topY again, so the insertion and the removal together must leave no
    // drift.
    QCOMPARE(list->visualRect(list->topVisibleIndex()).top(), topY);
}

void TestSessionDetailView::vanishedSessionShowsGoneAndClears()
{
    Screen screen;
    screen.fill(3);
    screen.open(1);
    QVERIFY(!screen.view->showsGone());
    // Deleted elsewhere (the history cleared from the settings, say).
    screen.context().removeAll<DictationSession>();
    screen.context().save();
    QVERIFY(screen.view->showsGone());
    // The order matters: the save shows the "gone" state at once while the router still holds the
    // id, and the id is cleared later from the event loop. That is why the first check is
    // immediate and the second one waits.
    QVERIFY(screen.router.selectedSessionID());
    QTRY_VERIFY(!screen.router.selectedSessionID());
    QCOMPARE(screen.rows(), QStringList());
    // An id that names nothing from the start.
    screen.router.setSelectedSessionID(QUuid::createUuid());
    // An id that never had a record takes the same way as a deleted one: shown as gone first, then
    // cleared.
    QVERIFY(screen.view->showsGone());
    QTRY_VERIFY(!screen.router.selectedSessionID());
}

void TestSessionDetailView::searchFieldClearButton()
{
    BentoSearchField field(u"Search history"_qs, 170, true);
    field.show();
    QVERIFY(field.clearButton()->isHidden());
    QCOMPARE(field.lineEdit()->placeholderText(), u"Search history"_qs);
    QCOMPARE(field.clearButton()->accessibleName(), u"Clear search"_qs);
    // A single space is enough to bring up the clear button, so the field goes by whether there is
    // text and does not trim it.
    QTest::keyClick(field.lineEdit(), Qt::Key_Space);
    QVERIFY(field.clearButton()->isVisible());
    const int width = field.sizeHint().width();
    field.clearButton()->click();
    QCOMPARE(field.text(), QString());
    QVERIFY(field.clearButton()->isHidden());
    // The width asked for is the same with and without the button, so the layout around the field
    // does not jump while typing.
    QCOMPARE(field.sizeHint().width(), width);
}

void TestSessionDetailView::wroteTile_data()
{
    QTest::addColumn<std::optional<QString>>("app");
    QTest::addColumn<std::optional<QString>>("voice");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QStringList>("chips"); // text of each chip, in order
    QTest::addColumn<QString>("words");

    // The optionals are spelled out because Qt Test checks that each value has exactly the type of
    // its column; a plain QString would be refused.
    QTest::newRow("app and built-in voice")
        << std::optional<QString>(u"Slack"_qs) << std::optional<QString>(u"Casual"_qs) << u"See you at one."_qs
        << QStringList { u"Slack"_qs, u"Casual"_qs } << u"4"_qs;
    // A missing app gives the "Dictation" chip, while a missing voice gives no chip at all.
    // Punctuation is not counted, so the sentence has six words.
    QTest::newRow("no app, no voice") << std::optional<QString>() << std::optional<QString>()
                                      << u"Water the plants, call the landlord."_qs << QStringList { u"Dictation"_qs }
                                      << u"6"_qs;
    QTest::newRow("empty text") << std::optional<QString>(u"Mail"_qs) << std::optional<QString>() << QString()
                                << QStringList { u"Mail"_qs } << u"0"_qs;
}

void TestSessionDetailView::wroteTile()
{
    QFETCH(std::optional<QString>, app);
    QFETCH(std::optional<QString>, voice);
    QFETCH(QString, clean);
    QFETCH(QStringList, chips);
    QFETCH(QString, words);
    Screen screen;
    // The "um so " in front makes the raw text differ from the clean one, even in the row where
    // the clean text is empty, so swapped tiles would be noticed.
    screen.add(spoken(clean, u"um so "_qs + clean, voice, app, 6.0));
    screen.open(0);
    QStringList shownChips;
    for (Chip *chip : screen.view->chipRow()->findChildren<Chip *>())
        shownChips.append(chip->text());
    QCOMPARE(shownChips, chips);
    // 17:00 in Berlin, shown with the weekday and no date.
    QCOMPARE(screen.view->timeLabel()->text(), u"Thu 5:00\u202fPM"_qs);
    QCOMPARE(screen.wroteLabel(), u"TAVRO WROTE"_qs);
    QVERIFY(screen.view->showOriginalButton()->isHidden());
    QCOMPARE(screen.shownText(), clean);
    QCOMPARE(screen.words(), words);
    QCOMPARE(screen.view->saidView()->toPlainText(), u"um so "_qs + clean);
    QCOMPARE(screen.view->speechLengthLabel()->text(), u"6 seconds of speech"_qs);
    // The privacy note says where the text stays.
    bool privacy = false;
    // The test looks through all labels for the exact sentence, so it does not depend on where the
    // note stands in the layout.
    for (QLabel *label : screen.view->findChildren<QLabel *>())
        privacy |= label->text() == u"Only this text is saved, on this computer.";
    QVERIFY(privacy);
}

void TestSessionDetailView::speechLength_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    const QString quick = u"Quick dictation"_qs;
    QTest::newRow("0.4") << 0.4 << quick;
    QTest::newRow("0.99") << 0.99 << quick;
    // NaN compares false with every number, so a plain test for "less than 1" would miss it; it
    // must give the quick text all the same.
    QTest::newRow("NaN") << std::nan("") << quick;
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << quick;
    QTest::newRow("1.0") << 1.0 << u"1 seconds of speech"_qs;
    // Rounded to the nearest whole second, with halves going up: 1.49 gives 1, 1.5 gives 2. The
    // row below shows that 60 seconds are not turned into a minute.
    QTest::newRow("1.49") << 1.49 << u"1 seconds of speech"_qs;
    QTest::newRow("1.5") << 1.5 << u"2 seconds of speech"_qs;
    QTest::newRow("59.5") << 59.5 << u"60 seconds of speech"_qs;
    // Larger than a 64-bit integer can hold, so the expected text is the largest one. Converting
    // such a double directly is undefined in C++, hence the limit has to be applied before the
    // conversion.
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << u"9223372036854775807 seconds of speech"_qs;
    QTest::newRow("1e300") << 1e300 << u"9223372036854775807 seconds of speech"_qs;
    // The edge of the range: the largest qint64 is 2^63 - 1, which as a double rounds to 2^63. A
    // limit tested with "greater than" that double would let this value through.
    QTest::newRow("2^63") << 9223372036854775808.0 << u"9223372036854775807 seconds of speech"_qs;
}

void TestSessionDetailView::speechLength()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    // Checks the function by itself first, then the same number stored in a session and shown by
    // the label, so a failure tells which of the two is wrong.
    QCOMPARE(SessionDetail::speechLength(seconds), expected);
    Screen screen;
    screen.add(spoken(u"Hello"_qs, u"Hello"_qs, std::nullopt, u"Mail"_qs, seconds));
    screen.open(0);
    QCOMPARE(screen.view->speechLengthLabel()->text(), expected);
}

void TestSessionDetailView::runningRewrite()
{
    Screen screen;
    screen.add(spoken(u"Send me the report."_qs, u"send me the report"_qs));
    screen.open(0);
    QCOMPARE(screen.enabled(), kActions);
    QCOMPARE(screen.spinning(), QList<RewriteAction>());
    screen.button(RewriteAction::moreFormal)->click();
    QCOMPARE(screen.view->rewriting(), RewriteAction::moreFormal);
    // One rewrite at a time: all four buttons are disabled, but only the pressed one spins.
    QCOMPARE(screen.enabled(), QList<RewriteAction>());
    QCOMPARE(screen.spinning(), QList<RewriteAction> { RewriteAction::moreFormal });
    QCOMPARE(screen.shownText(), u"Send me the report."_qs);
    QCOMPARE(screen.rewriter->rewriteRequests.size(), 1);
    // Each request is a pair of the text that was sent and the action that was asked for.
    QCOMPARE(screen.rewriter->rewriteRequests[0].first, u"Send me the report."_qs);
    QCOMPARE(screen.rewriter->rewriteRequests[0].second, RewriteAction::moreFormal);

    screen.answerHeld(u"Kindly send me the quarterly report at your earliest convenience."_qs);
    QCOMPARE(screen.view->rewriting(), std::nullopt);
    QCOMPARE(screen.enabled(), kActions);
    QCOMPARE(screen.spinning(), QList<RewriteAction>());
    QCOMPARE(screen.wroteLabel(), u"TAVRO REWROTE IT: MORE FORMAL"_qs);
    QVERIFY(screen.view->showOriginalButton()->isVisible());
    QCOMPARE(screen.shownText(), u"Kindly send me the quarterly report at your earliest convenience."_qs);
    // Counted from the rewritten text, which has ten words, and not from the original's five or
    // fewer.
    QCOMPARE(screen.words(), u"10"_qs);
    QCOMPARE(screen.selectedButton(), RewriteAction::moreFormal);
    QAccessibleInterface *formal = QAccessible::queryAccessibleInterface(screen.button(RewriteAction::moreFormal));
    QVERIFY(formal->state().selected);
    // The record is never changed: the rewrite is shown here only.
    QCOMPARE(screen.sessions[0]->cleanTranscript(), u"Send me the report."_qs);
    QVERIFY(!screen.context().hasChanges());

    // Another rewrite: the earlier one stays on show, its button selected, until it ends.
    screen.button(RewriteAction::summarize)->click();
    QCOMPARE(screen.spinning(), QList<RewriteAction> { RewriteAction::summarize });
    QCOMPARE(screen.selectedButton(), RewriteAction::moreFormal);
    QCOMPARE(screen.shownText(), u"Kindly send me the quarterly report at your earliest convenience."_qs);
    // A press while it runs starts nothing.
    screen.view->rewrite(RewriteAction::makeShorter);
    // rewrite() is called directly because a disabled button would swallow the click before the
    // view could refuse it. The count stays at the two rewrites started by the buttons.
    QCOMPARE(screen.rewriter->rewriteRequests.size(), 2);
    screen.answerHeld(u"Report, please."_qs);
    QCOMPARE(screen.wroteLabel(), u"TAVRO REWROTE IT: SUMMARIZE"_qs);
    QCOMPARE(screen.selectedButton(), RewriteAction::summarize);
}

void TestSessionDetailView::failureAfterSuccessKeepsTheRewrite()
{
    Screen screen;
    screen.add(spoken(u"Meet at noon."_qs, u"meet at noon"_qs));
    screen.open(0);
    screen.rewriteAndRelease(RewriteAction::convertToBullets, u"- Meet at noon"_qs);
    // Fails after a success. The bullets stay on show with their label and selected button, and
    // only the error line is added.
    screen.rewriteAndRelease(RewriteAction::makeShorter, std::nullopt);
    QCOMPARE(screen.error(), u"Couldn't rewrite that. Try again."_qs);
    QCOMPARE(screen.shownText(), u"- Meet at noon"_qs);
    QCOMPARE(screen.wroteLabel(), u"TAVRO REWROTE IT: CONVERT TO BULLETS"_qs);
    QCOMPARE(screen.selectedButton(), RewriteAction::convertToBullets);
    QCOMPARE(screen.enabled(), kActions);
    // The next rewrite takes the line away at once.
    screen.button(RewriteAction::makeShorter)->click();
    QCOMPARE(screen.error(), QString());
    // Both the label and the state behind it are cleared when the rewrite starts, before any
    // answer has come.
    QCOMPARE(screen.view->rewriteError(), std::nullopt);
    screen.answerHeld(u"Noon."_qs);
    QCOMPARE(screen.shownText(), u"Noon."_qs);

    // No rewriter at all fails the same way.
    Screen bare;
    // Replaced before open(), since the view gets its actions there.
    bare.actions.rewriter = [] { return std::shared_ptr<CompositionProvider>(); };
    bare.add(spoken(u"Hi."_qs, u"hi"_qs));
    bare.open(0);
    // With no rewriter there is nothing to wait for: the error is there as soon as the click
    // returns, and the buttons can be pressed again.
    bare.button(RewriteAction::summarize)->click();
    QCOMPARE(bare.error(), u"Couldn't rewrite that. Try again."_qs);
    QCOMPARE(bare.enabled(), kActions);
}

void TestSessionDetailView::secondRewriteStartsFromTheCleanText()
{
    Screen screen;
    screen.add(spoken(u"The launch moves to May."_qs, u"the launch uh moves to may"_qs));
    screen.open(0);
    screen.rewriteAndRelease(RewriteAction::moreFormal, u"The launch has been moved to May."_qs);
    screen.rewriteAndRelease(RewriteAction::makeShorter, u"Launch: May."_qs);
    QCOMPARE(screen.rewriter->rewriteRequests.size(), 2);
    // The second request carries the clean text, not the formal version then on show, so repeated
    // rewrites do not build on each other's changes.
    QCOMPARE(screen.rewriter->rewriteRequests[1].first, u"The launch moves to May."_qs);
    QCOMPARE(screen.words(), u"2"_qs);
    // Going back undoes everything that the rewrite changed on screen: text, label, word count,
    // selected button and this button itself.
    screen.view->showOriginalButton()->click();
    QCOMPARE(screen.shownText(), u"The launch moves to May."_qs);
    QCOMPARE(screen.wroteLabel(), u"TAVRO WROTE"_qs);
    QCOMPARE(screen.words(), u"5"_qs);
    QCOMPARE(screen.selectedButton(), std::nullopt);
    QVERIFY(screen.view->showOriginalButton()->isHidden());
}

void TestSessionDetailView::copyAndShareTakeTheShownText()
{
    QTemporaryDir dir;
    Screen screen;
    screen.add(spoken(u"Buy milk & eggs."_qs, u"buy milk and eggs"_qs));
    screen.open(0);
    screen.rewriteAndRelease(RewriteAction::convertToBullets, u"- Milk\n- Eggs"_qs);
    // Runs copy, email and file in turn and expects the same text from all three, so none of them
    // can keep using the clean text after a rewrite.
    const auto expectAll = [&](const QString &text) {
        screen.view->copyButton()->click();
        // The whole clipboard is compared, so an extra format next to the plain text would fail
        // too.
        QCOMPARE(screen.clipboard.current, (ClipboardContents { { u"text/plain"_qs, text.toUtf8() } }));
        screen.view->shareByEmail();
        QCOMPARE(QUrlQuery(screen.opened.last()).queryItemValue(u"body"_qs, QUrl::FullyDecoded), text);
        QCOMPARE(screen.opened.last().scheme(), u"mailto"_qs);
        // Both calls use the same file name, so the second save must replace the first text and
        // not add to it.
        screen.savePath = dir.filePath(u"shared.txt"_qs);
        screen.view->saveAsTextFile();
        QFile file(screen.savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
        // A message is only for failures; a successful share or save stays silent.
        QVERIFY(!screen.view->shareMessage());
    };
    expectAll(u"- Milk\n- Eggs"_qs);
    // Called directly here; secondRewriteStartsFromTheCleanText() covers the button that does the
    // same.
    screen.view->showOriginal();
    expectAll(u"Buy milk & eggs."_qs);
    // The share menu offers both ways.
    QStringList entries;
    for (QAction *action : screen.view->shareMenu()->actions())
        entries.append(action->text());
    QCOMPARE(entries, (QStringList { u"Email…"_qs, u"Save as Text File…"_qs }));
    // A cancelled save dialog writes nothing.
    screen.savePath.clear();
    screen.view->saveAsTextFile();
    QVERIFY(!screen.view->shareMessage());
}

void TestSessionDetailView::shareFailures()
{
    QTemporaryDir dir;
    Screen screen;
    screen.add(spoken(u"Hello."_qs, u"hello"_qs));
    screen.open(0);
    screen.mailWorks = false;
    screen.view->shareByEmail();
    QVERIFY(screen.view->shareMessage());
    QCOMPARE(screen.view->shareMessage()->text(), u"No email app is set up to send this."_qs);
    // The first message must be closed and gone before the second failure, or the checks below
    // could read the old one.
    screen.view->shareMessage()->accept();
    QTRY_VERIFY(!screen.view->shareMessage());
    // A file in a folder that is not there.
    screen.savePath = dir.filePath(u"missing/shared.txt"_qs);
    screen.view->saveAsTextFile();
    QVERIFY(screen.view->shareMessage());
    QCOMPARE(screen.view->shareMessage()->text(), u"Couldn't save the text file."_qs);
    // Checks that some detail about the failure is given, without fixing its wording.
    QVERIFY(!screen.view->shareMessage()->informativeText().isEmpty());
    // The missing folder is not created on the way to saving.
    QVERIFY(!QFile::exists(screen.savePath));
}

void TestSessionDetailView::selectionChangeDropsLateResults_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("late rewrite") << true;
    QTest::newRow("late failure") << false;
}

void TestSessionDetailView::selectionChangeDropsLateResults()
{
    QFETCH(bool, succeeds);
    Screen screen;
    screen.add(spoken(u"First session."_qs, u"first session"_qs));
    screen.add(spoken(u"Second session here."_qs, u"second session here"_qs));
    screen.open(0);
    // A failed rewrite and a copy first, so the screen holds state of the first session that must
    // not show up on the second.
    screen.rewriteAndRelease(RewriteAction::makeShorter, std::nullopt);
    screen.view->copyButton()->click();
    QVERIFY(screen.view->copied());
    QVERIFY(!screen.error().isEmpty());
    screen.button(RewriteAction::summarize)->click();
    screen.router.setSelectedSessionID(screen.sessions[1]->id());
    // The rewrite, its error and "Copied" went; the running rewrite still holds the buttons.
    QCOMPARE(screen.view->rewritten(), std::nullopt);
    QCOMPARE(screen.error(), QString());
    QVERIFY(!screen.view->copied());
    QCOMPARE(screen.view->copyButton()->text(), u"Copy"_qs);
    // The buttons belong to the view and not to the session: while the first session's rewrite
    // runs, the second one cannot start its own.
    QCOMPARE(screen.enabled(), QList<RewriteAction>());
    QCOMPARE(screen.shownText(), u"Second session here."_qs);
    QCOMPARE(screen.view->saidView()->toPlainText(), u"second session here"_qs);

    // Late success and late failure both have to free the buttons and change nothing else on the
    // screen.
    screen.answerHeld(succeeds ? std::optional<QString>(u"First."_qs) : std::nullopt);
    QCOMPARE(screen.enabled(), kActions);
    QCOMPARE(screen.shownText(), u"Second session here."_qs);
    QCOMPARE(screen.wroteLabel(), u"TAVRO WROTE"_qs);
    QCOMPARE(screen.error(), QString());
    QCOMPARE(screen.selectedButton(), std::nullopt);
    screen.view->copyButton()->click();
    QCOMPARE(screen.clipboard.text(), u"Second session here."_qs);

    // Away and back to the first session while a rewrite of it runs: still dropped.
    screen.router.setSelectedSessionID(screen.sessions[0]->id());
    // When the answer comes, the selected id is again the one the rewrite was started for.
    // Comparing ids at the end would let it through, so any change of selection in between has to
    // cancel the result.
    screen.button(RewriteAction::summarize)->click();
    screen.router.setSelectedSessionID(screen.sessions[1]->id());
    screen.router.setSelectedSessionID(screen.sessions[0]->id());
    screen.answerHeld(u"First."_qs);
    QCOMPARE(screen.shownText(), u"First session."_qs);
}

void TestSessionDetailView::leavingWhileRewriting_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("screen closed") << true;
    QTest::newRow("selection cleared") << false;
}

void TestSessionDetailView::leavingWhileRewriting()
{
    QFETCH(bool, destroyed);
    Screen screen;
    screen.add(spoken(u"Keep this."_qs, u"keep this"_qs));
    screen.open(0);
    screen.button(RewriteAction::moreFormal)->click();
    // The copy leaves a pending turn back of the "Copied" label, so both a rewrite and a timer are
    // still open when the session is left.
    screen.view->copyButton()->click();
    screen.router.setSelectedSessionID(std::nullopt);
    if (destroyed)
        screen.view.reset();
    // Taken after the copy, so any write beyond this number comes from the late rewrite or the
    // timer.
    const qint64 writes = screen.clipboard.changes;
    screen.answerHeld(u"Please keep this."_qs);
    // Two seconds are more than the 1.6 the label needs, so its timer is due here, with the view
    // possibly destroyed already.
    screen.clock.advance(std::chrono::seconds(2));
    QCOMPARE(screen.clipboard.changes, writes);
    QVERIFY(!screen.context().hasChanges());
    QCOMPARE(screen.context().fetch<DictationSession>().value(0)->cleanTranscript(), u"Keep this."_qs);
    if (!destroyed) {
        QCOMPARE(screen.view->rewritten(), std::nullopt);
        QCOMPARE(screen.view->rewriting(), std::nullopt);
        QVERIFY(!screen.view->copied());
    }
}

void TestSessionDetailView::copiedTurnsBackAfterEachClick()
{
    Screen screen;
    screen.add(spoken(u"Copy me."_qs, u"copy me"_qs));
    screen.open(0);
    // HTML and plain text are put there first, so the next comparison shows that Copy clears the
    // other formats instead of only replacing the plain text.
    screen.clipboard.copyElsewhere({ { u"text/html"_qs, "<b>old</b>" }, { u"text/plain"_qs, "old" } });
    PillButton *copy = screen.view->copyButton();
    copy->click();
    QCOMPARE(screen.clipboard.current, (ClipboardContents { { u"text/plain"_qs, "Copy me." } }));
    QCOMPARE(copy->text(), u"Copied"_qs);
    QCOMPARE(copy->accessibleName(), u"Copied"_qs);
    QCOMPARE(copy->symbol(), u"checkmark"_qs);
    // The second click comes 1000 ms after the first, while the button still says "Copied".
    screen.clock.advance(std::chrono::milliseconds(1000));
    copy->click();
    // Three writes: the one made elsewhere and the two clicks. A click during "Copied" therefore
    // still copies.
    QCOMPARE(screen.clipboard.changes, 3);
    // Now 1599 ms after the first click and 599 after the second. One more millisecond turns the
    // label back, so the 1600 ms run from the first click and the second does not extend them.
    screen.clock.advance(std::chrono::milliseconds(599));
    QCOMPARE(copy->text(), u"Copied"_qs);
    screen.clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(copy->text(), u"Copy"_qs);
    QCOMPARE(copy->symbol(), u"doc.on.doc"_qs);
    QVERIFY(!screen.view->copied());
    // Brings the clock to 2600 ms, when 1600 ms after the second click have passed as well; the
    // label must simply stay at "Copy".
    screen.clock.advance(std::chrono::milliseconds(1000));
    QCOMPARE(copy->text(), u"Copy"_qs);

    // Ctrl+Shift+C does what the click does.
    screen.clipboard.copyElsewhere({ { u"text/plain"_qs, "other" } });
    screen.view->activateWindow();
    // Qt delivers shortcuts only to the active window, so the key press below has to wait for
    // this.
    QVERIFY(QTest::qWaitForWindowActive(screen.view.get()));
    screen.view->shownTextView()->setFocus();
    // Sent to the text view, which has copy keys of its own, to show that the shortcut works with
    // the focus there as well.
    QTest::keyClick(screen.view->shownTextView(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(screen.clipboard.text(), u"Copy me."_qs);
    QVERIFY(screen.view->copied());
    screen.clock.advance(std::chrono::milliseconds(1600));
    QVERIFY(!screen.view->copied());
}

void TestSessionDetailView::keyboardAndNames()
{
    Screen screen;
    screen.add(spoken(u"Tab through me."_qs, u"tab through me"_qs));
    screen.open(0);
    // "Show original" is hidden without a rewrite, and a hidden button cannot be reached with Tab.
    screen.rewriteAndRelease(RewriteAction::summarize, u"Tab."_qs);
    screen.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen.view.get()));
    screen.view->searchField()->lineEdit()->setFocus();
    QList<QAbstractButton *> buttons { screen.view->showOriginalButton() };
    for (const RewriteAction action : kActions)
        buttons.append(screen.button(action));
    buttons << screen.view->homeButton() << screen.view->copyButton() << screen.view->shareButton()
            << screen.view->deleteButton();
    QStringList reached;
    // Forty steps are meant to go round the whole window, past the search field, the list and the
    // texts. Each listed button is noted when first reached, so going round again does not disturb
    // the order.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget())) {
            if (buttons.contains(button) && !reached.contains(button->accessibleName()))
                reached.append(button->accessibleName());
        }
    }
    QCOMPARE(reached,
        (QStringList { u"Show original"_qs, u"Make Shorter"_qs, u"More Formal"_qs, u"Convert to Bullets"_qs,
            u"Summarize"_qs, u"Home"_qs, u"Copy"_qs, u"Share"_qs, u"Delete"_qs }));
    for (QAbstractButton *button : buttons) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        // A screen reader must hear the same words that are written on the button.
        QCOMPARE(accessible->text(QAccessible::Name), button->text());
        QCOMPARE(accessible->role(), QAccessible::Button);
    }
    // Return on a focused rewrite button runs it.
    screen.button(RewriteAction::makeShorter)->setFocus();
    QTest::keyClick(screen.button(RewriteAction::makeShorter), Qt::Key_Return);
    QCOMPARE(screen.view->rewriting(), RewriteAction::makeShorter);
    // Ends the rewrite started by Return, so that the shown text to be shared is now "Tab!".
    screen.answerHeld(u"Tab!"_qs);
    // Space on Share opens its menu, which the keyboard walks.
    screen.view->shareButton()->setFocus();
    QTest::keyClick(screen.view->shareButton(), Qt::Key_Space);
    QTRY_VERIFY(screen.view->shareMenu()->isVisible());
    // Down and Return choose the first entry, the email one, so one address is opened. It must
    // carry the latest rewrite.
    QTest::keyClick(screen.view->shareMenu(), Qt::Key_Down);
    QTest::keyClick(screen.view->shareMenu(), Qt::Key_Return);
    QTRY_COMPARE(screen.opened.size(), 1);
    QCOMPARE(QUrlQuery(screen.opened.last()).queryItemValue(u"body"_qs, QUrl::FullyDecoded), u"Tab!"_qs);
}

void TestSessionDetailView::youSaidIsCutButSelectsAll()
{
    Screen screen;
    QStringList lines;
    // Nine lines against a limit of five, so four of them have to be cut.
    for (int i = 1; i <= 9; ++i)
        lines.append(u"line %1 of what was said"_qs.arg(i));
    const QString raw = lines.join(u'\n');
    screen.add(spoken(u"Short."_qs, raw));
    screen.open(0);
    SessionDetailText *said = screen.view->saidView();
    // Whether the text is cut is known only after the layout has settled, so this waits before the
    // height is measured.
    QTRY_VERIFY(said->isCut());
    // Five lines high.
    const int lineHeight = QFontMetrics(said->font()).height();
    // At least five full lines and less than six, with 12 pixels allowed for margins. The measured
    // height is printed if this fails.
    QVERIFY2(said->height() >= 5 * lineHeight && said->height() < 6 * lineHeight + 12,
        qPrintable(QString::number(said->height())));
    said->setFocus();
    QTest::keyClick(said, Qt::Key_A, Qt::ControlModifier);
    // Selecting all must cover the whole transcript, with the lines that are cut from view, since
    // otherwise copying from here would lose text.
    QCOMPARE(said->textCursor().selection().toPlainText(), raw);
    QVERIFY(said->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // The text written above it is never cut.
    QVERIFY(!screen.view->shownTextView()->isCut());
    // A short one is not cut, and no taller than its lines.
    Screen brief;
    brief.add(spoken(u"Hi."_qs, u"hi"_qs));
    brief.open(0);
    QVERIFY(!brief.view->saidView()->isCut());
    // One line must stay below the height of two plus 6 pixels, so a short text does not get the
    // room of five lines.
    QVERIFY(brief.view->saidView()->height() < 2 * lineHeight + 6);
}

void TestSessionDetailView::homeAndDelete()
{
    Screen screen;
    screen.fill(2);
    screen.open(0);
    // The button itself removes nothing, as the count below shows; it only asks.
    screen.view->deleteButton()->click();
    QVERIFY(screen.view->confirmation());
    QCOMPARE(screen.stored(), 2);
    // Rejects the dialog directly, without its Cancel button, and that has to count as a refusal
    // too.
    screen.view->confirmation()->reject();
    QTRY_VERIFY(!screen.view->confirmation());
    // Home only clears the selection; both sessions stay stored.
    screen.view->homeButton()->click();
    QCOMPARE(screen.router.selectedSessionID(), std::nullopt);
    QCOMPARE(screen.stored(), 2);
}

void TestSessionDetailView::mailUrlCarriesEveryCharacter()
{
    // Each sign could break a URL: "&" would start a second field, "#" the fragment, "%" an
    // escape, and "+" can be read as a space. The newline and the letters outside ASCII need
    // encoding as well.
    const QString text = u"a&b=c+d #1 50% ?\nnext line — ünïcode"_qs;
    const QUrl url = SessionShare::mailUrl(text);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"mailto"_qs);
    // No recipient is filled in; the mail program leaves that to the user.
    QCOMPARE(url.path(), QString());
    const QUrlQuery query(url);
    // Exactly one field means that the "&" and "=" in the text were encoded and did not split it.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
    QCOMPARE(query.queryItemValue(u"body"_qs, QUrl::FullyDecoded), text);
}

// Creates the QApplication that the widgets need before any slot runs. The include below it brings
// in the moc output, which a Q_OBJECT class defined in a source file requires.
QTEST_MAIN(TestSessionDetailView)
#include "tst_SessionDetailView.moc"
