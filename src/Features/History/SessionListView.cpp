/*
 * Keeps what the user is looking at in place while rows come and go above it, and keeps the
 * keyboard cursor off day headers. Before rows change, holdTop() notes the top item and its pixel
 * offset; afterwards restoreTop() scrolls by as far as that item has moved. Each hold serves one
 * restore, and nothing is held while the list is scrolled to its very top.
 */
#include "Features/History/SessionListView.h"

#include "Features/History/SessionListModel.h"
#include "Utilities/Accessibility.h"
#include "Utilities/ScrollBars.h"

#include <QScrollBar>

SessionListView::SessionListView(QWidget *parent)
    : QListView(parent)
{
    // restoreTop() corrects the scroll bar by a distance in pixels, which needs its value to be in
    // pixels as well.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Selection follows the router, never a click on its own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(u"QListView { background: transparent; border: none; }"_qs);
    Accessibility::currentItemOnlyWhileFocused(this);
}

void SessionListView::setModel(QAbstractItemModel *model)
{
    // Otherwise the old model's changes would go on moving this view.
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    // Connected after the base class has set the model and made its own connections, so
    // restoreTop() runs once the list has taken in the change. Removal needs the note earlier than
    // such a connection would come, hence the override below.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &SessionListView::holdTop);
    connect(model, &QAbstractItemModel::rowsInserted, this, &SessionListView::restoreTop);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SessionListView::restoreTop);
}

void SessionListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // Before the list forgets the rows' places.
    holdTop();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

QModelIndex SessionListView::topVisibleIndex() const
{
    return indexAt(QPoint(1, 1));
}

void SessionListView::holdTop()
{
    m_holding = false;
    if (verticalScrollBar()->value() <= 0)
        return; // at the top, new rows simply show
    const QModelIndex top = topVisibleIndex();
    if (!top.isValid())
        return;
    m_anchor = top;
    // Negative when the top row is partly scrolled out of view.
    m_anchorOffset = visualRect(top).top();
    m_holding = true;
}

void SessionListView::restoreTop()
{
    if (!m_holding)
        return;
    m_holding = false;
    if (!m_anchor.isValid())
        return;
    // Lay the rows out now, so the anchor's new place is known.
    executeDelayedItemsLayout();
    // If the anchor was at -10 and 40 pixels of rows came in above, it is now at 30; the
    // difference of 40 is added to the scroll value and puts it back at -10.
    const int moved = visualRect(m_anchor).top() - m_anchorOffset;
    if (moved != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
}

QModelIndex SessionListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QListView::moveCursor(action, modifiers);
    if (!next.isValid() || !model())
        return next;
    const auto isHeader = [](const QModelIndex &index) {
        return index.data(SessionListModel::KindRole).toInt() == int(SessionListModel::Kind::day);
    };
    if (!isHeader(next))
        return next;
    // Day headers are not rows to stand on: go on in the same direction, or back if there is
    // nothing further.
    const bool up = action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveHome;
    for (int row = next.row(); row >= 0 && row < model()->rowCount(); row += up ? -1 : 1) {
        const QModelIndex candidate = model()->index(row, 0);
        if (!isHeader(candidate))
            return candidate;
    }
    // Going up fails only at the header in row 0, as with Home, and the session below it is taken.
    // Going down with nothing further leaves the cursor where it was.
    return up ? model()->index(next.row() + 1, 0) : currentIndex();
}
