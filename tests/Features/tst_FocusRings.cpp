/*
 * Checks keyboard focus rings by comparing pictures of a window with and without focus on a
 * control. The test walks the screens, the settings sections and the tray panel, and faultsIn()
 * collects the controls of each that Tab can reach. For each control ringFault() takes the shots,
 * studies the pixels that changed and returns a description of the first fault, or an empty
 * string. Focus changes go through focus() and unfocus(), which also advance the shared animation
 * clock, so that a shot doesn't catch a ring halfway. Widget coordinates serve as image pixels,
 * which needs a device pixel ratio of 1.
 */
#include "App/AppRouter.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Features/Settings/SettingsView.h"
#include "Models/DictionaryEntry.h"
#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "support/EveryScreen.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// Pending events run first, so that outstanding layouts and repaints are in the picture. The fixed
// format drops alpha, so pixels of two shots compare by colour alone.
QImage shot(QWidget *window)
{
    QApplication::processEvents();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The largest difference in a single channel, not the sum: (0, 0, 0) and (3, 10, 5) are 10 apart.
int distance(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

// Whether `pixel` is `over` with `ring` laid on it at some opacity (an antialiased ring edge).
bool isBlendOf(QRgb pixel, QRgb over, QRgb ring, int tolerance)
{
    // Projects the pixel onto the line from one colour to the other and measures how far off that
    // line it lies. Over black with a ring of (200, 200, 200), the pixel (100, 110, 100) gives t =
    // 0.52 and a nearest blend of (103, 103, 103), 7 away, which a tolerance of 14 accepts. Equal
    // colours have no line, and the early return avoids a division by zero.
    const qreal dr = qRed(ring) - qRed(over), dg = qGreen(ring) - qGreen(over), db = qBlue(ring) - qBlue(over);
    const qreal length = dr * dr + dg * dg + db * db;
    if (length == 0)
        return distance(pixel, over) <= tolerance;
    const qreal t = std::clamp(
        ((qRed(pixel) - qRed(over)) * dr + (qGreen(pixel) - qGreen(over)) * dg + (qBlue(pixel) - qBlue(over)) * db)
            / length,
        0.0, 1.0);
    const QRgb nearest = qRgb(qRound(qRed(over) + t * dr), qRound(qGreen(over) + t * dg), qRound(qBlue(over) + t * db));
    return distance(pixel, nearest) <= tolerance;
}

// The pixels where two shots of the window differ, within `area`.
QList<QPoint> changes(const QImage &before, const QImage &after, const QRect &area)
{
    QList<QPoint> points;
    // Clipping to both images keeps pixel() in range. An area outside them gives an empty
    // rectangle, and the loops don't run.
    const QRect clipped = area & before.rect() & after.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (distance(before.pixel(x, y), after.pixel(x, y)) > 8)
                points << QPoint(x, y);
        }
    }
    return points;
}

// A null rectangle adds nothing to a union, so the first point sets the bounds, and an empty list
// gives a null rectangle.
QRect boundsOf(const QList<QPoint> &points)
{
    QRect bounds;
    for (const QPoint &p : points)
        bounds |= QRect(p, QSize(1, 1));
    return bounds;
}

// Scrolls every scrolling ancestor so that `control` shows.
void reveal(QWidget *control)
{
    // Goes on past the first scroll area, since areas can be nested. The 24 pixel margin matches
    // the border searched for the ring, so a ring outside the control comes into view as well.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p);
            area && area->widget() && area->widget()->isAncestorOf(control))
            area->ensureWidgetVisible(control, 24, 24);
    }
}

// Focus moves to the window itself, so no control keeps a ring in the picture taken next.
void unfocus(QWidget *window)
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    window->setFocus(Qt::OtherFocusReason);
    AnimationClock::shared().advance(1000);
}

void focus(QWidget *control)
{
    control->setFocus(Qt::TabFocusReason);
    AnimationClock::shared().advance(1000);
}

QString describe(QWidget *control)
{
    QString name = control->accessibleName();
    if (auto *button = qobject_cast<QAbstractButton *>(control); button && name.isEmpty())
        name = button->text();
    return QString::fromLatin1(control->metaObject()->className()) + u" \""_qs + name + u"\""_qs;
}

