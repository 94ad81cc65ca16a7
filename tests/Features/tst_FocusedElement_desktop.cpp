#include "support/AtspiTree.h"
#include "support/FrontApplication.h"

#include <QTest>

// Where the keyboard is, as a screen reader reads it from the real program: setup opens each step
// on that step's own control, never on "Skip for now"; a focused text field is the one element
// reported focused, under its own name (not a second, unnamed element around it); and a
// confirmation is read inside the main window, holds the keyboard and goes with Escape.
namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

QString describe(const Node *node)
{
    return node ? node->role + u" \""_qs + node->name + u'"' : u"nothing"_qs;
}

// Every element that says it has the keyboard focus.
QStringList focusedElements(const Nodes &nodes)
{
    QStringList focused;
    for (const Node &node : nodes) {
        if (node.has(ATSPI_STATE_FOCUSED))
            focused << describe(&node);
    }
    return focused;
}

// Waits until exactly one element is focused and it is `expected` ("role \"name\""); false, with
// what was focused in `seen`, when that does not come.
bool waitForOnlyFocus(qint64 pid, const QString &expected, QString &seen, int timeoutMs = 20000)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            const QStringList focused = focusedElements(nodes);
            seen = focused.isEmpty() ? u"nothing"_qs : focused.join(u", "_qs);
            return focused == QStringList { expected };
        },
        timeoutMs);
}

} // namespace

class TestFocusedElementDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void setupOpensOnTheStepsOwnControl_data();
    void setupOpensOnTheStepsOwnControl();
    void aFocusedSearchFieldIsTheOnlyFocusedElement();
    void aConfirmationIsReadInsideTheMainWindow();
};

void TestFocusedElementDesktop::setupOpensOnTheStepsOwnControl_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("focused");
    QTest::newRow("welcome") << 0 << u"push button \"Get started\""_qs;
    // The test desktop grants the microphone and speech recognition: the step has no Allow to press.
    QTest::newRow("microphone, allowed") << 1 << u"push button \"Continue\""_qs;
    QTest::newRow("test") << 5 << u"text \"Test box\""_qs;
}

void TestFocusedElementDesktop::setupOpensOnTheStepsOwnControl()
{
    QFETCH(int, step);
    QFETCH(QString, focused);
    FrontApplication::Program tavro;
    QVERIFY(
        tavro.writeSettings(u"{\"hasCompletedOnboarding\": false, \"onboardingLastStep\": %1}"_qs.arg(step).toUtf8()));
    tavro.launch();
    QString seen;
    QVERIFY2(waitForOnlyFocus(tavro.process.processId(), focused, seen),
        qPrintable(u"focused: "_qs + seen + u"\n"_qs + tavro.logText().right(2000)));
}

void TestFocusedElementDesktop::aFocusedSearchFieldIsTheOnlyFocusedElement()
{
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    // The dictionary's search, in its capsule, reached by the Dictionary tab.
    const QString name = u"Search your words"_qs;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     const Node *tab = AtspiTree::showingNamed(nodes, u"Dictionary"_qs);
                     return tab && AtspiTree::act(*tab);
                 },
                 20000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY(AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return AtspiTree::showing(nodes, u"text"_qs, name) != nullptr; }, 10000));
    {
        const Nodes nodes = AtspiTree::tree(pid);
        std::unique_ptr<AtspiComponent, AtspiTree::Unref> field(
            atspi_accessible_get_component_iface(AtspiTree::showing(nodes, u"text"_qs, name)->object.get()));
        QVERIFY(field);
        QVERIFY(atspi_component_grab_focus(field.get(), nullptr));
    }
    QString seen;
    QVERIFY2(waitForOnlyFocus(pid, u"text \""_qs + name + u'"', seen, 10000), qPrintable(u"focused: "_qs + seen));
}

void TestFocusedElementDesktop::aConfirmationIsReadInsideTheMainWindow()
{
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    // Settings, its privacy pane, and "Clear history", as a screen reader presses them.
    for (const QString &name : { u"Settings"_qs, u"Privacy & history"_qs, u"Clear history"_qs }) {
        QVERIFY2(AtspiTree::waitFor(
                     pid,
                     [&name](const Nodes &nodes) {
                         const Node *control = AtspiTree::showing(nodes, u"push button"_qs, name);
                         return control && AtspiTree::act(*control);
                     },
                     20000),
            qPrintable(name));
    }
    const QString title = u"Clear all history?"_qs;
    QVERIFY(AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return AtspiTree::showing(nodes, u"dialog"_qs, title) != nullptr; }, 10000));
    // Inside the main window: the application's one window holds it.
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    QVERIFY(app);
    QStringList windows;
    for (gint i = 0; i < atspi_accessible_get_child_count(app.get(), nullptr); ++i) {
        const AtspiTree::Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        Nodes inside;
        AtspiTree::collect(window.get(), inside);
        const QString name = AtspiTree::take(atspi_accessible_get_name(window.get(), nullptr));
        if (AtspiTree::find(inside, u"dialog"_qs, title))
            windows << name;
    }
    QCOMPARE(windows, QStringList { u"Tavro"_qs });
    QVERIFY(AtspiTree::showing(AtspiTree::tree(pid), u"push button"_qs, u"Clear History"_qs));
    // The keyboard is on Cancel, and Escape answers no.
    QString seen;
    QVERIFY2(waitForOnlyFocus(pid, u"push button \"Cancel\""_qs, seen, 10000), qPrintable(u"focused: "_qs + seen));
    constexpr unsigned escapeKey = 9;
    FrontApplication::sendKey(escapeKey, true);
    FrontApplication::sendKey(escapeKey, false);
    QVERIFY(AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            return !AtspiTree::showing(nodes, u"dialog"_qs, title)
                && AtspiTree::showing(nodes, u"push button"_qs, u"Clear history"_qs);
        },
        10000));
}

QTEST_MAIN(TestFocusedElementDesktop)
#include "tst_FocusedElement_desktop.moc"
