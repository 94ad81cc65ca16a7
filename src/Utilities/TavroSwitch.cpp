/*
 * Draws a sliding on/off switch on top of QAbstractButton and describes it to assistive
 * technology. The button's checked state is what counts; an animated value between 0 and 1 follows
 * it and decides the fill colour and the knob's place when painting. A click slides the knob from
 * where it stands, while a state set by the program moves it at once. An accessible interface,
 * handed out by a factory, reads name, value and state from the widget.
 */
#include "Utilities/TavroSwitch.h"

#include "Utilities/Brand.h"
#include "Utilities/Color.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// What sets the two sizes apart; the knob is the capsule's height less the inset on each side.
struct Metrics
{
    QSize size;
    qreal knobInset;
    float shadowOpacity;
    qreal shadowOffset;
    qreal shadowSpread;
    int slideDurationMs;
};

// The regular knob is 28 - 2 × 3 = 22 wide and travels 46 - 22 - 6 = 18; the small one is 18 wide
// and travels 16.
constexpr Metrics regularMetrics { { 46, 28 }, 3, 0.25f, 1, 0.75, 200 };
constexpr Metrics smallMetrics { { 38, 22 }, 2, 0.18f, 0.5, 0, 150 };

const Metrics &metrics(TavroSwitch::Size size)
{
    return size == TavroSwitch::Size::small ? smallMetrics : regularMetrics;
}

// The switch as one toggle element whose value reads "On" or "Off".
class TavroSwitchAccessible final : public QAccessibleWidget
{
public:
    explicit TavroSwitchAccessible(TavroSwitch *toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox)
    { }
    TavroSwitch *toggle() const { return static_cast<TavroSwitch *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return toggle()->valueText();
        if (t == QAccessible::Name)
            return toggle()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = toggle()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return { toggleAction(), pressAction() }; }
    void doAction(const QString &action) override
    {
        // click() takes the same way as a user's press, so the knob slides and the button's
        // signals are sent; a disabled switch ignores it.
        if (action == toggleAction() || action == pressAction())
            toggle()->click();
    }
};

QAccessibleInterface *switchFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("TavroSwitch"))
        return new TavroSwitchAccessible(static_cast<TavroSwitch *>(object));
    // Null lets Qt go on to other factories for objects of other classes.
    return nullptr;
}

// Called by every constructor; the static makes the installation happen once.
void installSwitchAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(switchFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

TavroSwitch::TavroSwitch(const QString &title, Size size, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_knob(0, this)
{
    installSwitchAccessibility();
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

int TavroSwitch::slideDurationMs() const
{
    return metrics(m_size).slideDurationMs;
}

QSize TavroSwitch::sizeHint() const
{
    return metrics(m_size).size;
}

QString TavroSwitch::valueText() const
{
    return isChecked() ? QStringLiteral("On") : QStringLiteral("Off");
}

void TavroSwitch::checkStateSet()
{
    // Set from outside (the setting changed elsewhere): no slide.
    m_knob.jumpTo(isChecked() ? 1 : 0);
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, valueText());
        QAccessible::updateAccessibility(&event);
    }
}

void TavroSwitch::nextCheckState()
{
    // Read before the base call changes the state, so that a click in mid-slide turns the knob
    // round from where it is seen, say 0.4, instead of starting at an end.
    const qreal from = m_knob.value();
    QAbstractButton::nextCheckState(); // jumps the knob through checkStateSet
    m_knob.jumpTo(from);
    m_knob.animateTo(isChecked() ? 1 : 0, slideDurationMs());
}

bool TavroSwitch::hitButton(const QPoint &pos) const
{
    // The corners outside the rounded ends do not react: a press at (0, 0) misses.
    return ContinuousCorners::capsule(QRectF(QPointF(0, 0), QSizeF(sizeHint()))).contains(pos);
}

void TavroSwitch::paintEvent(QPaintEvent *)
{
    const Metrics &m = metrics(m_size);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(0, 0), QSizeF(m.size));
    const qreal on = m_knob.value();
    // The fill and the knob change together.
    const QColor fill = Color::mix(Brand::switchOff, Brand::ink, on);
    p.fillPath(ContinuousCorners::capsule(track), fill);
    // Under the knob, so the knob stays whole and the ring runs round the rest of the capsule.
    if (hasFocus())
        FocusRing::paintCapsule(p, track);
    const qreal knobSize = track.height() - 2 * m.knobInset;
    const qreal travel = track.width() - knobSize - 2 * m.knobInset;
    // Half way across the regular switch, the knob's left edge is at 3 + 18 × 0.5 = 12.
    const QRectF knob(m.knobInset + travel * on, m.knobInset, knobSize, knobSize);
    const qreal spread = m.shadowSpread;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, m.shadowOpacity));
    // Drawn before the knob, so that only the rim reaching past it shows.
    p.drawEllipse(knob.translated(0, m.shadowOffset).adjusted(-spread, -spread, spread, spread));
    p.setBrush(Brand::white);
    p.drawEllipse(knob);
}
