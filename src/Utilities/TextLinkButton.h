#pragma once

#include <QAbstractButton>
#include <QColor>

// A plain text button: its label in 12 bold and one colour, no chrome. Takes Tab focus (then
// underlined) and acts on Space, Return and Enter.
class TextLinkButton final : public QAbstractButton
{
    Q_OBJECT
public:
    TextLinkButton(const QString &label, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_color;
};
