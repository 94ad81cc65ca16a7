/*
 * Checks the windows, menus, sheets and banners against scenes built on a test rig, and the
 * wording of the question asked on quitting. The window tests launch a TavroApp from a rig, hand
 * it to TavroScenes, then change the application state or send keys and read the outcome from the
 * widgets, the accessibility tree and grabbed pixels. Changes that land on a later turn of the
 * event loop are awaited with the QTRY macros. Backend settings travel through environment
 * variables, set before the rig launches and removed straight after. The test switch holds for a
 * whole process, so one test runs this program again as a child, which prints a JSON report for
 * its parent to check.
 */
#include "App/TavroApp.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/DictationMenu.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/Scenes/TavroScenes.h"
#include "Features/Settings/SettingsWindow.h"
#include "Models/DictationState.h"
#include "Models/Milestone.h"
#include "Models/Unlock.h"
#include "Services/Account/CollectionSync.h"
#include "Services/Account/LocalDataGuard.h"
#include "Utilities/Sheet.h"
#include "support/TavroAppRig.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The data tables below hold these two types in columns, and Qt Test stores and fetches a column's
// values through the metatype system.
Q_DECLARE_METATYPE(DictationState)
Q_DECLARE_METATYPE(AppState::UnsavedWork)

namespace {
// The element of `role` named `name` that assistive technology reaches in `window`, shown; null
// when there is none.
QAccessibleInterface *reachedIn(QWidget &window, QAccessible::Role role, const QString &name)
{
    // The queue is taken from the front and filled at the back, so the tree is searched level by
    // level and the match nearest the window wins.
    QList<QAccessibleInterface *> pending { QAccessible::queryAccessibleInterface(&window) };
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        // Skipping an invisible node drops its whole subtree too, because its children are queued
        // only further down.
        if (!node || !node->isValid() || node->state().invisible)
            continue;
        if (node->role() == role && node->text(QAccessible::Name) == name)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            pending.append(node->child(i));
    }
    return nullptr;
}

// Notes which menu callbacks ran, in order. The callbacks capture `this`, so the object has to
// stay in place and outlive the menu that holds them; the test declares it before the menu, which
// is therefore destroyed first.
struct Recorded
{
    QStringList calls;
    DictationMenu::Actions actions()
    {
        return { [this] { calls << u"start"_qs; }, [this] { calls << u"stop"_qs; }, [this] { calls << u"cancel"_qs; } };
    }
};
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs before its namesake and
// fills a table, and the namesake then runs once per row with a fresh rig each time.
class TestScenes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dictationMenuFollowsTheState_data();
    void dictationMenuFollowsTheState();
    void outputModePicker();
    void mainWindowContentAndStartUp();
    void welcomeSheet_data();
    void welcomeSheet();
    void consentIsAskedOnlyWhereTheCountsCanGo_data();
    void consentIsAskedOnlyWhereTheCountsCanGo();
    void differentAccountComesBeforeTheShortcutPrompt();
    void testSwitchKeepsEveryWindowHidden();
    void quitQuestionSaysWhatWouldBeLost_data();
    void quitQuestionSaysWhatWouldBeLost();
};

// At rest (idle, inserted or error) a new dictation can start and there is nothing to cancel.
// Listening turns the first entry into a stop, and processing leaves only the cancel.
void TestScenes::dictationMenuFollowsTheState_data()
{
    QTest::addColumn<DictationState>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("primaryEnabled");
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<QStringList>("calls"); // after triggering both entries
    QTest::newRow("idle") << DictationState::idle() << u"Start Dictation"_qs << true << false
                          << QStringList { u"start"_qs };
    QTest::newRow("listening") << DictationState::listening() << u"Stop and Insert"_qs << true << true
                               << QStringList { u"stop"_qs, u"cancel"_qs };
    // The first entry is refused here although the test enables it by force, so "start" must be
    // missing from the calls.
    QTest::newRow("processing") << DictationState::processing() << u"Start Dictation"_qs << false << true
                                << QStringList { u"cancel"_qs };
    QTest::newRow("inserted") << DictationState::inserted() << u"Start Dictation"_qs << true << false
                              << QStringList { u"start"_qs };
    QTest::newRow("error") << DictationState::error(u"No microphone"_qs) << u"Start Dictation"_qs << true << false
                           << QStringList { u"start"_qs };
}

