#include "Features/MainWindow/MainWindowView.h"

#include "App/AppState.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/FadeIn.h"
#include "Features/MainWindow/TopBar.h"
#include "Features/MainWindow/WindowOpener.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "Utilities/Brand.h"
#include "Utilities/FocusChain.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int tabFadeMs = 180;
} // namespace

MainWindowView::MainWindowView(AppState &appState, AppRouter &router, UserIdentity identity, MainWindowScreens screens,
    std::function<void()> openWindow, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_router(router)
    , m_screens(std::move(screens))
    , m_openWindow(std::move(openWindow))
    , m_layout(new QVBoxLayout(this))
    , m_topBar(new TopBar(router, std::move(identity), this))
    , m_banners(new BannerStack(appState, m_screens.helpImproveBanner, m_screens.openFolder, this))
{
    setObjectName(QStringLiteral("MainWindowView"));
    setMinimumSize(960, 640);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_topBar);
    m_layout->addWidget(m_banners);
    connect(&router, &AppRouter::tabChanged, this, &MainWindowView::showScreen);
    connect(&router, &AppRouter::selectedSessionIDChanged, this, &MainWindowView::showScreen);
    connect(&router, &AppRouter::showPrivacyChanged, this, &MainWindowView::showScreen);
    m_screen = screenFor(router);
    m_content = factory(m_screen)(this);
    m_layout->addWidget(m_content, 1);
    // At once as well: the window may be asked to come back before this view has been shown.
    installOpener();
}

MainWindowView::Screen MainWindowView::screenFor(const AppRouter &router)
{
    switch (router.tab()) {
    case AppRouter::Tab::history:
        return router.selectedSessionID() ? Screen::sessionDetail : Screen::home;
    case AppRouter::Tab::voices:
        return Screen::voices;
    case AppRouter::Tab::dictionary:
        return Screen::dictionary;
    case AppRouter::Tab::collection:
        return Screen::collection;
    case AppRouter::Tab::settings:
        return router.showPrivacy() ? Screen::privacy : Screen::settings;
    case AppRouter::Tab::account:
        return Screen::account;
    }
    return Screen::home;
}

MainWindowScreens::Factory MainWindowView::factory(Screen screen) const
{
    MainWindowScreens::Factory made;
    switch (screen) {
    case Screen::home:
        made = m_screens.home;
        break;
    case Screen::sessionDetail:
        made = m_screens.sessionDetail;
        break;
    case Screen::voices:
        made = m_screens.voices;
        break;
    case Screen::dictionary:
        made = m_screens.dictionary;
        break;
    case Screen::collection:
        made = m_screens.collection;
        break;
    case Screen::privacy:
        made = m_screens.privacy;
        break;
    case Screen::settings:
        made = m_screens.settings;
        break;
    case Screen::account:
        made = m_screens.account;
        break;
    }
    // A screen left out of `screens` still shows something.
    return made ? made : [](QWidget *parent) { return new QWidget(parent); };
}

void MainWindowView::showScreen()
{
    const Screen wanted = screenFor(m_router);
    if (m_content && wanted == m_screen)
        return;
    const Screen left = m_screen;
    m_screen = wanted;
    QWidget *focused = QApplication::focusWidget();
    const bool keyboardInScreen = focused && m_content && m_content->isAncestorOf(focused);
    if (wanted == Screen::privacy)
        m_privacyOpener = focused && isAncestorOf(focused) ? focused : nullptr;
    // Later, not now: the change may come from a click inside the screen being replaced. The
    // settings stay, hidden, under the privacy page opened from them, so that they come back as
    // they were: on the same pane, with the control that opened the page.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        if (left == Screen::settings && wanted == Screen::privacy)
            m_settingsUnderPrivacy = m_content;
        else
            m_content->deleteLater();
    }
    if (wanted == Screen::settings && m_settingsUnderPrivacy) {
        m_content = m_settingsUnderPrivacy;
        m_settingsUnderPrivacy = nullptr;
    } else {
        if (m_settingsUnderPrivacy && wanted != Screen::privacy) {
            m_settingsUnderPrivacy->deleteLater();
            m_settingsUnderPrivacy = nullptr;
        }
        m_content = factory(wanted)(this);
    }
    m_layout->addWidget(m_content, 1);
    // At once, so that a screen that builds its content as it shows (the privacy page) has done so
    // before the keyboard is given to its first control.
    m_content->show();
    FadeIn::start(m_content, tabFadeMs);
    // The keyboard goes with the page, not to whatever follows the screen that went away; coming
    // back, to the control that opened the page, or the first of the screen when that is gone.
    if (left == Screen::privacy && keyboardInScreen && m_privacyOpener && m_privacyOpener->isVisible())
        m_privacyOpener->setFocus(Qt::OtherFocusReason);
    else if ((wanted == Screen::privacy && m_privacyOpener) || (left == Screen::privacy && keyboardInScreen))
        FocusChain::focusFirstWhenShown(m_content);
}

void MainWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    installOpener();
}

void MainWindowView::installOpener()
{
    if (m_openWindow)
        registerWindowOpener(m_appState, m_router, m_openWindow);
}

void MainWindowView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Brand::paper);
}
