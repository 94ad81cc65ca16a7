/*
 * Keeps the process-wide list of gallery entries, and builds and poses the widgets those entries
 * show. Registrars append through add during static initialisation, and entries hands the same
 * list out for reading. The layout helpers return a new parentless widget that takes ownership of
 * what is put in it. The interaction helpers act on a widget that is already shown, since they
 * depend on its window and its place on the screen.
 */
#include "Gallery.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
// The list is a function-local static, so it exists from the first call, even when a Registrar in
// another source file runs before this file's statics.
QList<Gallery::Entry> &registry()
{
    static QList<Gallery::Entry> list;
    return list;
}

class Backdrop final : public QWidget
{
public:
    explicit Backdrop(const QColor &color)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, color);
        setPalette(p);
    }
};
} // namespace

void Gallery::add(const QString &screen, const QString &state, std::function<QWidget *()> make,
    std::function<void(QWidget *)> afterShow)
{
    registry().append({ screen, state, std::move(make), std::move(afterShow) });
}

const QList<Gallery::Entry> &Gallery::entries()
{
    return registry();
}

Gallery::Registrar::Registrar(const std::function<void()> &registerEntries)
{
    registerEntries();
}

QWidget *Gallery::backdrop(const QColor &color, QWidget *content, int padding)
{
    auto *widget = new Backdrop(color);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return widget;
}

namespace {
QWidget *line(QBoxLayout::Direction direction, const QList<QWidget *> &widgets, int spacing, Qt::Alignment align)
{
    auto *widget = new QWidget;
    auto *layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, align);
    return widget;
}
} // namespace

QWidget *Gallery::row(const QList<QWidget *> &widgets, int spacing, Qt::Alignment align)
{
    return line(QBoxLayout::LeftToRight, widgets, spacing, align);
}

QWidget *Gallery::column(const QList<QWidget *> &widgets, int spacing, Qt::Alignment align)
{
    return line(QBoxLayout::TopToBottom, widgets, spacing, align);
}

void Gallery::hover(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent enter(centre, widget->mapTo(widget->window(), centre), widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &enter);
}

void Gallery::press(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    // No release follows, so the widget stays in whatever state its press handler leaves it.
    QMouseEvent press(
        QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

void Gallery::focus(QWidget *widget)
{
    // Keyboard focus takes effect in an active window, so the window is activated before the
    // widget asks for focus.
    widget->window()->activateWindow();
    QApplication::setActiveWindow(widget->window());
    widget->setFocus(Qt::TabFocusReason);
}

void Gallery::freeze(QWidget *widget)
{
    widget->setProperty("galleryFrozen", true);
}

bool Gallery::isFrozen(const QWidget *widget)
{
    // A widget never frozen has no such property; the invalid QVariant then reads as false.
    return widget->property("galleryFrozen").toBool();
}
