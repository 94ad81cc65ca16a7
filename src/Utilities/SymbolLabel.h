#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace SymbolLabel {

// A symbol (by its stored name) as a fixed-size label at `size` in `color`; decorative, so
// assistive technology is given no name for it.
QLabel *make(const QString &name, qreal size, const QColor &color, QWidget *parent = nullptr);
// Shows another symbol in a label made by make().
void setSymbol(QLabel *label, const QString &name);

} // namespace SymbolLabel
