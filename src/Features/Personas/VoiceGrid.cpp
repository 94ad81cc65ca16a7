/*
 * Shows the voices of a list model as a wrapping grid of hand-painted tiles, and presents each
 * tile to assistive technology as a list item. Mouse and keyboard input is resolved to a model
 * row, the row to a voice, and the result leaves as a signal; nothing here changes a voice. The
 * view is as tall as its rows, so it asks its surroundings to scroll by signal. The hover state
 * and the cached accessible tiles are keyed by row, so both are dropped when rows are inserted,
 * removed or reset.
 */
#include "Features/Personas/VoiceGrid.h"

#include "Features/Personas/VoiceListModel.h"
#include "Features/Personas/VoiceTile.h"
#include "Utilities/Animation.h"
#include "Utilities/ScrollBars.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <cmath>

namespace {

// One tile as assistive technology sees it: the voice's name, whether it is in use, the hint,
// and the one action the tile offers.
class VoiceTileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Keeps a row, not a voice: each query looks the voice up again, so a voice changed in place
    // needs no new interface. The row is never negative, because accessibleTile() refuses such
    // rows before creating one.
    VoiceTileAccessible(VoiceGridView *view, int row)
        : m_view(view)
        , m_row(row)
    { }

    bool isValid() const override { return m_view && m_row < m_view->model()->rowCount(); }
    // A tile has no QObject of its own, which is why accessibleTile() registers the interface by
    // hand and finds it again by id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const std::shared_ptr<Persona> voice = this->voice();
        if (!voice)
            return {};
        if (t == QAccessible::Name)
            return VoiceTile::accessibleName(*voice, m_view->isActive(*voice));
        if (t == QAccessible::Description)
            return VoiceTile::accessibleHint();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }

    // Screen coordinates, as accessibility clients expect; tileRect() answers in viewport
    // coordinates. A row that is gone gives an empty rectangle.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->tileRect(m_view->model()->index(m_row, 0));
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        state.active = state.focused;
        // The view does not scroll its own content, so a tile is off screen when the widgets
        // around the view clip it. visibleRegion() takes that clipping into account; the view's
        // own rectangle would not.
        const QRect shown = m_view->visibleRegion().boundingRect();
        state.offscreen = !shown.intersects(m_view->tileRect(m_view->model()->index(m_row, 0)));
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part sits at a different address from
        // the object itself, and the caller reinterprets the returned pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const std::shared_ptr<Persona> voice = this->voice();
        return voice ? QStringList { VoiceTile::actionName(*voice) } : QStringList();
    }
    QString localizedActionName(const QString &name) const override { return name; }
    QString localizedActionDescription(const QString &name) const override { return name; }
    // The name must equal the voice's present action name, so a name fetched before the voice
    // changed may be ignored. The action asks for editing, whereas a click or Return on the tile
    // asks for use.
    void doAction(const QString &name) override
    {
        const std::shared_ptr<Persona> voice = this->voice();
        if (voice && name == VoiceTile::actionName(*voice))
            Q_EMIT m_view->editRequested(voice);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Null once the view is destroyed, because the guarded pointer clears itself; callers test the
    // result before using it.
    std::shared_ptr<Persona> voice() const { return m_view ? m_view->voices()->voice(m_row) : nullptr; }
    QPointer<VoiceGridView> m_view;
    int m_row;
};

// The grid: a list whose children are its tiles, in gallery order.
class VoiceGridAccessible final : public QAccessibleWidget
{
public:
    explicit VoiceGridAccessible(VoiceGridView *view)
        : QAccessibleWidget(view, QAccessible::List)
    { }
    VoiceGridView *view() const { return static_cast<VoiceGridView *>(widget()); }