void TestScenes::dictationMenuFollowsTheState()
{
    QFETCH(DictationState, state);
    QFETCH(QString, label);
    QFETCH(bool, primaryEnabled);
    QFETCH(bool, cancelEnabled);
    QFETCH(QStringList, calls);
    AppStateRig rig;
    AppState &appState = rig.make();
    Recorded recorded;
    DictationMenu menu(appState, recorded.actions());
    QCOMPARE(menu.title(), u"Dictation"_qs);
    QCOMPARE(menu.primaryAction()->shortcut(), QKeySequence(u"Ctrl+Shift+D"_qs));
    QCOMPARE(menu.cancelAction()->shortcut(), QKeySequence(u"Ctrl+."_qs));

    // The state is set after the menu is built, so the checks below cover the menu following a
    // change and not only its first reading.
    appState.display().setState(state);
    QCOMPARE(menu.primaryAction()->text(), label);
    QCOMPARE(menu.primaryAction()->isEnabled(), primaryEnabled);
    QCOMPARE(menu.cancelAction()->text(), u"Cancel Dictation"_qs);
    QCOMPARE(menu.cancelAction()->isEnabled(), cancelEnabled);

    // Even a shortcut that slips past a disabled entry does nothing in the wrong state.
    menu.primaryAction()->setEnabled(true);
    menu.cancelAction()->setEnabled(true);
    menu.primaryAction()->trigger();
    menu.cancelAction()->trigger();
    // In the idle row both entries are triggered but only "start" is recorded, so the cancel
    // callback itself looks at the state. The recorder leaves the state alone, which is why
    // listening yields "stop" and then "cancel" from one state.
    QCOMPARE(recorded.calls, calls);
}

void TestScenes::outputModePicker()
{
    AppStateRig rig;
    AppState &appState = rig.make();
    // The output modes need none of the dictation callbacks, so the menu gets an empty set.
    DictationMenu menu(appState, {});
    const QList<QAction *> options = menu.outputModeMenu()->actions();
    QCOMPARE(menu.outputModeMenu()->title(), u"Output Mode"_qs);
    QStringList labels;
    for (QAction *option : options)
        labels << option->text();
    // This also fixes the order that the indices below rely on: 0 is raw, 1 is clean and 2 is
    // structured.
    QCOMPARE(labels, QStringList({ u"Raw"_qs, u"Clean"_qs, u"Structured"_qs }));
    QVERIFY(options[1]->isChecked()); // clean, the default

    appState.setSelectedOutputMode(OutputMode::structured); // chosen elsewhere, e.g. the tray panel
    QVERIFY(options[2]->isChecked());
    QVERIFY(!options[1]->isChecked());

    // The other direction: a choice in the menu has to reach the application state and the stored
    // defaults.
    options[0]->trigger();
    QCOMPARE(appState.selectedOutputMode(), OutputMode::raw);
    QCOMPARE(rig.defaults.stringValue(u"outputMode"_qs), u"raw"_qs);
}

