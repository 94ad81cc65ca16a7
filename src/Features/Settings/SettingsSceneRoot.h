#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppRouter;
class TavroApp;

// The settings window's content: a top bar with the wordmark, and under it the settings view
// opened on Shortcuts, or the privacy page while the window's router says so. The page is made
// afresh each time it opens; the settings stay, hidden, under it, and come back as they were, on
// the same pane. Opened from the keyboard, the page has it on its first control and gives it back
// to the control that opened it. The notices raised in the window show under the top bar.
class SettingsSceneRoot final : public QWidget
{
    Q_OBJECT
public:
    using Factory = std::function<QWidget *(QWidget *parent)>;

    SettingsSceneRoot(AppRouter &router, Factory makeSettingsView, Factory makePrivacyView, QWidget *parent = nullptr);

    // Over the running application and its settings router; the account entry opens the main
    // window on the Account tab.
    static SettingsSceneRoot *forApplication(TavroApp &app, Factory makePrivacyView, QWidget *parent = nullptr);

    // The page shown now.
    QWidget *content() const { return m_content; }
    // Shows `notices` (the window's notices, which hide themselves while there are none) between
    // the top bar and the page.
    void setNotices(QWidget *notices);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showContent();

    AppRouter &m_router;
    Factory m_makeSettingsView;
    Factory m_makePrivacyView;
    QPointer<QWidget> m_content;
    // The settings view, hidden under the privacy page.
    QPointer<QWidget> m_settings;
    // The control that had the keyboard when the privacy page opened.
    QPointer<QWidget> m_opener;
    // What holds the window's notices, shown while they are.
    QPointer<QWidget> m_notices;
};
