/*
 * Drives the overlay panel on a fake clock with fake screens and a fake pointer, and checks when
 * it shows and hides, where it sits and whether it lets clicks through. Most tests build a rig,
 * start a dictation by a key press or a direct call, and move the clock by hand. A change of the
 * dictation state reaches the panel through a signal, while changes of style, pointer or
 * compositing are picked up when a shown panel refits, so those tests advance 150 ms before
 * looking.
 */
#include "Features/Overlay/DictationHUDPanel.h"
#include "Features/Overlay/DictationHUDView.h"
#include "support/DefaultShortcut.h"
#include "support/DictationRig.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

using namespace std::chrono_literals;

namespace {
// The second rectangle is the area left for windows, the one placement is measured from. The left
// screen loses 40 px at the bottom (1080 - 1040), the right one 30 px at the top (30 + 994 =
// 1024).
const DictationHUDPanel::Screen kLeft { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040) };
const DictationHUDPanel::Screen kRight { QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994) };

// A dictation rig with the overlay panel on its clock, two fake screens and a fake pointer. The
// panel hears every change of the dictation state, as it does in the application.
class PanelRig : public DictationRig
{
public:
    explicit PanelRig(const QString &style = u"mini"_qs)
    {
        // Stored before the panel attaches, so that its first view already finds the wanted style.
        defaults.setValue(u"overlayStyle"_qs, style);
        AppState &state = makeReady();
        state.hotkeyManager().registerShortcuts();
        DictationHUDPanel::Environment environment;
        environment.clock = &clock;
        environment.clipboard = &clipboard;
        // These functions read the rig's members on each call, so a test can change the screens,
        // pointer or compositing after the panel is built.
        environment.screens = [this] { return screens; };
        environment.primaryScreen = [this] { return primary; };
        environment.pointer = [this] { return pointer; };
        environment.compositing = [this] { return compositing; };
        panel = std::make_unique<DictationHUDPanel>(environment);
        panel->attach(state);
        panel->installEventFilter(&watch);
        // Must be set before the first show or hide, because the filter reads the clock on both.
        watch.clock = &clock;
        // The signal is only a nudge: the panel is given the state as it stands when the slot
        // runs. With the panel as context object, the connection ends when the panel does.
        QObject::connect(&state, &AppState::dictationStateChanged, panel.get(),
            [this] { panel->update(this->state->dictationState()); });
    }

    // When the panel was shown and hidden, in seconds of the fake clock.
    struct Watch : QObject
    {
        FakeClock *clock = nullptr;
        QList<double> shown;
        QList<double> hidden;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                shown << clock->monotonicSeconds();
            else if (event->type() == QEvent::Hide)
                hidden << clock->monotonicSeconds();
            // Returning false passes the event on, so watching doesn't change how the panel
            // behaves.
            return false;
        }
    } watch;

    QList<DictationHUDPanel::Screen> screens { kLeft, kRight };
    // Optional, so that a test can take the primary screen away altogether.
    std::optional<DictationHUDPanel::Screen> primary = kLeft;
    QPoint pointer { 400, 300 };
    bool compositing = true;
    // Declared last and so destroyed first, while the members its environment reads and the event
    // filter still exist.
    std::unique_ptr<DictationHUDPanel> panel;
};

// Where the panel should be: centred across the available area, its lower edge 4 px above that
// area's end. For a 500 x 100 panel on the left screen, x is 960 - 250 = 710 and y is 1039 + 1 - 4
// - 100 = 936. The + 1 is there because QRect::bottom() is the last row inside the rectangle, not
// the edge after it.
QRect expectedFrame(const DictationHUDPanel::Screen &screen, QSize size)
{
    const QRect v = screen.availableGeometry;
    return QRect(qRound(v.x() + v.width() / 2.0 - size.width() / 2.0), v.bottom() + 1 - 4 - size.height(), size.width(),
        size.height());
}
} // namespace

class TestDictationHUDPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void neverFocusedAndAboveOthers();
    void tapNeverShows();
    void heldPressShowsWhenItCanNoLongerBeATap();
    void startsThatCannotBeTapsShowAtOnce_data();
    void startsThatCannotBeTapsShowAtOnce();
    void processingBeforeTheCheckShowsAtOnce();
    void hidesAMomentAfterIdleUnlessANewDictationBegins();
    void clickThroughFollowsTheStyle();
    void placedAtTheBottomCentreOfThePointersScreen_data();
    void placedAtTheBottomCentreOfThePointersScreen();
    void frameKeptWithoutScreenOrAttachment();
    void secondAttachChangesNothing();
    void withoutCompositorShapedToTheContent();
};

void TestDictationHUDPanel::neverFocusedAndAboveOthers()
{
    PanelRig rig;
    const Qt::WindowFlags flags = rig.panel->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::X11BypassWindowManagerHint));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(rig.panel->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(rig.panel->testAttribute(Qt::WA_TranslucentBackground));
    // A direct start can't be a tap, so the panel is up at once and its focus can be checked
    // without moving the clock.
    QVERIFY(rig.state->startDictation());
    QVERIFY(rig.panel->isVisible());
    QVERIFY(!rig.panel->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), nullptr);
}

