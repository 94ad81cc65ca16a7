#pragma once

#include "Features/Collection/CollectionEntry.h"
#include "Features/Collection/ShareCardButtons.h"
#include "Features/Collection/TavryShowcase.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class AppState;
class BrandLabel;
class CollectionCard;
class ModelContext;
class PageTitle;
class QScrollArea;

// A tab of the collection: its name and how many of its characters are collected, on a capsule
// that is dark while it is the chosen one.
class CollectionTabButton final : public QAbstractButton
{
    Q_OBJECT
public:
    CollectionTabButton(CollectionTab tab, QWidget *parent = nullptr);

    CollectionTab tab() const { return m_tab; }
    void setCounts(int unlocked, int total);
    QString countText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CollectionTab m_tab;
    int m_unlocked = 0;
    int m_total = 0;
};

// The cards of one tab in as many columns of 190 to 260 points as fit, 12 apart. Cards are made
// only when their row scrolls into view.
class CollectionGrid final : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionGrid(QScrollArea *scrollArea, QWidget *parent = nullptr);

    void setEntries(const QList<CollectionEntry> &entries);
    const QList<CollectionEntry> &entries() const { return m_entries; }
    int columnCount() const { return m_columns; }
    qreal columnWidth() const { return m_columnWidth; }
    // The card of entry `index`, made now if it was not yet.
    CollectionCard *card(int index);
    // The cards made so far (only those of rows that have been in view).
    int madeCount() const;
    // Lays out for the scroll area's width and makes the cards now in view.
    void relayout();

    static constexpr int minimumColumn = 190;
    static constexpr int maximumColumn = 260;
    static constexpr int spacing = 12;
    // Columns that fit `width` of room and their width.
    static std::pair<int, qreal> columnsFor(qreal width);

Q_SIGNALS:
    void chosen(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect cellRect(int index) const;
    void makeVisibleCards();
    void moveFocus(int from, int by);

    QScrollArea *m_scrollArea;
    QList<CollectionEntry> m_entries;
    QList<QPointer<CollectionCard>> m_cards;
    int m_columns = 1;
    qreal m_columnWidth = minimumColumn;
    qreal m_left = 18;
};

// The Collection tab: every character under three tabs, how many are collected, and one
// character large in a showcase when its card is chosen. Showing it lets the account record the
// skills the user's set-up already earns, without a celebration.
class CollectionView final : public QWidget
{
    Q_OBJECT
public:
    using Tab = CollectionTab;

    // `accountService`: whether the build names an account service (the welcome character is
    // given for signing up to it).
    CollectionView(AppState &appState, const ShareCardButtons::Environment &share, bool reduceMotion,
        bool accountService, QWidget *parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const CollectionEntries &entries() const { return m_entries; }
    std::optional<CollectionEntry> showing() const { return m_showing; }
    void showEntry(const CollectionEntry &entry);
    void closeShowcase();

    PageTitle *pageTitle() const { return m_title; }
    BrandLabel *countLabel() const { return m_count; }
    CollectionTabButton *tabButton(Tab tab) const;
    CollectionGrid *grid() const { return m_grid; }
    TavryShowcase *showcase() const { return m_showcase; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void attachStore();
    void refresh();
    void recordSkills();

    AppState &m_appState;
    ShareCardButtons::Environment m_share;
    bool m_reduceMotion;
    bool m_accountService;
    Tab m_tab = Tab::words;
    CollectionEntries m_entries;
    std::optional<CollectionEntry> m_showing;
    PageTitle *m_title = nullptr;
    BrandLabel *m_count = nullptr;
    std::array<CollectionTabButton *, 3> m_tabs {};
    QScrollArea *m_scroll = nullptr;
    CollectionGrid *m_grid = nullptr;
    QPointer<TavryShowcase> m_showcase;
    QPointer<QWidget> m_returnFocus;
    QPointer<ModelContext> m_context;
    bool m_wasHidden = true;
};
