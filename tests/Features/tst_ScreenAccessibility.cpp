#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Utilities/Accessibility.h"
#include "support/TavroAppRig.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

bool hasPrivateUse(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_PrivateUse)
            return true;
    }
    return false;
}

// What a screen reader would stumble on in the shown tree under `node`: a symbol glyph read as
// text, or an element that takes the focus without a name.
void inspect(QAccessibleInterface *node, const QString &where, QStringList &faults, int depth = 0)
{
    if (!node || !node->isValid() || depth > 80)
        return;
    const QAccessible::State state = node->state();
    if (state.invisible)
        return;
    const QString name = node->text(QAccessible::Name);
    const QString type = node->object() ? QString::fromLatin1(node->object()->metaObject()->className()) : QString();
    const QString place = where + u" > "_qs + type + u" \""_qs + name + u"\""_qs;
    for (const QAccessible::Text kind : { QAccessible::Name, QAccessible::Description, QAccessible::Value }) {
        if (hasPrivateUse(node->text(kind)))
            faults << u"symbol read as text: "_qs + place;
    }
    if (state.focusable && name.trimmed().isEmpty())
        faults << u"focusable without a name: "_qs + place;
    // A search field's name is its prompt.
    if (auto *edit = qobject_cast<QLineEdit *>(node->object());
        edit && !edit->placeholderText().isEmpty() && name != edit->placeholderText())
        faults << u"field named \""_qs + name + u"\" shows \""_qs + edit->placeholderText() + u"\""_qs;
    for (int i = 0; i < node->childCount(); ++i)
        inspect(node->child(i), where, faults, depth + 1);
}

QStringList faultsOf(QWidget *window, const QString &where)
{
    QApplication::processEvents();
    QStringList faults;
    inspect(QAccessible::queryAccessibleInterface(window), where, faults);
    return faults;
}

} // namespace

class TestScreenAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Accessibility::install(); }
    void everyScreenReadsByName();
};

void TestScreenAccessibility::everyScreenReadsByName()
{
    TavroAppRig rig;
    TavroApp &app = rig.launch();
    TavroScenes scenes(app, {});
    scenes.launch();
    MainWindow &window = scenes.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(app.appState().modelContext());
    ModelContext &context = *app.appState().modelContext();
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid first = QUuid::createUuid();
    for (int i = 0; i < 3; ++i) {
        context.insert(std::make_shared<DictationSession>(i == 0 ? first : QUuid::createUuid(),
            now.addSecs(-600 * (i + 1)), u"note %1 about the budget"_qs.arg(i), u"Note %1 about the budget."_qs.arg(i),
            std::nullopt, OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt, std::nullopt));
    }
    context.save();

    QStringList faults;
    auto *setup = qobject_cast<OnboardingView *>(window.contentView());
    QVERIFY(setup);
    for (int step = 0; step < OnboardingFlow::totalSteps; ++step) {
        setup->flow().setCurrentStep(step);
        faults << faultsOf(&window, u"setup step %1"_qs.arg(step + 1));
    }

    app.appState().setHasCompletedOnboarding(true);
    for (const AppRouter::Tab tab : AppRouter::allTabs()) {
        app.router().setTab(tab);
        faults << faultsOf(&window, AppRouter::rawValue(tab));
    }
    // The history's list and a session's detail.
    app.router().setTab(AppRouter::Tab::history);
    app.router().setSelectedSessionID(first);
    faults << faultsOf(&window, u"History, a session"_qs);
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(TestScreenAccessibility)
#include "tst_ScreenAccessibility.moc"
