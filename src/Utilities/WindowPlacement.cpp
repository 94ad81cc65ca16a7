#include "Utilities/WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace WindowPlacement {

namespace {

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// Moves [start, start + length) by the least distance to lie in [low, low + room); a span longer
// than the room keeps its start at low.
int clampedStart(int start, int length, int low, int room)
{
    return std::max(low, std::min(start, low + room - length));
}

// The window with the window manager's frame around it, as far as it is known yet.
QRect frameOf(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle())
        return handle->frameGeometry();
    return window->frameGeometry();
}

QSize decorationOf(const QWidget *window)
{
    return frameOf(window).size() - window->size();
}

// The available area of the screen that holds most of `frame`, else the window's own screen.
std::optional<QRect> availableAreaFor(const QRect &frame, const QWidget *window)
{
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

// Gives a window the frame `frame`; the window manager's decoration keeps its size around the
// content.
void setFrame(QWidget *window, const QRect &frame, const QSize &decoration)
{
    if (frame.size() != frameOf(window).size())
        window->resize((frame.size() - decoration).expandedTo(QSize(1, 1)));
    if (frame.topLeft() != frameOf(window).topLeft())
        window->move(frame.topLeft());
}

void placeOverParentNow(QWidget *sheet)
{
    const QWidget *parent = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible() || !sheet->isWindow())
        return;
    const QRect over = frameOf(parent);
    QSize decoration = decorationOf(sheet);
    // Not framed yet: the window manager frames it as it framed its window.
    if (decoration.isNull() && !sheet->windowFlags().testFlag(Qt::FramelessWindowHint))
        decoration = decorationOf(parent);
    const QSize size = sheet->size() + decoration;
    const std::optional<QRect> available = availableAreaFor(over, parent);
    if (!available)
        return;
    const QPoint position = sheetPosition(over, size, *available);
    if (position != frameOf(sheet).topLeft())
        sheet->move(position);
}

// Runs `action` once, at the first time `window`'s native window is exposed on the screen.
class OnFirstExpose final : public QObject
{
public:
    OnFirstExpose(QWindow *window, std::function<void()> action)
        : QObject(window)
        , m_action(std::move(action))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            const auto action = std::move(m_action);
            deleteLater();
            action();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

class SheetKeeper final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *sheet = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show) {
            placeOverParentNow(sheet);
            // Framed by the window manager only once it is mapped: placed again with its frame.
            if (QWindow *handle = sheet->windowHandle(); handle && !handle->isExposed())
                onFirstExpose(handle, [guard = QPointer<QWidget>(sheet)] {
                    if (guard)
                        placeOverParentNow(guard);
                });
        } else if (event->type() == QEvent::Resize && sheet->isVisible()) {
            placeOverParentNow(sheet);
        }
        return false;
    }
};

} // namespace

QRect fitted(const QRect &frame, const QRect &available)
{
    const QSize size(std::min(frame.width(), available.width()), std::min(frame.height(), available.height()));
    return QRect(QPoint(clampedStart(frame.x(), size.width(), available.x(), available.width()),
                     clampedStart(frame.y(), size.height(), available.y(), available.height())),
        size);
}

QPoint sheetPosition(const QRect &window, const QSize &sheet, const QRect &available)
{
    const QPoint centred(
        window.x() + (window.width() - sheet.width()) / 2, window.y() + (window.height() - sheet.height()) / 2);
    return QPoint(clampedStart(centred.x(), sheet.width(), available.x(), available.width()),
        clampedStart(centred.y(), sheet.height(), available.y(), available.height()));
}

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
    const QRect frame = frameOf(window);
    const std::optional<QRect> placed = placement(frame, QCursor::pos(), screens, primary);
    if (!placed)
        return;
    setFrame(window, *placed, frame.size() - window->size());
}

void fitInScreen(QWidget *window)
{
    // Moving a minimised window would bring it back: Qt restores a window whose geometry is set.
    if (!isPlaceable(window)
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QRect frame = frameOf(window);
    const std::optional<QRect> available = availableAreaFor(frame, window);
    if (!available || available->isEmpty())
        return;
    const QRect inside = fitted(frame, *available);
    if (inside != frame)
        setFrame(window, inside, frame.size() - window->size());
}

bool largerThanScreen(const QWidget *window)
{
    const QRect frame = frameOf(window);
    const std::optional<QRect> available = availableAreaFor(frame, window);
    return available && (frame.width() > available->width() || frame.height() > available->height());
}

void onFirstExpose(QWindow *window, std::function<void()> action)
{
    new OnFirstExpose(window, std::move(action));
}

void keepOverParent(QWidget *sheet)
{
    sheet->installEventFilter(new SheetKeeper(sheet));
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
