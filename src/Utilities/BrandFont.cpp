/*
 * Loads the bundled font files on first use, remembers whether the brand family exists, and builds
 * fonts from it or from the fallback. kfont() ties the two together, so the first text style
 * requested triggers the loading.
 */
#include "Utilities/BrandFont.h"

#include <QDir>
#include <QFontDatabase>

#include <cmath>

namespace {
struct Registration
{
    QList<int> ids;
    bool available = false;
};

QList<int> addFonts(const QString &directory)
{
    QList<int> ids;
    const QDir dir(directory);
    for (const char *pattern : { "*.ttf", "*.otf" }) {
        const QStringList files = dir.entryList({ QString::fromLatin1(pattern) }, QDir::Files, QDir::Name);
        // A file that fails to load adds -1 to the list.
        for (const QString &file : files)
            ids << QFontDatabase::addApplicationFont(dir.filePath(file));
    }
    return ids;
}

// Looks for the family itself, as loaded files alone do not prove that it is among them.
bool familyKnown()
{
    return QFontDatabase::families().contains(BrandFont::family, Qt::CaseSensitive);
}

const Registration &registration()
{
    // A function-local static: registered once, thread-safely, on the first read.
    static const Registration &once = *new Registration([] {
        Registration r;
        r.ids = addFonts(QStringLiteral(":/fonts"));
        r.available = familyKnown();
        return r;
    }());
    return once;
}
} // namespace

// The font database needs a running QGuiApplication, so this must not be called before one exists.
bool BrandFont::isAvailable()
{
    return registration().available;
}

QList<int> BrandFont::registeredFontIds()
{
    return registration().ids;
}

bool BrandFont::registerFonts(const QString &directory)
{
    addFonts(directory);
    return familyKnown();
}

QFont BrandFont::font(qreal pixelSize, QFont::Weight weight, qreal tracking, bool brand)
{
    QFont f(brand ? QString(family) : QString(fallbackFamily));
    // Pixel sizes must be whole and above zero: 13.5 becomes 14 and 0.2 becomes 1. The letter
    // spacing below uses the unrounded size.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, pixelSize * tracking);
    f.setKerning(true);
    return f;
}

QFont kfont(qreal size, QFont::Weight weight, qreal tracking)
{
    return BrandFont::font(size, weight, tracking, BrandFont::isAvailable());
}
