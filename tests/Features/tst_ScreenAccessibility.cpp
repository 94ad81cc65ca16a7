#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/About/PrivacyView.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Personas/IconPickerView.h"
#include "Features/Personas/VoiceEditorPieces.h"
#include "Features/Personas/VoiceEditorView.h"
#include "Features/Personas/VoicesView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Features/Settings/SettingsView.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Utilities/Accessibility.h"
#include "support/EveryScreen.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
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

// A name that says nothing of what a control means: a symbol's identifier ("bubble.left") or a
// colour's hex text.
bool isInternalName(const QString &name)
{
    static const QRegularExpression symbolId(u"^[a-z0-9]+(\\.[a-z0-9]+)+$"_qs);
    static const QRegularExpression hex(u"#[0-9A-Fa-f]{6}\\b"_qs);
    return symbolId.match(name).hasMatch() || hex.match(name).hasMatch();
}

// What a screen reader would stumble on in the shown tree under `node`: a symbol glyph read as
// text, a name broken over lines, an element that takes the focus without a name or named by an
// internal identifier, a list box named by its choice rather than its label, or two controls side
// by side named alike.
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
    // A heading set on two lines is read as one sentence.
    if (name.contains(u'\n') || name.contains(QChar::LineSeparator))
        faults << u"name with a line break: "_qs + place;
    if (state.focusable && name.trimmed().isEmpty())
        faults << u"focusable without a name: "_qs + place;
    if (state.focusable && isInternalName(name))
        faults << u"named by an identifier: "_qs + place;
    if (node->role() == QAccessible::ComboBox && !name.isEmpty() && name == node->text(QAccessible::Value))
        faults << u"list box named by its choice: "_qs + place;
    QSet<QString> siblings;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child || !child->isValid() || child->state().invisible || !child->state().focusable)
            continue;
        const QString childName = child->text(QAccessible::Name);
        if (!childName.isEmpty() && siblings.contains(childName))
            faults << u"two controls side by side named alike: "_qs + place + u" > \""_qs + childName + u"\""_qs;
        siblings.insert(childName);
    }
    // A search field's name is its prompt.
    if (auto *edit = qobject_cast<QLineEdit *>(node->object());
        edit && !edit->placeholderText().isEmpty() && name != edit->placeholderText())
        faults << u"field named \""_qs + name + u"\" shows \""_qs + edit->placeholderText() + u"\""_qs;
    for (int i = 0; i < node->childCount(); ++i)
        inspect(node->child(i), where, faults, depth + 1);
}

// Whatever is read as on the screen inside something that is not (the items of a closed list, a
// part of a page not shown): a screen reader would walk onto what no one sees.
void showingInsideHidden(
    QAccessibleInterface *node, bool hidden, const QString &where, QStringList &faults, int depth = 0)
{
    if (!node || !node->isValid() || depth > 80)
        return;
    const QAccessible::State state = node->state();
    if (hidden && !state.invisible && !state.offscreen)
        faults << u"read as on the screen inside what is not: "_qs + where + u" > "_qs
                + (node->object() ? QString::fromLatin1(node->object()->metaObject()->className()) : QString())
                + u" \""_qs + node->text(QAccessible::Name) + u"\""_qs;
    for (int i = 0; i < node->childCount(); ++i)
        showingInsideHidden(node->child(i), hidden || state.invisible, where, faults, depth + 1);
}

// The controls that take the focus on the shown tree under `node`, each as its role and name.
void controlNames(QAccessibleInterface *node, QList<std::pair<int, QString>> &names, int depth = 0)
{
    if (!node || !node->isValid() || depth > 80 || node->state().invisible)
        return;
    if (node->state().focusable && !node->text(QAccessible::Name).isEmpty())
        names.append({ int(node->role()), node->text(QAccessible::Name) });
    for (int i = 0; i < node->childCount(); ++i)
        controlNames(node->child(i), names, depth + 1);
}

QStringList faultsOf(QWidget *window, const QString &where)
{
    QApplication::processEvents();
    QStringList faults;
    inspect(QAccessible::queryAccessibleInterface(window), where, faults);
    showingInsideHidden(QAccessible::queryAccessibleInterface(window), false, where, faults);
    // Anywhere on one screen, two controls of a kind by one name (two buttons) are one to a
    // screen reader's list of them.
    QList<std::pair<int, QString>> names;
    controlNames(QAccessible::queryAccessibleInterface(window), names);
    QSet<std::pair<int, QString>> seen;
    for (const auto &[role, name] : std::as_const(names)) {
        if (seen.contains({ role, name }))
            faults << u"two controls on the screen named alike: "_qs + where + u" > \""_qs + name + u"\""_qs;
        seen.insert({ role, name });
    }
    // An "&" in a label is text: it makes no key the control answers.
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !button->shortcut().isEmpty())
            faults << u"answers "_qs + button->shortcut().toString() + u" unasked: "_qs + where + u" > \""_qs
                    + button->text() + u"\""_qs;
    }
    return faults;
}

} // namespace

class TestScreenAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Accessibility::install(); }
    void everyScreenReadsByName();
    void everyPaneAndTheVoiceEditorReadByName();
};

void TestScreenAccessibility::everyScreenReadsByName()
{
    TavroAppRig rig;
    EveryScreen screens(rig);
    QStringList faults;
    screens.walk([&](const QString &name) { faults << faultsOf(&screens.window(), name); });
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// Beyond the screens every test walks: each pane of the settings, the privacy page, and the voice
// editor with its icons open.
void TestScreenAccessibility::everyPaneAndTheVoiceEditorReadByName()
{
    TavroAppRig rig;
    EveryScreen screens(rig);
    QStringList faults;
    TavroApp &app = screens.app();
    app.appState().setHasCompletedOnboarding(true);
    app.router().setTab(AppRouter::Tab::settings);
    QApplication::processEvents();
    auto *settings = screens.window().findChild<SettingsView *>();
    QVERIFY(settings);
    for (const SettingsSection section : allCases<SettingsSection>()) {
        settings->choose(section);
        faults << faultsOf(&screens.window(), u"settings, "_qs + rawValue(section));
    }
    app.router().go(AppRouter::Tab::settings);
    app.router().setShowPrivacy(true);
    QTRY_VERIFY(screens.window().findChild<PrivacyView *>());
    faults << faultsOf(&screens.window(), u"privacy page"_qs);
    app.router().setShowPrivacy(false);
    app.router().setTab(AppRouter::Tab::voices);
    QApplication::processEvents();
    auto *voices = screens.window().findChild<VoicesView *>();
    QVERIFY(voices);
    voices->openEditor(VoicesView::EditorRequest::newVoice());
    QApplication::processEvents();
    auto *editor = screens.window().findChild<VoiceEditorView *>();
    QVERIFY(editor);
    faults << faultsOf(&screens.window(), u"voice editor"_qs);
    editor->iconButton()->click();
    QTRY_VERIFY(editor->iconPicker() && editor->iconPicker()->isVisible());
    faults << faultsOf(editor->iconPicker(), u"voice editor, icons"_qs);
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(TestScreenAccessibility)
#include "tst_ScreenAccessibility.moc"
