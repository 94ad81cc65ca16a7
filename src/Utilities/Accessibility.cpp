#include "Utilities/Accessibility.h"

#include "Utilities/SegmentedPill.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <functional>

namespace {
constexpr const char *hiddenProperty = "tavroHiddenFromAccessibility";

class HiddenAccessible final : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    { }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

constexpr const char *selectedWhenCheckedProperty = "tavroSelectedWhenChecked";

// A button that also says whether it is the chosen one: a segment of a pill, or a checkable
// choice marked by selectedWhenChecked().
class SelectableButtonAccessible final : public QAccessibleWidget
{
public:
    SelectableButtonAccessible(QAbstractButton *button, std::function<bool()> isSelected)
        : QAccessibleWidget(button, QAccessible::Button)
        , m_isSelected(std::move(isSelected))
    { }
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = m_isSelected();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    std::function<bool()> m_isSelected;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
    // Texts drawn by hand: read as labels.
    for (const char *label : { "Wordmark", "Chip", "KeyCap" }) {
        if (className == QLatin1StringView(label))
            return new QAccessibleWidget(widget, QAccessible::StaticText);
    }
    if (className == QLatin1StringView("SegmentedPillSegment")) {
        auto *segment = static_cast<SegmentedPillSegment *>(widget);
        return new SelectableButtonAccessible(segment, [segment] { return segment->isSelected(); });
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget);
        button && button->property(selectedWhenCheckedProperty).toBool())
        return new SelectableButtonAccessible(button, [button] { return button->isChecked(); });
    return nullptr;
}
} // namespace

void Accessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void Accessibility::hide(QWidget *widget)
{
    install();
    widget->setProperty(hiddenProperty, true);
}

void Accessibility::selectedWhenChecked(QAbstractButton *button)
{
    install();
    button->setProperty(selectedWhenCheckedProperty, true);
}

bool Accessibility::isHidden(const QWidget *widget)
{
    return widget->property(hiddenProperty).toBool();
}
