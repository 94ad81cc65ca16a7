#include "Utilities/ContentHeight.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace {

class Follower final : public QObject
{
public:
    Follower(QWidget *widget, int width)
        : QObject(widget)
        , m_width(width)
    {
        setObjectName(u"contentHeight"_qs);
        widget->installEventFilter(this);
    }

    void apply(QWidget *widget) const
    {
        QLayout *layout = widget->layout();
        if (!layout)
            return;
        // Activating a layout that nothing changed since is free; invalidating it here would ask
        // for another layout pass, and this runs on every one.
        layout->activate();
        // Wrapped text asks for the height of its lines at the widget's width, not at its own guess.
        // A layout with no such text (a sheet not yet filled, say) has no height for a width: it
        // takes the height it asks for.
        const int height
            = layout->hasHeightForWidth() ? layout->totalHeightForWidth(m_width) : layout->totalSizeHint().height();
        const QSize size(m_width, height);
        if (size != widget->size() || widget->minimumSize() != size || widget->maximumSize() != size)
            widget->setFixedSize(size);
    }

protected:
    // Something inside came, went or changed its text: the layout was invalidated on the way here.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched == parent())
            apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    int m_width;
};

Follower *followerOf(QWidget *widget)
{
    return widget->findChild<Follower *>(u"contentHeight"_qs, Qt::FindDirectChildrenOnly);
}

} // namespace

void ContentHeight::follow(QWidget *widget, int width)
{
    delete followerOf(widget);
    new Follower(widget, width);
    fit(widget);
}

void ContentHeight::fit(QWidget *widget)
{
    Follower *follower = followerOf(widget);
    if (!follower || !widget->layout())
        return;
    widget->layout()->invalidate();
    follower->apply(widget);
}
