/*
 * Fills style sheet templates with the brand colours and sets them, along with a semibold font of
 * size 13, on a menu or on the list of a combo box. Both sheets are built anew on each call.
 */
#include "Utilities/MenuStyle.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>

namespace {

// HexRgb leaves the alpha out, so a translucent colour comes out opaque in a sheet.
QString hex(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

// The places are filled by number, so the order of the arguments matters; %2 serves both the edge
// and the separator.
QString menuSheet()
{
    return uR"(
QMenu { background-color: %1; border: 1px solid %2; border-radius: 12px; padding: 6px; }
QMenu::item { color: %3; background-color: transparent; padding: 7px 16px; border-radius: 8px; }
QMenu::item:selected { background-color: %4; }
QMenu::item:disabled { color: %5; }
QMenu::separator { height: 1px; background-color: %2; margin: 5px 10px; }
)"_qs.arg(hex(Brand::white), hex(Brand::track), hex(Brand::ink), hex(Brand::paper), hex(Brand::dim));
}

QString listSheet()
{
    return uR"(
QAbstractItemView { background-color: %1; border: 1px solid %2; padding: 4px; outline: none; color: %3;
    selection-background-color: %4; selection-color: %3; }
QAbstractItemView::item { padding: 6px 10px; border-radius: 6px; }
)"_qs.arg(hex(Brand::white), hex(Brand::track), hex(Brand::ink), hex(Brand::paper));
}

} // namespace

void MenuStyle::apply(QMenu &menu)
{
    // The rounded corners show what lies behind the menu, not a square of window colour.
    menu.setWindowFlags(menu.windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Some platforms honour this only on a frameless window, hence the flags above. Changing
    // window flags hides a visible widget, so style the menu before it pops up.
    menu.setAttribute(Qt::WA_TranslucentBackground);
    menu.setFont(kfont(13, BrandFont::semibold, 0));
    menu.setStyleSheet(menuSheet());
}

void MenuStyle::apply(QComboBox &picker)
{
    // Only the drop-down list is styled; the closed picker keeps its own look.
    QAbstractItemView *list = picker.view();
    list->setFont(kfont(13, BrandFont::semibold, 0));
    list->setStyleSheet(listSheet());
}
