/*
 * Runs the application without a configured account service and searches what its screens say for
 * wording about accounts, servers or sharing. One application, started in initTestCase, serves all
 * the rows, so each row first puts the onboarding state and the tab where it needs them. The texts
 * are gathered by walking the accessibility tree and are matched against three patterns; a match
 * fails the row and is printed. A second test compares the translation choices on offer with those
 * that can work without a server.
 */
#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Personas/VoicesView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Features/Settings/SettingsSection.h"
#include "Features/Settings/SettingsView.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Services/Auth/AuthClient.h"
#include "Services/TranslationService.h"
#include "Utilities/SegmentedPill.h"
#include "support/TavroAppRig.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

// A build that names no account service has nothing to sign in to and no server: no screen of
// the program, shown as the running program shows it, says a word about signing in or up or about
// a server, nor offers to share the anonymous counts, and no translation that only a server could
// make is offered.
namespace {

// Matches "Sign in", "signed-up" and "signup" in either case. The word boundaries keep out "design
// in" and "sign into".
const QRegularExpression signIn(u"\\bsign(ed|s|ing)?[ -]?(in|up)\\b"_qs, QRegularExpression::CaseInsensitiveOption);
const QRegularExpression server(u"\\bservers?\\b"_qs, QRegularExpression::CaseInsensitiveOption);
// `[^.]*` keeps the match within one sentence: "Share the anonymous counts" is found, while "Share
// it. The counts" is not. The second branch catches phrases such as "help improve" and "helping
// out".
const QRegularExpression sharing(
    u"\\b(shar(e|es|ing)\\b[^.]*\\bcounts|help(ing)? (out|improve))\\b"_qs, QRegularExpression::CaseInsensitiveOption);

// Every text a user sees or hears on the shown screen: labels, buttons, fields' prompts, tooltips
// and what assistive technology reads, under `node`.
void collect(QAccessibleInterface *node, QStringList &texts, int depth = 0)
{
    // An invisible node ends the walk for its whole subtree, which keeps hidden pages out of the
    // result. The depth limit stops the recursion should the tree be very deep or loop back on
    // itself.
    if (!node || !node->isValid() || depth > 80 || node->state().invisible)
        return;
    for (const QAccessible::Text kind : { QAccessible::Name, QAccessible::Description, QAccessible::Value })
        texts << node->text(kind);
    // A node need not stand for a widget; the cast then gives null and only its accessible texts
    // count. For widgets the displayed text is read as well, since an accessible name can be set
    // to something else.
    if (auto *widget = qobject_cast<QWidget *>(node->object())) {
        texts << widget->toolTip();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        if (auto *field = qobject_cast<QLineEdit *>(widget))
            texts << field->placeholderText();
    }
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), texts, depth + 1);
}

QStringList offers(QWidget *window)
{
    // Navigation done just before the call may still have events waiting, so they are handled
    // before the tree is read.
    QApplication::processEvents();
    QStringList texts;
    collect(QAccessible::queryAccessibleInterface(window), texts);
    QStringList found;
    for (const QString &text : texts) {
        if (signIn.match(text).hasMatch() || server.match(text).hasMatch() || sharing.match(text).hasMatch())
            found << text;
    }
    // The same text often arrives twice, for example as a label's accessible name and as its text,
    // so repeats are dropped to keep the failure message short.
    found.removeDuplicates();
    return found;
}

