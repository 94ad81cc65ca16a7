#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

// Presents an account sheet inside a window, the way the window's other sheets lie in it: the
// sheet's card centred over the window, whose content is dimmed behind it and takes no clicks, no
// keys and no shortcuts but the application's own (Quit). Being part of the window, the sheet
// moves, resizes and minimises with it.
//
// One part of the window can be left out of the dimming, reachable (the window's notices): it
// shows and takes clicks as usual, and Tab goes round the sheet's controls and that part's only.
//
// The layer shows while the sheet does, and goes with it.
class SheetOverWindow final : public QWidget
{
    Q_OBJECT
public:
    // `sheet` becomes part of `window`, as it stands (shown or hidden).
    SheetOverWindow(QDialog *sheet, QWidget *window);

    QDialog *sheet() const { return m_sheet; }
    // The part left undimmed and reachable; none by default.
    void setReachable(QWidget *part);
    QWidget *reachable() const { return m_reachable; }

    // Tab (`next`) or Shift+Tab while the layer shows: the keyboard goes to the next control in
    // the window's order that lies in the sheet or in the reachable part. The window calls it for
    // Tab pressed outside the sheet (in the reachable part).
    bool moveFocus(bool next);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Covers the window, puts the card in its middle and leaves the reachable part out.
    void place();
    // Gives the sheet the keyboard unless it, or the reachable part, has it.
    void keepKeyboard(QWidget *focused);

    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_reachable;
    QImage m_shadow;
    QSize m_shadowSize;
};
