#pragma once

#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class AnimatedValue;
class QAccessibleInterface;
class Persona;
class VoiceListModel;

// The voices gallery's grid: four columns of voice tiles 340 high, 12 apart, over a
// VoiceListModel. It does not scroll by itself; it is as tall as the tiles read so far, and the
// page around it scrolls (see wantsVisible and the model's readMore). A click, Return or Space
// on a tile asks to use the voice; the arrows move between tiles; a secondary click asks for the
// tile's menu. For assistive technology each tile is one element with the voice's name, a hint
// and one named action.
class VoiceGridView final : public QListView
{
    Q_OBJECT
public:
    using ActiveTest = std::function<bool(const Persona &)>;

    VoiceGridView(VoiceListModel *model, ActiveTest isActive, QWidget *parent = nullptr);
    ~VoiceGridView() override;

    VoiceListModel *voices() const { return m_model; }
    bool isActive(const Persona &voice) const { return m_isActive(voice); }
    // The tile's frame in the view (its cell less the gap around it).
    QRect tileRect(const QModelIndex &index) const;
    // Where the pointer is and how far the hover has gone (0 to 1).
    int hoveredRow() const { return m_hoverRow; }
    qreal hoverProgress(int row) const;
    void setHoveredRow(int row);

    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QSize sizeHint() const override;
    // The accessible element of a tile (made on first use, forgotten when the rows change).
    QAccessibleInterface *accessibleTile(int row) const;

    static constexpr int columns = 4;
    static constexpr int gap = 12;

Q_SIGNALS:
    void useRequested(const std::shared_ptr<Persona> &voice);
    // The tile's one named action (edit, or a copy of a built-in voice).
    void editRequested(const std::shared_ptr<Persona> &voice);
    void menuRequested(const std::shared_ptr<Persona> &voice, const QPoint &globalPos);
    // A part of the grid (in its own coordinates) should be brought into view.
    void wantsVisible(const QRect &rect);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void relayout();
    void fitHeight();

    VoiceListModel *m_model;
    ActiveTest m_isActive;
    int m_hoverRow = -1;
    AnimatedValue *m_hover;
    QSize m_cell;
    mutable QHash<int, unsigned> m_accessibleTiles;
    void forgetAccessibleTiles();
};

// Paints a VoiceTile for each voice of the grid.
class VoiceTileDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit VoiceTileDelegate(VoiceGridView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    VoiceGridView *m_view;
};

namespace VoiceGridAccessibility {
// Makes the grid's accessible interface known to Qt (once per process).
void install();
} // namespace VoiceGridAccessibility
