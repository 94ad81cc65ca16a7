#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/ProgramWindows.h"

#include <QTest>

// Home's search in the real program, with a query as long as a dictation pasted into it: the
// screen keeps its width, so the search field and "Clear search" stay in the window, and
// "Clear search" brings the sessions back.
class TestHomeSearchDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void aLongQueryKeepsTheSearchInTheWindow();
};

namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

const QString kSearch = u"Search 3 sessions"_qs;

// A showing node whose name starts with `start`.
const Node *showingStartingWith(const Nodes &nodes, const QString &start)
{
    for (const Node &node : nodes) {
        if (node.name.startsWith(start) && node.has(ATSPI_STATE_SHOWING))
            return &node;
    }
    return nullptr;
}

} // namespace

void TestHomeSearchDesktop::aLongQueryKeepsTheSearchInTheWindow()
{
    FrontApplication::Program tavro;
    QVERIFY(ProgramUse::ProgramStore(tavro).keepSessions(3));
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    const std::optional<QRect> window = ProgramWindows::waitForWindow(pid, ProgramWindows::isMainWindow, 15000);
    QVERIFY2(window, qPrintable(tavro.logText()));

    // About 600 characters, as a dictation into the search field or a paste gives.
    QStringList words;
    for (int i = 0; words.join(u' ').size() < 600; ++i)
        words << u"zebra%1 crossing"_qs.arg(i);
    const QString query = words.join(u' ');
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *field = AtspiTree::showing(nodes, u"text"_qs, kSearch);
                     if (!field)
                         return false;
                     std::unique_ptr<AtspiEditableText, AtspiTree::Unref> editable(
                         atspi_accessible_get_editable_text_iface(field->object.get()));
                     return editable
                         && atspi_editable_text_set_text_contents(editable.get(), query.toUtf8().constData(), nullptr);
                 },
                 20000),
        qPrintable(tavro.logText()));

    // No session matches: the line says so, and it, the field and "Clear search" stand inside the
    // window, which keeps its size.
    QRect field;
    QRect clear;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *searchField = AtspiTree::showing(nodes, u"text"_qs, kSearch);
                     const Node *clearSearch = AtspiTree::showing(nodes, u"push button"_qs, u"Clear search"_qs);
                     if (!searchField || !clearSearch || !showingStartingWith(nodes, u"No results for"_qs))
                         return false;
                     field = AtspiTree::extents(*searchField);
                     clear = AtspiTree::extents(*clearSearch);
                     return true;
                 },
                 10000),
        qPrintable(tavro.logText()));
    const std::optional<QRect> now = ProgramWindows::waitForWindow(pid, ProgramWindows::isMainWindow, 5000);
    QVERIFY(now);
    QCOMPARE(now->size(), window->size());
    const auto inside = [&](const QRect &part) {
        return now->contains(part) ? QString()
                                   : u"(%1, %2) %3×%4 lies outside the window at (%5, %6) %7×%8"_qs.arg(part.x())
                                         .arg(part.y())
                                         .arg(part.width())
                                         .arg(part.height())
                                         .arg(now->x())
                                         .arg(now->y())
                                         .arg(now->width())
                                         .arg(now->height());
    };
    QVERIFY2(inside(field).isEmpty(), qPrintable(u"The search field at "_qs + inside(field)));
    QVERIFY2(inside(clear).isEmpty(), qPrintable(u"\"Clear search\" at "_qs + inside(clear)));

    // "Clear search" brings the sessions back.
    QVERIFY(AtspiTree::pressShowing(pid, u"Clear search"_qs));
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [](const Nodes &nodes) {
                     return !showingStartingWith(nodes, u"No results for"_qs)
                         && !AtspiTree::showingNamed(nodes, u"Clear search"_qs)
                         && AtspiTree::showing(nodes, u"list"_qs, u"Recent"_qs);
                 },
                 10000),
        qPrintable(tavro.logText()));
}

int main(int argc, char *argv[])
{
    TestHomeSearchDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_HomeSearch_desktop.moc"
