#include "Features/MenuBar/MenuBarItem.h"

#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Utilities/Brand.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {
// The item's icon for a state: a dot, in the brand's orange while listening or processing.
QIcon stateIcon(const DictationState &state)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = state.is(DictationState::Kind::listening) || state.is(DictationState::Kind::processing);
    painter.setBrush(active ? Brand::orange : QColor(Qt::darkGray));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 4, 14, 14));
    return QIcon(pixmap);
}
} // namespace

MenuBarItem::MenuBarItem(AppState &appState, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_tray(new QSystemTrayIcon(this))
{
    m_tray->setToolTip(QStringLiteral("Tavro"));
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

bool MenuBarItem::isInserted() const
{
    return !TavroApp::isRunningTests() && m_appState.showMenuBarIcon();
}

void MenuBarItem::refresh()
{
    m_tray->setIcon(stateIcon(m_appState.dictationState()));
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
