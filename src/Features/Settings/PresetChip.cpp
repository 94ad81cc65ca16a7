/*
 * Draws a capsule button and turns mouse and key presses into clicks, while its check is set from
 * outside. One title font serves both measuring and painting, so the size hint fits the text that
 * is drawn. Mouse hits are tested against the same capsule shape that is filled. When the check
 * changes, assistive technology is told from checkStateSet().
 */
#include "Features/Settings/PresetChip.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kHorizontalPadding = 14;
constexpr qreal kVerticalPadding = 8;

} // namespace

PresetChip::PresetChip(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    Accessibility::selectedWhenChecked(this);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
}

void PresetChip::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QFont PresetChip::titleFont() const
{
    return kfont(13, BrandFont::bold, 0);
}

QSize PresetChip::sizeHint() const
{
    const QFontMetricsF fm(titleFont());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 2 * kHorizontalPadding)),
        int(std::ceil(fm.height() + 2 * kVerticalPadding)));
}

void PresetChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(ContinuousCorners::capsule(r), isChecked() ? Brand::orange : Brand::raised);
    p.setFont(titleFont());
    p.setPen(isChecked() ? Brand::white : Brand::dim);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus())
        FocusRing::paintCapsule(p, r);
}

void PresetChip::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is left out so that holding the key down clicks once; Space falls through to the
    // base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool PresetChip::hitButton(const QPoint &pos) const
{
    // Half a pixel is added so that the centre of the pixel is tested, not its corner: pixel (0,
    // 0) is tested at (0.5, 0.5).
    return ContinuousCorners::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PresetChip::checkStateSet()
{
    if (QAccessible::isActive()) {
        // These flags say which states changed, not their new values, so both are true on
        // unchecking too.
        QAccessible::State changed;
        changed.selected = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}
