#include "App/AppRouter.h"
#include "Features/History/SessionDetailView.h"
#include "Features/History/SessionListView.h"
#include "Models/DictationSession.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "Utilities/BentoSearchField.h"
#include "Utilities/PillButton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

const QTimeZone kBerlin("Europe/Berlin");
const QDateTime kNow = Calendar(kBerlin).date(2026, 3, 12, 18);

SessionDates dates()
{
    return SessionDates(Calendar(kBerlin), kNow, QLocale(QLocale::English, QLocale::UnitedStates));
}

std::shared_ptr<DictationSession> makeSession(const QString &text, const QDateTime &timestamp,
    std::optional<QString> app = u"Mail"_qs, std::optional<QUuid> id = std::nullopt)
{
    return std::make_shared<DictationSession>(id.value_or(QUuid::createUuid()), timestamp, text, text, std::nullopt,
        OutputMode::clean, std::nullopt, app, 1.0, std::nullopt, std::nullopt);
}

// A store, a router and the screen over them.
struct Screen
{
    explicit Screen(ModelConfiguration configuration = ModelConfiguration::inMemory())
        : container(tavroSchema(), configuration)
    { }

    // `count` sessions, newest first an hour apart from 17:00 today: "s0" is the newest.
    void fill(int count, int hoursApart = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Every third one is also "blue", for searches that show some rows.
            const QString text = i % 3 == 2 ? u"s%1 blue"_qs.arg(i) : u"s%1"_qs.arg(i);
            sessions.append(makeSession(text, kNow.addSecs(-3600 - i * 3600 * hoursApart)));
            context().insert(sessions.last());
        }
        context().save();
    }
    void open(std::optional<int> selected = std::nullopt)
    {
        if (selected)
            router.setSelectedSessionID(sessions[*selected]->id());
        view = std::make_unique<SessionDetailView>(
            context(), router, [this](const StoreError &error) { failures.append(error.description()); }, nullptr,
            &dates);
        view->resize(900, 640);
        view->show();
    }
    ModelContext &context() { return container.mainContext(); }
    // The texts of the session rows, top to bottom, and the headers as "#label".
    QStringList rows() const
    {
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
        view->requestDelete();
        QMessageBox *box = view->confirmation();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), u"Delete this session?"_qs);
        QCOMPARE(box->informativeText(), u"The transcript is removed from this computer. This cannot be undone."_qs);
        QAbstractButton *remove = nullptr;
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"Delete")
                remove = button;
            if (button->text() == u"Cancel")
                cancel = button;
        }
        QVERIFY(remove && cancel);
        QCOMPARE(box->buttonRole(remove), QMessageBox::DestructiveRole);
        QCOMPARE(box->buttonRole(cancel), QMessageBox::RejectRole);
        (confirm ? remove : cancel)->click();
        QTRY_VERIFY(!view->confirmation());
    }
    qint64 stored() { return context().fetchCount<DictationSession>(); }

    ModelContainer container;
    AppRouter router;
    QList<std::shared_ptr<DictationSession>> sessions;
    QStringList failures;
    std::unique_ptr<SessionDetailView> view;
};

} // namespace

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
};

void TestSessionDetailView::deleting_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("hoursApart");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("expected"); // the text of the next selection, empty for none
    QTest::addColumn<bool>("highlighted"); // the selected row is highlighted before the delete

    QTest::newRow("newest selects the one below") << 10 << 1 << QString() << 0 << u"s1"_qs << true;
    QTest::newRow("oldest selects the one above") << 10 << 1 << QString() << 9 << u"s8 blue"_qs << true;
    QTest::newRow("the only session clears") << 1 << 1 << QString() << 0 << QString() << true;
    // 17:00 and 05:00 today, then yesterday and older.
    QTest::newRow("last of Today selects Yesterday's newest") << 4 << 12 << QString() << 1 << u"s2 blue"_qs << true;
    // "blue" shows s2, s5 and s8.
    QTest::newRow("search: next visible, not next stored") << 10 << 1 << u"blue"_qs << 5 << u"s8 blue"_qs << true;
    QTest::newRow("search: the last visible selects the one above")
        << 10 << 1 << u"blue"_qs << 8 << u"s5 blue"_qs << true;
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
    QCOMPARE(screen.view->selected(), screen.sessions[selected]);
    QCOMPARE(screen.view->listView()->selectionModel()->selectedIndexes().size(), highlighted ? 1 : 0);
    screen.confirmDelete(true);
    QCOMPARE(screen.stored(), count - 1);
    QCOMPARE(screen.selectedText(), expected);
    QVERIFY(!screen.rows().contains(screen.sessions[selected]->cleanTranscript()));
    QVERIFY(screen.failures.isEmpty());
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
    QVERIFY(!screen.context().hasChanges());
}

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
    QCOMPARE(screen.view->selected(), screen.sessions[0]);
    screen.confirmDelete(true);
    // Only the newer twin went; its neighbour carries the same id and is shown now.
    QCOMPARE(screen.stored(), 2);
    QVERIFY(screen.sessions[0]->isDeleted());
    QVERIFY(!screen.sessions[1]->isDeleted());
    QCOMPARE(screen.view->selected(), screen.sessions[1]);
    QCOMPARE(screen.rows(), (QStringList { u"#Today"_qs, u"older twin"_qs, u"other"_qs }));
}

