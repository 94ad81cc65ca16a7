#pragma once

#include "Utilities/Animation.h"

#include <QAbstractButton>
#include <QList>
#include <QVariant>
#include <QWidget>

class SegmentedPill;

// One segment of a SegmentedPill: a plain button that shows its label and focus ring; the pill
// draws the chosen segment's capsule behind it.
class SegmentedPillSegment final : public QAbstractButton
{
    Q_OBJECT
public:
    SegmentedPillSegment(const QString &label, SegmentedPill *pill);

    bool isSelected() const;
    // The label's font at its full size, and as drawn: every segment of a pill draws its label at
    // the one size that lets the longest label fit, down to 80 % of the full size.
    QFont labelFont() const;
    QFont shownFont() const;
    QColor labelColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    friend class SegmentedPill;
    // How far the label must shrink to fit its segment (1 when it fits).
    qreal fitScale() const;

    SegmentedPill *m_pill;
};

// A row of options on a capsule, one of which is chosen: the chosen one sits on a filled capsule
// that slides to the next choice. A selection that matches no option shows none chosen. Each
// segment takes Tab focus and acts on Space, Return and Enter; the arrow keys move between them.
class SegmentedPill final : public QWidget
{
    Q_OBJECT
public:
    struct Option
    {
        QVariant value;
        QString label;
    };

    SegmentedPill(
        const QList<Option> &options, const QVariant &selection, bool dark, bool small, QWidget *parent = nullptr);

    QList<Option> options() const { return m_options; }
    QVariant selection() const { return m_selection; }
    // Sets the chosen value (also one that matches no option); the capsule slides to it.
    void setSelection(const QVariant &value);
    bool isDark() const { return m_dark; }
    bool isSmall() const { return m_small; }
    // The option index the selection matches, or -1.
    int selectedIndex() const;
    QList<SegmentedPillSegment *> segments() const { return m_segments; }
    // Room for every segment to take an even share of the row with its label whole.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The pixel size every label is drawn at.
    int labelPixelSize() const;
    // Where the chosen capsule is drawn now (empty when none is chosen).
    QRectF selectionCapsule() const;

Q_SIGNALS:
    // The user chose an option (or the owner set another selection).
    void selectionChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SegmentedPillSegment;
    void placeCapsule(bool animated);
    void focusNeighbour(SegmentedPillSegment *from, int step);

    QList<Option> m_options;
    QVariant m_selection;
    bool m_dark;
    bool m_small;
    QList<SegmentedPillSegment *> m_segments;
    AnimatedValue m_capsuleX;
    AnimatedValue m_capsuleWidth;
    bool m_capsuleShown = false;
};
