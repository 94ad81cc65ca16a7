#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

class Persona;
class QPainter;

// One card of the voices gallery, drawn by the gallery's grid: the voice's colour, icon and name,
// its description, a sample sentence in the voice and its trait chips, with the "Active" badge on
// the voice in use and a check mark while the pointer is over another. The card decides nothing:
// the gallery carries out what a click, the menu or an accessibility action asks for.
namespace VoiceTile {

inline constexpr qreal height = 340;
inline constexpr qreal padding = 20;
inline constexpr qreal hoverScale = 1.008;
inline constexpr int hoverMs = 150;

// The formality and length labels the voice sets (formality first); when it sets neither, its
// tone's label alone ("Neutral" for an unknown tone). "Auto" is never shown.
QStringList traits(const Persona &persona);
// The voice's description, or its tone's short description when the description is empty.
QString descriptionLine(const Persona &persona);

// What assistive technology reads: "<name> voice", with ", active" for the voice in use.
QString accessibleName(const Persona &persona, bool isActive);
QString accessibleHint();
// The card's one named action: "Duplicate to customize" for a built-in voice, else "Edit".
QString actionName(const Persona &persona);

// The menu of a secondary click, in order; an empty entry is a divider.
enum class MenuAction { use, edit, duplicate, remove };
struct MenuItem
{
    QString text;
    MenuAction action;
    bool separatorBefore = false;
};
QList<MenuItem> menuItems(const Persona &persona);

// Draws the card filling `rect` (before the hover scale). `hover` runs from 0 (pointer away) to
// 1 (pointer over it) and scales the card and fades the check mark in.
void paint(QPainter &painter, const QRectF &rect, const Persona &persona, bool isActive, qreal hover, bool focused);
// The rounded outline that takes clicks.
bool contains(const QRectF &rect, const QPointF &point);
// The name's size: 30, shrunk as far as 18 to fit `width` before it is cut.
qreal nameFontSize(const QString &name, qreal width);

} // namespace VoiceTile