void TestScenes::mainWindowContentAndStartUp()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    TavroScenes scenes(app, {});
    MainWindow &window = scenes.mainWindow();
    QCOMPARE(window.objectName(), u"main"_qs);
    QCOMPARE(window.windowTitle(), u"Tavro"_qs);
    QCOMPARE(window.size(), QSize(1200, 860));
    QVERIFY(scenes.settingsWindow().minimumSize() == QSize(960, 640));
    QVERIFY(scenes.menuBarItem().isInserted());
    // The scenes already exist, so the tray icon has to follow the setting as it changes.
    app.appState().setShowMenuBarIcon(false);
    QVERIFY(!scenes.menuBarItem().isInserted());
    QVERIFY(!scenes.menuBarItem().trayIcon()->isVisible());

    // Null before the launch, so that the check after it shows the launch itself made the sync.
    QCOMPARE(app.collectionSync(), nullptr);
    scenes.launch();
    QVERIFY(app.collectionSync()); // the start-up ran when the content was shown
    QCOMPARE(window.contentView()->objectName(), u"OnboardingView"_qs);
    QCOMPARE(window.sheet(), nullptr); // no backend configured: no sign-in asked for

    // The content changes once the code that finished the setup has returned, never under it.
    app.appState().setHasCompletedOnboarding(true);
    QCOMPARE(window.contentView()->objectName(), u"OnboardingView"_qs);
    QTRY_COMPARE(window.contentView()->objectName(), u"MainWindowView"_qs);

    // Closing the last window keeps the application running (the event loop ends only at the
    // exit below); reopening builds the content and runs the start-up again.
    const QPointer<CollectionSync> firstSync = app.collectionSync();
    const auto firstComposer = app.appState().compositionService();
    // The timer fires once exec() below is running. The exit waits for a further timer, so that
    // whatever the close sets off gets its turn first. An ordinary quit ends the loop with 0, so a
    // result of 7 shows that the close did not end it.
    QTimer::singleShot(0, &window, [&window] {
        window.close();
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    QCOMPARE(QCoreApplication::exec(), 7);
    QVERIFY(window.contentView() == nullptr);
    // Moves off the history tab, so that finding history after the reopening shows that it was
    // chosen again.
    app.router().setTab(AppRouter::Tab::voices);
    scenes.reopen();
    QVERIFY(window.isVisible());
    QCOMPARE(app.router().tab(), AppRouter::Tab::history);
    QVERIFY(app.appState().compositionService() != firstComposer);
    QVERIFY(!firstSync.isNull()); // one collection sync for the process
    QCOMPARE(app.collectionSync(), firstSync.data());
    // Both start-ups share one pipeline, although the second one brought a new composition
    // service.
    QCOMPARE(rig.pipelinesBuilt, 1);
}

void TestScenes::welcomeSheet_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no backend") << QString() << QString() << false;
    // "backend" parses as a relative address with no host, so it does not count as configured even
    // with a key beside it.
    QTest::newRow("address without host") << u"backend"_qs << u"key"_qs << false;
    // A loopback address, so whatever the application sends there stays on this machine.
    QTest::newRow("configured backend, signed out") << u"http://127.0.0.1:9"_qs << u"key"_qs << true;
}

