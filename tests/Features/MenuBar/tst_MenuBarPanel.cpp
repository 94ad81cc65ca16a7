/*
 * Drives the menu bar panel over an application state built on test doubles and checks what it
 * shows and what it changes. Each test that needs a panel builds a fresh Rig, which fills the
 * in-memory store, creates the panel and shows it. Input then goes in one of two ways: the state,
 * store or clock is changed and the panel's texts are read, or a control is pressed and the state,
 * the stored defaults, the router and two counters are read. The placing of the panel's frame is
 * checked apart from this, as plain arithmetic on rectangles.
 */
#include "App/AppRouter.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/CloudQuota.h"
#include "Services/Auth/AuthClient.h"
#include "Services/Usage/UsageStore.h"
#include "Utilities/Brand.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "support/AppStateRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace {

// Both timestamps are the epoch, so voices differ by name, order and colour and never by when the
// test ran.
std::shared_ptr<Persona> voice(const QString &name, qint64 order, const QString &color = u"7B5EA7"_qs)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    return std::make_shared<Persona>(QUuid::createUuid(), name, QString(), u"sparkles"_qs, color, PersonaTone::neutral,
        PersonaFormality::inherit, PersonaLength::inherit, false, false, false, QString(), false, order, when, when,
        std::nullopt);
}

// The same words fill both text fields, so a row reads the same whichever of them it is built
// from. Without an app the row's title falls back to "Dictation", which recentRows relies on.
std::shared_ptr<DictationSession> session(const QDateTime &at, const std::optional<QString> &app, const QString &words)
{
    return std::make_shared<DictationSession>(QUuid::createUuid(), at, words, words, std::nullopt, OutputMode::clean,
        std::nullopt, app, 1.0, std::nullopt, std::nullopt);
}

// An AppState on doubles with an in-memory store holding exactly the given voices, and the
// panel over it.
struct Rig
{
    // Declaration order matters: members are destroyed in reverse, so the panel, declared last,
    // goes before the state, router and clock it was given references to.
    AppStateRig app;
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    AppRouter router;
    int opened = 0;
    int quits = 0;
    std::unique_ptr<MenuBarPanel> panel;

