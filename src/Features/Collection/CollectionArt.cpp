#include "Features/Collection/CollectionArt.h"

#include "Features/Collection/TavryStage.h"
#include "Utilities/TavryImage.h"

#include <QPainter>

#include <cmath>

CollectionArt::CollectionArt(const Milestone::Character &character, bool unlocked, qreal inset, QWidget *parent)
    : QWidget(parent)
    , m_character(character)
    , m_unlocked(unlocked)
    , m_inset(inset)
{
    setAccessibleName(accessibleLabel(m_character, m_unlocked));
}

void CollectionArt::set(const Milestone::Character &character, bool unlocked)
{
    if (m_character == character && m_unlocked == unlocked)
        return;
    m_character = character;
    m_unlocked = unlocked;
    setAccessibleName(accessibleLabel(m_character, m_unlocked));
    update();
}

QString CollectionArt::accessibleLabel(const Milestone::Character &character, bool unlocked)
{
    return unlocked ? character.name + u", "_qs + character.look : u"Locked Tavry"_qs;
}

QImage CollectionArt::picture(const Milestone::Character &, bool unlocked, const QSize &size, qreal devicePixelRatio)
{
    QImage image = TavryImage::picture(TavryImage::Style::full, size, devicePixelRatio);
    if (!unlocked) {
        // Only the picture's opacity is kept: the outline, filled flat.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), TavryStage::silhouette());
    }
    return image;
}

void CollectionArt::paint(
    QPainter &painter, const QRectF &frame, const Milestone::Character &character, bool unlocked, qreal inset)
{
    const QRectF area = frame.adjusted(inset, inset, -inset, -inset);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(int(std::ceil(area.width())), int(std::ceil(area.height())));
    const QImage image = picture(character, unlocked, size, ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(area.topLeft(), QSizeF(size)), image);
    painter.restore();
}

QSize CollectionArt::sizeHint() const
{
    return QSize(120, 120);
}

void CollectionArt::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_character, m_unlocked, m_inset);
}
