/*
 * Finds the picture for a character's id and paints it in colour or as a flat silhouette. paint()
 * works out the resolution the painter needs, picture() renders the SVG at it, and the result is
 * drawn into the frame; the widget's own painting takes the same path. Parsed SVGs stay in one map
 * shared by all callers without a lock, so drawing belongs on one thread.
 */
#include "Features/Collection/CollectionArt.h"

#include "Features/Collection/TavryStage.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace {
// Parsed once per picture and kept: the collection draws the same characters over and over.
QSvgRenderer &renderer(const QString &path)
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> &renderers
        = *new QHash<QString, std::shared_ptr<QSvgRenderer>>;
    // Adding paths may move the slots, but each renderer stays where it was allocated, so
    // references returned earlier remain valid.
    std::shared_ptr<QSvgRenderer> &slot = renderers[path];
    if (!slot)
        slot = std::make_shared<QSvgRenderer>(path);
    return *slot;
}

// Where a picture of `aspect` sits inside `frame`, fitted and centred.
QRectF fitted(const QSizeF &aspect, const QRectF &frame)
{
    if (aspect.isEmpty())
        return frame;
    // A 100 by 200 picture in a 120 by 120 frame becomes 60 by 120, with 30 left free on either
    // side.
    const QSizeF size = aspect.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}
} // namespace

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

QString CollectionArt::fallbackPath()
{
    return u":/art/TavryFull.svg"_qs;
}

QString CollectionArt::resourcePath(const QString &id)
{
    // Only a plain identifier names a picture: anything else must not reach another resource.
    static const QRegularExpression &plain = *new QRegularExpression(u"^[a-z0-9]+$"_qs);
    // An empty id fails the pattern too and gets the full mascot, as does a plain id without a
    // file.
    if (plain.match(id).hasMatch()) {
        const QString own = u":/art/tavry-"_qs + id + u".svg"_qs;
        if (QFile::exists(own))
            return own;
    }
    return fallbackPath();
}

QImage CollectionArt::picture(
    const Milestone::Character &character, bool unlocked, const QSize &size, qreal devicePixelRatio)
{
    // 120 points at a ratio of 2 give 240 pixels a side; setting the ratio on the image lets the
    // painter below keep working in points.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    // An empty size gives an image without pixels, which no painter can open.
    if (size.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer &svg = renderer(resourcePath(character.id));
    const QRectF frame(QPointF(0, 0), QSizeF(size));
    svg.render(&painter, fitted(svg.viewBoxF().size(), frame));
    // The painter must let go of the image before silhouette() takes it over and opens its own.
    painter.end();
    return unlocked ? image : silhouette(std::move(image));
}

QImage CollectionArt::silhouette(QImage image)
{
    // Only the picture's opacity is kept: the outline, filled flat.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn weighs the fill by the opacity already there, so a half-clear edge pixel stays half
    // clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), TavryStage::silhouette());
    return image;
}

void CollectionArt::paint(
    QPainter &painter, const QRectF &frame, const Milestone::Character &character, bool unlocked, qreal inset)
{
    const QRectF area = frame.adjusted(inset, inset, -inset, -inset);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // Drawn at the pixels it will cover, scaled or not, so that it stays sharp.
    const QTransform &transform = painter.deviceTransform();
    // The length of the transformed x unit, which rotation does not change: artwork at 0.5 on a
    // display with ratio 2 gives 1.0 at any angle. The floor keeps the ratio above zero when the
    // painter is scaled to nothing.
    const qreal scale = std::max(std::hypot(transform.m11(), transform.m12()), 0.01);
    const qreal ratio = scale;
    // Rounded up to whole points; the same size is used as the target below, so the picture is not
    // stretched.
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
