/*
 * Shows dictionary entries as a wrapping three-column grid of chips that can be edited or deleted
 * by mouse, keyboard or menu. The grid derives its cell size from the viewport width and the
 * fonts, while the delegate paints each chip and turns mouse releases into requests. Both use the
 * hovered index: the grid updates it from pointer events, and the delegate reads it to choose the
 * fill, draw the delete button and allow its tooltip. Nothing here changes the model;
 * editRequested and deleteRequested leave that to whoever is connected.
 */
#include "Features/Dictionary/WordChip.h"

#include "Features/Dictionary/DictionaryModel.h"
#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"
#include "Utilities/MenuStyle.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/Symbols.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace {

const QColor kHoverFill = QColor::fromRgb(0xE9, 0xE5, 0xDD);
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 12;
constexpr int kLineGap = 4;
constexpr qreal kButtonSize = 22;
constexpr qreal kButtonInset = 8;

QFont wordFont()
{
    return kfont(18, BrandFont::heavy, -0.02);
}

QFont secondLineFont(bool pronunciation)
{
    return kfont(12, pronunciation ? BrandFont::semibold : BrandFont::regular, 0);
}

QString deleteName(const QModelIndex &index)
{
    return u"Delete "_qs + index.data(Qt::DisplayRole).toString();
}

} // namespace

WordChipDelegate::WordChipDelegate(WordGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{ }

int WordChipDelegate::chipHeight()
{
    const int content = QFontMetrics(wordFont()).height() + kLineGap + QFontMetrics(secondLineFont(true)).height();
    return std::max(minimumHeight, content + 2 * kPaddingY);
}

// For a chip 200 wide at the origin the circle's box runs from x 170 to 192 and from y 8 to 30.
QRectF WordChipDelegate::deleteButtonRect(const QRectF &chip)
{
    return QRectF(chip.right() - kButtonInset - kButtonSize, chip.top() + kButtonInset, kButtonSize, kButtonSize);
}

// Compares squared distances, which spares a square root: the radius 11 gives 121. A point 7 and 8
// away from the centre (113) hits; one 8 and 8 away (128) misses although it lies inside the
// circle's box, and so edits.
bool WordChipDelegate::hitsDeleteButton(const QRectF &chip, const QPointF &point)
{
    const QRectF circle = deleteButtonRect(chip);
    const QPointF offset = point - circle.center();
    return QPointF::dotProduct(offset, offset) <= (kButtonSize / 2) * (kButtonSize / 2);
}

QSize WordChipDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(m_grid->chipWidth(), chipHeight());
}

void WordChipDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(option.rect);
    const bool hovering = m_grid->hoveredIndex() == index;
    painter->fillPath(ContinuousCorners::roundedRect(chip, cornerRadius), hovering ? kHoverFill : Brand::paper);

    const QString second = index.data(DictionaryModel::SecondLineRole).toString();
    const bool pronunciation = index.data(DictionaryModel::SecondLineIsPronunciationRole).toBool();
    const QFont word = wordFont();
    const QFont line = secondLineFont(pronunciation);
    const QFontMetrics wordMetrics(word);
    const QFontMetrics lineMetrics(line);
    // The text block is centred by its real height, so a word without a second line sits in the
    // middle: 24 high in a chip of 62, it starts 19 below the top.
    const int textHeight = wordMetrics.height() + (second.isEmpty() ? 0 : kLineGap + lineMetrics.height());
    const int width = std::max(0, option.rect.width() - 2 * kPaddingX);
    int y = option.rect.top() + (option.rect.height() - textHeight) / 2;
    const int x = option.rect.left() + kPaddingX;

    painter->setFont(word);
    painter->setPen(Brand::ink);
    painter->drawText(QRect(x, y, width, wordMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        wordMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    if (!second.isEmpty()) {
        y += wordMetrics.height() + kLineGap;
        painter->setFont(line);
        painter->setPen(pronunciation ? Brand::forest : Brand::subtle);
        // One line: line breaks inside notes show as spaces.
        QString flat = second;
        flat.replace(u'\n', u' ');
        painter->drawText(QRect(x, y, width, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            lineMetrics.elidedText(flat, Qt::ElideRight, width));
    }

    if (hovering) {
        const QRectF circle = deleteButtonRect(chip);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Brand::white);
        painter->drawEllipse(circle);
        painter->setFont(Symbols::font(9));
        painter->setPen(Brand::muted);
        painter->drawText(circle, Qt::AlignCenter, QString(Symbols::glyph(u"xmark"_qs)));
    }
    if (m_grid->hasFocus() && m_grid->currentIndex() == index)
        FocusRing::paintRounded(*painter, chip, cornerRadius);
    painter->restore();
}

bool WordChipDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A left release inside the chip is used up here, so the base class does not see it. Other
    // buttons are refused; the secondary click has its own way through contextMenuEvent.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        if (hitsDeleteButton(QRectF(option.rect), mouse->position()))
            Q_EMIT m_grid->deleteRequested(index);
        else
            Q_EMIT m_grid->editRequested(index);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool WordChipDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && m_grid->hoveredIndex() == index
        && hitsDeleteButton(QRectF(option.rect), event->pos())) {
        QToolTip::showText(event->globalPos(), deleteName(index), view);
        return true;
    }
    // Anywhere else a tooltip left from the button is hidden, and returning true ends the
    // handling, so the base delegate shows none of its own.
    QToolTip::hideText();
    return true;
}

