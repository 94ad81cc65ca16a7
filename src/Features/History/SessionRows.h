#pragma once

#include <QStyledItemDelegate>

// The rows of the History list (SessionListModel): a day header, or a session with its
// application badge, name, time and the first line of its text. A selected row lies on paper.
class SessionRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Space left below every row, so rows stand apart.
    static constexpr int rowGap = 2;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// One dictation as a clickable row of the Home screen: a badge with the application's glyph, the
// application's name in bold running into the text over up to `lines` lines, and the time of
// day; paper behind it while the pointer is over it. Reads the roles of SessionListModel.
class RecentRow final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    RecentRow(int lines, int height, QObject *parent = nullptr);

    int lines() const { return m_lines; }
    int height() const { return m_height; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_lines;
    int m_height;
};