void TestScenes::welcomeSheet()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, shown);
    qputenv("SUPABASE_URL", url.toUtf8());
    qputenv("SUPABASE_ANON_KEY", key.toUtf8());
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    // The application has to take the settings in during launch(), because they are gone from here
    // on. Left in place, they would reach the rows and tests that follow.
    qunsetenv("SUPABASE_URL");
    qunsetenv("SUPABASE_ANON_KEY");
    TavroScenes scenes(app, {});
    scenes.launch();
    MainWindow &window = scenes.mainWindow();
    QCOMPARE(window.sheet() != nullptr, shown);
    if (!shown)
        return;
    QCOMPARE(window.sheet()->objectName(), u"WelcomeSignInSheet"_qs);
    QTRY_VERIFY(window.sheet()->isVisible());
    // Kept to show later that finishing the setup leaves this very object in place.
    QDialog *sheet = window.sheet();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A card inside the window, centred on it, over its content dimmed behind it.
    QVERIFY(!sheet->isWindow());
    QCOMPARE(sheet->window(), &window);
    const QRect card(sheet->mapTo(&window, QPoint(0, 0)), sheet->size());
    // One pixel of slack, because halving an odd number of spare pixels cannot centre exactly and
    // QRect::center() rounds as well.
    QVERIFY(std::abs(card.center().x() - window.rect().center().x()) <= 1);
    QVERIFY(std::abs(card.center().y() - window.rect().center().y()) <= 1);
    // A point near the bottom left, outside the centred card, where only the content and the
    // dimming over it show.
    const QPoint corner(12, window.height() - 12);
    // Grabbing a widget paints it and its children but not what a sibling lays over it. The
    // central widget therefore gives the content's own colour, and the whole window gives the same
    // point with the dimming on top.
    const QColor content
        = window.centralWidget()->grab().toImage().pixelColor(window.centralWidget()->mapFrom(&window, corner));
    const QColor behind = window.grab().toImage().pixelColor(corner);
    // Black laid over the content leaves each channel scaled by what the dimming lets through.
    // With an opacity of 0.25, for example, a channel of 200 would become 150. The comparison
    // allows 3 steps for rounding.
    const auto dimmed = [](int channel) { return qRound(channel * (1 - Sheet::dimOpacity)); };
    QVERIFY2(std::abs(behind.red() - dimmed(content.red())) <= 3
            && std::abs(behind.green() - dimmed(content.green())) <= 3
            && std::abs(behind.blue() - dimmed(content.blue())) <= 3,
        qPrintable(behind.name() + u" over "_qs + content.name()));
    // It moves with the window.
    const QPoint at = sheet->mapToGlobal(QPoint(0, 0));
    window.move(window.pos() + QPoint(60, 40));
    // Awaited, because the window system may report the move only after move() has returned.
    QTRY_COMPARE(sheet->mapToGlobal(QPoint(0, 0)), at + QPoint(60, 40));

    // The sheet holds the window until someone signs in; Quit still reaches the application.
    auto *quit = window.findChild<QAction *>(u"quit"_qs);
    QVERIFY(quit);
    QCOMPARE(quit->shortcutContext(), Qt::ApplicationShortcut);
    QSignalSpy quits(quit, &QAction::triggered);
    window.activateWindow();
    // Qt matches shortcuts against the active window, so the key below would go unanswered without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits.count(), 1);
    // A plain QDialog is rejected and hidden by Escape; this one has to stay.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(sheet->isVisible());
    // Finishing setup keeps the same sheet, not a second one.
    app.appState().setHasCompletedOnboarding(true);
    QCOMPARE(window.sheet(), sheet);
    QTRY_COMPARE(window.contentView()->objectName(), u"MainWindowView"_qs);

    // A notice the window tells meanwhile is seen above the dimming and read; its Dismiss is one
    // Tab from where the keyboard is in the sheet, and the keyboard goes back there once it is used.
    QWidget *typing = QApplication::focusWidget();
    // The widget with the keyboard is remembered, since Tab is sent from it and the focus has to
    // come back to it after Dismiss.
    QVERIFY(typing && sheet->isAncestorOf(typing));
    const QString message = u"Couldn't clear history: database or disk is full"_qs;
    app.appState().showNotice(message, AppState::NoticeKind::failure);
    QAccessibleInterface *told = nullptr;
    // The assignment sits inside the condition so that each retry searches the tree afresh and
    // `told` keeps the element found.
    QTRY_VERIFY((told = reachedIn(window, QAccessible::Notification, message)));
    auto *banner = qobject_cast<QWidget *>(told->object());
    QVERIFY(banner);
    const QRect seen(banner->mapTo(&window, QPoint(0, 0)), banner->size());
    QVERIFY(!seen.intersects(card));
    // Undimmed, once it has faded in.
    QTRY_COMPARE(window.grab().toImage().pixelColor(seen.center().x(), seen.top() + 3),
        Banner::background(Banner::Tone::warning));
    // childAt() gives the topmost child at the point. Were the dimming or the card over the
    // banner, it would be returned in the banner's place, and a click there would miss the banner.
    QWidget *hit = window.childAt(seen.center());
    QVERIFY(hit && (hit == banner || banner->isAncestorOf(hit)));
    QTest::keyClick(typing, Qt::Key_Tab);
    QWidget *dismiss = QApplication::focusWidget();
    QVERIFY(dismiss && banner->isAncestorOf(dismiss));
    QCOMPARE(dismiss->accessibleName(), u"Dismiss"_qs);
    QTest::keyClick(dismiss, Qt::Key_Space);
    QVERIFY(!app.appState().notice());
    // The state drops the notice at once, while the banner may need further turns of the event
    // loop to leave the tree.
    QTRY_VERIFY(!reachedIn(window, QAccessible::Notification, message));
    QCOMPARE(QApplication::focusWidget(), typing);
    QVERIFY(sheet->isVisible());

    // A store problem and a dictation error told meanwhile are seen above the dimming as well,
    // read, clear of the card and of each other; the store problem's Dismiss is one Tab from where
    // the keyboard is (the error has no button). Once the sheet goes, both are back in the stack.
    const QString storeProblem = u"Tavro couldn't open your history, so it started a fresh one."_qs;
    const QString error = u"Didn't catch that. Try again."_qs;
    app.appState().setStoreRecoveryMessage(storeProblem);
    app.appState().display().setState(DictationState::error(error));
    const auto placeOf
        = [&window](const QWidget *widget) { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); };
    // True when the banner is on top at its centre and shows its plain background 3 pixels below
    // its top edge. It is called inside retries, so a banner still fading in is measured again.
    const auto undimmedAndHit = [&window, &placeOf](QWidget *banner) {
        const QRect at = placeOf(banner);
        QWidget *hit = window.childAt(at.center());
        return hit && (hit == banner || banner->isAncestorOf(hit))
            && window.grab().toImage().pixelColor(at.center().x(), at.top() + 3)
            == Banner::background(Banner::Tone::warning);
    };
    // The same banner objects are checked again once the sheet is hidden, so they have to move
    // into the view's stack rather than be replaced by new ones.
    QList<Banner *> kept;
    for (const QString &text : { storeProblem, error }) {
        QTRY_VERIFY((told = reachedIn(window, QAccessible::Notification, text)));
        auto *shown = qobject_cast<Banner *>(told->object());
        QVERIFY(shown);
        QVERIFY(!placeOf(shown).intersects(card));
        // Empty for the first banner; the second is compared with the first.
        for (const Banner *other : std::as_const(kept))
            QVERIFY(!placeOf(shown).intersects(placeOf(other)));
        QTRY_VERIFY(undimmedAndHit(shown));
        kept.append(shown);
    }
    QTest::keyClick(typing, Qt::Key_Tab);
    // The store problem comes first in the loop above, so the first banner kept is the one with
    // the button.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(kept.first()->dismissButton()));
    sheet->hide();
    auto *view = qobject_cast<MainWindowView *>(window.contentView());
    QVERIFY(view);
    for (Banner *banner : std::as_const(kept)) {
        QTRY_VERIFY(reachedIn(window, QAccessible::Notification, banner->text()));
        QVERIFY(view->banners()->isAncestorOf(banner));
        // Being a descendant is not enough: the banner must also lie wholly within the area of the
        // stack.
        QVERIFY(placeOf(view->banners()).contains(placeOf(banner)));
        QTRY_VERIFY(undimmedAndHit(banner));
    }

    // A modal dialog, which holds the shortcuts of the windows beneath it, lets Ctrl+Q through.
    QDialog modal(&window);
    modal.setModal(true);
    modal.show();
    QTRY_VERIFY(QApplication::activeModalWidget() == &modal);
    QTest::keyClick(&modal, Qt::Key_Q, Qt::ControlModifier);
    // The count runs on from the first Ctrl+Q, sent while the sheet was up, so 2 means one more.
    QCOMPARE(quits.count(), 2);
}