void TestSessionDetailView::failedSaveIsReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"history.store"_qs);
    ModelConfiguration configuration = ModelConfiguration::onDisk(path);
    configuration.busyTimeout = std::chrono::milliseconds(50);
    Screen screen(configuration);
    screen.fill(3);
    screen.open(0);
    // A rule in the file refuses every deletion of a session.
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw,
                 "CREATE TRIGGER refuse BEFORE DELETE ON ZDICTATIONSESSION BEGIN SELECT RAISE(ABORT, 'refused'); END",
                 nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    screen.confirmDelete(true);
    QCOMPARE(screen.failures.size(), 1);
    // The screen goes on: the row is gone, the next session chosen, the deletion still pending.
    QCOMPARE(screen.selectedText(), u"s1"_qs);
    QCOMPARE(screen.rows(), (QStringList { u"#Today"_qs, u"s1"_qs, u"s2 blue"_qs }));
    QVERIFY(screen.context().hasChanges());
}

void TestSessionDetailView::noResultsAndBack()
{
    Screen screen;
    screen.fill(5);
    screen.open(0);
    QVERIFY(screen.view->noResultsLabel()->isHidden());
    screen.view->searchField()->setText(u"zebra"_qs);
    QTRY_VERIFY(screen.view->listModel()->hasNoResults());
    QVERIFY(screen.view->noResultsLabel()->isVisible());
    QCOMPARE(screen.view->noResultsLabel()->text(), u"No results"_qs);
    QCOMPARE(screen.rows(), QStringList());
    // The detail still shows the chosen session.
    QCOMPARE(screen.view->selected(), screen.sessions[0]);
    screen.view->searchField()->setText(QString());
    QVERIFY(screen.view->noResultsLabel()->isHidden());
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
    list->setCurrentIndex(screen.view->listModel()->index(1)); // s0
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down); // over the "Yesterday" header
    QCOMPARE(list->currentIndex().data(SessionListModel::CleanTextRole).toString(), u"s2 blue"_qs);
    QCOMPARE(screen.selectedText(), u"s0"_qs); // moving alone chooses nothing
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(screen.selectedText(), u"s2 blue"_qs);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentIndex().data(SessionListModel::CleanTextRole).toString(), u"s1"_qs);
    QTest::keyClick(list, Qt::Key_Enter);
    QCOMPARE(screen.selectedText(), u"s1"_qs);
    // A click chooses too.
    const QRect s3 = list->visualRect(screen.view->listModel()->index(5));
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
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        if (child->role() == QAccessible::ListItem) {
            names.append(child->text(QAccessible::Name));
            selected.append(child->state().selected);
        }
    }
    QCOMPARE(names, (QStringList { u"Today"_qs, u"Slack, Hello there"_qs, u"Dictation, No app"_qs, u"Mail, "_qs }));
    QCOMPARE(selected, (QList<bool> { false, false, true, false }));
}

void TestSessionDetailView::savedSessionKeepsTheTopRowInPlace()
{
    Screen screen;
    screen.fill(200, 1);
    screen.open(0);
    SessionListView *list = screen.view->listView();
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 2000);
    list->verticalScrollBar()->setValue(1500);
    const QModelIndex top = list->topVisibleIndex();
    const QString topText = top.data(SessionListModel::CleanTextRole).toString();
    const int topY = list->visualRect(top).top();
    QVERIFY(!topText.isEmpty());
    // A new dictation, and a purge of an older one above the top row.
    screen.context().insert(makeSession(u"new"_qs, kNow.addSecs(-30)));
    screen.context().save();
    QCOMPARE(screen.rows().value(1), u"new"_qs);
    QCOMPARE(list->topVisibleIndex().data(SessionListModel::CleanTextRole).toString(), topText);
    QCOMPARE(list->visualRect(list->topVisibleIndex()).top(), topY);
    screen.context().remove(screen.sessions[3]);
    screen.context().save();
    QCOMPARE(list->topVisibleIndex().data(SessionListModel::CleanTextRole).toString(), topText);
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
    QVERIFY(screen.router.selectedSessionID());
    QTRY_VERIFY(!screen.router.selectedSessionID());
    QCOMPARE(screen.rows(), QStringList());
    // An id that names nothing from the start.
    screen.router.setSelectedSessionID(QUuid::createUuid());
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
    QTest::keyClick(field.lineEdit(), Qt::Key_Space);
    QVERIFY(field.clearButton()->isVisible());
    const int width = field.sizeHint().width();
    field.clearButton()->click();
    QCOMPARE(field.text(), QString());
    QVERIFY(field.clearButton()->isHidden());
    QCOMPARE(field.sizeHint().width(), width);
}

QTEST_MAIN(TestSessionDetailView)
#include "tst_SessionDetailView.moc"
