#pragma once

#include "App/AppRouter.h"
#include "Features/MainWindow/MainWindowScreens.h"
#include "Platform/UserIdentity.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;
class BannerStack;
class QVBoxLayout;
class TopBar;

// The main window's content, top to bottom: the top bar, the banner stack and the screen the
// router chooses. Only the chosen screen exists: it is made when it becomes the content and
// deleted when another takes its place, except the settings under the privacy page opened from
// them, which stay hidden until the page goes and come back as they were. The privacy page opens
// with the keyboard on its first control and gives it back to the control that opened it. Each
// time it comes on screen it installs the window opener with `openWindow`, so the rest of the
// application can bring the window back on a tab.
class MainWindowView final : public QWidget
{
    Q_OBJECT
public:
    // Which screen shows, by the router's tab, session and privacy flag.
    enum class Screen { home, sessionDetail, voices, dictionary, collection, privacy, settings, account };

    MainWindowView(AppState &appState, AppRouter &router, UserIdentity identity, MainWindowScreens screens,
        std::function<void()> openWindow, QWidget *parent = nullptr);

    static Screen screenFor(const AppRouter &router);

    TopBar *topBar() const { return m_topBar; }
    BannerStack *banners() const { return m_banners; }
    // The screen shown now.
    QWidget *content() const { return m_content; }
    Screen screen() const { return m_screen; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showScreen();
    void installOpener();
    MainWindowScreens::Factory factory(Screen screen) const;

    AppState &m_appState;
    AppRouter &m_router;
    MainWindowScreens m_screens;
    std::function<void()> m_openWindow;
    QVBoxLayout *m_layout;
    TopBar *m_topBar;
    BannerStack *m_banners;
    QPointer<QWidget> m_content;
    Screen m_screen = Screen::home;
    // The control that had the keyboard when the privacy page opened, which has it again when the
    // page closes, if it is still there.
    QPointer<QWidget> m_privacyOpener;
    // The settings screen, hidden under the privacy page opened from it.
    QPointer<QWidget> m_settingsUnderPrivacy;
};
