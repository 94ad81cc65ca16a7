#include "Utilities/SymbolLabel.h"

#include "Utilities/Symbols.h"

#include <QLabel>

QLabel *symbolLabel(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(QString(Symbols::glyph(name)), parent);
    label->setFont(Symbols::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAccessibleName(QString());
    return label;
}
