/*
 * Paints the small overlay parts by hand and keeps a cache of blurred shadow pixmaps. The two
 * animated dot widgets share one scheme: the first show records a start time, a timer or the
 * shared animation clock asks for repaints, and what is drawn is worked out from the time elapsed.
 * No state is kept from frame to frame, so a late frame skips ahead instead of slowing the
 * animation. The elapsed time runs on its own half-second timer and reads the Clock it was given.
 * The widgets have fixed size policies, so layouts rely on their sizeHint.
 */
#include "Features/Overlay/OverlayPieces.h"

#include "Foundation/Clock.h"
#include "Models/LocalizedNumber.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Animation.h"
#include "Utilities/SoftShadow.h"
#include "Utilities/Symbols.h"

#include <QEasingCurve>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// The overlay's animations redraw about 30 times a second: smooth enough for a pulse, and light
// on a panel that stays up through every dictation.
constexpr int frameMs = 33;
constexpr qint64 pulseCycleMs = 1600;
constexpr qint64 thinkingCycleMs = 900;
constexpr qint64 thinkingStaggerMs = 200;

qint64 nowMs()
{
    return AnimationClock::shared().nowMs();
}

// A timer for an animation frame, which also follows the pinned clock of tests and the gallery.
void setUpFrames(QWidget *owner, QTimer &timer, const std::function<void()> &frame)
{
    // The owner is the context of both connections, so they end with the widget; the frame
    // callbacks capture it and must not run after it is gone.
    timer.setInterval(frameMs);
    QObject::connect(&timer, &QTimer::timeout, owner, frame);
    QObject::connect(&AnimationClock::shared(), &AnimationClock::advanced, owner, frame);
}

// While the clock is pinned the timer stays off, and repaints come only from the advanced signal
// connected in setUpFrames.
void startFrames(QTimer &timer)
{
    if (!AnimationClock::shared().isPinned())
        timer.start();
}
} // namespace

// --- PulseDot ---