    // Voices get their index as order, and names past the third are numbered from the index:
    // Rig(5) holds Professional, Casual, Executive, Voice 3 and Voice 4. The store is emptied
    // first so that row counts depend on the argument alone.
    explicit Rig(int voices = 2)
    {
        state = &app.make();
        context = &app.openStore();
        context->removeAll<Persona>();
        const QStringList names { u"Professional"_qs, u"Casual"_qs, u"Executive"_qs };
        for (int i = 0; i < voices; ++i)
            context->insert(voice(i < names.size() ? names.at(i) : u"Voice %1"_qs.arg(i), i));
        context->save();
        // The callbacks only count, so no main window opens and nothing quits. They capture this,
        // so a Rig has to stay where it was built.
        panel = std::make_unique<MenuBarPanel>(
            *state, router, app.clock, [this] { ++opened; }, [this] { ++quits; });
        panel->show();
    }
    // The tile's second line is read through its accessible description, so these checks also
    // cover what a screen reader is told.
    QString statusText() const { return panel->startTile()->accessibleDescription(); }
    // Row 0 is "Word for word", so the voice inserted as number i sits in row i + 1.
    QModelIndex cell(int row) const { return panel->voiceModel()->index(row); }
    // Collects every row the model marks as chosen, not just the first, so a test comparing with
    // one row also fails when two are marked or none is.
    QList<int> chosen() const
    {
        QList<int> rows;
        for (int row = 0; row < panel->voiceModel()->rowCount(); ++row)
            if (cell(row).data(VoiceGridModel::chosenRole).toBool())
                rows.append(row);
        return rows;
    }
    // visualRect gives viewport coordinates, and an item view takes its mouse events on the
    // viewport, so the click goes there and not to the view itself.
    void clickCell(int row)
    {
        const QRect rect = panel->voiceGrid()->visualRect(cell(row));
        QTest::mouseClick(panel->voiceGrid()->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

} // namespace

class TestMenuBarPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startTilePerState()
    {
        Rig rig;
        // The expected texts are built from the current combination, so the test holds whatever
        // the default hotkey is.
        const QString combo = rig.state->hotkeyManager().currentCombo().displayString();
        QCOMPARE(rig.panel->startTile()->text(), u"Start dictating"_qs);
        QCOMPARE(rig.statusText(), u"or hold "_qs + combo + u" anywhere"_qs);
        rig.state->setHandsFreeMode(true);
        QCOMPARE(rig.statusText(), u"or press "_qs + combo + u" anywhere"_qs);

        // The state is set directly on the display, which shows each face without a microphone or
        // a speech model.
        rig.state->display().setState(DictationState::listening());
        QCOMPARE(rig.panel->startTile()->text(), u"Stop and insert"_qs);
        QVERIFY(rig.panel->startTile()->isEnabled());

        rig.state->display().setState(DictationState::processing());
        QCOMPARE(rig.panel->startTile()->text(), u"Start dictating"_qs);
        QCOMPARE(rig.statusText(), u"Writing\u2026"_qs);
        QVERIFY(!rig.panel->startTile()->isEnabled());

        // An error takes the place of the hint, and the tile takes presses again, unlike while the
        // words are being written.
        rig.state->display().setState(DictationState::error(u"The microphone is busy."_qs));
        QCOMPARE(rig.statusText(), u"The microphone is busy."_qs);
        QVERIFY(rig.panel->startTile()->isEnabled());
    }

    // What pressing the tile does in each state it shows: from idle, and from an error (which it
    // clears rather than cancels), it starts listening; while listening it stops and the words
    // are written; while they are written it takes no press.
    void startTileStopsAndStarts_data()
    {
        QTest::addColumn<DictationState>("before");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<DictationState>("after");
        QTest::newRow("idle, clicked") << DictationState::idle() << false << DictationState::listening();
        QTest::newRow("idle, Space") << DictationState::idle() << true << DictationState::listening();
        QTest::newRow("error, Space") << DictationState::error(u"Failed."_qs) << true << DictationState::listening();
        QTest::newRow("listening, clicked") << DictationState::listening() << false << DictationState::processing();
        QTest::newRow("listening, Space") << DictationState::listening() << true << DictationState::processing();
        QTest::newRow("processing, clicked") << DictationState::processing() << false << DictationState::processing();
    }
    void startTileStopsAndStarts()
    {
        QFETCH(DictationState, before);
        QFETCH(bool, byKeyboard);
        QFETCH(DictationState, after);
        Rig rig;
        // The desktop lets it listen.
        rig.app.microphone.opens = true;
        rig.app.speechModel.installed = true;
        rig.state->permissions().checkMicrophonePermission();
        rig.state->permissions().checkSpeechRecognitionPermission();
        // Brought to the state the way the user gets there.
        if (before.is(DictationState::Kind::error))
            rig.state->showError(before.message(), false);
        // Processing is only reached through listening, so a "processing" row runs both this step
        // and the stop below it.
        if (before.is(DictationState::Kind::listening) || before.is(DictationState::Kind::processing))
            QVERIFY(rig.state->startDictation());
        if (before.is(DictationState::Kind::processing))
            rig.state->stopDictation();
        // Confirms the starting state first; otherwise a failed setup could look like a fault of
        // the press.
        QCOMPARE(rig.state->dictationState(), before);
        if (byKeyboard)
            QTest::keyClick(rig.panel->startTile(), Qt::Key_Space);
        else
            QTest::mouseClick(rig.panel->startTile(), Qt::LeftButton);
        // Compared at once, with no waiting, so the press has to change the state before it
        // returns.
        QCOMPARE(rig.state->dictationState(), after);
    }

    // The tile is orange with white words in every face; the focus ring is a line inside the
    // edge and never paints over the tile.
    void startTileFaces_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("focused");
        QTest::newRow("idle") << false << false;
        QTest::newRow("idle, focused") << false << true;
        QTest::newRow("listening") << true << false;
        QTest::newRow("listening, focused") << true << true;
    }
    void startTileFaces()
    {
        QFETCH(bool, listening);
        QFETCH(bool, focused);
        Rig rig;
        if (listening)
            rig.state->display().setState(DictationState::listening());
        QWidget *tile = rig.panel->startTile();
        // A widget has the keyboard focus only while its window is active, so the window is
        // activated and waited for before the tile is focused.
        if (focused) {
            rig.panel->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(rig.panel.get()));
            tile->setFocus();
            QTRY_VERIFY(tile->hasFocus());
        }
        // The grabbed image is in device pixels while the points below are in widget coordinates,
        // hence the ratio: at a ratio of 2, the point 8,30 reads pixel 16,60.
        const QImage image = tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.devicePixelRatio();
        const auto at = [&](qreal x, qreal y) { return QColor(image.pixel(int(x * ratio), int(y * ratio))); };
        // Each channel may be off by up to 11, which leaves room for small rendering differences
        // but still tells orange from white.
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
                && std::abs(a.blue() - b.blue()) < 12;
        };
        // The orange field: beside the disc, under the words, and at the far end.
        for (const QPointF point :
            { QPointF(8, tile->height() / 2.0), QPointF(tile->width() - 14, tile->height() / 2.0),
                QPointF(tile->width() / 2.0, tile->height() - 8), QPointF(tile->width() / 2.0, 8) })
            QVERIFY2(near(at(point.x(), point.y()), Brand::orange),
                qPrintable(u"%1,%2 is %3"_qs.arg(point.x()).arg(point.y()).arg(at(point.x(), point.y()).name())));
        // The title is written in white right of the disc.
        int white = 0;
        // The scan starts right of the disc, at 16 + 46 + 14 = 76 in widget coordinates, and stops
        // 20 short of the right edge, so white inside the disc is not counted as title.
        for (int y = 0; y < image.height(); ++y)
            for (int x = int((16 + 46 + 14) * ratio); x < image.width() - int(20 * ratio); ++x)
                white += near(QColor(image.pixel(x, y)), Brand::white) ? 1 : 0;
        QVERIFY2(white > 100, qPrintable(QString::number(white)));
    }

    void gridCells_data()
    {
        // The grid has two columns and one cell more than there are voices: 0 voices make 1 cell
        // in 1 row, 2 make 3 cells in 2 rows, and 3 make 4 cells, still in 2 rows.
        QTest::addColumn<int>("voices");
        QTest::addColumn<int>("rows");
        QTest::newRow("no voices") << 0 << 1;
        QTest::newRow("two voices") << 2 << 2;
        QTest::newRow("three voices") << 3 << 2;
    }
    void gridCells()
    {
        QFETCH(int, voices);
        QFETCH(int, rows);
        Rig rig(voices);
        QCOMPARE(rig.panel->voiceModel()->rowCount(), voices + 1);
        QCOMPARE(rig.cell(0).data().toString(), u"Word for word"_qs);
        // The grid is exactly as tall as its rows, 46 each, so two rows make 92.
        QCOMPARE(rig.panel->voiceGrid()->height(), rows * 46);
        if (voices >= 2) {
            // Second row, left cell.
            const QRect second = rig.panel->voiceGrid()->visualRect(rig.cell(2));
            QCOMPARE(second.left(), 0);
            QCOMPARE(second.top(), 46);
        }
    }

    void choosingOutput()
    {
        Rig rig;
        rig.state->chooseVoice(rig.panel->voiceModel()->voice(2));
        rig.state->updateOutputMode(OutputMode::raw);
        QCOMPARE(rig.chosen(), QList { 0 }); // raw with an active voice: only "Word for word"

        // Clicking a voice also leaves raw mode, and the new mode is both held in the state and
        // written to the defaults.
        rig.clickCell(1);
        QCOMPARE(rig.state->selectedOutputMode(), OutputMode::clean);
        QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs).value_or(QString()), u"clean"_qs);
        QCOMPARE(rig.chosen(), QList { 1 });
        QVERIFY(rig.panel->voiceGrid()->selectionModel()->isSelected(rig.cell(1)));

        rig.clickCell(0);
        QCOMPARE(rig.chosen(), QList { 0 });
        // Already raw: stored again on every click.
        rig.app.defaults.setValue(u"outputMode"_qs, u"clean"_qs);
        // The stored value was changed behind the state's back, so it only returns to "raw" if the
        // click writes even though nothing changes in the state.
        rig.clickCell(0);
        QCOMPARE(rig.app.defaults.stringValue(u"outputMode"_qs).value_or(QString()), u"raw"_qs);

        // From the keyboard: arrows move, Space chooses.
        rig.panel->voiceGrid()->setFocus();
        rig.panel->voiceGrid()->setCurrentIndex(rig.cell(0));
        QTest::keyClick(rig.panel->voiceGrid(), Qt::Key_Right);
        // Moving the current cell must not choose it; the choice stays on row 0 until Space is
        // pressed.
        QCOMPARE(rig.chosen(), QList { 0 });
        QTest::keyClick(rig.panel->voiceGrid(), Qt::Key_Space);
        QCOMPARE(rig.chosen(), QList { 1 });
    }

    void usageTile()
    {
        Rig rig;
        QCOMPARE(rig.panel->wordsLabel()->text(), u"0 words"_qs); // no account record
        QVERIFY(rig.panel->cloudRow()->isHidden());

        const QDateTime now = rig.app.clock.now();
        // The week began six days ago, so it is still running here, and the 24 hours added below
        // bring it to seven days.
        rig.context->insert(std::make_shared<Account>(std::nullopt, 1234, now.addDays(-6), now, now));
        rig.context->save();
        AccountStore accounts(AccountStore::Environment { &rig.app.clock, {} });
        accounts.attach(*rig.context);
        rig.state->setAccountStore(&accounts);
        // The number is formatted by the default locale, so the expected text follows the digit
        // grouping of the machine running the test.
        QCOMPARE(rig.panel->wordsLabel()->text(), QLocale().toString(1234) + u" words"_qs);

        // The stored week has ended: this week is 0, and nothing is written.
        rig.app.clock.advance(std::chrono::hours(24));
        rig.panel->hide();
        rig.panel->show();
        QCOMPARE(rig.panel->wordsLabel()->text(), u"0 words"_qs);
        // The stored record keeps its 1234; only the label treats the week as over.
        QCOMPARE(accounts.account()->wordsThisWeek(), 1234);

        UsageStore usage;
        rig.state->setUsage(&usage);
        // A usage store alone does not bring up the row; it appears once a quota is set.
        QVERIFY(rig.panel->cloudRow()->isHidden());
        CloudQuota quota { u"words"_qs, 100, 2000, 1900, std::nullopt, false };
        usage.setQuota(quota);
        QVERIFY(!rig.panel->cloudRow()->isHidden());
        QCOMPARE(rig.panel->cloudLabel()->text(), quota.summary());
        // Only the flag changes: the numbers still leave 1900 of 2000, so the text has to follow
        // the flag and not the sums.
        quota.exhausted = true;
        usage.setQuota(quota);
        QCOMPARE(rig.panel->cloudLabel()->text(), u"Used up for now"_qs);
    }

    void translateStoresTheTarget()
    {
        Rig rig;
        // The third segment is French, and what is stored is its language code, not its label.
        rig.panel->translatePill()->segments().at(2)->click();
        QCOMPARE(rig.state->translationTarget(), TranslationTarget::french);
        QCOMPARE(rig.app.defaults.stringValue(u"translationTarget"_qs).value_or(QString()), u"fr"_qs);
    }

    void recentRows()
    {
        Rig rig;
        QVERIFY(rig.panel->recentTile()->isHidden());
        const QDateTime now = rig.app.clock.now();
        rig.context->insert(session(now.addSecs(-30), std::nullopt, u"First words"_qs));
        rig.context->save();
        QCOMPARE(rig.panel->recentRows().size(), 1);
        QVERIFY(!rig.panel->recentTile()->isHidden());
        QCOMPARE(rig.panel->recentRows().first()->text(), u"Dictation, First words"_qs);

        std::shared_ptr<DictationSession> newest;
        // All five are later than the first session, which lies 30 seconds back, so the two rows
        // shown must be numbers 4 and 3. After the loop, newest holds number 4, whose id the click
        // is checked against.
        for (int i = 0; i < 5; ++i) {
            newest = session(now.addSecs(i), u"Mail"_qs, u"Words %1"_qs.arg(i));
            rig.context->insert(newest);
        }
        rig.context->save();
        // The rows are asked for again after the save, since the list taken earlier describes the
        // panel as it was then.
        const QList<QAbstractButton *> rows = rig.panel->recentRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->text(), u"Mail, Words 4"_qs);
        QCOMPARE(rows.at(1)->text(), u"Mail, Words 3"_qs);

        // Starts from another tab, so that ending on history can only come from the click.
        rig.router.setTab(AppRouter::Tab::voices);
        QTest::mouseClick(rows.at(0), Qt::LeftButton);
        QCOMPARE(rig.router.tab(), AppRouter::Tab::history);
        QCOMPARE(rig.router.selectedSessionID(), std::optional(newest->id()));
        QCOMPARE(rig.opened, 1);
    }

    void bottomRow()
    {
        Rig rig;
        // A session is selected beforehand to show that opening the settings clears the selection.
        rig.router.setSelectedSessionID(QUuid::createUuid());
        QTest::mouseClick(rig.panel->settingsButton(), Qt::LeftButton);
        QCOMPARE(rig.router.tab(), AppRouter::Tab::settings);
        QCOMPARE(rig.router.selectedSessionID(), std::nullopt);
        QCOMPARE(rig.opened, 1);
        QTest::keyClick(rig.panel->openButton(), Qt::Key_Return);
        QCOMPARE(rig.router.tab(), AppRouter::Tab::history);
        QCOMPARE(rig.opened, 2);

        QTest::mouseClick(rig.panel->quitButton(), Qt::LeftButton);
        QCOMPARE(rig.quits, 1);
        rig.panel->activateWindow();
        rig.panel->openButton()->setFocus();
        // The key goes to the panel itself, not to the quit button, so this covers the shortcut.
        // The count is a running total: one from the click, one from here.
        QTest::keyClick(rig.panel.get(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(rig.quits, 2);
    }

    void showingInstallsTheOpener()
    {
        Rig rig;
        // Rig has already shown the panel, and that is what puts an opener into the state. Calling
        // it must both switch the tab and ask for the window.
        QVERIFY(rig.state->openMainWindow());
        rig.state->openMainWindow()(AppRouter::Tab::collection);
        QCOMPARE(rig.router.tab(), AppRouter::Tab::collection);
        QCOMPARE(rig.opened, 1);
    }

    void tabReachesEveryControl()
    {
        Rig rig;
        rig.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.panel.get()));
        rig.panel->startTile()->setFocus();
        QList<QWidget *> order { rig.panel->startTile() };
        // Each Tab goes to whichever widget has the focus by then. Ten presses and the start tile
        // give eleven entries; the checks ask only that each control is among them, not in which
        // order.
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget());
        }
        QVERIFY(order.contains(rig.panel->voiceGrid()));
        QVERIFY(order.contains(rig.panel->translatePill()->segments().first()));
        QVERIFY(order.contains(rig.panel->openButton()));
        QVERIFY(order.contains(rig.panel->settingsButton()));
        QVERIFY(order.contains(rig.panel->quitButton()));
    }

    void staysWithinTheScreen()
    {
        // Sixty voices make 61 cells in 31 rows, 31 × 46 = 1426 high, far more than the 500
        // allowed, so the grid has to scroll.
        Rig rig(60);
        rig.panel->fitHeight(500);
        rig.panel->adjustSize();
        QVERIFY(rig.panel->sizeHint().height() <= 500);
        QTRY_VERIFY(rig.panel->voiceGrid()->verticalScrollBar()->maximum() > 0);
        // Still two columns beside the scroll bar.
        QCOMPARE(rig.panel->voiceGrid()->visualRect(rig.cell(1)).top(), 0);
        // Row 1 at the top but not at the left edge means it still sits beside row 0; had the
        // scroll bar taken too much width, it would have wrapped below.
        QVERIFY(rig.panel->voiceGrid()->visualRect(rig.cell(1)).left() > 0);
    }

    void panelFrame_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("frame");
        const QRect available(0, 30, 1000, 770);
        // Starting at 900, a width of 340 would end at 1240, so the panel is pushed left to 1000 -
        // 340 = 660. The icon ends at 26, above the available area, so the top is 30.
        QTest::newRow("below the icon") << QRect(900, 2, 24, 24) << QPoint() << QRect(660, 30, 340, 500);
        // There is no room below an icon at 780, so the panel ends where the icon begins: 780 -
        // 500 = 280.
        QTest::newRow("above a bottom icon") << QRect(100, 780, 20, 20) << QPoint() << QRect(100, 280, 340, 500);
        QTest::newRow("no icon: at the pointer") << QRect() << QPoint(200, 100) << QRect(200, 100, 340, 500);
        // Both directions are pulled back inside: 1000 - 340 = 660 across and 800 - 500 = 300
        // down.
        QTest::newRow("pointer near the corner") << QRect() << QPoint(990, 790) << QRect(660, 300, 340, 500);
    }
    void panelFrame()
    {
        QFETCH(QRect, icon);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, frame);
        // The available area runs from 0 to 1000 across and from 30 to 800 down. The function is
        // static and gets everything as arguments, so no tray or window is needed.
        QCOMPARE(MenuBarItem::panelFrame(QSize(340, 500), icon, pointer, QRect(0, 30, 1000, 770)), frame);
    }
};

QTEST_MAIN(TestMenuBarPanel)
#include "tst_MenuBarPanel.moc"
