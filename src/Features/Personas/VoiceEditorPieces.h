#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPlainTextEdit>

// The small controls of the voice editor page.

// A button of the page: it takes the keyboard focus, and Return and Enter press it as Space does.
class PageButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PageButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A borderless text field that wraps and grows downwards from one line to `maxLines`, on a
// clear background. Return adds no line break (the name and description are one paragraph);
// Tab moves on. The placeholder shows only while the text is exactly empty.
class GrowingTextField final : public QPlainTextEdit
{
    Q_OBJECT
public:
    GrowingTextField(
        const QFont &font, const QColor &text, const QColor &placeholder, int maxLines, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Lines the text takes at the current width (at least one).
    int lineCount() const;
    // A multi-line editor: Return starts a new line, and the field is never lower than `height`.
    void allowLineBreaks(int minimumHeight);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    int m_maxLines;
    bool m_lineBreaks = false;
    int m_minimumHeight = 0;
};

// A capsule choice among several (tone, formality, length): white on ink when chosen, body text
// on paper otherwise. Chips of one row are siblings and exclusive, so exactly one is chosen, a
// click on the chosen one keeps it, and assistive technology reads them as radio buttons.
class ChoiceChip final : public PageButton
{
    Q_OBJECT
public:
    ChoiceChip(const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One colour of the identity tile: a 24-point circle of the colour (grey when it is not one)
// with a white ring inside its edge, full and 3 wide on the chosen swatch, faint and 2 wide on
// the others.
class ColorSwatch final : public PageButton
{
    Q_OBJECT
public:
    explicit ColorSwatch(const QString &hex, QWidget *parent = nullptr);

    QString hex() const { return m_hex; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_hex;
    QColor m_color;
    bool m_selected = false;
};

// The voice's icon on a translucent white square, with a pencil badge on its corner.
class VoiceIconButton final : public PageButton
{
    Q_OBJECT
public:
    explicit VoiceIconButton(QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    // The badge is drawn in the tile's colour so that the pencil reads as cut out of it.
    void setTileColor(const QColor &color);
    // The 64-point square and the badge that overhangs its corner.
    QSize sizeHint() const override { return { 76, 76 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_tile;
};

// A button without chrome: a symbol and a text, in the given font and colour; the focus shows
// as an underline.
class PlainSymbolButton final : public PageButton
{
    Q_OBJECT
public:
    PlainSymbolButton(
        const QString &symbol, const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QFont m_font;
    QColor m_color;
};