// The question about sharing counts makes sense only with an account service to send them to, so
// the backend address decides each row.
void TestScenes::consentIsAskedOnlyWhereTheCountsCanGo_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("asked");
    QTest::newRow("no account service") << QString() << false;
    QTest::newRow("an account service") << u"http://127.0.0.1:9"_qs << true;
}

void TestScenes::consentIsAskedOnlyWhereTheCountsCanGo()
{
    QFETCH(QString, url);
    QFETCH(bool, asked);
    qputenv("SUPABASE_URL", url.toUtf8());
    qputenv("SUPABASE_ANON_KEY", url.isEmpty() ? QByteArray() : QByteArray("key"));
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    qunsetenv("SUPABASE_URL");
    qunsetenv("SUPABASE_ANON_KEY");
    // Set before the scenes exist, so that the launch opens the main view rather than the
    // onboarding.
    app.appState().setHasCompletedOnboarding(true);
    TavroScenes scenes(app, {});
    scenes.launch();
    MainWindow &window = scenes.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Looks for a visible label or button with exactly this text. Pending events run first, so
    // content that is already queued gets built, and hidden widgets are passed over because
    // findChildren() returns them too.
    const auto shown = [&window](const QString &text) {
        QApplication::processEvents();
        for (const QLabel *label : window.findChildren<QLabel *>()) {
            if (label->text() == text && label->isVisible())
                return true;
        }
        for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            if (button->text() == text && button->isVisible())
                return true;
        }
        return false;
    };
    // Waiting for a text that both rows show proves the view is up. Otherwise "not asked" could
    // pass merely because nothing had been built yet.
    QTRY_VERIFY(shown(u"Dictate anywhere"_qs));
    QCOMPARE(shown(u"Help improve Tavro?"_qs), asked);
    QCOMPARE(shown(u"Yes, help out"_qs), asked);
}

