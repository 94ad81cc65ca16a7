#pragma once

#include <QFont>
#include <QLabel>

// A large figure followed by smaller words on the same baseline, "12,345 cloud words left":
// two fonts, one line, in the surrounding foreground. It reads as its whole text.
class FigureLabel final : public QLabel
{
    Q_OBJECT
public:
    FigureLabel(const QFont &figureFont, const QFont &wordsFont, QWidget *parent = nullptr);

    void setFigure(const QString &figure, const QString &words);
    QString figure() const { return m_figure; }
    QString words() const { return m_words; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_figureFont;
    QFont m_wordsFont;
    QString m_figure;
    QString m_words;
};