PulseDot::PulseDot(qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(color)
{
    Accessibility::hide(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setUpFrames(this, m_timer, [this] { frame(); });
}

void PulseDot::setSymbol(const QString &name, qreal size, const QColor &color)
{
    m_symbol = name;
    m_symbolSize = size;
    m_symbolColor = color;
    update();
}

QSize PulseDot::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

qreal PulseDot::haloProgress() const
{
    if (!m_startedAt)
        return 0;
    // A clock set back would give a negative time, and % would keep the sign, so it is raised to 0
    // first. 2000 ms after the first show, 2000 % 1600 = 400, and the curve is asked for 0.25.
    const qint64 t = std::max<qint64>(0, nowMs() - *m_startedAt) % pulseCycleMs;
    // Built once and never deleted, so nothing can use it after its destruction at exit.
    static const QEasingCurve &curve = *new QEasingCurve(AnimatedValue::easeOut());
    return curve.valueForProgress(qreal(t) / pulseCycleMs);
}

QRectF PulseDot::haloRect() const
{
    // For a dot 10 across the halo goes from 9 to 20, which is 5 beyond the dot on each side.
    const qreal scale = 0.9 + 1.1 * haloProgress();
    const qreal side = m_size * scale;
    const QPointF centre(width() / 2.0, height() / 2.0);
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

qreal PulseDot::haloOpacity() const
{
    return 0.5 * (1 - haloProgress());
}

void PulseDot::showEvent(QShowEvent *)
{
    // The start is set once and survives hiding, so a dot shown again picks up the cycle where the
    // clock has taken it rather than from the beginning.
    if (!m_startedAt)
        m_startedAt = nowMs();
    startFrames(m_timer);
}

void PulseDot::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void PulseDot::frame()
{
    // hideEvent stops the timer, but the shared clock's advanced signal still arrives while
    // hidden.
    if (!isVisible())
        return;
    // The halo is painted by the overlay's root, beyond this widget's frame.
    QWidget *top = window();
    const QPoint origin = mapTo(top, QPoint(0, 0));
    // The area must cover the halo at its largest. For a dot 10 across, reach is 12 and the area
    // runs from -7 to 19 around the widget's origin, while the halo spans -5 to 15.
    const int reach = int(std::ceil(m_size)) + 2;
    top->update(QRect(origin.x() - reach / 2 - 1, origin.y() - reach / 2 - 1, 2 * reach + 2, 2 * reach + 2));
}

void PulseDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    const QRectF dot((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    p.drawEllipse(dot);
    if (!m_symbol.isEmpty()) {
        p.setPen(m_symbolColor);
        p.setFont(Symbols::font(m_symbolSize));
        p.drawText(dot, Qt::AlignCenter, Symbols::glyph(m_symbol));
    }
}

// --- ThinkingDots ---

namespace {
constexpr qreal thinkingDot = 6;
constexpr qreal thinkingSpacing = 4;
} // namespace

ThinkingDots::ThinkingDots(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    Accessibility::hide(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setUpFrames(this, m_timer, [this] { update(); });
}

// Each dot runs the same curve, delayed by its index. Dot 1 at 1100 ms has t = 900, so cycle 1
// with within = 0; the eased 0 is reversed to 1 and the dot is at full opacity.
qreal ThinkingDots::dotOpacity(int index, qint64 elapsedMs)
{
    const qint64 t = elapsedMs - thinkingStaggerMs * index;
    // A dot waits at its resting opacity until its turn, dot 2 for 400 ms. This also keeps
    // negative times out of the division and remainder below.
    if (t <= 0)
        return 0.25;
    const qint64 cycle = t / thinkingCycleMs;
    const qreal within = qreal(t % thinkingCycleMs) / thinkingCycleMs;
    static const QEasingCurve &easeInOut = *new QEasingCurve([] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }());
    const qreal eased = easeInOut.valueForProgress(within);
    // Even cycles brighten and odd ones dim. Both meet at the same value on the boundary, so the
    // opacity never jumps.
    const qreal progress = cycle % 2 == 0 ? eased : 1 - eased;
    return 0.25 + 0.75 * progress;
}

qreal ThinkingDots::dotOpacity(int index) const
{
    return m_startedAt ? dotOpacity(index, nowMs() - *m_startedAt) : 0.25;
}

QSize ThinkingDots::sizeHint() const
{
    return QSize(int(3 * thinkingDot + 2 * thinkingSpacing), int(thinkingDot));
}

void ThinkingDots::showEvent(QShowEvent *)
{
    if (!m_startedAt)
        m_startedAt = nowMs();
    startFrames(m_timer);
}

void ThinkingDots::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void ThinkingDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal total = 3 * thinkingDot + 2 * thinkingSpacing;
    qreal x = (width() - total) / 2;
    const qreal y = (height() - thinkingDot) / 2;
    for (int i = 0; i < 3; ++i) {
        p.setOpacity(dotOpacity(i));
        p.setBrush(m_color);
        p.drawEllipse(QRectF(x, y, thinkingDot, thinkingDot));
        x += thinkingDot + thinkingSpacing;
    }
}

// --- ElapsedClock ---

ElapsedClock::ElapsedClock(
    const QDateTime &start, Clock &clock, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_start(start)
    , m_clock(clock)
    , m_font(font)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
    // Two ticks a second keep the shown second from lagging by much more than half a second.
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const QString shown = text();
        // The accessible name still holds the previous text. Digits share one width, so the size
        // changes when a character is added, as from "9:59" to "10:00", and only then is the
        // layout asked again.
        if (shown.size() != accessibleName().size())
            updateGeometry();
        setAccessibleName(shown);
        update();
    });
    // Runs from construction, not from the first show, so the accessible name stays current while
    // hidden too.
    m_timer.start();
}

QString ElapsedClock::format(const QDateTime &start, const QDateTime &now, const QLocale &locale)
{
    // Part seconds are dropped: 125900 ms gives 125 s, "2:05". Minutes do not roll over into
    // hours, so 3725 s is "62:05".
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(now) / 1000);
    return LocalizedNumber::plain(seconds / 60, locale) + u':' + LocalizedNumber::zeroPadded(seconds % 60, 2, locale);
}

