#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

// A paragraph in the text style: wrapped at word boundaries, with extra space between lines,
// optionally limited to a number of lines (the last one shown then ends in an ellipsis), and
// with parts of the text in other colours. Without a colour it takes the surrounding foreground.
// With a width limit it is as wide as its text up to the limit; without one it fills the width it
// is given and is as tall as that width needs.
class OverlayText final : public QWidget
{
    Q_OBJECT
public:
    struct Run
    {
        int start;
        int length;
        QColor color;
    };

    OverlayText(
        const QFont &font, qreal lineSpacing, int maxLines, std::optional<qreal> maxWidth, QWidget *parent = nullptr);

    void setText(const QString &text, const QList<Run> &runs = {});
    QString text() const { return m_text; }
    QList<Run> runs() const { return m_runs; }
    void setColor(const std::optional<QColor> &color);
    // Where each line stands across the width: at the left (the default), centred or at the right.
    void setAlignment(Qt::Alignment alignment);
    // With a line limit: lets the text shrink, down to `factor` of its size, until it fits the
    // limit, before it is cut. 1 (the default) never shrinks it.
    void setMinimumScaleFactor(qreal factor);
    // With a minimum scale factor: the text also shrinks, within the same bound, until its lines
    // take no more than `height` (no limit when 0).
    void setHeightLimit(qreal height);
    // The font the text is drawn in at `width` (this widget's width when 0).
    QFont shownFont(qreal width = 0) const;
    // The lines drawn at `width` (this widget's width when 0), as shown: a cut last line ends in
    // "…".
    QStringList shownLines(qreal width = 0) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !m_maxWidth; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line
    {
        int start;
        int length;
        qreal y;
        qreal height;
        QString elided; // set on a last line that was cut short
    };
    QList<Line> layoutLines(qreal width, qreal *height) const;
    qreal naturalWidth() const;
    QFont fontFor(qreal width) const;

    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    qreal m_minimumScale = 1;
    qreal m_heightLimit = 0;
    qreal m_lineSpacing;
    int m_maxLines;
    std::optional<qreal> m_maxWidth;
    QString m_text;
    QList<Run> m_runs;
    std::optional<QColor> m_color;
};
