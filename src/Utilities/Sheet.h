#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>

class SheetLayer;

// The one surface Tavro's questions, forms and small pickers are shown on, inside the window of
// the view that presents them: a card with rounded corners and a soft shadow.
//
// A sheet lies centred over its window, whose content is dimmed behind it and takes no clicks.
// A popover hangs below the control it belongs to (above it where the window has no room below),
// centred on it as far as the window allows, with an arrow pointing at it, over an undimmed
// window; a click outside it closes it, and that click goes no further. Either
// keeps the keyboard while it shows: Tab moves among its own controls only, the window's
// shortcuts wait, and Escape cancels it. What it covers is not on the screen to assistive
// technology meanwhile: a screen reader reads the card alone.
//
// It is a dialog all the same: open() or exec() shows it, accept() and reject() end it, and its
// result, signals and WA_DeleteOnClose work as a dialog's. Until it is first shown it belongs to
// the widget that presents it; from then on it lives in its window, and goes when that widget
// does. Presented while that window is not on the screen, it comes as a window of its own.
//
// What must stay within the user's reach while a sheet shows (a banner and its buttons) is kept
// above it: see keepAbove().
class Sheet : public QDialog
{
    Q_OBJECT
public:
    enum class Presentation { sheet, popover };

    explicit Sheet(QWidget *presenter, Presentation presentation = Presentation::sheet);
    ~Sheet() override;

    Presentation presentation() const { return m_presentation; }
    // The card's fill: paper for a sheet and white for a popover unless set.
    QColor cardColor() const { return m_cardColor; }
    void setCardColor(const QColor &color);
    qreal cornerRadius() const;
    // The control a popover hangs from.
    void setAnchor(QWidget *anchor) { m_anchor = anchor; }
    // The control that has the keyboard when it shows; else the first one that takes Tab.
    void setInitialFocus(QWidget *widget) { m_initialFocus = widget; }
    // The layer over the window while it shows; null before it was first shown.
    QWidget *backdrop() const;

    // How dark the window's content is behind a sheet (black at this opacity); a popover leaves it.
    static constexpr qreal dimOpacity = 0.35;
    static constexpr qreal sheetRadius = 20;
    static constexpr qreal popoverRadius = 14;
    // The least room kept between the card and the window's edges: the inset of the windows'
    // own content.
    static constexpr int windowMargin = 18;
    // A popover's arrow, and how far the card hangs below (or above) its control: the arrow's tip
    // stops two points short of it.
    static constexpr int arrowWidth = 18;
    static constexpr int arrowHeight = 8;
    static constexpr int anchorGap = arrowHeight + 2;

    void setVisible(bool visible) override;

    // Keeps `widget`, which its parent's layout holds (a banner), seen and reachable while a
    // sheet shows over its window: it is lifted above the dimming onto the topmost sheet's layer,
    // over the place it leaves in its layout, which keeps its size, so nothing behind moves. Tab
    // goes round it with the sheet's own controls and a screen reader reads it with the sheet. It
    // goes back into its place when the last sheet goes. Several kept at once keep their order;
    // those that would cover the card move clear of it. Nothing may add the widget to a layout
    // again while it is lifted (that takes it back under the dimming): a layout that rearranges
    // what it holds holds the widget's parent, a slot of its own, instead.
    static void keepAbove(QWidget *widget);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SheetLayer;
    void focusFirst();

    Presentation m_presentation;
    QPointer<QWidget> m_presenter;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_initialFocus;
    QPointer<QWidget> m_returnFocus;
    QPointer<SheetLayer> m_layer;
    QColor m_cardColor;
};
