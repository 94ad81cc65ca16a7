#pragma once

#include "Utilities/Animation.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

// How a pill button looks: a capsule of `fill` with bold text in `text`.
struct PillButtonStyle
{
    enum class Size { small, regular, large };

    QColor fill;
    QColor text;
    Size size = Size::regular;
    bool fullWidth = false;
    bool dimsWhenDisabled = true;

    struct Metrics
    {
        qreal fontSize;
        qreal verticalPadding;
        qreal horizontalPadding;
    };
    static Metrics metrics(Size size);
};

// A button drawn as a pill: hover brightens it, pressing shrinks it to 97 %, a disabled pill
// fades to 40 % when its style says so. It takes Tab focus, shows a focus ring and acts on Space,
// Return and Enter; its accessible name is its label.
class PillButton final : public QAbstractButton
{
    Q_OBJECT
public:
    PillButton(const QString &label, const PillButtonStyle &style, QWidget *parent = nullptr);

    const PillButtonStyle &style() const { return m_style; }
    void setStyle(const PillButtonStyle &style);
    // A symbol (by its stored name) before the label, or after it when `trailing`, at the
    // label's size.
    void setSymbol(const QString &name, bool trailing = false);
    QString symbol() const { return m_symbol; }
    // The symbol in its own colour instead of the label's.
    void setSymbolColor(const QColor &color);
    std::optional<QColor> symbolColor() const { return m_symbolColor; }
    bool isSymbolTrailing() const { return m_symbolTrailing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // What is drawn now, for tests and the gallery.
    bool isHovered() const { return m_hovered; }
    qreal hoverOverlayOpacity() const { return m_hovered && isEnabled() ? 0.08 : 0.0; }
    qreal contentOpacity() const { return !isEnabled() && m_style.dimsWhenDisabled ? 0.4 : 1.0; }
    qreal pressScale() const { return m_scale.value(); }
    QFont labelFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF capsuleRect() const;

    qreal symbolWidth() const;

    PillButtonStyle m_style;
    QString m_symbol;
    bool m_symbolTrailing = false;
    std::optional<QColor> m_symbolColor;
    bool m_hovered = false;
    AnimatedValue m_scale;
};
