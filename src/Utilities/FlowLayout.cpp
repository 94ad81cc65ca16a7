/*
 * Arranges items in wrapping rows. A single walk, flow(), serves both measuring and placing, so
 * the height reported for a width agrees with the rows laid out later: the size queries run it
 * without touching the items, and setGeometry() runs it again with placing on. The layout owns its
 * items until takeAt() hands one to the caller.
 */
#include "Utilities/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(int spacing, QWidget *parent)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

QSize FlowLayout::flow(std::optional<int> width, QPoint origin, bool place) const
{
    const int gap = spacing();
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    int widest = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // `width` on its own tests whether there is a limit, so a limit of 0 still wraps. With a
        // gap of 8 and a limit of 100, items 40 and 50 wide end at 98; the next would start at 106
        // and opens a new row.
        if (x > 0 && width && x + size.width() > *width) {
            y += rowHeight + gap;
            x = 0;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(origin + QPoint(x, y), size));
        widest = std::max(widest, x + size.width());
        x += size.width() + gap;
        rowHeight = std::max(rowHeight, size.height());
    }
    // The gap after a row's last item is in neither figure, and a layout without visible items
    // comes to 0 by 0.
    return { widest, y + rowHeight };
}

QSize FlowLayout::sizeThatFits(std::optional<int> width) const
{
    const QMargins margins = contentsMargins();
    const int horizontal = margins.left() + margins.right();
    // The margins come off before the walk and go back on after it; a width smaller than the
    // margins counts as 0.
    if (width)
        width = std::max(0, *width - horizontal);
    return flow(width, {}, false).grownBy(margins);
}

QSize FlowLayout::sizeHint() const
{
    return sizeThatFits(std::nullopt);
}

QSize FlowLayout::minimumSize() const
{
    // The narrowest the layout goes is one item per row.
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    return size.grownBy(contentsMargins());
}

int FlowLayout::heightForWidth(int width) const
{
    return sizeThatFits(width).height();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    flow(inner.width(), inner.topLeft(), true);
}
