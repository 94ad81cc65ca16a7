#pragma once

#include "Utilities/RoundedBox.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QLocale>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class Clock;
class QLabel;

// The small pieces both overlay styles are made of.

// The recording dot: a dot of `color`, `size` across, over a halo that grows from 0.9 to 2 times
// the dot while fading from 0.5 to nothing, every 1.6 s from the moment it is first shown. The
// halo reaches beyond the dot's frame, so the overlay's root paints it (haloRect, haloOpacity);
// an optional symbol sits on the dot.
class PulseDot final : public QWidget
{
    Q_OBJECT
public:
    PulseDot(qreal size, const QColor &color, QWidget *parent = nullptr);

    void setSymbol(const QString &name, qreal size, const QColor &color);
    qreal dotSize() const { return m_size; }
    QColor color() const { return m_color; }
    // The halo now, in this widget's coordinates.
    QRectF haloRect() const;
    qreal haloOpacity() const;
    // How far through its 1.6 s cycle the halo is (0 before the dot has been shown).
    qreal haloProgress() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void frame();

    qreal m_size;
    QColor m_color;
    QString m_symbol;
    qreal m_symbolSize = 0;
    QColor m_symbolColor;
    std::optional<qint64> m_startedAt;
    QTimer m_timer;
};

// Three dots, 6 across and 4 apart, pulsing between a quarter and full opacity over 0.9 s and
// back, each starting 0.2 s after the one before: a wave from left to right.
class ThinkingDots final : public QWidget
{
    Q_OBJECT
public:
    explicit ThinkingDots(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // The opacity of dot `index` (0 to 2) `elapsedMs` after the dots came on screen.
    static qreal dotOpacity(int index, qint64 elapsedMs);
    qreal dotOpacity(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    std::optional<qint64> m_startedAt;
    QTimer m_timer;
};

// The elapsed time of a recording, "m:ss", in digits that each take the same width so the text
// does not jitter; redrawn every 0.5 s from `clock`.
class ElapsedClock final : public QWidget
{
    Q_OBJECT
public:
    ElapsedClock(
        const QDateTime &start, Clock &clock, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    // Whole seconds from `start` to `now` (none below 0) as "%d:%02d", in the locale's digits.
    static QString format(const QDateTime &start, const QDateTime &now, const QLocale &locale = QLocale());
    QString text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal cellWidth() const;

    QDateTime m_start;
    Clock &m_clock;
    QFont m_font;
    QColor m_color;
    QTimer m_timer;
};

// A symbol of the symbol font, optionally centred on a filled circle `diameter` across.
// Decorative: assistive technology skips it.
class SymbolBadge final : public QWidget
{
    Q_OBJECT
public:
    SymbolBadge(const QString &symbol, qreal symbolSize, const QColor &color,
        std::optional<QColor> circle = std::nullopt, qreal diameter = 0, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
    QColor m_color;
    std::optional<QColor> m_circle;
    qreal m_diameter;
};

// The overlay's soft shadow: the shape filled in black and blurred, made once per size and kept.
namespace OverlayShadow {

inline constexpr qreal opacity = 0.45;
inline constexpr qreal radius = 22;
inline constexpr qreal offsetY = 12;

// The blurred shadow of a `size` shape with corners of `cornerRadius` (a capsule when it is half
// the height or more), and where its top-left goes relative to the shape's.
QPixmap pixmap(QSizeF size, qreal cornerRadius);
QPointF offset();
// How many shadows are kept.
int cachedCount();

} // namespace OverlayShadow
