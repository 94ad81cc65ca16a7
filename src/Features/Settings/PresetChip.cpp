#include "Features/Settings/PresetChip.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kHorizontalPadding = 14;
constexpr qreal kVerticalPadding = 8;

class PresetChipAccessible final : public QAccessibleWidget
{
public:
    explicit PresetChipAccessible(PresetChip *chip)
        : QAccessibleWidget(chip, QAccessible::Button)
    { }
    PresetChip *chip() const { return static_cast<PresetChip *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return chip()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = chip()->isChecked();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            chip()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("PresetChip"))
        return new PresetChipAccessible(static_cast<PresetChip *>(object));
    return nullptr;
}

} // namespace

PresetChip::PresetChip(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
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
        FocusRing::paintCapsule(p, r, isChecked() ? Brand::white : Brand::orange);
}

void PresetChip::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool PresetChip::hitButton(const QPoint &pos) const
{
    return ContinuousCorners::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PresetChip::checkStateSet()
{
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}
