#include "Utilities/WindowChrome.h"

#include "Utilities/Brand.h"
#include "Utilities/WindowPlacement.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace WindowChrome {

namespace {

constexpr const char *placedProperty = "tavroChromePlaced";
constexpr const char *watchedProperty = "tavroChromeWatched";

void placeOnce(QWidget *window)
{
    if (WindowChrome::wasPlaced(window))
        return;
    window->setProperty(placedProperty, true);
    QTimer::singleShot(0, window, [guard = QPointer<QWidget>(window)] {
        if (!guard)
            return;
        WindowPlacement::bringToActiveScreen(guard);
        WindowPlacement::fitInScreen(guard);
    });
    // The window manager's frame is known once the window is on the screen: a window that opened
    // larger than the screen's free area (its title bar included) is fitted into it then. One that
    // fits stays where the window manager placed it: where that is may not have reached the
    // window yet, and moving a window the user has just minimised brings it back, before the
    // program hears that it was minimised.
    if (QWindow *handle = window->windowHandle(); handle && !handle->isExposed())
        WindowPlacement::onFirstExpose(handle, [guard = QPointer<QWidget>(window)] {
            if (guard && WindowPlacement::largerThanScreen(guard))
                WindowPlacement::fitInScreen(guard);
        });
}

// Starts a window-manager move when the left button, pressed on the window itself (on its
// background or on a child that leaves presses to its parent), is dragged past the platform's
// drag distance: a click or a tap, however quick, leaves the window where it is. Places the
// window when it is first shown.
class WindowWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            placeOnce(static_cast<QWidget *>(watched));
            break;
        case QEvent::Resize: {
            // The window manager may answer a window's first size after it was fitted, setting it
            // back larger than the screen: it is fitted again, once the frame has settled. A window
            // that fits is left as it is.
            auto *window = static_cast<QWidget *>(watched);
            if (WindowChrome::wasPlaced(window) && WindowPlacement::largerThanScreen(window))
                QTimer::singleShot(0, window, [guard = QPointer<QWidget>(window)] {
                    if (guard && WindowPlacement::largerThanScreen(guard))
                        WindowPlacement::fitInScreen(guard);
                });
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_pressedAt = mouse->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_pressedAt)
                break;
            if (!mouse->buttons().testFlag(Qt::LeftButton)) {
                m_pressedAt.reset();
                break;
            }
            if ((mouse->globalPosition().toPoint() - *m_pressedAt).manhattanLength()
                < QApplication::startDragDistance())
                return true;
            m_pressedAt.reset();
            auto *window = static_cast<QWidget *>(watched);
            if (window->windowHandle())
                window->windowHandle()->startSystemMove();
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_pressedAt) {
                m_pressedAt.reset();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::optional<QPoint> m_pressedAt;
};

} // namespace

void apply(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Brand::paper);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    if (!window->property(watchedProperty).toBool()) {
        window->setProperty(watchedProperty, true);
        window->installEventFilter(new WindowWatcher(window));
    }
    if (window->isVisible())
        placeOnce(window);
}

bool wasPlaced(const QWidget *window)
{
    return window && window->property(placedProperty).toBool();
}

} // namespace WindowChrome

void WindowChrome::paperBackground(QWidget *window)
{
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Brand::paper);
    palette.setColor(QPalette::WindowText, Brand::ink);
    window->setPalette(palette);
}
