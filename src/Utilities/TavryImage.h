#pragma once

#include <QWidget>

// Tavry, the mascot, drawn from the tray icon's geometry on a clear background: the whole head
// with its tufts, the face alone, or the face for dark backgrounds. Scaled to fit its frame,
// keeping its proportions. Decorative: assistive technology skips it.
class TavryImage final : public QWidget
{
    Q_OBJECT
public:
    enum class Style { full, face, faceOnDark };

    explicit TavryImage(Style style, QWidget *parent = nullptr);

    Style style() const { return m_style; }
    // The picture's own proportions (width, height).
    static QSizeF aspect(Style style);
    // The picture fitted into `size` at `devicePixelRatio`.
    static QImage picture(Style style, const QSize &size, qreal devicePixelRatio);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
};