WordGrid::WordGrid(QWidget *parent)
    : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    ScrollBars::apply(*this, Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setItemDelegate(new WordChipDelegate(this));
    Accessibility::currentItemOnlyWhileFocused(this);
    updateGrid();
}

// On a viewport 631 wide, 630 / 3 - 10 gives chips of 200 in cells of 210. The division drops a
// remainder of up to 2 pixels, and the floor of 10 keeps the width positive on a very narrow
// viewport.
int WordGrid::chipWidth() const
{
    // The list starts a new row once a cell would reach the last pixel, so the cells share one
    // pixel less than the full width.
    return std::max(10, (viewport()->width() - 1) / columns - gap);
}

void WordGrid::updateGrid()
{
    // Each chip is centred in a cell one gap wider and taller than itself, so neighbours are
    // one gap apart.
    setGridSize(QSize(chipWidth() + gap, WordChipDelegate::chipHeight() + gap));
}

void WordGrid::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateGrid();
}

void WordGrid::setHovered(const QModelIndex &index)
{
    if (index == m_hovered)
        return;
    // Copied first, because the old chip has to be repainted without its button after m_hovered
    // has moved on.
    const QModelIndex old = m_hovered;
    m_hovered = index;
    if (old.isValid())
        update(old);
    if (index.isValid())
        update(index);
}

bool WordGrid::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        setHovered(indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
        break;
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        setHovered(indexAt(static_cast<QHoverEvent *>(event)->position().toPoint()));
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        setHovered({});
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void WordGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
    // Clears the hover before the rows go, so nothing still compares equal to a chip that is being
    // removed. For a hovered row past the range the persistent index follows the shift: with rows
    // 2 to 3 removed, row 5 becomes row 3.
    if (m_hovered.isValid() && m_hovered.row() >= start && m_hovered.row() <= end)
        m_hovered = QPersistentModelIndex();
}

void WordGrid::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && currentIndex().isValid()) {
        Q_EMIT editRequested(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

QMenu *WordGrid::menuFor(const QModelIndex &index)
{
    auto *menu = new QMenu(this);
    // contextMenuEvent shows the menu with popup(), which returns at once, so the menu has to
    // delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    MenuStyle::apply(*menu);
    // Persistent, because the model may change while the menu is open: the actions then follow the
    // entry to its new row, and do nothing once it is gone.
    const QPersistentModelIndex target(index);
    menu->addAction(u"Edit\u2026"_qs, this, [this, target] {
        if (target.isValid())
            Q_EMIT editRequested(target);
    });
    menu->addSeparator();
    QAction *remove = menu->addAction(u"Delete"_qs, this, [this, target] {
        if (target.isValid())
            Q_EMIT deleteRequested(target);
    });
    remove->setObjectName(u"destructive"_qs);
    return menu;
}

void WordGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid())
        return;
    if (!keyboard)
        setCurrentIndex(index);
    const QPoint at = keyboard ? visualRect(index).bottomLeft() : event->pos();
    menuFor(index)->popup(viewport()->mapToGlobal(at));
}
