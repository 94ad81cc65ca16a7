/*
 * Starts the program at a saved setup step and follows it from outside, through the accessibility
 * tree, while speech is played over a held shortcut. Three waits lead from one to the next: the
 * box has the focus, the recognizer is ready, the dictated text has arrived. The focus is then
 * read again, and Return is sent to see what receives it. The helpers turn tree nodes into text,
 * which the checks compare and the failure messages print.
 */
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/SpeechTestData.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// The dictation shortcut, right Alt held over speech, used inside the program's own window: on
// the setup's test step the text box keeps the keyboard, the menu bar never takes it.
class TestSetupShortcutFocus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dictatingLeavesTheFocusInTheTestBox();
};

namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

const QString boxName = u"Test box"_qs;

// Two nodes count as alike here when role and name agree; a null node becomes the word nothing.
QString describe(const Node *node)
{
    return node ? node->role + u" \""_qs + node->name + u'"' : u"nothing"_qs;
}

QString text(const Node &node)
{
    // The text interface comes as a reference this function has to release, hence the Unref
    // deleter. The range 0 to -1 asks for the whole text, and a node without the interface gives
    // an empty string.
    std::unique_ptr<AtspiText, AtspiTree::Unref> iface(atspi_accessible_get_text_iface(node.object.get()));
    return iface ? AtspiTree::take(atspi_text_get_text(iface.get(), 0, -1, nullptr)) : QString();
}

bool anyMenuShowing(const Nodes &nodes)
{
    for (const Node &node : nodes) {
        if (node.role == u"menu"_qs && node.has(ATSPI_STATE_SHOWING))
            return true;
    }
    return false;
}

} // namespace

void TestSetupShortcutFocus::dictatingLeavesTheFocusInTheTestBox()
{
    QVERIFY(atspi_init() >= 0);
    const QList<SpeechTestData::Clip> clips = SpeechTestData::librivoxClips();
    QVERIFY(!clips.isEmpty());
    FrontApplication::Program tavro;
    // Has to be written before start(), since the setup resumes at the stored step; 5 is the test
    // step.
    QVERIFY(tavro.writeSettings(R"({"hasCompletedOnboarding": false, "onboardingLastStep": 5})"));
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // The box takes the focus as the step opens.
    const Node *focus = nullptr;
    QString before;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     focus = AtspiTree::focused(nodes);
                     before = describe(focus);
                     return focus && focus->role == u"text"_qs && focus->name == boxName;
                 },
                 20000),
        qPrintable(u"focused: "_qs + before));
    // The decoder loads in the background.
    QVERIFY2(tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));

    QVERIFY(FrontApplication::speakWhileHolding(tavro, clips.first().path, 60000));
    QString written;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *box = AtspiTree::find(nodes, u"text"_qs, boxName);
                     written = box ? text(*box) : QString();
                     return !written.trimmed().isEmpty();
                 },
                 30000),
        qPrintable(tavro.logText()));

    // After the release of right Alt the box still has the keyboard.
    QString after;
    // The result is stored first, so after holds the last focus seen by the time the message is
    // built.
    const bool kept = AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            const Node *now = AtspiTree::focused(nodes);
            after = describe(now);
            return now && now->role == u"text"_qs && now->name == boxName;
        },
        3000);
    QVERIFY2(kept, qPrintable(u"focused after the dictation: "_qs + after));

    // Return belongs to the box: a new line there, no menu opens.
    constexpr unsigned returnKey = 36;
    FrontApplication::sendKey(returnKey, true);
    FrontApplication::sendKey(returnKey, false);
    QString lines;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *box = AtspiTree::find(nodes, u"text"_qs, boxName);
                     lines = box ? text(*box) : QString();
                     // Either outcome ends the wait, so a menu is reported by the check below and
                     // not as a timeout.
                     return lines.contains(u'\n') || anyMenuShowing(nodes);
                 },
                 5000),
        qPrintable(u"Return changed nothing; the box holds \"%1\""_qs.arg(lines)));
    const Nodes nodes = AtspiTree::tree(pid);
    QVERIFY2(!anyMenuShowing(nodes), "Return opened a menu");
    // A prefix check: Return may add to the dictated text but not replace it.
    QVERIFY2(lines.startsWith(written.trimmed()), qPrintable(lines));
    QCOMPARE(describe(AtspiTree::focused(nodes)), describe(AtspiTree::find(nodes, u"text"_qs, boxName)));
}

QTEST_MAIN(TestSetupShortcutFocus)
#include "tst_SetupShortcutFocus_desktop.moc"
