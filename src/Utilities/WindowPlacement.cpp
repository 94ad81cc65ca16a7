#include "Utilities/WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

namespace {

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

} // namespace

std::optional<QRect> placement(
    const QRect &frame, QPoint pointer, const QList<Screen> &screens, const std::optional<Screen> &primary)
{
    const auto hit
        = std::find_if(screens.begin(), screens.end(), [&](const Screen &s) { return s.geometry.contains(pointer); });
    const std::optional<Screen> target = hit != screens.end() ? std::optional(*hit) : primary;
    if (!target)
        return std::nullopt;
    const QRect visible = target->available;
    // Mostly there already (strictly more than half its area): leave it exactly where it is.
    if (2 * area(frame.intersected(visible)) > area(frame))
        return std::nullopt;
    const QSize size(std::min(frame.width(), visible.width()), std::min(frame.height(), visible.height()));
    return QRect(QPoint(visible.x() + (visible.width() - size.width()) / 2,
                     visible.y() + (visible.height() - size.height()) / 2),
        size);
}

bool isPlaceable(const QWidget *window)
{
    if (!window || !window->isWindow() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

void bringToActiveScreen(QWidget *window)
{
    if (!isPlaceable(window))
        return;
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append({ screen->geometry(), screen->availableGeometry() });
    std::optional<Screen> primary;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        primary = Screen { screen->geometry(), screen->availableGeometry() };
    const QRect frame = window->frameGeometry();
    const std::optional<QRect> placed = placement(frame, QCursor::pos(), screens, primary);
    if (!placed)
        return;
    // The frame is placed; the window manager's decoration keeps its size around the content.
    const QSize decoration = frame.size() - window->size();
    window->resize((placed->size() - decoration).expandedTo(QSize(1, 1)));
    window->move(placed->topLeft());
}

void bringMainWindowToActiveScreen()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == u"Tavro" && window->windowType() == Qt::Window && isPlaceable(window)) {
            bringToActiveScreen(window);
            return;
        }
    }
}

} // namespace WindowPlacement
