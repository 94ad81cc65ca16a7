#include "Utilities/TavryImage.h"

#include "Utilities/Accessibility.h"
#include "Utilities/MenuBarIcon.h"

#include <QPainter>

#include <cmath>

namespace {
// Where the picture sits inside `frame`, fitted and centred.
QRectF fitted(const QSizeF &aspect, const QRectF &frame)
{
    const QSizeF size = aspect.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void drawPicture(QPainter &painter, TavryImage::Style style, const QRectF &frame)
{
    const QRectF r = fitted(TavryImage::aspect(style), frame);
    if (style == TavryImage::Style::full)
        MenuBarIcon::draw(&painter, r, MenuBarIcon::Look::colour);
    else
        MenuBarIcon::drawFace(&painter, r, style == TavryImage::Style::faceOnDark);
}
} // namespace

TavryImage::TavryImage(Style style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
{
    Accessibility::hide(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSizeF TavryImage::aspect(Style style)
{
    // The full head reaches from the top of the tallest tuft (y 28) to the chin (y 525); the
    // design square keeps it anchored, so the picture is the whole square.
    return style == Style::full ? QSizeF(600, 600) : MenuBarIcon::faceSize;
}

QImage TavryImage::picture(Style style, const QSize &size, qreal devicePixelRatio)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    drawPicture(painter, style, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QSize TavryImage::sizeHint() const
{
    const QSizeF a = aspect(m_style);
    return QSize(120, int(std::ceil(120 * a.height() / a.width())));
}

int TavryImage::heightForWidth(int width) const
{
    const QSizeF a = aspect(m_style);
    return int(std::ceil(width * a.height() / a.width()));
}

void TavryImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawPicture(painter, m_style, QRectF(rect()));
}