// The screen of type T on show in `window` (the one it replaced may not be deleted yet).
template <typename T> T *shown(QWidget &window)
{
    // Events are handled once, with no waiting; when no visible T exists after that the result is
    // null, which callers must check.
    QApplication::processEvents();
    for (T *candidate : window.findChildren<T *>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestNoAccountService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noScreenSpeaksOfSigningIn_data();
    void noScreenSpeaksOfSigningIn();
    void onlyTranslationsThatCanWorkAreOffered();

private:
    // The scenes are built on the application that the rig launches, so the rig has to outlive
    // them. Declared in this order, the scenes would also be destroyed first without
    // cleanupTestCase.
    std::unique_ptr<TavroAppRig> m_rig;
    std::unique_ptr<TavroScenes> m_scenes;
};

void TestNoAccountService::initTestCase()
{
    // The environment, the speech model and the stored language are set before launch, so that the
    // application starts with them in place. The check on the auth client then confirms the
    // condition that both tests rest on.
    qputenv("SUPABASE_URL", "");
    qputenv("SUPABASE_ANON_KEY", "");
    m_rig = std::make_unique<TavroAppRig>();
    m_rig->rig.speechModel.installed = true;
    // A language that only a server translates, chosen in a build that had one.
    m_rig->rig.defaults.setValue(u"translationTarget"_qs, u"fr"_qs);
    TavroApp &app = m_rig->launch();
    QVERIFY(!app.authClient().isConfigured());
    m_scenes = std::make_unique<TavroScenes>(app);
    m_scenes->launch();
    QVERIFY(QTest::qWaitForWindowExposed(&m_scenes->mainWindow()));
    QVERIFY(app.appState().modelContext());
    ModelContext &context = *app.appState().modelContext();
    // Gives the "session" row something to open, since it takes the first session fetched. The
    // dictated text holds none of the words searched for, so it cannot cause a match by itself.
    context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), QDateTime::currentDateTime().addSecs(-60),
        u"note about the budget"_qs, u"Note about the budget."_qs, std::nullopt, OutputMode::clean, std::nullopt,
        u"Mail"_qs, 1.0, std::nullopt, std::nullopt));
    context.save();
}

void TestNoAccountService::cleanupTestCase()
{
    m_scenes.reset();
    m_rig.reset();
}

void TestNoAccountService::noScreenSpeaksOfSigningIn_data()
{
    QTest::addColumn<QString>("screen");
    // Row names count from 1 and the data from 0: the row "setup step 1" carries "setup 0", whose
    // number is passed on as the step.
    for (int step = 0; step < OnboardingFlow::totalSteps; ++step)
        QTest::newRow(qPrintable(u"setup step %1"_qs.arg(step + 1))) << u"setup %1"_qs.arg(step);
    // A tab's raw value is both the row name and the data, and the test turns it back into a tab
    // with fromRawValue.
    for (const AppRouter::Tab tab : allCases<AppRouter::Tab>())
        QTest::newRow(qPrintable(rawValue(tab))) << rawValue(tab);
    QTest::newRow("History, a session") << u"session"_qs;
    QTest::newRow("Voices, a new voice") << u"voice editor"_qs;
    // The account section is the only one left out of the rows.
    for (const SettingsSection section : allCases<SettingsSection>()) {
        if (section != SettingsSection::account)
            QTest::newRow(qPrintable(u"Settings, "_qs + rawValue(section))) << u"settings "_qs + rawValue(section);
    }
    QTest::newRow("Privacy page") << u"privacy"_qs;
    QTest::newRow("Tray panel") << u"tray"_qs;
}