    // Counts the rows read so far, so the number grows as scrollTo() fetches further pages.
    int childCount() const override { return view()->model()->rowCount(); }
    QAccessibleInterface *child(int index) const override { return view()->accessibleTile(index); }
    // Compares pointers, which works because accessibleTile() returns the same interface for a row
    // until the cache is cleared. The search creates and registers tiles for the rows it passes.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int row = 0; row < childCount(); ++row) {
            if (view()->accessibleTile(row) == child)
                return row;
        }
        return -1;
    }
    // Goes through the view's own indexAt(), so a point that misses the tile inside its cell finds
    // no child.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? view()->accessibleTile(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? view()->accessibleTile(current.row()) : nullptr;
    }
    // While a tile has the keyboard, the tile is the focused element, not the grid as well.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (focusChild())
            s.focused = false;
        return s;
    }
};

// Qt offers a factory the class names up an object's inheritance chain. Null for the others lets
// Qt go on to the next name or factory.
QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(VoiceGridView::staticMetaObject.className()) && object->isWidgetType())
        return new VoiceGridAccessible(static_cast<VoiceGridView *>(object));
    return nullptr;
}

} // namespace

void VoiceGridAccessibility::install()
{
    // The static initialiser runs once per process, so further grids do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

VoiceGridView::VoiceGridView(VoiceListModel *model, ActiveTest isActive, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_isActive(std::move(isActive))
    , m_hover(new AnimatedValue(0, viewport()))
{
    // Comes before the rest of the setup because Qt keeps the first interface it makes for an
    // object; an earlier query would leave the grid with a generic one.
    VoiceGridAccessibility::install();
    setModel(model);
    setItemDelegate(new VoiceTileDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"Voices"_qs);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Connected after setModel(), so the base view's own handlers for these signals run first.
    const auto rowsChanged = [this] {
        // Rows moved: the hover and the accessible tiles were kept by row.
        m_hoverRow = -1;
        m_hover->jumpTo(0);
        forgetAccessibleTiles();
        fitHeight();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(model, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (const std::shared_ptr<Persona> voice = m_model->voice(index.row()))
            Q_EMIT useRequested(voice);
    });
    m_cell = QSize(200, int(VoiceTile::height) + gap);
    relayout();
}

VoiceGridView::~VoiceGridView()
{
    forgetAccessibleTiles();
}

// The painted part of a cell, in viewport coordinates. A gap of 16 would take 8 off each side,
// leaving 16 between neighbouring tiles.
QRect VoiceGridView::tileRect(const QModelIndex &index) const
{
    const int half = gap / 2;
    return visualRect(index).adjusted(half, half, -half, -half);
}

qreal VoiceGridView::hoverProgress(int row) const
{
    return row == m_hoverRow ? m_hover->value() : 0;
}

void VoiceGridView::setHoveredRow(int row)
{
    // A repeated move over the same tile must not restart its animation. A tile that is fading out
    // has target 0, so returning to it passes this test and fades it back in from its present
    // value.
    if (row == m_hoverRow && (row < 0 || m_hover->target() == 1))
        return;
    // m_hoverRow keeps the old row here, so hoverProgress() still reports the falling value for
    // that tile while it fades.
    if (row < 0) {
        m_hover->animateTo(0, VoiceTile::hoverMs);
        viewport()->update();
        return;
    }
    // A different tile starts from 0, and the previous one drops to 0 at once, since a single
    // animated value serves the whole grid.
    if (row != m_hoverRow) {
        m_hoverRow = row;
        m_hover->jumpTo(0);
    }
    m_hover->animateTo(1, VoiceTile::hoverMs);
    viewport()->update();
}

// The base class also finds its mouse targets through this override, so a press in the space
// between tiles neither selects nor clicks a voice.
QModelIndex VoiceGridView::indexAt(const QPoint &point) const
{
    const QModelIndex index = QListView::indexAt(point);
    if (!index.isValid() || !VoiceTile::contains(tileRect(index), point))
        return {};
    return index;
}

// The base view calls this when the current tile changes. It replaces the base scrolling: the
// rectangle is handed out for the surroundings to bring into view. With 4 columns and 20 rows
// read, row 16 or later reads more.
void VoiceGridView::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (!index.isValid())
        return;
    // The last row of tiles read so far coming into view: read the next page.
    if (index.row() >= m_model->rowCount() - columns && m_model->hasMore())
        m_model->readMore();
    Q_EMIT wantsVisible(visualRect(index));
}

QSize VoiceGridView::sizeHint() const
{
    // Rounds up to whole rows: with 4 columns, 9 voices give (9 + 3) / 4 = 3 rows, and none give
    // 0.
    const int rows = (m_model->rowCount() + columns - 1) / columns;
    return QSize(m_cell.width() * columns, rows * m_cell.height());
}

void VoiceGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

void VoiceGridView::relayout()
{
    // Four cells across; each tile keeps half the gap on every side, and the page's padding
    // makes up the outer half. The list wraps a cell that reaches the viewport's last pixel
    // column, so four cells must end one pixel short of it, or the fourth would drop to a row
    // of its own below the grid's fixed height.
    const int width = std::max(1, (viewport()->width() - 1) / columns);
    const QSize cell(width, int(VoiceTile::height) + gap);
    if (cell != m_cell) {
        m_cell = cell;
        setGridSize(m_cell);
    }
    fitHeight();
}

// Changing the height can bring another resize event and so another relayout(). That ends there,
// because the cell's size depends on the width alone and the second pass sets the same height.
void VoiceGridView::fitHeight()
{
    const int rows = (m_model->rowCount() + columns - 1) / columns;
    setFixedHeight(rows * m_cell.height());
    updateGeometry();
}

// A key that acted on a voice stops here. With no current voice it goes on to the base class, as
// do the arrow keys, which move the current tile.
void VoiceGridView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const std::shared_ptr<Persona> voice = m_model->voice(currentIndex().row())) {
            Q_EMIT useRequested(voice);
            return;
        }
        break;
    case Qt::Key_Menu:
        if (const std::shared_ptr<Persona> voice = m_model->voice(currentIndex().row())) {
            // A key press has no pointer position, so the menu is placed at the tile's centre.
            Q_EMIT menuRequested(voice, viewport()->mapToGlobal(tileRect(currentIndex()).center()));
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void VoiceGridView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    setHoveredRow(index.isValid() ? index.row() : -1);
}

