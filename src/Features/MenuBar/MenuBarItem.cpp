/*
 * Drives one tray icon from the application state and opens a popup panel beside it. Two state
 * signals lead to refresh, which redraws the icon only when its look changes but decides its
 * visibility each time. A click leads to togglePanel, which makes the panel on first use, fits it
 * to the screen and places it with panelFrame. The panel is then kept for later clicks.
 */
#include "Features/MenuBar/MenuBarItem.h"

#include "App/AppState.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Utilities/FocusChain.h"
#include "Utilities/MenuBarIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

MenuBarItem::MenuBarItem(
    AppState &appState, std::function<MenuBarPanel *()> makePanel, bool runningTests, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_makePanel(std::move(makePanel))
    , m_runningTests(runningTests)
    , m_tray(new QSystemTrayIcon(this))
    // Trays show icons as they are drawn, so the resting icon takes the desktop's own text
    // colour, read now: start-up later forces the light palette onto the program's windows.
    , m_restingInk(QGuiApplication::palette().color(QPalette::WindowText))
{
    // Activations for other reasons, such as a request for a context menu, are ignored.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    connect(&m_appState, &AppState::showMenuBarIconChanged, this, &MenuBarItem::refresh);
    connect(&m_appState, &AppState::dictationStateChanged, this, &MenuBarItem::refresh);
    refresh();
}

MenuBarItem::~MenuBarItem()
{
    // togglePanel leaves the panel without a parent, so it must be deleted here. The QPointer is
    // null if the panel is already gone, and deleting null does nothing.
    delete m_panel;
}

QString MenuBarItem::toolTip(bool recording)
{
    return recording ? QStringLiteral("Tavro, recording") : QStringLiteral("Tavro");
}

bool MenuBarItem::isRecordingShown() const
{
    return m_iconShown.value_or(false);
}

bool MenuBarItem::isInserted() const
{
    return !m_runningTests && m_appState.showMenuBarIcon();
}

void MenuBarItem::refresh()
{
    const bool recording = m_appState.dictationState().is(DictationState::Kind::listening);
    // m_iconShown is empty until the first call, so that call always draws the icon.
    if (!m_iconShown || *m_iconShown != recording) {
        m_tray->setIcon(MenuBarIcon::image(recording, m_restingInk));
        m_tray->setToolTip(toolTip(recording));
        m_iconShown = recording;
    }
    m_tray->setVisible(isInserted());
    if (!isInserted() && m_panel)
        m_panel->hide();
}

QRect MenuBarItem::panelFrame(QSize size, const QRect &icon, QPoint pointer, const QRect &available)
{
    // Cutting the size to the available area first also keeps the upper bounds of the two clamps
    // below from falling under their lower bounds.
    QRect frame(QPoint(), size.boundedTo(available.size()));
    if (icon.isValid() && !icon.isEmpty()) {
        // QRect::bottom() is the last row inside the rectangle: an icon 24 px high at y = 0 has
        // bottom 23, and the panel starts at 24.
        frame.moveTopLeft(QPoint(icon.left(), icon.bottom() + 1));
        if (frame.bottom() > available.bottom())
            frame.moveBottom(icon.top() - 1);
    } else {
        frame.moveTopLeft(pointer);
    }
    // right() is inclusive too: on a screen spanning 0 to 1919, a 300 px panel can start at 1620
    // at most.
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
    return frame;
}

void MenuBarItem::togglePanel()
{
    if (!m_panel) {
        MenuBarPanel *panel = m_makePanel ? m_makePanel() : nullptr;
        if (!panel)
            return;
        // Turns the panel into a top-level popup, whatever parent it was built with.
        panel->setParent(nullptr, Qt::Popup);
        m_panel = panel;
    }
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    const QRect icon = m_tray->geometry();
    // An empty icon geometry means the tray gives no position, so the pointer chooses the screen.
    const QPoint anchor = icon.isEmpty() ? QCursor::pos() : icon.center();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor, m_panel->sizeHint());
    auto *panel = static_cast<MenuBarPanel *>(m_panel.data());
    // The order matters: fitHeight limits the grid, adjustSize takes up the new height, and only
    // then is the size read for panelFrame.
    panel->fitHeight(available.height());
    panel->adjustSize();
    m_panel->setGeometry(panelFrame(m_panel->size(), icon, QCursor::pos(), available));
    m_panel->show();
    m_panel->activateWindow();
    // It holds the keyboard while it shows: the keyboard starts on its first control.
    FocusChain::focusFirstWhenShown(m_panel);
}
