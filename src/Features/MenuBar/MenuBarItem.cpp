#include "Features/MenuBar/MenuBarItem.h"

#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Utilities/MenuBarIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

MenuBarItem::MenuBarItem(AppState &appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_tray(new QSystemTrayIcon(this))
    // Trays show icons as they are drawn, so the resting icon takes the desktop's own text
    // colour, read now: start-up later forces the light palette onto the program's windows.
    , m_restingInk(QGuiApplication::palette().color(QPalette::WindowText))
{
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
    return !TavroApp::isRunningTests() && m_appState.showMenuBarIcon();
}

void MenuBarItem::refresh()
{
    const bool recording = m_appState.dictationState().is(DictationState::Kind::listening);
    if (!m_iconShown || *m_iconShown != recording) {
        m_tray->setIcon(MenuBarIcon::image(recording, m_restingInk));
        m_tray->setToolTip(toolTip(recording));
        m_iconShown = recording;
    }
    m_tray->setVisible(isInserted());
    if (!isInserted() && m_panel)
        m_panel->hide();
}

void MenuBarItem::togglePanel()
{
    if (!m_panel) {
        m_panel = new QWidget(nullptr, Qt::Popup);
        auto *layout = new QVBoxLayout(m_panel);
        layout->addWidget(new PlaceholderView(QStringLiteral("MenuBarPanel"), m_panel));
        m_panel->resize(320, 420);
    }
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    QRect frame = m_panel->geometry();
    frame.moveTopLeft(QCursor::pos());
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        const QRect area = screen->availableGeometry();
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    }
    m_panel->setGeometry(frame);
    m_panel->show();
}
