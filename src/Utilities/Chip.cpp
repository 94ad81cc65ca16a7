/*
 * Measures and paints a fixed-size capsule with an optional symbol before its text. sizeHint() and
 * paintEvent() use the same fonts, paddings and spacing, and a change to one has to be made in the
 * other or the text no longer fits.
 */
#include "Utilities/Chip.h"

#include "Utilities/Accessibility.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/Symbols.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr qreal horizontalPadding = 11;
constexpr qreal verticalPadding = 5;
constexpr qreal spacing = 5;
} // namespace

Chip::Chip(const QString &text, const std::optional<QString> &icon, const QColor &bg, const QColor &fg, qreal size,
    QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_icon(icon)
    , m_bg(bg)
    , m_fg(fg)
    , m_size(size)
{
    Accessibility::install();
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Chip::textFont() const
{
    return kfont(m_size, BrandFont::bold, 0);
}

QFont Chip::symbolFont() const
{
    return Symbols::font(m_size - 1);
}

// Text 40 wide and 15 high with a symbol 12 wide and 14 high gives 40 + 12 + 5 + 22 = 79 by 15 +
// 10 = 25.
QSize Chip::sizeHint() const
{
    const QFontMetricsF text(textFont());
    qreal width = text.horizontalAdvance(m_text);
    qreal height = text.height();
    if (m_icon) {
        const QFontMetricsF symbol(symbolFont());
        width += symbol.horizontalAdvance(Symbols::glyph(*m_icon)) + spacing;
        height = std::max(height, symbol.height());
    }
    // Rounded up, so a fractional advance does not cost the last letter its edge.
    return QSize(int(std::ceil(width + 2 * horizontalPadding)), int(std::ceil(height + 2 * verticalPadding)));
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ContinuousCorners::capsule(QRectF(rect())), m_bg);
    p.setPen(m_fg);
    QRectF content = QRectF(rect()).adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (m_icon) {
        const QString glyph = Symbols::glyph(*m_icon);
        const QFontMetricsF symbol(symbolFont());
        const qreal w = symbol.horizontalAdvance(glyph);
        p.setFont(symbolFont());
        p.drawText(QRectF(content.left(), content.top(), w, content.height()), Qt::AlignCenter, glyph);
        // With the sizes from sizeHint()'s example, the text starts at 11 + 12 + 5 = 28 and has
        // exactly its 40 left before the right padding.
        content.setLeft(content.left() + w + spacing);
    }
    p.setFont(textFont());
    p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}