// Needs no scenes: the choice of sheet is worked out from the application alone. While another
// account's address is pending, its sheet comes first and the shortcut prompt holds back; clearing
// the address leaves no sheet due.
void TestScenes::differentAccountComesBeforeTheShortcutPrompt()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    app.localData().setPendingEmail(u"other@example.com"_qs);
    QCOMPARE(MainWindow::presentedSheet(app), MainWindow::Sheet::differentAccount);
    QVERIFY(!MainWindow::shortcutPromptBinding(app));
    app.localData().setPendingEmail(std::nullopt);
    QCOMPARE(MainWindow::presentedSheet(app), MainWindow::Sheet::none);
}

void TestScenes::testSwitchKeepsEveryWindowHidden()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XCTestConfigurationFilePath"_qs, QString());
    // With a backend configured, a signed-out launch would normally show the welcome sheet, so its
    // absence in the report can be put down to the switch.
    environment.insert(u"SUPABASE_URL"_qs, u"http://127.0.0.1:9"_qs);
    environment.insert(u"SUPABASE_ANON_KEY"_qs, u"key"_qs);
    QProcess child;
    child.setProcessEnvironment(environment);
    // Starts this same executable; main() sees the argument and writes the report instead of
    // running the tests.
    child.start(QCoreApplication::applicationFilePath(), { u"--scenes-under-test"_qs });
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    // The whole output is parsed as one document, so the child must print nothing else there. Text
    // that does not parse gives an empty object, on which the checks for the content's name and
    // size fail.
    const QJsonObject report = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    QCOMPARE(report[u"opacity"_qs].toDouble(), 0.0);
    // Moved to (-20000, -20000); the offscreen platform adds its frame margins.
    QVERIFY(report[u"x"_qs].toInt() <= -19990);
    QVERIFY(report[u"y"_qs].toInt() <= -19990);
    QCOMPARE(report[u"mouseTransparent"_qs].toBool(), true);
    QCOMPARE(report[u"content"_qs].toString(), u"TestPlaceholder"_qs);
    QCOMPARE(report[u"contentSize"_qs].toString(), u"1x1"_qs);
    QCOMPARE(report[u"sheet"_qs].toBool(), false);
    QCOMPARE(report[u"trayInserted"_qs].toBool(), false);
    QCOMPARE(report[u"startUpRan"_qs].toBool(), false);
    // A missing entry reads as -1, so a count that was not reported cannot pass for zero.
    QCOMPARE(report[u"overlayStates"_qs].toInt(-1), 0);
    QCOMPARE(report[u"celebrations"_qs].toInt(-1), 0);
    QCOMPARE(report[u"keyringReads"_qs].toInt(-1), 0);
}