void TestNoAccountService::noScreenSpeaksOfSigningIn()
{
    QFETCH(QString, screen);
    TavroApp &app = *m_rig->app;
    MainWindow &window = m_scenes->mainWindow();
    AppRouter &router = app.router();
    AppState &state = app.appState();

    if (screen.startsWith(u"setup ")) {
        // Set in every setup row because an earlier row, or the other test, may have left
        // onboarding complete in the shared application.
        state.setHasCompletedOnboarding(false);
        OnboardingView *setup = nullptr;
        // The window may change its content only after events have run, so the cast is retried
        // until it succeeds. The assignment inside keeps the pointer for the next line.
        QTRY_VERIFY(setup = qobject_cast<OnboardingView *>(window.contentView()));
        // "setup " is six characters long, so mid(6) leaves the step number: "setup 0" gives 0.
        setup->flow().setCurrentStep(screen.mid(6).toInt());
    } else {
        state.setHasCompletedOnboarding(true);
        QTRY_VERIFY(!qobject_cast<OnboardingView *>(window.contentView()));
        // Gives the rows below a common starting tab, whatever the previous row left open. The
        // "session" row relies on it, as it selects a session without choosing a tab itself.
        router.go(AppRouter::Tab::history);
        // Tab names are tried first; the special names below are reached only when the text is no
        // tab's raw value.
        if (const std::optional<AppRouter::Tab> tab = fromRawValue<AppRouter::Tab>(screen)) {
            router.go(*tab);
        } else if (screen == u"session") {
            router.setSelectedSessionID(state.modelContext()->fetch<DictationSession>().first()->id());
        } else if (screen == u"voice editor") {
            router.go(AppRouter::Tab::voices);
            auto *voices = shown<VoicesView>(window);
            QVERIFY(voices);
            voices->openEditor(VoicesView::EditorRequest::newVoice());
        } else if (screen.startsWith(u"settings ")) {
            // The trailing space in the prefix sets "settings writing" apart from a bare
            // "settings". The prefix is nine characters long, so mid(9) leaves the section's raw
            // value, and a value that names no section fails the check below.
            router.go(AppRouter::Tab::settings);
            auto *settings = shown<SettingsView>(window);
            QVERIFY(settings);
            const std::optional<SettingsSection> section = fromRawValue<SettingsSection>(screen.mid(9));
            QVERIFY(section);
            settings->choose(*section);
        } else if (screen == u"privacy") {
            router.go(AppRouter::Tab::settings);
            router.setShowPrivacy(true);
        } else if (screen == u"tray") {
            MenuBarPanel panel(
                state, router, m_rig->rig.clock, [] {}, [] {});
            const QStringList found = offers(&panel);
            QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
            return;
        }
    }
    const QStringList found = offers(&window);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

void TestNoAccountService::onlyTranslationsThatCanWorkAreOffered()
{
    TavroApp &app = *m_rig->app;
    AppState &state = app.appState();
    // Spanish runs on this computer once its package is installed; French and German only through
    // a server. The French chosen before reads as off.
    QCOMPARE(TranslationService::offeredBy(state.translator().get()),
        (QList<TranslationTarget> { TranslationTarget::off, TranslationTarget::spanish }));
    QCOMPARE(state.translationTarget(), TranslationTarget::off);

    // Gathers the labels of all segmented pills under `root`. Visibility is not tested, so pills
    // that are not on show count too.
    const auto choices = [](QWidget &root) {
        QStringList labels;
        for (const SegmentedPill *pill : root.findChildren<SegmentedPill *>()) {
            for (const SegmentedPillSegment *segment : pill->segments())
                labels << segment->text();
        }
        return labels;
    };
    // Set again here so that this test does not depend on where the rows before it stopped, or on
    // their having run at all.
    state.setHasCompletedOnboarding(true);
    app.router().go(AppRouter::Tab::settings);
    auto *settings = shown<SettingsView>(m_scenes->mainWindow());
    QVERIFY(settings);
    settings->choose(SettingsSection::writing);
    MenuBarPanel tray(
        state, app.router(), m_rig->rig.clock, [] {}, [] {});
    // The casts give both screens one pointer type, which the braced list needs for its element
    // type to be deduced.
    for (QWidget *screen : { static_cast<QWidget *>(settings), static_cast<QWidget *>(&tray) }) {
        const QStringList offered = choices(*screen);
        // Finding Spanish proves that the language choices were reached. Without it, a screen with
        // no pills would satisfy the check that French and German are absent.
        QVERIFY2(offered.contains(u"Spanish"_qs), qPrintable(offered.join(u", "_qs)));
        QVERIFY2(
            !offered.contains(u"French"_qs) && !offered.contains(u"German"_qs), qPrintable(offered.join(u", "_qs)));
    }
}

QTEST_MAIN(TestNoAccountService)
#include "tst_NoAccountService.moc"
