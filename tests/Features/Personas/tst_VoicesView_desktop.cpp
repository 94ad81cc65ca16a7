/*
 * One executable plays two parts: run plainly it is the test, and run with the window argument it
 * is the program whose accessibility tree the test reads. main gives ChildWindow both the argument
 * and showVoices, and the test starts the second process and looks it up by process id. The two
 * share no memory, so what the test learns about the gallery comes over AT-SPI, and it polls the
 * tree until the tiles or the editor appear.
 */
#include "Features/Personas/VoicesView.h"
#include "Models/ModelContext.h"
#include "Services/Auth/AuthClient.h"
#include "support/AppStateRig.h"
#include "support/AtspiTree.h"
#include "support/ChildWindow.h"
#include "support/SignedInBackend.h"

#include <QApplication>
#include <QTest>

// A screen reader on the voices gallery: each tile is one list item named after its voice, with
// the hint as its description and one action, which the reader can perform. This executable
// started with "--voices-window" is the application under test.
namespace {

using namespace AtspiTree;

constexpr const char *kWindowArgument = "--voices-window";

int showVoices(int argc, char *argv[])
{
    // Set before QApplication is built, because Qt looks at it while setting up its accessibility
    // bridge; without it the tree may stay unexported when no screen reader is running.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    AppStateRig app;
    SignedInBackend account;
    AppState &state = app.make();
    ModelContext &context = app.openStore();
    state.seedDefaultPersonasIfNeeded();
    state.restoreActivePersona();
    VoicesView view(state, account.signedOut(), app.defaults, context, app.clock);
    view.setWindowTitle(u"Voices"_qs);
    view.resize(1100, 720);
    view.show();
    // Comes after show(), so that readiness is told once the window has been asked to appear.
    ChildWindow::sayReady();
    return application.exec();
}

} // namespace

class TestVoicesViewDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screenReaderReadsAndUsesTheTiles()
    {
        QVERIFY(atspi_init() >= 0);
        ChildWindow window(kWindowArgument);
        QVERIFY(window.start());

        std::vector<Node> nodes;
        // The comma expression fetches the tree afresh on each try and leaves the last one in
        // nodes for the lookups below.
        QTRY_VERIFY_WITH_TIMEOUT(
            (nodes = tree(window.pid()), find(nodes, u"list item"_qs, u"Professional voice, active"_qs) != nullptr),
            15000);
        for (const QString &name : { u"Casual voice"_qs, u"Executive voice"_qs, u"Creative voice"_qs })
            QVERIFY2(find(nodes, u"list item"_qs, name), qPrintable(name));
        QVERIFY(find(nodes, u"push button"_qs, u"New Voice"_qs));

        // Points into nodes, so it must not be used after the last wait, which replaces them.
        const Node *casual = find(nodes, u"list item"_qs, u"Casual voice"_qs);
        QCOMPARE(
            take(atspi_accessible_get_description(casual->object.get(), nullptr)), u"Uses this voice for dictation"_qs);
        QVERIFY(casual->has(ATSPI_STATE_FOCUSABLE));
        // Comes back as a reference of the test's own, hence the g_object_unref below.
        AtspiAction *action = atspi_accessible_get_action_iface(casual->object.get());
        QVERIFY(action);
        QCOMPARE(atspi_action_get_n_actions(action, nullptr), 1);
        QCOMPARE(take(atspi_action_get_action_name(action, 0, nullptr)), u"Duplicate to customize"_qs);
        QVERIFY(atspi_action_do_action(action, 0, nullptr));
        g_object_unref(action);

        // The editor page opens on a copy of the voice.
        QTRY_VERIFY_WITH_TIMEOUT(
            (nodes = tree(window.pid()), find(nodes, u"push button"_qs, u"Create voice"_qs) != nullptr), 15000);
    }
};

int main(int argc, char *argv[])
{
    TestVoicesViewDesktop test;
    return ChildWindow::main(argc, argv, kWindowArgument, showVoices, test);
}

#include "tst_VoicesView_desktop.moc"