// A 200 ms press starts listening at once, but its release ends in idle before the panel is due.
// The extra second runs past the moment it would have shown, and the recorded list would also
// catch a flash that isVisible() misses at the end.
void TestDictationHUDPanel::tapNeverShows()
{
    PanelRig rig;
    pressRightAlt(rig.input, true);
    QCOMPARE(rig.state->dictationState(), DictationState::listening());
    rig.clock.advance(200ms);
    pressRightAlt(rig.input, false);
    QCOMPARE(rig.state->dictationState(), DictationState::idle());
    rig.clock.advance(1s);
    QCOMPARE(rig.watch.shown, QList<double>());
    QVERIFY(!rig.panel->isVisible());
}

// Brackets the moment of showing: still hidden at 360 ms, visible at 380 ms, and recorded at 370
// ms after the press, give or take 1.5 ms.
void TestDictationHUDPanel::heldPressShowsWhenItCanNoLongerBeATap()
{
    PanelRig rig;
    const double pressedAt = rig.clock.monotonicSeconds();
    pressRightAlt(rig.input, true);
    rig.clock.advance(360ms);
    QVERIFY(!rig.panel->isVisible());
    rig.clock.advance(20ms);
    QVERIFY(rig.panel->isVisible());
    QCOMPARE(rig.watch.shown.size(), 1);
    QVERIFY2(qAbs(rig.watch.shown.first() - pressedAt - 0.37) < 0.0015,
        qPrintable(QString::number(rig.watch.shown.first() - pressedAt)));
    QVERIFY(rig.panel->isRefitting());
}

void TestDictationHUDPanel::startsThatCannotBeTapsShowAtOnce_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("double tap locks") << u"doubleTap"_qs;
    QTest::newRow("hands-free") << u"handsFree"_qs;
    QTest::newRow("menu command") << u"menu"_qs;
}

void TestDictationHUDPanel::startsThatCannotBeTapsShowAtOnce()
{
    QFETCH(QString, start);
    PanelRig rig;
    if (start == u"doubleTap") {
        pressRightAlt(rig.input, true);
        rig.clock.advance(100ms);
        pressRightAlt(rig.input, false);
        rig.clock.advance(150ms);
        // The second press comes 250 ms after the first, and it is this one that locks. The first
        // tap alone must not have shown the panel, which the single recorded show below confirms.
        pressRightAlt(rig.input, true);
        QVERIFY(rig.state->hotkeyManager().isLocked());
    } else if (start == u"handsFree") {
        rig.state->setHandsFreeMode(true);
        pressRightAlt(rig.input, true);
    } else {
        QVERIFY(rig.state->startDictation());
    }
    QCOMPARE(rig.state->dictationState(), DictationState::listening());
    QVERIFY(rig.panel->isVisible());
    QCOMPARE(rig.watch.shown.size(), 1);
}

void TestDictationHUDPanel::processingBeforeTheCheckShowsAtOnce()
{
    PanelRig rig;
    pressRightAlt(rig.input, true);
    rig.clock.advance(355ms);
    QVERIFY(!rig.panel->isVisible());
    // At 355 ms the press is already long enough to count as held, so its release leads to
    // processing, yet the 370 ms check hasn't run. Processing therefore has to show the panel
    // itself.
    pressRightAlt(rig.input, false);
    QCOMPARE(rig.state->dictationState(), DictationState::processing());
    QVERIFY(rig.panel->isVisible());
    // The late check of the press finds processing and does nothing more.
    rig.clock.advance(50ms);
    QCOMPARE(rig.watch.shown.size(), 1);
    QVERIFY(rig.panel->isVisible());
}

void TestDictationHUDPanel::hidesAMomentAfterIdleUnlessANewDictationBegins()
{
    PanelRig rig;
    QVERIFY(rig.state->startDictation());
    rig.state->cancelDictation();
    QCOMPARE(rig.state->dictationState(), DictationState::idle());
    rig.clock.advance(100ms);
    QVERIFY(rig.state->startDictation());
    // Now 500 ms after the first idle, well past the 250 ms at which that hide would have come.
    // The new dictation must have called it off, with no hide in between.
    rig.clock.advance(400ms);
    QVERIFY(rig.panel->isVisible());
    QVERIFY(rig.panel->isRefitting());
    QCOMPARE(rig.watch.hidden, QList<double>());

    rig.state->cancelDictation();
    const double idleAt = rig.clock.monotonicSeconds();
    rig.clock.advance(240ms);
    QVERIFY(rig.panel->isVisible());
    // Completes the 250 ms of delay (240 + 10). Refitting stops together with the hide.
    rig.clock.advance(10ms);
    QVERIFY(!rig.panel->isVisible());
    QVERIFY(!rig.panel->isRefitting());
    QCOMPARE(rig.watch.hidden.size(), 1);
    QVERIFY(qAbs(rig.watch.hidden.first() - idleAt - 0.25) < 0.0015);
}

