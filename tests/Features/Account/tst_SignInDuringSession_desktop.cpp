#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Scenes/TavroScenes.h"
#include "Features/Settings/SettingsWindow.h"
#include "Foundation/KeyCombo.h"
#include "Foundation/PlatformTexts.h"
#include "Services/Auth/AuthClient.h"
#include "support/BackendDouble.h"
#include "support/ShownWidgets.h"
#include "support/TavroAppRig.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

// Signing in while Tavro runs, on the test desktop with the real application object, its main
// window and screens, against the backend double: the account is asked about this computer's
// data when it is not the owner, then offered the shortcut, at once; Return in the shortcut
// prompt is its Done wherever the focus is, and leaves the shortcut as it was.
namespace {

const QString promptTitle = u"Set your shortcut"_qs;
const QString differentAccountTitle = PlatformTexts::Account::differentAccountTitle.toString();
const QString welcomeTitle = u"Welcome to Tavro"_qs;
const QString signInButton = u"Email me a code"_qs;
const QString continueButton = u"Continue"_qs;
const KeyCombo rightControl { 62, 0 };

struct Session
{
    BackendDouble backend;
    TavroAppRig rig;
    TavroApp *app = nullptr;
    std::unique_ptr<TavroScenes> scenes;

    // A computer where setup is done, with the user's own shortcut (right Ctrl), signed out.
    Session()
    {
        rig.rig.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
        rig.rig.defaults.setValue(u"showMenuBarIcon"_qs, false);
        rig.rig.defaults.setValue(u"hotkeyKeyCode"_qs, int(rightControl.keyCode));
        rig.rig.defaults.setValue(u"hotkeyModifiers"_qs, qint64(rightControl.modifiers));
        rig.rig.defaults.setValue(u"hotkeyDefaultsMigrated"_qs, true);
        qputenv("SUPABASE_URL", backend.baseURL().toString().toUtf8());
        qputenv("SUPABASE_ANON_KEY", "anon-key");
        app = &rig.launch();
        qunsetenv("SUPABASE_URL");
        qunsetenv("SUPABASE_ANON_KEY");
        scenes = std::make_unique<TavroScenes>(*app, DictationMenu::Actions {});
        scenes->launch();
    }
    ~Session()
    {
        scenes.reset();
        rig.app.reset();
    }

    QStringList askedAccounts() const
    {
        return rig.rig.defaults.stringListValue(u"shortcutPromptedAccounts"_qs).value_or(QStringList());
    }
};

// Types `text` where the keyboard focus is, as a user does.
void typeAtFocus(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClicks(focus, text);
}

void pressReturnAtFocus()
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Return);
}

// Signs in through the sign-in form in `window` (its e-mail field has the focus): the e-mail,
// Return, the e-mailed code once the form is ready for it, Return.
void signInThrough(QWidget *window, const QString &email)
{
    QTRY_VERIFY(window->isVisible());
    window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);
    QTRY_VERIFY(QApplication::focusWidget() && window->isAncestorOf(QApplication::focusWidget()));
    typeAtFocus(email);
    pressReturnAtFocus();
    QTRY_VERIFY_WITH_TIMEOUT(ShownWidgets::find(u"Enter your code"_qs, window), 5000);
    // The code step shows as the request's answer comes, its button still saying "Checking…"
    // until the form is no longer busy, and a code typed before then is not sent: on a loaded
    // machine that lasts long enough for the keys to come first, as no user's would.
    QTRY_VERIFY_WITH_TIMEOUT(ShownWidgets::find(continueButton, window), 5000);
    QTRY_VERIFY(QApplication::focusWidget() && window->isAncestorOf(QApplication::focusWidget()));
    typeAtFocus(u"123456"_qs);
    pressReturnAtFocus();
}

// The sheet of the main window that shows `title`; null when none does.
QDialog *sheetShowing(const MainWindow &window, const QString &title)
{
    QDialog *sheet = window.sheet();
    return sheet && sheet->isVisible() && ShownWidgets::find(title, sheet) ? sheet : nullptr;
}

// Moves the focus with Tab until it is on the control named `name` inside `sheet`.
bool tabTo(QDialog *sheet, const QString &name)
{
    for (int i = 0; i < 40; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && sheet->isAncestorOf(focus) && ShownWidgets::says(focus, name))
            return true;
        QTest::keyClick(focus ? focus : sheet, Qt::Key_Tab);
    }
    return false;
}

} // namespace

class TestSignInDuringSessionDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theShortcutPromptComesAtOnceAndReturnIsDone_data();
    void theShortcutPromptComesAtOnceAndReturnIsDone();
    void aSecondAccountIsAskedAboutTheDataFirst();
    void aSignInWhileTheWindowIsClosedIsAskedAboutWhenItOpens();
};

void TestSignInDuringSessionDesktop::theShortcutPromptComesAtOnceAndReturnIsDone_data()
{
    QTest::addColumn<QString>("focusOn"); // empty: where the sheet puts it

    QTest::newRow("focus as the prompt opens") << QString();
    QTest::newRow("focus on another preset") << u"Right Alt"_qs;
    QTest::newRow("focus in the test box") << u"Test box"_qs;
}

