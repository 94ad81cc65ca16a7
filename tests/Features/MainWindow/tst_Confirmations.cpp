#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Features/Settings/SettingsSection.h"
#include "Features/Settings/SettingsView.h"
#include "Features/Settings/SettingsWindow.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Utilities/Brand.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"
#include "Utilities/Sheet.h"
#include "support/TavroAppRig.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>

// The questions before History's delete, Clear history and Run setup again, in the real program:
// each is a sheet inside the main window over its dimmed content, not a window of its own; it
// is read by its title and buttons, Escape cancels it, Return takes a plain action and never a
// destructive one, and only its action changes anything.
namespace {

// The visible control of `window` that shows `text`.
QAbstractButton *button(QWidget &window, const QString &text)
{
    QApplication::processEvents();
    for (QAbstractButton *candidate : window.findChildren<QAbstractButton *>()) {
        if (candidate->isVisible() && candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The confirmation on show in `window`; null when there is none.
ConfirmationDialog *shownConfirmation(QWidget &window)
{
    for (ConfirmationDialog *dialog : window.findChildren<ConfirmationDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

qint64 sessions(TavroApp &app)
{
    return app.appState().modelContext()->fetchCount<DictationSession>();
}

} // namespace

class TestConfirmations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void eachQuestionIsASheetInsideTheMainWindow_data();
    void eachQuestionIsASheetInsideTheMainWindow();
    void quitGoesPastTheQuestion_data() { eachQuestionIsASheetInsideTheMainWindow_data(); }
    void quitGoesPastTheQuestion();

private:
    // The button that asks the question, on the screen that holds it.
    QAbstractButton *opener(const QString &screen, const QString &text);

    std::unique_ptr<TavroAppRig> m_rig;
    std::unique_ptr<TavroScenes> m_scenes;
};

void TestConfirmations::init()
{
    m_rig = std::make_unique<TavroAppRig>();
    m_rig->rig.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
    TavroApp &app = m_rig->launch();
    m_scenes = std::make_unique<TavroScenes>(app);
    m_scenes->launch();
    MainWindow &window = m_scenes->mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ModelContext &context = *app.appState().modelContext();
    for (int i = 0; i < 2; ++i) {
        context.insert(std::make_shared<DictationSession>(QUuid::createUuid(),
            QDateTime::currentDateTime().addSecs(-600 * (i + 1)), u"note about the budget"_qs,
            u"Note about the budget."_qs, std::nullopt, OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt,
            std::nullopt));
    }
    context.save();
}

void TestConfirmations::cleanup()
{
    m_scenes.reset();
    m_rig.reset();
}

QAbstractButton *TestConfirmations::opener(const QString &screen, const QString &text)
{
    TavroApp &app = *m_rig->app;
    MainWindow &window = m_scenes->mainWindow();
    if (screen == u"session") {
        app.router().go(AppRouter::Tab::history);
        app.router().setSelectedSessionID(app.appState().modelContext()->fetch<DictationSession>().first()->id());
    } else {
        app.router().go(AppRouter::Tab::settings);
        QApplication::processEvents();
        SettingsView *settings = nullptr;
        for (SettingsView *view : window.findChildren<SettingsView *>())
            settings = view->isVisible() ? view : settings;
        if (!settings)
            return nullptr;
        settings->choose(*fromRawValue<SettingsSection>(screen));
    }
    return button(window, text);
}

void TestConfirmations::eachQuestionIsASheetInsideTheMainWindow_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("returnTakesIt");
    QTest::newRow("History, a session") << u"session"_qs << u"Delete"_qs << u"Delete this session?"_qs << u"Delete"_qs
                                        << false;
    QTest::newRow("Settings, clear history")
        << u"privacy"_qs << u"Clear history"_qs << u"Clear all history?"_qs << u"Clear History"_qs << false;
    QTest::newRow("Settings, run setup again")
        << u"permissions"_qs << u"Run setup again"_qs << u"Run setup again?"_qs << u"Run Setup"_qs << true;
}

void TestConfirmations::eachQuestionIsASheetInsideTheMainWindow()
{
    QFETCH(QString, screen);
    QFETCH(QString, opener);
    QFETCH(QString, title);
    QFETCH(QString, action);
    QFETCH(bool, returnTakesIt);
    TavroApp &app = *m_rig->app;
    MainWindow &window = m_scenes->mainWindow();
    const auto done = [&] {
        if (screen == u"session")
            return sessions(app) == 1;
        if (screen == u"privacy")
            return sessions(app) == 0;
        return !app.appState().hasCompletedOnboarding();
    };

    QAbstractButton *open = this->opener(screen, opener);
    QVERIFY(open);
    const QPoint corner(3, window.height() - 3);
    const QColor before = window.grab().toImage().pixelColor(corner);

    // Escape cancels, and nothing changes.
    open->click();
    ConfirmationDialog *dialog = shownConfirmation(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), title);
    QVERIFY(!dialog->isWindow());
    QCOMPARE(dialog->window(), &window);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(
        std::none_of(windows.begin(), windows.end(), [&window](QWidget *w) { return w->isVisible() && w != &window; }));
    QCOMPARE(dialog->backdrop()->geometry(), window.rect());
    const QColor dimmed = window.grab().toImage().pixelColor(corner);
    QVERIFY2(std::abs(dimmed.red() - before.red() * (1 - Sheet::dimOpacity)) <= 2, qPrintable(dimmed.name()));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(dialog);
    QCOMPARE(iface->role(), QAccessible::Dialog);
    QCOMPARE(iface->text(QAccessible::Name), title);
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog->actionButton())->text(QAccessible::Name), action);
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog->cancelButton())->text(QAccessible::Name), u"Cancel"_qs);
    QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!shownConfirmation(window));
    QVERIFY(!done());
    QCOMPARE(window.grab().toImage().pixelColor(corner), before);
    QTRY_VERIFY(window.findChildren<ConfirmationDialog *>().isEmpty());

    // Return: a plain action is taken, a destructive one is not.
    button(window, opener)->click();
    dialog = shownConfirmation(window);
    QVERIFY(dialog);
    QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!shownConfirmation(window));
    QCOMPARE(done(), returnTakesIt);
    if (returnTakesIt) {
        QTRY_VERIFY(qobject_cast<OnboardingView *>(window.contentView()));
        return;
    }
    QTRY_VERIFY(window.findChildren<ConfirmationDialog *>().isEmpty());

    // Its action does it.
    button(window, opener)->click();
    dialog = shownConfirmation(window);
    QVERIFY(dialog);
    dialog->actionButton()->click();
    QTRY_VERIFY(done());
}

// While a question waits for its answer the window's own commands wait with it, but Quit, the
// application's command, still ends the program, and the question's action is not taken.
void TestConfirmations::quitGoesPastTheQuestion()
{
    QFETCH(QString, screen);
    QFETCH(QString, opener);
    QFETCH(QString, title);
    TavroApp &app = *m_rig->app;
    MainWindow &window = m_scenes->mainWindow();
    QAbstractButton *open = this->opener(screen, opener);
    QVERIFY(open);
    open->click();
    ConfirmationDialog *dialog = shownConfirmation(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), title);
    QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(!m_scenes->settingsWindow().isVisible());
    QCOMPARE(shownConfirmation(window), dialog);

    // Ctrl+Q from inside the question ends the application's event loop; a program that did not
    // quit is ended after five seconds with another code.
    QTimer::singleShot(
        0, &window, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(5000, &window, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(sessions(app), 2);
    QVERIFY(app.appState().hasCompletedOnboarding());
}

QTEST_MAIN(TestConfirmations)
#include "tst_Confirmations.moc"
