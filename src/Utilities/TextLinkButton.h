#pragma once

#include <QAbstractButton>
#include <QColor>

// A plain text button: its label in one colour (12 bold unless given another font with setFont),
// no chrome. Takes Tab focus (then ringed) and acts on Space, Return and Enter.
class TextLinkButton final : public QAbstractButton
{
    Q_OBJECT
public:
    TextLinkButton(const QString &label, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where Return belongs to the whole window (a default action, or a text box that takes it),
    // the focused link leaves Return and Enter alone and acts on Space only.
    void setClicksOnReturn(bool clicks) { m_clicksOnReturn = clicks; }
    bool clicksOnReturn() const { return m_clicksOnReturn; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_color;
    bool m_clicksOnReturn = true;
};