void TestSignInDuringSessionDesktop::theShortcutPromptComesAtOnceAndReturnIsDone()
{
    QFETCH(QString, focusOn);
    Session session;
    MainWindow &window = session.scenes->mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.sheet() && ShownWidgets::find(welcomeTitle, window.sheet()), 5000);
    QCOMPARE(session.app->appState().hotkeyManager().currentCombo(), rightControl);

    signInThrough(window.sheet(), u"Ada@Example.com"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(session.app->authClient().isSignedIn(), 5000);
    // At once: no relaunch, no other step of the user's.
    QTRY_VERIFY_WITH_TIMEOUT(sheetShowing(window, promptTitle), 3000);
    QDialog *prompt = sheetShowing(window, promptTitle);
    prompt->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(prompt->isActiveWindow(), 5000);
    if (!focusOn.isEmpty())
        QVERIFY2(tabTo(prompt, focusOn), qPrintable(focusOn));

    pressReturnAtFocus();
    QTRY_VERIFY(!sheetShowing(window, promptTitle));
    QCOMPARE(session.askedAccounts(), QStringList { u"ada@example.com"_qs });
    QCOMPARE(session.app->appState().hotkeyManager().currentCombo(), rightControl);
    QCOMPARE(session.rig.rig.defaults.integerValue(u"hotkeyKeyCode"_qs), std::optional<qint64>(62));
}

void TestSignInDuringSessionDesktop::aSecondAccountIsAskedAboutTheDataFirst()
{
    Session session;
    MainWindow &window = session.scenes->mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.sheet() && ShownWidgets::find(welcomeTitle, window.sheet()), 5000);

    // The first account, from the welcome sheet, owns this computer's data.
    signInThrough(window.sheet(), u"ada@example.com"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(sheetShowing(window, promptTitle), 5000);
    QVERIFY(!sheetShowing(window, differentAccountTitle));
    QCOMPARE(session.rig.rig.defaults.stringValue(u"localDataOwner"_qs), std::optional(u"ada@example.com"_qs));
    sheetShowing(window, promptTitle)->activateWindow();
    QTRY_VERIFY(sheetShowing(window, promptTitle)->isActiveWindow());
    pressReturnAtFocus();
    QTRY_VERIFY(!sheetShowing(window, promptTitle));

    session.app->authClient().signOut();
    QTRY_VERIFY_WITH_TIMEOUT(window.sheet() && ShownWidgets::find(welcomeTitle, window.sheet()), 5000);

    // The second, from the settings window's sign-in sheet.
    SettingsWindow &settings = session.scenes->settingsWindow();
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    QAbstractButton *signIn = nullptr;
    QTRY_VERIFY((signIn = qobject_cast<QAbstractButton *>(ShownWidgets::find(u"Sign in or sign up"_qs, &settings))));
    signIn->click();
    QDialog *form = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((form = ShownWidgets::dialogShowing(signInButton, window.sheet())), 5000);
    signInThrough(form, u"grace@example.com"_qs);

    // First the question about the data, then the shortcut.
    QTRY_VERIFY_WITH_TIMEOUT(sheetShowing(window, differentAccountTitle), 5000);
    QVERIFY(!sheetShowing(window, promptTitle));
    QDialog *question = sheetShowing(window, differentAccountTitle);
    question->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(question->isActiveWindow(), 5000);
    pressReturnAtFocus(); // "Keep what's here"
    QTRY_VERIFY(!sheetShowing(window, differentAccountTitle));
    QCOMPARE(session.rig.rig.defaults.stringValue(u"localDataOwner"_qs), std::optional(u"grace@example.com"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(sheetShowing(window, promptTitle), 3000);
    QDialog *prompt = sheetShowing(window, promptTitle);
    prompt->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(prompt->isActiveWindow(), 5000);
    pressReturnAtFocus();
    QTRY_VERIFY(!sheetShowing(window, promptTitle));
    QCOMPARE(session.askedAccounts(), (QStringList { u"ada@example.com"_qs, u"grace@example.com"_qs }));
}

void TestSignInDuringSessionDesktop::aSignInWhileTheWindowIsClosedIsAskedAboutWhenItOpens()
{
    Session session;
    session.rig.rig.defaults.setValue(u"localDataOwner"_qs, u"ada@example.com"_qs);
    MainWindow &window = session.scenes->mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    QTRY_VERIFY(!window.isVisible());

    // Another account signs in from the settings window while the main window is closed.
    SettingsWindow &settings = session.scenes->settingsWindow();
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    QAbstractButton *signIn = nullptr;
    QTRY_VERIFY((signIn = qobject_cast<QAbstractButton *>(ShownWidgets::find(u"Sign in or sign up"_qs, &settings))));
    signIn->click();
    QDialog *form = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((form = ShownWidgets::dialogShowing(signInButton)), 5000);
    signInThrough(form, u"grace@example.com"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(session.app->authClient().isSignedIn(), 5000);
    settings.close();

    // The window opens on the question about the data (not on the shortcut prompt, swapped for
    // the question a moment later), then offers the shortcut.
    // A sheet comes once its window is on screen.
    session.scenes->reopen();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(sheetShowing(window, differentAccountTitle) || sheetShowing(window, promptTitle), 5000);
    QVERIFY(sheetShowing(window, differentAccountTitle));
    QVERIFY(!sheetShowing(window, promptTitle));
    QDialog *question = sheetShowing(window, differentAccountTitle);
    question->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(question->isActiveWindow(), 5000);
    pressReturnAtFocus(); // "Keep what's here"
    QTRY_VERIFY_WITH_TIMEOUT(sheetShowing(window, promptTitle), 3000);
    QCOMPARE(session.rig.rig.defaults.stringValue(u"localDataOwner"_qs), std::optional(u"grace@example.com"_qs));
}

QTEST_MAIN(TestSignInDuringSessionDesktop)
#include "tst_SignInDuringSession_desktop.moc"
