#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A small capsule naming something (an application, a voice): an optional symbol one pixel
// smaller than the text, then the text in bold.
class Chip final : public QWidget
{
    Q_OBJECT
public:
    Chip(const QString &text, const std::optional<QString> &icon, const QColor &bg, const QColor &fg, qreal size,
        QWidget *parent = nullptr);

    QString text() const { return m_text; }
    std::optional<QString> icon() const { return m_icon; }
    QFont textFont() const;
    QFont symbolFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QString> m_icon;
    QColor m_bg;
    QColor m_fg;
    qreal m_size;
};
