#pragma once

#include "Features/Collection/CollectionEntry.h"
#include "Features/Collection/ShareCardButtons.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <functional>

class PillButton;
class BrandLabel;

// How the character leans toward the pointer: `tilt` is where the pointer is over the picture,
// each component from −0.5 to 0.5, 0 at the centre.
struct ShowcaseTilt
{
    qreal yawDegrees = 0; // about the vertical axis
    qreal pitchDegrees = 0; // about the horizontal axis
    QPointF offset;
    qreal shadowOpacity = 0.08;
    QPointF shadowOffset { 0, 14 };

    static ShowcaseTilt at(QPointF tilt);
    // The picture turned by both angles about the centre of `frame`, seen in perspective
    // (`perspective` 0.6 puts the eye 1/0.6 of the frame's larger side away), then moved by
    // `offset`.
    QTransform transform(const QRectF &frame, qreal perspective = 0.6) const;
};

// A small damped spring pulling a point toward its target, stepped frame by frame: `response`
// is the period of the undamped swing in seconds, `damping` the fraction of critical damping.
class SpringPoint
{
public:
    SpringPoint(qreal response, qreal damping);
    QPointF value() const { return m_value; }
    QPointF target() const { return m_target; }
    void setTarget(QPointF target) { m_target = target; }
    void jumpTo(QPointF value);
    // Moves `seconds` on; true while it is still moving.
    bool step(qreal seconds);

private:
    qreal m_stiffness;
    qreal m_friction;
    QPointF m_value;
    QPointF m_velocity;
    QPointF m_target;
};

// The picture part of the showcase: the stage, and the character on it leaning toward the pointer.
class ShowcaseArt final : public QWidget
{
    Q_OBJECT
public:
    ShowcaseArt(const CollectionEntry &entry, int artHeight, bool reduceMotion, QWidget *parent = nullptr);

    QPointF tilt() const { return m_spring.value(); }
    QPointF targetTilt() const { return m_spring.target(); }
    // The pointer at `position` in this widget, or gone.
    void pointerAt(std::optional<QPointF> position);
    // Ends the spring where it is heading (tests, the gallery).
    void settle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void frame();

    CollectionEntry m_entry;
    bool m_reduceMotion;
    SpringPoint m_spring;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QImage m_picture;
    QImage m_shadow;
};

// One character large, over the dimmed collection: its picture on its stage, its name and texts,
// and for a collected character the share and save buttons. A click beside the card, Escape or
// "Close" closes it. While it is up it holds the keyboard: Tab goes round its own buttons only and
// the window's shortcuts wait.
class TavryShowcase final : public QWidget
{
    Q_OBJECT
public:
    TavryShowcase(const CollectionEntry &entry, bool reduceMotion, const ShareCardButtons::Environment &share,
        QWidget *parent = nullptr);

    const CollectionEntry &entry() const { return m_entry; }
    // The picture's height in an area `offeredHeight` high: that less 300, within 180…400.
    static int artHeight(int offeredHeight);

    QWidget *card() const { return m_card; }
    ShowcaseArt *art() const { return m_art; }
    PillButton *closeButton() const { return m_close; }
    ShareCardButtons *shareButtons() const { return m_shareButtons; }
    BrandLabel *nameLabel() const { return m_name; }

    // Gives the keyboard to "Close", once the showcase is up.
    void takeKeyboard();

Q_SIGNALS:
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();

    CollectionEntry m_entry;
    bool m_reduceMotion;
    ShareCardButtons::Environment m_shareEnvironment;
    QImage m_shareImage;
    QImage m_cardShadow;
    QWidget *m_card = nullptr;
    ShowcaseArt *m_art = nullptr;
    PillButton *m_close = nullptr;
    ShareCardButtons *m_shareButtons = nullptr;
    BrandLabel *m_name = nullptr;
    int m_builtFor = -1;
};
