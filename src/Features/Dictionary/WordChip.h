#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QMenu;
class WordGrid;

// Draws one entry of the word grid as a chip: the word in large type and, under it, how it
// sounds or its notes; a darker fill and a small delete button in the top trailing corner while
// the pointer is over it. A click on the button's circle deletes, a click anywhere else edits.
class WordChipDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit WordChipDelegate(WordGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // The delete button's circle in a chip's rectangle.
    static QRectF deleteButtonRect(const QRectF &chip);
    static bool hitsDeleteButton(const QRectF &chip, const QPointF &point);
    // A chip's height: at least 62, more when the two lines need it.
    static int chipHeight();
    static constexpr int minimumHeight = 62;
    static constexpr qreal cornerRadius = 18;

private:
    WordGrid *m_grid;
};

// The word grid: a list in icon mode, three equal columns 10 apart, one chip per entry. Arrow
// keys move between chips, Return edits the current one, the menu key or a secondary click
// opens its menu ("Edit…", "Delete").
class WordGrid final : public QListView
{
    Q_OBJECT
public:
    explicit WordGrid(QWidget *parent = nullptr);

    // The chip under the pointer, invalid when there is none.
    QModelIndex hoveredIndex() const { return m_hovered; }
    // The menu of a chip, built afresh; its actions edit and delete that chip.
    QMenu *menuFor(const QModelIndex &index);
    // The width of one chip for the grid's current width.
    int chipWidth() const;

    static constexpr int columns = 3;
    static constexpr int gap = 10;

Q_SIGNALS:
    void editRequested(const QModelIndex &index);
    void deleteRequested(const QModelIndex &index);

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void setHovered(const QModelIndex &index);
    void updateGrid();

    QPersistentModelIndex m_hovered;
};
