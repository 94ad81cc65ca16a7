#include "Utilities/Brand.h"
#include "Utilities/PillButton.h"
#include "Utilities/SegmentedPill.h"
#include "Utilities/TavryImage.h"
#include "Utilities/WaveBars.h"
#include "Utilities/Wordmark.h"
#include "support/AtspiTree.h"
#include "support/ChildWindow.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// This executable is also the application under test: started with "--components-window" it
// shows the shared components and waits; the test reads them through the desktop's
// accessibility bus, as a screen reader would.
namespace {

constexpr const char *kWindowArgument = "--components-window";

int showComponents(int argc, char *argv[])
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Components"_qs);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new Wordmark(22, Brand::ink));
    layout->addWidget(new PillButton(
        u"Start Dictation"_qs, { Brand::ink, Brand::white, PillButtonStyle::Size::regular, false, true }));
    layout->addWidget(new SegmentedPill(
        { { u"raw"_qs, u"Word for word"_qs }, { u"clean"_qs, u"Clean"_qs }, { u"structured"_qs, u"Structured"_qs } },
        u"clean"_qs, false, false));
    layout->addWidget(new WaveBars({ 0.2, 0.8, 0.5 }, Brand::orange, 20, 3, 2));
    auto *mascot = new TavryImage(TavryImage::Style::face);
    mascot->setFixedSize(92, 67);
    layout->addWidget(mascot);
    window.show();
    ChildWindow::sayReady();
    return app.exec();
}

using namespace AtspiTree;

} // namespace

class TestComponentsDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_window.reset(); }
    void screenReaderSeesNamesRolesAndTheChosenSegment();

private:
    std::vector<Node> tree();
    std::unique_ptr<ChildWindow> m_window;
};

void TestComponentsDesktop::initTestCase()
{
    QVERIFY(atspi_init() >= 0);
    m_window = std::make_unique<ChildWindow>(kWindowArgument);
    QVERIFY(m_window->start());
}

std::vector<Node> TestComponentsDesktop::tree()
{
    return AtspiTree::tree(m_window->pid());
}

void TestComponentsDesktop::screenReaderSeesNamesRolesAndTheChosenSegment()
{
    std::vector<Node> nodes;
    QTRY_VERIFY_WITH_TIMEOUT((nodes = tree(), find(nodes, u"push button"_qs, u"Start Dictation"_qs) != nullptr), 15000);

    const Node *pill = find(nodes, u"push button"_qs, u"Start Dictation"_qs);
    QVERIFY(pill->has(ATSPI_STATE_FOCUSABLE));
    QVERIFY(!pill->has(ATSPI_STATE_SELECTED));

    for (const QString &label : { u"Word for word"_qs, u"Clean"_qs, u"Structured"_qs }) {
        const Node *segment = find(nodes, u"push button"_qs, label);
        QVERIFY2(segment, qPrintable(label));
        QVERIFY(segment->has(ATSPI_STATE_FOCUSABLE));
        QCOMPARE(segment->has(ATSPI_STATE_SELECTED), label == u"Clean");
    }

    const Node *mark = find(nodes, u"label"_qs, u"Tavro"_qs);
    QVERIFY(mark);

    // The level bars and the mascot are decoration: nothing with a name or a role a reader
    // announces stands for them, and whatever the bridge lists for them is not showing.
    int named = 0;
    for (const Node &node : nodes) {
        if (node.role == u"invalid"_qs || node.role == u"unknown"_qs)
            QVERIFY2(!node.has(ATSPI_STATE_SHOWING) && node.name.isEmpty(), qPrintable(node.role));
        if (!node.name.isEmpty())
            ++named;
    }
    // The window, the mark, the pill and the three segments.
    QCOMPARE(named, 6);

    // A reader's press chooses the segment, and the chosen state moves with it.
    const Node *structured = find(nodes, u"push button"_qs, u"Structured"_qs);
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(structured->object.get()));
    QVERIFY(action);
    int press = -1;
    const gint actions = atspi_action_get_n_actions(action.get(), nullptr);
    QStringList names;
    for (gint i = 0; i < actions; ++i) {
        names << take(atspi_action_get_action_name(action.get(), i, nullptr));
        if (names.last().compare(u"press"_qs, Qt::CaseInsensitive) == 0)
            press = i;
    }
    QVERIFY2(press >= 0, qPrintable(names.join(u", "_qs)));
    QVERIFY(atspi_action_do_action(action.get(), press, nullptr));
    QTRY_VERIFY(find(tree(), u"push button"_qs, u"Structured"_qs)->has(ATSPI_STATE_SELECTED));
    QVERIFY(!find(tree(), u"push button"_qs, u"Clean"_qs)->has(ATSPI_STATE_SELECTED));
}

int main(int argc, char *argv[])
{
    TestComponentsDesktop test;
    return ChildWindow::main(argc, argv, kWindowArgument, showComponents, test);
}

#include "tst_Components_desktop.moc"