void TestDictationHUDPanel::clickThroughFollowsTheStyle()
{
    PanelRig rig;
    QVERIFY(rig.state->startDictation());
    QVERIFY(rig.panel->isClickThrough());
    QVERIFY(rig.panel->view()->mini());

    // Only the stored setting changes here. The panel, still showing the same dictation, swaps its
    // view at a refit.
    rig.defaults.setValue(u"overlayStyle"_qs, u"card"_qs);
    rig.clock.advance(150ms);
    QVERIFY(!rig.panel->isClickThrough());
    QVERIFY(rig.panel->view()->card());
    QCOMPARE(rig.panel->width(), 440 + 2 * DictationHUDView::margin);

    // An unknown style falls back to mini, click-through included.
    rig.defaults.setValue(u"overlayStyle"_qs, u"anything else"_qs);
    rig.clock.advance(150ms);
    QVERIFY(rig.panel->isClickThrough());
    QVERIFY(rig.panel->view()->mini());
}

void TestDictationHUDPanel::placedAtTheBottomCentreOfThePointersScreen_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("onRight");
    QTest::newRow("first screen") << QPoint(400, 300) << false;
    QTest::newRow("second screen") << QPoint(2500, 500) << true;
    // This point lies on neither screen, so the primary one, the left, is used.
    QTest::newRow("on no screen: the primary") << QPoint(-50, 5000) << false;
}

void TestDictationHUDPanel::placedAtTheBottomCentreOfThePointersScreen()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, onRight);
    PanelRig rig;
    rig.pointer = pointer;
    QVERIFY(rig.state->startDictation());
    // Read after the start, because the size depends on what the view shows for the current state.
    const QSize size = rig.panel->view()->sizeHint();
    QCOMPARE(rig.panel->geometry(), expectedFrame(onRight ? kRight : kLeft, size));

    // The pointer moves to the other screen: the panel follows at the next refit.
    rig.pointer = onRight ? QPoint(10, 10) : QPoint(2000, 900);
    rig.clock.advance(150ms);
    QCOMPARE(rig.panel->geometry(), expectedFrame(onRight ? kLeft : kRight, rig.panel->view()->sizeHint()));
}

void TestDictationHUDPanel::frameKeptWithoutScreenOrAttachment()
{
    {
        PanelRig rig;
        // With neither a pointer screen nor a primary one there is nothing to place against, so
        // the panel shows where it was.
        rig.screens.clear();
        rig.primary.reset();
        const QRect before = rig.panel->geometry();
        QVERIFY(rig.state->startDictation());
        QCOMPARE(rig.panel->geometry(), before);
    }
    {
        DictationHUDPanel::Environment environment;
        environment.screens = [] { return QList<DictationHUDPanel::Screen> { kLeft }; };
        environment.primaryScreen = [] { return kLeft; };
        DictationHUDPanel panel(environment);
        const QRect before = panel.geometry();
        // Here a screen exists but no state is attached, so there is no content to fit and the
        // frame stays.
        panel.refit();
        QCOMPARE(panel.geometry(), before);
        // Unattached, a new state shows the panel as it is.
        panel.update(DictationState::processing());
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.geometry().size(), before.size());
    }
}

// The first attachment holds: a later one with another state replaces neither the state nor the
// view built over it.
void TestDictationHUDPanel::secondAttachChangesNothing()
{
    PanelRig rig;
    DictationHUDView *view = rig.panel->view();
    AppStateRig other;
    rig.panel->attach(other.make());
    QCOMPARE(rig.panel->appState(), rig.state.get());
    QCOMPARE(rig.panel->view(), view);
}

void TestDictationHUDPanel::withoutCompositorShapedToTheContent()
{
    PanelRig rig;
    QVERIFY(rig.state->startDictation());
    // With compositing the window needs no mask, since its transparent margin can carry the
    // shadow.
    QVERIFY(rig.panel->mask().isEmpty());
    QVERIFY(rig.panel->view()->shadowEnabled());

    // Without compositing, the next refit turns the shadow off and cuts the window down to the
    // content.
    rig.compositing = false;
    rig.clock.advance(150ms);
    QVERIFY(!rig.panel->view()->shadowEnabled());
    const QRegion mask = rig.panel->mask();
    QVERIFY(!mask.isEmpty());
    // The capsule only: the margin is cut away, the middle of the capsule kept.
    const QRect content = rig.panel->view()->content()->geometry();
    QVERIFY(mask.contains(content.center()));
    QVERIFY(!mask.contains(QPoint(2, 2)));
    QVERIFY(!mask.contains(QPoint(content.center().x(), content.bottom() + 10)));
}

QTEST_MAIN(TestDictationHUDPanel)
#include "tst_DictationHUDPanel.moc"