QString ElapsedClock::text() const
{
    return format(m_start, m_clock.now());
}

qreal ElapsedClock::cellWidth() const
{
    const QFontMetricsF metrics(m_font);
    qreal widest = 0;
    // In a proportional font digits differ in width; the widest sets the cell for all ten.
    for (int digit = 0; digit <= 9; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(LocalizedNumber::plain(digit)));
    return widest;
}

QSize ElapsedClock::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    qreal width = 0;
    // paintEvent advances by the same widths. Change both together, or the text is cut off or
    // leaves a gap.
    for (const QChar c : text())
        width += c.isDigit() ? cellWidth() : metrics.horizontalAdvance(c);
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
}

void ElapsedClock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    const QFontMetricsF metrics(m_font);
    const qreal cell = cellWidth();
    qreal x = 0;
    for (const QChar c : text()) {
        const qreal w = c.isDigit() ? cell : metrics.horizontalAdvance(c);
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, QString(c));
        x += w;
    }
}

// --- SymbolBadge ---

SymbolBadge::SymbolBadge(const QString &symbol, qreal symbolSize, const QColor &color, std::optional<QColor> circle,
    qreal diameter, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_color(color)
    , m_circle(circle)
    , m_diameter(diameter)
{
    Accessibility::hide(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolBadge::sizeHint() const
{
    // A diameter without a circle still reserves that square, though no disc is painted.
    if (m_circle || m_diameter > 0) {
        const int side = int(std::ceil(m_diameter));
        return QSize(side, side);
    }
    const QFontMetricsF metrics(Symbols::font(m_symbolSize));
    return QSize(int(std::ceil(metrics.horizontalAdvance(Symbols::glyph(m_symbol)))),
        int(std::ceil(std::max<qreal>(metrics.height(), m_symbolSize))));
}

void SymbolBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_circle) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_circle);
        p.drawEllipse(QRectF((width() - m_diameter) / 2, (height() - m_diameter) / 2, m_diameter, m_diameter));
    }
    p.setPen(m_color);
    p.setFont(Symbols::font(m_symbolSize));
    p.drawText(QRectF(rect()), Qt::AlignCenter, Symbols::glyph(m_symbol));
}

// --- OverlayShadow ---

namespace {
// Three box blurs of this reach stand in for a Gaussian of half the shadow's radius.
constexpr int boxReach = 11;

// Never destroyed, because pixmaps must not be freed after the application object is gone.
QHash<QString, QPixmap> &shadowCache()
{
    static QHash<QString, QPixmap> &cache = *new QHash<QString, QPixmap>;
    return cache;
}
} // namespace

QPixmap OverlayShadow::pixmap(QSizeF size, qreal cornerRadius)
{
    const int w = int(std::ceil(size.width()));
    const int h = int(std::ceil(size.height()));
    // An empty shape gets a null pixmap and never reaches the cache.
    if (w <= 0 || h <= 0)
        return {};
    // Sizes are rounded up and the radius is kept to a tenth, so a 299.5 by 60 shape with radius
    // 30 has the key "300x60r300" and shares its shadow with a 300 by 60 one.
    const QString key = u"%1x%2r%3"_qs.arg(w).arg(h).arg(qRound(cornerRadius * 10));
    QHash<QString, QPixmap> &cache = shadowCache();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // A handful of sizes come and go (the card grows with its text); keep the cache small.
    if (cache.size() >= 24)
        cache.clear();
    const QPixmap result = QPixmap::fromImage(SoftShadow::image(QSizeF(w, h), cornerRadius, boxReach, opacity));
    cache.insert(key, result);
    return result;
}

QPointF OverlayShadow::offset()
{
    // Must use the same boxReach as pixmap, or the shadow would sit off its shape. The extra
    // offsetY lowers it.
    const int pad = SoftShadow::margin(boxReach);
    return QPointF(-pad, -pad + offsetY);
}

int OverlayShadow::cachedCount()
{
    return int(shadowCache().size());
}
