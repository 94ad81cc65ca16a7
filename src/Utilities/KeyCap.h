#pragma once

#include "Foundation/KeyCombo.h"

#include <QWidget>

// One key of a shortcut drawn as a key cap; `style` says what it sits on.
class KeyCap final : public QWidget
{
    Q_OBJECT
public:
    enum class Style { onColor, onDark, onLight };

    KeyCap(const QString &label, Style style, qreal size, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    // 1.3 × size for labels of three or more characters, 0.8 × size for shorter ones.
    static qreal horizontalPadding(const QString &label, qreal size);
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    Style m_style;
    qreal m_size;
};

// The key caps of a shortcut, 6 px apart, in the order of KeyCombo::keycapParts().
class KeyCapRow final : public QWidget
{
    Q_OBJECT
public:
    KeyCapRow(const KeyCombo &combo, KeyCap::Style style, qreal size, QWidget *parent = nullptr);

    void setCombo(const KeyCombo &combo);
    QList<KeyCap *> caps() const;

private:
    KeyCap::Style m_style;
    qreal m_size;
};
