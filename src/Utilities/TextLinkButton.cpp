/*
 * Draws a clickable label by hand on top of QAbstractButton's press, focus and click handling;
 * measuring and painting both read the current font and text, so a font set later changes the two
 * together.
 */
#include "Utilities/TextLinkButton.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ReturnKey.h"

#include <QKeyEvent>
#include <QPainter>

TextLinkButton::TextLinkButton(const QString &label, const QColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setText(label);
    setAccessibleName(label);
    setFont(kfont(12, BrandFont::bold, 0));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed both ways, so a layout gives the button exactly sizeHint(), ring room included.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const
{
    // Room round the label for the focus ring.
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 2 * FocusRing::clearance, fm.height() + 2 * FocusRing::clearance);
}

void TextLinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    p.setPen(isDown() ? Brand::withOpacity(m_color, 0.7) : m_color);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus())
        FocusRing::paintCapsule(p, QRectF(rect()));
}

void TextLinkButton::keyPressEvent(QKeyEvent *event)
{
    // With the flag off, clickOn is not called at all; a key it does not take goes on to the base
    // class.
    if (!m_clicksOnReturn || !ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}
