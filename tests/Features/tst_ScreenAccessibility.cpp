#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Utilities/Accessibility.h"
#include "support/EveryScreen.h"

#include <QAbstractButton>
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

QTEST_MAIN(TestScreenAccessibility)
#include "tst_ScreenAccessibility.moc"
