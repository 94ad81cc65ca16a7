/*
 * Sizes, paints and hit-tests a capsule-shaped button. The metrics of the style's size feed both
 * sizeHint and paintEvent, so the content fits the space asked for. Press and release animate
 * m_scale, hovering sets a flag, and paintEvent reads both along with the enabled state. Setters
 * that can change the size call updateGeometry as well as update.
 */
#include "Utilities/PillButton.h"

#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/Symbols.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr int pressDurationMs = 120;
// The gap between symbol and label, counted in symbolWidth and taken off again when the symbol is
// drawn.
constexpr qreal symbolSpacing = 6;
} // namespace

// The values stand in the order font size, vertical padding, horizontal padding.
PillButtonStyle::Metrics PillButtonStyle::metrics(Size size)
{
    switch (size) {
    case Size::small:
        return { 12, 8, 14 };
    case Size::regular:
        return { 13, 11, 18 };
    case Size::large:
        return { 15, 14, 20 };
    }
    // Reached only by a value outside the enumerators, which gets the regular metrics.
    return { 13, 11, 18 };
}

PillButton::PillButton(const QString &label, const PillButtonStyle &style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_scale(1.0, this)
{
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // This is the class's own setStyle, not QWidget's; m_style is already set, but the call also
    // derives the size policy.
    setStyle(style);
    // Tied to the signals rather than to mouse events, so pressing Space shrinks the pill too.
    connect(this, &QAbstractButton::pressed, this, [this] { m_scale.animateTo(0.97, pressDurationMs); });
    connect(this, &QAbstractButton::released, this, [this] { m_scale.animateTo(1.0, pressDurationMs); });
}

void PillButton::setStyle(const PillButtonStyle &style)
{
    m_style = style;
    setSizePolicy(style.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void PillButton::setSymbol(const QString &name, bool trailing)
{
    m_symbol = name;
    m_symbolTrailing = trailing;
    updateGeometry();
    update();
}

void PillButton::setSymbolColor(const QColor &color)
{
    m_symbolColor = color;
    update();
}

// Includes the gap and is 0 without a symbol, so sizeHint can add it in either case.
qreal PillButton::symbolWidth() const
{
    if (m_symbol.isEmpty())
        return 0;
    const QFontMetricsF symbol(Symbols::font(PillButtonStyle::metrics(m_style.size).fontSize));
    return symbol.horizontalAdvance(Symbols::glyph(m_symbol)) + symbolSpacing;
}

QFont PillButton::labelFont() const
{
    // The text style's choice of family at the size's font size, bold, without tracking.
    return kfont(PillButtonStyle::metrics(m_style.size).fontSize, BrandFont::bold, 0);
}

QSize PillButton::sizeHint() const
{
    const auto m = PillButtonStyle::metrics(m_style.size);
    const QFontMetricsF fm(labelFont());
    // At regular size a label 60 wide and 16 high gives 60 + 2 × 18 = 96 by 16 + 2 × 11 = 38.
    // Rounding up keeps fractions from clipping the text.
    return QSize(int(std::ceil(symbolWidth() + fm.horizontalAdvance(text()) + 2 * m.horizontalPadding)),
        int(std::ceil(fm.height() + 2 * m.verticalPadding)));
}

QRectF PillButton::capsuleRect() const
{
    return QRectF(rect());
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity());
    const QRectF r = capsuleRect();
    const qreal scale = pressScale();
    // Moving the centre to the origin makes the pill shrink evenly: at 0.97 a pill 100 wide draws
    // in by 1.5 on each side.
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());

    const QPainterPath shape = ContinuousCorners::capsule(r);
    p.fillPath(shape, m_style.fill);
    // Laid on before the text, so hovering brightens the fill and not the label.
    if (const qreal overlay = hoverOverlayOpacity(); overlay > 0)
        p.fillPath(shape, QColor::fromRgbF(1, 1, 1, float(overlay)));

    p.setPen(m_style.text);
    if (m_symbol.isEmpty()) {
        p.setFont(labelFont());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    } else {
        const QFontMetricsF fm(labelFont());
        const qreal symbol = symbolWidth();
        const qreal label = fm.horizontalAdvance(text());
        // Symbol, gap and label are centred as one group. In a pill 120 wide with a 14 px symbol
        // and a 60 px label, the group is 80 wide and starts at 20: a leading symbol sits at 20
        // with the label at 40, a trailing one at 86 with the label at 20.
        const qreal left = r.center().x() - (symbol + label) / 2;
        const qreal symbolLeft = m_symbolTrailing ? left + label + symbolSpacing : left;
        const qreal labelLeft = m_symbolTrailing ? left : left + symbol;
        p.setFont(Symbols::font(PillButtonStyle::metrics(m_style.size).fontSize));
        p.setPen(m_symbolColor.value_or(m_style.text));
        p.drawText(
            QRectF(symbolLeft, r.top(), symbol - symbolSpacing, r.height()), Qt::AlignCenter, Symbols::glyph(m_symbol));
        p.setPen(m_style.text);
        p.setFont(labelFont());
        p.drawText(QRectF(labelLeft, r.top(), r.right() - labelLeft, r.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus())
        FocusRing::paintCapsule(p, r);
}

bool PillButton::hitButton(const QPoint &pos) const
{
    // Tests the centre of the pixel, so clicks in the cut-off corners miss. The unscaled capsule
    // is used, so the shrinking edge does not slip from under a pressed pointer.
    return ContinuousCorners::capsule(capsuleRect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::enterEvent(QEnterEvent *event)
{
    // Kept apart from the enabled state: hoverOverlayOpacity combines the two at paint time.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PillButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter are taken first; Space and the rest go to the base class.
    if (!ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

bool PillButton::event(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    return QAbstractButton::event(event);
}
