#include "Features/Overlay/CardHUD.h"
#include "Features/Overlay/DictationHUDPanel.h"
#include "Features/Overlay/DictationHUDView.h"
#include "Services/TranslationTarget.h"
#include "support/DictationRig.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include "support/X11Bystander.h"

#include <X11/extensions/shape.h>

using namespace std::chrono_literals;

// The overlay on the test desktop while the style is changed between dictations: whichever style
// it started in, the card takes clicks all over (its input shape is the whole window) without
// taking the focus from the window in front, and the capsule lets them all through.
namespace {

class X : public X11Bystander
{
public:
    // The part of the window that takes pointer input, in its own coordinates.
    QRegion inputShape(Window window) const
    {
        XSync(display, False);
        int count = 0;
        int ordering = 0;
        XRectangle *rectangles = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
        QRegion region;
        for (int i = 0; i < count; ++i)
            region += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
        if (rectangles)
            XFree(rectangles);
        return region;
    }
};

} // namespace

class TestDictationHUDPanelDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void inputFollowsTheStyle_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::newRow("card from the start") << u"card"_qs << u"card"_qs;
        QTest::newRow("mini, then card") << u"mini"_qs << u"card"_qs;
        QTest::newRow("card, then mini") << u"card"_qs << u"mini"_qs;
    }
    void inputFollowsTheStyle()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        X x;
        QVERIFY(x.display);

        DictationRig rig;
        rig.defaults.setValue(u"overlayStyle"_qs, first);
        AppState &state = rig.makeReady();
        DictationHUDPanel::Environment environment;
        environment.clock = &rig.clock;
        environment.clipboard = &rig.clipboard;
        DictationHUDPanel panel(environment);
        panel.attach(state);
        QObject::connect(
            &state, &AppState::dictationStateChanged, &panel, [&] { panel.update(state.dictationState()); });

        // The window in front, which must keep the keyboard.
        QWidget front;
        front.setWindowTitle(u"Front"_qs);
        front.setGeometry(100, 100, 400, 300);
        front.show();
        front.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&front));
        // Until the window manager has marked this window active, the desktop can still name the
        // window of a test that has just ended.
        const Window active = Window(front.winId());
        QTRY_COMPARE(x.activeWindow(), active);

        // A first dictation in the first style, to its end.
        state.display().setState(DictationState::listening());
        QTRY_VERIFY(panel.isVisible());
        QTest::qWait(100);
        state.display().setState(DictationState::idle());
        rig.clock.advance(std::chrono::milliseconds(DictationHUDPanel::hideDelayMs + 50));
        QTRY_VERIFY(!panel.isVisible());

        // The style changes while no dictation runs; the next one shows in the new style.
        rig.defaults.setValue(u"overlayStyle"_qs, then);
        state.display().setState(DictationState::listening());
        QTRY_VERIFY(panel.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(200);
        const Window overlay = Window(panel.winId());
        const QRect whole(QPoint(0, 0), panel.size());

        if (then == u"mini"_qs) {
            QVERIFY2(x.inputShape(overlay).isEmpty(), "the capsule takes clicks");
            return;
        }
        QCOMPARE(panel.size().width(), 500);
        const QRegion input = x.inputShape(overlay);
        QVERIFY2(input == QRegion(whole),
            qPrintable(u"input %1,%2 %3x%4 on a %5x%6 card"_qs.arg(input.boundingRect().x())
                           .arg(input.boundingRect().y())
                           .arg(input.boundingRect().width())
                           .arg(input.boundingRect().height())
                           .arg(whole.width())
                           .arg(whole.height())));

        // A click on the translation chip changes the target; the window in front stays active.
        TranslateChip *chip = panel.view()->card()->translateChip();
        QVERIFY(chip && chip->isVisible());
        const TranslationTarget before = state.translationTarget();
        x.click(chip->mapToGlobal(chip->rect().center()));
        QTRY_VERIFY(state.translationTarget() != before);
        QCOMPARE(x.activeWindow(), active);
    }
};

QTEST_MAIN(TestDictationHUDPanelDesktop)
#include "tst_DictationHUDPanel_desktop.moc"
