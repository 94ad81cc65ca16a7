/*
 * Makes a fixed-size label whose text is a single symbol glyph, and can later swap that glyph
 * while font and colour stay.
 */
#include "Utilities/SymbolLabel.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Symbols.h"

#include <QLabel>

QLabel *SymbolLabel::make(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(QString(Symbols::glyph(name)), parent);
    label->setFont(Symbols::font(size));
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text in.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    Accessibility::hide(label);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

void SymbolLabel::setSymbol(QLabel *label, const QString &name)
{
    label->setText(QString(Symbols::glyph(name)));
}
