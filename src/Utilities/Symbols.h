#pragma once

#include <QFont>
#include <QList>
#include <QString>

// Symbols are stored by name (a voice's icon, an application's glyph). At draw time a name
// becomes a glyph of the Material Icons font carried in the resources; a name the table does
// not know gets the fallback glyph. Material Icons has one weight, so only the size is set.
namespace Symbols {

struct Entry
{
    const char *name; // the stored name
    const char *materialName; // the glyph's name in Material Icons
    char16_t codePoint;
};

// Every stored name this program knows, in table order.
const QList<Entry> &table();

// The glyph of a stored name, or the fallback glyph for a name the table does not know.
QChar glyph(const QString &name);
bool isKnown(const QString &name);
inline constexpr char16_t fallbackCodePoint = 0xEF4A; // "circle"

// The symbol font at `pixelSize` (registered from the resources on first use).
QFont font(qreal pixelSize);
// The family the symbol font registered as (empty when it could not be registered).
QString family();

} // namespace Symbols