// The fields are the number of dictations, whether other changes are unsaved, whether settings
// are, and the cause.
void TestScenes::quitQuestionSaysWhatWouldBeLost_data()
{
    QTest::addColumn<AppState::UnsavedWork>("unsaved");
    QTest::addColumn<QString>("message");
    // A single dictation is called "your last dictation" and takes "it"; the other rows take
    // "they".
    QTest::newRow("one dictation, disk full")
        << AppState::UnsavedWork { 1, false, false, u"the disk is full"_qs }
        << u"Your last dictation couldn't be saved: the disk is full. If you quit now, it will be lost."_qs;
    QTest::newRow("three dictations and the settings")
        << AppState::UnsavedWork { 3, false, true, u"the disk is read-only"_qs }
        << u"3 dictations and your settings changes couldn't be saved: the disk is read-only. If you quit now, they "
           u"will be lost."_qs;
    // With no cause given, the colon and the reason drop out of the sentence, leaving a plain full
    // stop.
    QTest::newRow("other changes, cause unknown")
        << AppState::UnsavedWork { 0, true, false, QString() }
        << u"Changes to your history, dictionary or voices couldn't be saved. If you quit now, they will be lost."_qs;
    QTest::newRow("the settings alone")
        << AppState::UnsavedWork { 0, false, true, u"its folder is a file, not a folder"_qs }
        << u"Your settings changes couldn't be saved: its folder is a file, not a folder. If you quit now, they will "
           u"be lost."_qs;
}

void TestScenes::quitQuestionSaysWhatWouldBeLost()
{
    QFETCH(AppState::UnsavedWork, unsaved);
    QFETCH(QString, message);
    QCOMPARE(TavroScenes::quitQuestionMessage(unsaved), message);
}

// Under the test switch, which is decided once per process: launch the scenes with the tray
// setting on and a configured backend, and report what the windows show.
static int reportScenesUnderTest(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TavroAppRig rig;
    // The tray setting is stored before the launch and turned on, so that an absent icon comes
    // from the switch and not from the setting.
    rig.rig.defaults.setValue(u"showMenuBarIcon"_qs, true);
    int keyringReads = 0;
    // The failure hook serves as a counter here: the comparison adds 1 for a read and 0 for other
    // operations. It is installed before the launch so that reads made while starting are counted.
    rig.secrets.failure = [&keyringReads](InMemorySecretStore::Operation operation, const QString &) {
        keyringReads += operation == InMemorySecretStore::Operation::read;
        return 0;
    };
    TavroApp &app = rig.launch();
    TavroScenes scenes(app, {});
    scenes.launch();
    // Gives deferred work time to run, so that the zeros reported mean it did not happen rather
    // than not yet.
    QTest::qWait(50);
    // The application state is told of the switch as well: the overlay hears of no dictation and
    // no unlock is shown.
    app.appState().showError(u"Stopped"_qs, false);
    app.appState().setCelebration(Unlock { Milestones::all().first().character, u"You've now written 100 words"_qs });
    MainWindow &window = scenes.mainWindow();
    QWidget *content = window.contentView();
    const QJsonObject report {
        { u"opacity"_qs, window.windowOpacity() },
        { u"x"_qs, window.pos().x() },
        { u"y"_qs, window.pos().y() },
        { u"mouseTransparent"_qs, window.testAttribute(Qt::WA_TransparentForMouseEvents) },
        { u"content"_qs, content ? content->objectName() : QString() },
        { u"contentSize"_qs, content ? u"%1x%2"_qs.arg(content->width()).arg(content->height()) : QString() },
        { u"sheet"_qs, window.sheet() != nullptr },
        { u"trayInserted"_qs, scenes.menuBarItem().isInserted() || scenes.menuBarItem().trayIcon()->isVisible() },
        { u"startUpRan"_qs, app.collectionSync() != nullptr },
        { u"overlayStates"_qs, int(rig.rig.overlayStates.size()) },
        { u"celebrations"_qs, int(rig.rig.celebrations.size()) },
        { u"keyringReads"_qs, keyringReads },
    };
    // Standard output is the channel to the parent, which reads it once this process has ended.
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// Written out rather than left to QTEST_MAIN, because the child's argument has to be caught before
// Qt Test parses the command line and rejects it as unknown. Each branch makes its own
// QApplication, of which a process may hold only one at a time.
int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--scenes-under-test") == 0)
        return reportScenesUnderTest(argc, argv);
    QApplication application(argc, argv);
    TestScenes test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Scenes.moc"