// What is wrong with the focus ring `control` draws in `window`, if anything: it must show as the
// shared ring (ink and white, round the control or its chosen item) and leave its text alone.
QString ringFault(QWidget *window, QWidget *control)
{
    reveal(control);
    unfocus(window);
    // A control that can't be seen even after scrolling is skipped, not reported.
    if (control->visibleRegion().isEmpty())
        return {};
    const QImage before = shot(window);
    focus(control);
    if (!control->hasFocus())
        return u"takes no focus"_qs;
    const QImage after = shot(window);

    QRect target(control->mapTo(window, QPoint(0, 0)), control->size());
    // An item view may ring its current item and not its whole frame, so that item becomes the
    // target. It is looked up after focusing, as taking focus can set the current item. The item's
    // place is relative to the viewport, and a part beyond the control is cut off below.
    if (auto *view = qobject_cast<QAbstractItemView *>(control); view && view->currentIndex().isValid()) {
        const QRect item = view->visualRect(view->currentIndex());
        target = QRect(view->viewport()->mapTo(window, item.topLeft()), item.size());
    }
    target &= QRect(control->mapTo(window, QPoint(0, 0)), control->size());
    const QList<QPoint> changed = changes(before, after, target.adjusted(-24, -24, 24, 24));
    if (changed.size() < 20)
        return u"shows no focus"_qs;
    const QRect ring = boundsOf(changed);
    // The changes must span most of the target both ways: for a control of 100 by 30, at least 80
    // by 24. A mere underline fails on its height.
    if (ring.width() < target.width() * 0.8 || ring.height() < target.height() * 0.8)
        return u"marks only %1x%2 of its %3x%4"_qs.arg(ring.width())
            .arg(ring.height())
            .arg(target.width())
            .arg(target.height());

    const QRgb ink = Brand::ink.rgb();
    const QRgb white = Brand::white.rgb();
    int foreign = 0;
    int solid = 0;
    QRgb example = 0;
    for (const QPoint &p : changed) {
        const QRgb was = before.pixel(p);
        const QRgb now = after.pixel(p);
        if (distance(now, ink) <= 6 || distance(now, white) <= 6)
            ++solid;
        const bool grey
            = std::max({ qRed(now), qGreen(now), qBlue(now) }) - std::min({ qRed(now), qGreen(now), qBlue(now) }) <= 10;
        // A changed pixel counts as foreign only if it is coloured and is no blend of the old
        // pixel with ink or white.
        if (!grey && !isBlendOf(now, was, ink, 14) && !isBlendOf(now, was, white, 14)) {
            ++foreign;
            example = now;
        }
    }
    // One pixel in eight may be foreign: of 200 changed pixels, 25 pass and 26 fail.
    if (foreign > changed.size() / 8)
        return u"rings in %1 (%2 of %3 pixels)"_qs.arg(QColor(example).name()).arg(foreign).arg(changed.size());
    // A ring runs all round: one of its two lines stands out over half its length at least.
    if (solid < (target.width() + target.height()) / 2)
        return u"ring too faint (%1 pixels)"_qs.arg(solid);

    // The text: where it is drawn and where the ring is drawn never meet.
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button || button->text().isEmpty())
        return {};
    const QString text = button->text();
    const QRect geometry = button->geometry();
    unfocus(window);
    // With the text gone, bare against bareRing shows the ring alone, and bare against before
    // shows the text alone. grab() is called directly because the processEvents() in shot() would
    // deliver the relayout that setText() posts. The text is put back before the next return, so
    // later checks see the button as it was.
    button->setText(QString());
    const QImage bare = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    focus(control);
    const QImage bareRing = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    button->setText(text);
    // Had the button moved, the pixels of the ring and of the text would belong to different
    // places and could not be compared.
    if (button->geometry() != geometry)
        return u"moved when its text was taken away"_qs;
    const QRect around = target.adjusted(-24, -24, 24, 24);
    const QList<QPoint> ringPixels = changes(bare, bareRing, around);
    QList<QPoint> textPixels = changes(bare, before, around);
    QSet<qint64> ringSet;
    // Packs a point into one key, x in the upper 32 bits and y in the lower. This needs y not to
    // be negative, which the clipping in changes() ensures.
    for (const QPoint &p : ringPixels)
        ringSet.insert(qint64(p.x()) << 32 | p.y());
    int covered = 0;
    for (const QPoint &p : textPixels)
        covered += ringSet.contains(qint64(p.x()) << 32 | p.y()) ? 1 : 0;
    if (covered > 0)
        return u"ring covers %1 pixels of its text"_qs.arg(covered);
    return {};
}

QStringList faultsIn(QWidget *window, const QString &where)
{
    // Focus widgets exist only in the active window, so hasFocus() would fail without this.
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    QStringList faults;
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Children that are windows of their own are left out, as they aren't in this window's
        // picture. A control with a focus proxy passes its focus on, so a ring would show on the
        // proxy. Controls scrolled out of sight still count here, and ringFault() scrolls to them.
        if (w->window() == window && w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !w->focusProxy())
            controls << w;
    }
    for (QWidget *control : std::as_const(controls)) {
        if (const QString fault = ringFault(window, control); !fault.isEmpty())
            faults << where + u": "_qs + describe(control) + u" "_qs + fault;
    }
    unfocus(window);
    return faults;
}

} // namespace

class TestFocusRings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before the test function, so the clock is pinned by the time focus() and unfocus()
    // advance it.
    void initTestCase() { AnimationClock::shared().pin(); }
    void everyControlDrawsTheSharedRing();
};

void TestFocusRings::everyControlDrawsTheSharedRing()
{
    TavroAppRig rig;
    EveryScreen screens(rig);
    // Gives the dictionary an entry, so that its controls are there to be checked.
    screens.context().insert(std::make_shared<DictionaryEntry>(
        QUuid::createUuid(), u"Kubernetes"_qs, u"koo ber net ees"_qs, std::nullopt, QDateTime::currentDateTime()));
    screens.context().save();
    MainWindow &window = screens.window();

    QStringList faults;
    screens.walk([&](const QString &name) { faults << faultsIn(&window, name); });
    screens.app().router().setTab(AppRouter::Tab::settings);
    if (auto *settings = window.findChild<SettingsView *>()) {
        for (const SettingsSection section : allCases<SettingsSection>()) {
            settings->choose(section);
            faults << faultsIn(&window, u"Settings "_qs + SettingsSections::title(section));
        }
    }
    // The tray panel, with its voices and the two newest dictations.
    MenuBarPanel panel(
        screens.app().appState(), screens.app().router(), rig.rig.clock, [] {}, [] {});
    // The panel is a window of its own, outside the main window's picture, so it gets its own
    // pass.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    faults << faultsIn(&panel, u"tray panel"_qs);

    // Each text starts with its screen, so a control at fault on two screens stays listed twice.
    faults.removeDuplicates();
    // Faults are gathered first and judged once at the end, so a single run lists them together.
    for (const QString &fault : std::as_const(faults))
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(u"%1 controls without the shared ring, listed above"_qs.arg(faults.size())));
}

QTEST_MAIN(TestFocusRings)
#include "tst_FocusRings.moc"
