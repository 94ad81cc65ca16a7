#pragma once

#include "Features/Collection/CollectionEntry.h"

#include <QAbstractButton>

class OverlayText;
class ProgressBar;

// One character's card in the collection grid, 285 points high: the character on its stage,
// its name (or "Locked"), the line under it and, while it is locked, the way there. The card
// being worked toward has an orange edge. It is one button that assistive technology reads as
// a whole.
class CollectionCard final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CollectionCard(const CollectionEntry &entry, QWidget *parent = nullptr);

    const CollectionEntry &entry() const { return m_entry; }
    static constexpr int cardHeight = 285;
    // What assistive technology reads: the picture's label, the title, the detail and, while
    // locked, the footnote.
    static QString combinedText(const CollectionEntry &entry);
    // The hover help: "See <name>", or "See what unlocks this one" while locked.
    static QString helpText(const CollectionEntry &entry);

    bool hasProgressEdge() const { return m_entry.progress.has_value(); }
    OverlayText *titleText() const { return m_title; }
    OverlayText *detailText() const { return m_detail; }
    OverlayText *footnoteText() const { return m_footnote; }
    ProgressBar *progressBar() const { return m_progress; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    CollectionEntry m_entry;
    OverlayText *m_title = nullptr;
    OverlayText *m_detail = nullptr;
    OverlayText *m_footnote = nullptr;
    ProgressBar *m_progress = nullptr;
    QWidget *m_edges = nullptr;
};
