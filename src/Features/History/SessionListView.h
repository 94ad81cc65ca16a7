#pragma once

#include <QListView>
#include <QPersistentModelIndex>

// The History list: a QListView over SessionListModel that scrolls by pixels, steps over day
// headers with the arrow keys, and keeps the top visible row where it is when rows come or go
// above it (a dictation saved while the user reads further down).
class SessionListView final : public QListView
{
    Q_OBJECT
public:
    explicit SessionListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // The first row at least partly in view.
    QModelIndex topVisibleIndex() const;

protected:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void holdTop();
    void restoreTop();

    QPersistentModelIndex m_anchor;
    int m_anchorOffset = 0;
    bool m_holding = false;
};
