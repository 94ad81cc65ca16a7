/*
 * Gives scroll bars a slim thumb and no arrows through one proxy style shared by the bars it is
 * applied to. subControlRect holds the geometry: painting takes the thumb from it, and QScrollBar
 * uses it to place clicks and drags, so what is seen and what is grabbed agree. Requests about
 * other controls pass through to the base style.
 */
#include "Utilities/ScrollBars.h"

#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

constexpr int thumbWidth = 6;
// Keeps the thumb easy to grab in very long content.
constexpr int shortestThumb = 28;

// Draws and measures scroll bars only; everything else goes to the application's style.
class SlimScrollBarStyle final : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_ScrollBarExtent:
            return ScrollBars::thickness;
        case PM_ScrollBarSliderMin:
            return shortestThumb;
        // With no spacing or overlap, the bar sits directly beside the viewport.
        case PM_ScrollView_ScrollBarSpacing:
        case PM_ScrollView_ScrollBarOverlap:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        switch (hint) {
        // Not transient, so the bar stays in place instead of fading in and out over the content.
        case SH_ScrollBar_Transient:
            return 0;
        case SH_ScrollBar_ContextMenu:
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    QRect subControlRect(
        ComplexControl control, const QStyleOptionComplex *option, SubControl sub, const QWidget *widget) const override
    {
        // The cast gives null for an option of another type, which then goes to the base style.
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRect groove = bar->rect;
        const int length = vertical ? groove.height() : groove.width();
        const int range = bar->maximum - bar->minimum;
        // The thumb's share of the groove is the page's share of the content: a groove of 200 with
        // range 300 and page 100 gives 200 × 100 / 400 = 50. With range 9900 the result would be
        // 2, so it is raised to 28. In a groove shorter than 28 the lower bound drops to the
        // groove's length, since clamp needs its bounds in order. The product is taken in 64 bits
        // to avoid overflow.
        const int thumbLength = range <= 0 ? length
                                           : std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)),
                                               std::min(shortestThumb, length), length);
        // The thumb can travel only the length it does not fill: with 150 left, position 150 of
        // 300 starts it at 75.
        const int thumbStart = sliderPositionFromValue(
            bar->minimum, bar->maximum, bar->sliderPosition, length - thumbLength, bar->upsideDown);
        // Turns a stretch along the bar into a rectangle across its full thickness; `to` is
        // exclusive.
        const auto span = [&](int from, int to) {
            return vertical ? QRect(groove.left(), groove.top() + from, groove.width(), to - from)
                            : QRect(groove.left() + from, groove.top(), to - from, groove.height());
        };
        // The two page areas and the thumb tile the groove without gaps: 0 to 75, 75 to 125 and
        // 125 to 200 in the example above.
        switch (sub) {
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return span(thumbStart, thumbStart + thumbLength);
        case SC_ScrollBarSubPage:
            return span(0, thumbStart);
        case SC_ScrollBarAddPage:
            return span(thumbStart + thumbLength, length);
        default: // no arrows, no first or last buttons
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // With nothing to scroll, the bar stays blank.
        if (bar->maximum <= bar->minimum)
            return;
        const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
        const bool vertical = bar->orientation == Qt::Vertical;
        // Centres the thumb across the bar and, below, stops it 2 px short of each end. Only the
        // drawing is inset; the whole slider rectangle still takes the mouse.
        const qreal inset = (ScrollBars::thickness - thumbWidth) / 2.0;
        const QRectF thumb = QRectF(slider).adjusted(
            vertical ? inset : 2, vertical ? 2 : inset, vertical ? -inset : -2, vertical ? -2 : -inset);
        // Pressing the groove beside the thumb does not darken it, and a pressed thumb outranks a
        // hovered one.
        const bool pressed = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
        const bool hovered = bar->state & State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(
            ContinuousCorners::capsule(thumb), Brand::withOpacity(Brand::ink, pressed ? 0.55 : (hovered ? 0.4 : 0.25)));
        painter->restore();
    }
};

QStyle *slimStyle()
{
    // Owned by the application, so that it outlives every bar and goes with it.
    static QPointer<QStyle> &style = *new QPointer<QStyle>;
    // The QPointer turns null when the application deletes the style, so a later call makes a new
    // one. The pointer itself is never deleted, so it needs no destruction at exit.
    if (!style) {
        style = new SlimScrollBarStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void ScrollBars::apply(QScrollBar &bar)
{
    // QWidget::setStyle does not take ownership, which is what lets many bars share one style.
    bar.setStyle(slimStyle());
    // Makes the bar repaint as the pointer enters and leaves, so the hover shade follows it.
    bar.setAttribute(Qt::WA_Hover);
    bar.setAutoFillBackground(false);
}

void ScrollBars::apply(QAbstractScrollArea &area, Qt::ScrollBarPolicy vertical)
{
    apply(*area.verticalScrollBar());
    apply(*area.horizontalScrollBar());
    area.setVerticalScrollBarPolicy(vertical);
    // The horizontal bar is never shown, whatever the width of the content.
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only a plain QScrollArea gives up focus; other scroll areas, such as text editors and item
    // views, need it for the keyboard.
    if (qobject_cast<QScrollArea *>(&area))
        area.setFocusPolicy(Qt::NoFocus);
}
