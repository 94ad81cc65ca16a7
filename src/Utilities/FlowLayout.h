#pragma once

#include <QLayout>
#include <QList>

#include <optional>

// A wrapping row layout: children sit left to right at their size hints, and a child that would
// pass the right edge starts a new row (the first child of a row never wraps, so an over-wide
// child sits alone and overflows). `spacing` is both the gap in a row and the gap between rows.
// Items share their row's top edge; a row is as tall as its tallest item.
class FlowLayout final : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    // The size the children take in rows no wider than `width`; all in one row without a width.
    QSize sizeThatFits(std::optional<int> width) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    // Walks the rows within `width` (none: unbounded); places the items when `place` is set.
    QSize flow(std::optional<int> width, QPoint origin, bool place) const;

    QList<QLayoutItem *> m_items;
};
