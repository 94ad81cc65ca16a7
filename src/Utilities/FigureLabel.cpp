/*
 * Paints two strings in two fonts on one baseline, while QLabel holds their concatenation as its
 * text. setFigure() stores the parts, sizeHint() measures them and paintEvent() draws them with
 * the same sums, so a change to one of these two needs the same change in the other.
 */
#include "Utilities/FigureLabel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

FigureLabel::FigureLabel(const QFont &figureFont, const QFont &wordsFont, QWidget *parent)
    : QLabel(parent)
    , m_figureFont(figureFont)
    , m_wordsFont(wordsFont)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FigureLabel::setFigure(const QString &figure, const QString &words)
{
    m_figure = figure;
    m_words = words;
    setText(figure + words);
    // The size policy is fixed, so the layout gives new text more room only once it is told to ask
    // for the hint again.
    updateGeometry();
    update();
}

QSize FigureLabel::sizeHint() const
{
    const QFontMetricsF big(m_figureFont);
    const QFontMetricsF small(m_wordsFont);
    const qreal width = big.horizontalAdvance(m_figure) + small.horizontalAdvance(m_words);
    // The highest ascent and the deepest descent may come from different fonts: ascents of 30 and
    // 12 with descents of 8 and 3 give 38.
    const qreal height = std::max(big.ascent(), small.ascent()) + std::max(big.descent(), small.descent());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void FigureLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF big(m_figureFont);
    const QFontMetricsF small(m_wordsFont);
    const qreal baseline = std::max(big.ascent(), small.ascent());
    painter.setFont(m_figureFont);
    painter.drawText(QPointF(0, baseline), m_figure);
    painter.setFont(m_wordsFont);
    painter.drawText(QPointF(big.horizontalAdvance(m_figure), baseline), m_words);
}
