#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

// The screenshot gallery: every screen and state registers an entry here, and tavro_gallery
// renders each one offscreen, with animations pinned, to <screen>-<state>.png and @2x.png.
// A screen's gallery file adds its entries from a static Gallery::Registrar.
namespace Gallery {

struct Entry
{
    QString screen;
    QString state;
    // Builds the widget to photograph (owned by the gallery afterwards).
    std::function<QWidget *()> make;
    // Runs once the widget is shown: hover, press, focus and the like.
    std::function<void(QWidget *)> afterShow;
};

void add(const QString &screen, const QString &state, std::function<QWidget *()> make,
    std::function<void(QWidget *)> afterShow = {});
const QList<Entry> &entries();

struct Registrar
{
    explicit Registrar(const std::function<void()> &registerEntries);
};

// A plain backdrop of `color` holding `content` with `padding` around it.
QWidget *backdrop(const QColor &color, QWidget *content, int padding = 24);
// Widgets side by side (or stacked) with `spacing` between them.
QWidget *row(const QList<QWidget *> &widgets, int spacing = 16, Qt::Alignment align = Qt::AlignVCenter);
QWidget *column(const QList<QWidget *> &widgets, int spacing = 16, Qt::Alignment align = Qt::AlignLeft);

// Interaction for afterShow: the pointer over a widget, a mouse button held on it, focus in it.
void hover(QWidget *widget);
void press(QWidget *widget);
void focus(QWidget *widget);
// Photographs the widget as it stands, mid-animation, instead of letting animations finish.
void freeze(QWidget *widget);
bool isFrozen(const QWidget *widget);

} // namespace Gallery