void VoiceGridView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHoveredRow(-1);
}

void VoiceGridView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A miss has row -1, so this relies on the model giving null for it. The tile becomes current
    // before the signal, so that the keyboard continues from the voice whose menu was opened.
    if (const std::shared_ptr<Persona> voice = m_model->voice(index.row())) {
        setCurrentIndex(index);
        Q_EMIT menuRequested(voice, event->globalPos());
    }
}

// Creates a tile's interface on first request and caches only its id. Registering hands ownership
// to Qt, so it must be released through forgetAccessibleTiles() and not deleted directly.
QAccessibleInterface *VoiceGridView::accessibleTile(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    if (const auto found = m_accessibleTiles.constFind(row); found != m_accessibleTiles.cend())
        return QAccessible::accessibleInterface(*found);
    auto *tile = new VoiceTileAccessible(const_cast<VoiceGridView *>(this), row);
    m_accessibleTiles.insert(row, QAccessible::registerAccessibleInterface(tile));
    return tile;
}

void VoiceGridView::forgetAccessibleTiles()
{
    for (const unsigned id : std::as_const(m_accessibleTiles))
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleTiles.clear();
}

VoiceTileDelegate::VoiceTileDelegate(VoiceGridView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

void VoiceTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const std::shared_ptr<Persona> voice = m_view->voices()->voice(index.row());
    if (!voice)
        return;
    const int half = VoiceGridView::gap / 2;
    // Both tests are needed for a tile to be drawn as focused: it is the item with focus, and the
    // view itself holds the keyboard.
    const bool focused = (option.state & QStyle::State_HasFocus) && m_view->hasFocus();
    // The inset repeats the one in tileRect(); the two must stay equal, or the drawn tile and the
    // area that answers the mouse drift apart.
    VoiceTile::paint(*painter, QRectF(option.rect.adjusted(half, half, -half, -half)), *voice, m_view->isActive(*voice),
        m_view->hoverProgress(index.row()), focused);
}

// The same size for each index, as the view's uniform item sizes setting requires.
QSize VoiceTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_view->gridSize();
}
