/*
 * Keeps one page at a time in the settings window's column and swaps it when the router's privacy
 * flag changes. The constructor lays out the top bar, then showContent places the first page and
 * runs again on each change. A settings view left for the privacy page is parked and reused, while
 * a closed privacy page is deleted. Notices sit in their own strip, which eventFilter shows and
 * hides with them.
 */
#include "Features/Settings/SettingsSceneRoot.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/Banners.h"
#include "Features/Settings/SettingsView.h"
#include "Utilities/Brand.h"
#include "Utilities/FocusChain.h"
#include "Utilities/Wordmark.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsSceneRoot::SettingsSceneRoot(
    AppRouter &router, Factory makeSettingsView, Factory makePrivacyView, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_makeSettingsView(std::move(makeSettingsView))
    , m_makePrivacyView(std::move(makePrivacyView))
{
    setObjectName(QStringLiteral("settingsSceneRoot"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Brand::paper);
    palette.setColor(QPalette::WindowText, Brand::ink);
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(0);
    auto *topBar = new QWidget(this);
    topBar->setFixedHeight(52);
    auto *bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(42, 0, 24, 0);
    bar->addWidget(new Wordmark(19, Brand::ink, topBar));
    bar->addStretch(1);
    column->addWidget(topBar);
    connect(&router, &AppRouter::showPrivacyChanged, this, &SettingsSceneRoot::showContent);
    // Called directly for the first page, since the signal reports only later changes; the top bar
    // must already be in the column.
    showContent();
}

void SettingsSceneRoot::showContent()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Read before anything is hidden, because hiding the page that holds the focus makes Qt move
    // it elsewhere.
    QWidget *focused = QApplication::focusWidget();
    const bool keyboardInContent = focused && m_content && m_content->isAncestorOf(focused);
    if (m_router.showPrivacy()) {
        // The settings stay, hidden, under the page, and come back as they were.
        m_opener = keyboardInContent ? focused : nullptr;
        if (m_content) {
            column->removeWidget(m_content);
            m_content->hide();
        }
        // Parked here for the other branch to find. If the router starts on privacy, m_content is
        // null, so the first return builds the settings view instead.
        m_settings = m_content;
        m_content = m_makePrivacyView(this);
    } else {
        if (m_content) {
            column->removeWidget(m_content);
            m_content->hide();
            // Deletion waits for the event loop, as the change may come from a control in this
            // page whose handler is still running.
            m_content->deleteLater();
        }
        m_content = m_settings ? m_settings.data() : m_makeSettingsView(this);
        m_settings = nullptr;
    }
    column->addWidget(m_content, 1);
    m_content->show();
    // Opened from the keyboard, the page has it on its first control; coming back, the control
    // that opened the page has it again.
    if (m_router.showPrivacy() && m_opener)
        FocusChain::focusFirstWhenShown(m_content);
    else if (!m_router.showPrivacy() && keyboardInContent && m_opener && m_opener->isVisible())
        m_opener->setFocus(Qt::OtherFocusReason);
    else if (!m_router.showPrivacy() && keyboardInContent)
        FocusChain::focusFirstWhenShown(m_content);
}

void SettingsSceneRoot::setNotices(QWidget *notices)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    auto *strip = new QWidget(this);
    auto *margins = new QVBoxLayout(strip);
    // Beside the page's own margins, as the main window's banners are.
    margins->setContentsMargins(18, 0, 18, 10);
    margins->addWidget(notices);
    // The strip takes no room while the notices hide themselves.
    strip->setVisible(!notices->isHidden());
    notices->installEventFilter(this);
    m_notices = strip;
    // Index 1 is right below the top bar. A page already there moves down to 2, and later pages
    // are appended after the strip.
    column->insertWidget(1, strip);
}

bool SettingsSceneRoot::eventFilter(QObject *watched, QEvent *event)
{
    // ShowToParent reaches a widget even while its parent is hidden, which a plain Show does not,
    // so notices showing themselves inside the hidden strip can still bring it back.
    if (m_notices && watched->parent() == m_notices
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        m_notices->setVisible(event->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, event);
}

SettingsSceneRoot *SettingsSceneRoot::forApplication(TavroApp &app, Factory makePrivacyView, QWidget *parent)
{
    // The factory keeps a reference to app, so app must outlive the root.
    auto makeSettingsView = [&app](QWidget *parent) {
        SettingsView::Environment environment = SettingsView::environment(app, app.settingsRouter());
        // The settings window shows no Account tab of its own: the main window opens on it.
        environment.openAccount = [&app] {
            if (const auto open = app.appState().openMainWindow())
                open(AppRouter::Tab::account);
        };
        return new SettingsView(std::move(environment), SettingsSection::shortcuts, parent);
    };
    auto *root = new SettingsSceneRoot(app.settingsRouter(), makeSettingsView, std::move(makePrivacyView), parent);
    root->setNotices(new NoticeSlot(app.appState(), NoticeSlot::Place::ownWindow, {}, root));
    return root;
}
