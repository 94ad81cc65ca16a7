#pragma once

#include "Features/Collection/Confetti.h"
#include "Models/Unlock.h"

#include <QAbstractButton>
#include <QImage>
#include <QTimer>

#include <functional>

class QRandomGenerator;

// The card that announces a newly unlocked character: a small capital label, the character on
// its stage, "You unlocked <name>!", the reason and a hint, on a white rounded card with a soft
// shadow inside a clear 30-point margin. It springs in as it first shows while the artwork
// turns upright and grows, and confetti bursts over the artwork; with less motion asked for it
// only fades in, without confetti. A click anywhere, margin included, runs `onOpen` (once).
// To assistive technology it is one button whose name is all of its texts.
class CelebrationCard final : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int margin = 30;
    static constexpr int cardWidth = 300;
    static constexpr int width = cardWidth + 2 * margin;
    static constexpr qreal cornerRadius = 30;

    CelebrationCard(const Unlock &unlock, std::function<void()> onOpen, bool reduceMotion,
        QRandomGenerator *random = nullptr, QWidget *parent = nullptr);

    const Unlock &unlock() const { return m_unlock; }
    bool reduceMotion() const { return m_reduceMotion; }
    const QList<Confetti::Piece> &confetti() const { return m_confetti; }

    // The entrance's progress `seconds` after it starts: a spring with a response of 0.45 s and
    // a damping fraction of 0.62, from 0 towards 1, overshooting a little on the way.
    static double spring(double seconds);

    // How the card stands `seconds` into its entrance.
    struct Pose
    {
        double opacity;
        double scale; // of the whole card
        double artScale;
        double artRotation; // degrees, negative anticlockwise
    };
    static Pose pose(double seconds, bool reduceMotion);

    // The texts in the order they are read.
    static QString label();
    static QString title(const QString &name);
    static QString hint();

    // The white card's rectangle inside the margin, at full size.
    QRectF cardFrame() const { return layout().card; }
    // Starts the entrance over from its first frame.
    void replay();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Layout
    {
        QRectF card;
        QRectF label;
        QRectF art;
        QRectF title;
        QRectF reason;
        QRectF hint;
    };
    Layout layout() const;
    double elapsed() const;
    const QImage &shadow(const QSize &card);

    Unlock m_unlock;
    std::function<void()> m_onOpen;
    bool m_reduceMotion;
    bool m_opened = false;
    QList<Confetti::Piece> m_confetti;
    qint64 m_startMs = -1;
    QTimer m_frames;
    QImage m_shadow;
};
