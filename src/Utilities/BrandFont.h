#pragma once

#include <QFont>
#include <QList>
#include <QString>

// The brand typeface, Bricolage Grotesque, carried in the program's resources (":/fonts") and
// registered for this process only. Where it cannot be registered, text falls back to Inter at
// the same size, weight and tracking.
namespace BrandFont {

inline constexpr QLatin1StringView family("Bricolage Grotesque");
inline constexpr QLatin1StringView fallbackFamily("Inter");

// The five weights the screens use. Heavy is the family's 800 face.
inline constexpr QFont::Weight regular = QFont::Normal;
inline constexpr QFont::Weight medium = QFont::Medium;
inline constexpr QFont::Weight semibold = QFont::DemiBold;
inline constexpr QFont::Weight bold = QFont::Bold;
inline constexpr QFont::Weight heavy = QFont::ExtraBold;

// Whether the brand family is available. The first call registers every ".ttf" and then every
// ".otf" file of the resources; later calls only answer.
bool isAvailable();

// Registers the ".ttf" and then the ".otf" files of `directory` (failures are ignored) and
// answers whether a family named exactly "Bricolage Grotesque" is now known.
bool registerFonts(const QString &directory);

// The font ids of the files the first isAvailable() call registered.
QList<int> registeredFontIds();

// The brand family (or, when `brand` is false, the fallback) at `pixelSize` and `weight`, with
// pixelSize × tracking pixels of letter spacing.
QFont font(qreal pixelSize, QFont::Weight weight, qreal tracking, bool brand);

} // namespace BrandFont

// The one text style: the brand family when it is available, else the fallback, at `size`
// pixels and `weight`, with size × tracking pixels of letter spacing (0: none).
QFont kfont(qreal size, QFont::Weight weight, qreal tracking);
