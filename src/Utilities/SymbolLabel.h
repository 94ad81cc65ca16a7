#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// A symbol (by its stored name) as a label of the symbol font at `size`, in `color`.
// Decorative: it has no accessible name of its own.
QLabel *symbolLabel(const QString &name, qreal size, const QColor &color, QWidget *parent = nullptr);
