#pragma once

#include "Core/Audio/AudioInputDeviceInfo.h"
#include "Features/Settings/SettingsFields.h"
#include "Features/Settings/SettingsSection.h"
#include "Foundation/CancelToken.h"
#include "Services/Account/CloudQuota.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppRouter;
class AppState;
class AuthClient;
class BrandLabel;
class Clock;
class ConfirmationDialog;
class LoginItem;
class QScrollArea;
class QVBoxLayout;
class RunningProcesses;
class SidebarRow;
class SignInView;
class TavroApp;
class Tile;
class UsageAnalytics;
class UsageStore;
class UserDefaults;

// The settings: a sidebar of sections ending in the account card, and on the right, under the
// section's title and subtitle, the pane of the selected section, which scrolls. It opens on the
// section it is given and remembers nothing when it goes away.
//
// Each time it is shown it reads the microphones and the autostart entry's real state again and
// asks the backend for the cloud allowance (given up if it is hidden first). A change of the
// history's keeping period purges at once. The panes raise the sign-in sheet and the two
// confirmation dialogs through it.
class SettingsView final : public QWidget
{
    Q_OBJECT
public:
    // What the view works with; it makes none of it.
    struct Environment
    {
        AppState *appState = nullptr;
        AuthClient *auth = nullptr;
        UsageStore *usage = nullptr;
        // The window's router: the privacy pane opens the privacy page through it.
        AppRouter *router = nullptr;
        UserDefaults *defaults = nullptr;
        LoginItem *loginItem = nullptr;
        RunningProcesses *processes = nullptr;
        UsageAnalytics *analytics = nullptr;
        // The trigger test's time.
        Clock *clock = nullptr;
        // Where crash reports would go; none hides their switch.
        std::optional<QString> crashReportAddress;
        std::function<void(bool)> setSendCrashReports;
        QString appVersion = QStringLiteral("1.0");
        QString buildNumber = QStringLiteral("1");
        // Whether the desktop shows a system tray.
        std::function<bool()> trayAvailable;
        // The account entry of the sidebar; unset: the router goes to the Account tab.
        std::function<void()> openAccount;
    };
    // The running application's objects, with `router` as the window's router.
    static Environment environment(TavroApp &app, AppRouter &router);

    SettingsView(Environment environment, SettingsSection section, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsSection section() const { return m_section; }
    // What the sidebar row of `section` does.
    void choose(SettingsSection section);
    SettingsFields &fields() const { return *m_fields; }
    const Environment &env() const { return m_env; }

    // The view-local flags.
    bool isRecordingShortcut() const { return m_isRecordingShortcut; }
    bool isRecordingSecondShortcut() const { return m_isRecordingSecondShortcut; }
    QList<AudioInputDeviceInfo> microphones() const { return m_microphones; }

    // The three presentations the panes raise; each is shown over this view's window.
    void presentSignIn();
    void confirmClearHistory();
    void confirmRerunSetup();
    SignInView *signInSheet() const;
    ConfirmationDialog *clearHistoryDialog() const;
    ConfirmationDialog *rerunSetupDialog() const;

    // Deletes the whole history in one statement and saves; a failure is told as a notice and
    // changes nothing (the dictations waiting to be saved still wait).
    void clearHistory();

    // The parts on screen, for tests and the gallery.
    QList<SidebarRow *> sidebarRows() const { return m_sidebarRows; }
    QWidget *pane() const { return m_pane; }
    BrandLabel *headerTitle() const { return m_headerTitle; }
    BrandLabel *headerSubtitle() const { return m_headerSubtitle; }
    Tile *accountCard() const { return m_accountCard; }
    BrandLabel *accountLine() const { return m_accountLine; }
    // The allowance bar's remaining fraction, none when no bar is shown.
    std::optional<qreal> allowanceFraction() const;
    QScrollArea *scrollArea() const { return m_scroll; }

    // The account card's text for an allowance (none: the sign-in prompt), and its bar's fraction
    // (none: no bar).
    static QString allowanceLine(const std::optional<CloudQuota> &quota);
    static std::optional<qreal> allowanceFraction(const std::optional<CloudQuota> &quota);
    // The trigger test's answer: a press at `press` on the monotonic clock was heard when
    // 0 <= now - press < 2.5 s.
    static bool isHeard(std::optional<std::chrono::nanoseconds> press, std::chrono::nanoseconds now);
    // The privacy pane's caption under the saved count.
    static QString savedCaption(qint64 count);
    // The microphone picker's entries (label, tag), "System Default" first.
    static QList<std::pair<QString, QString>> microphoneEntries(
        const QList<AudioInputDeviceInfo> &devices, const std::optional<QString> &selected);

    // Pane building blocks.
    static Tile *card(const QColor &bg, const QColor &fg, int spacing, const QList<QWidget *> &content);
    static BrandLabel *cardTitle(const QString &text);
    static BrandLabel *note(const QString &text, const QColor &color);
    static Tile *rows(const QList<QWidget *> &content);
    static QWidget *line();

Q_SIGNALS:
    void sectionChanged();
    void recordingChanged();
    void microphonesChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildSidebar();
    void buildAccountCard();
    void refreshAccountCard();
    void showSection();
    QWidget *buildPane(SettingsSection section);
    QWidget *shortcutsPane();
    QWidget *accuracyPane();
    QWidget *writingPane();
    QWidget *soundPane();
    QWidget *permissionsPane();
    QWidget *privacyPane();
    QWidget *generalPane();
    void setRecording(bool main, bool recording);
    void retentionChanged();
    void flipLaunchAtLogin(bool on);

    Environment m_env;
    std::unique_ptr<SettingsFields> m_fields;
    SettingsSection m_section;
    bool m_isRecordingShortcut = false;
    bool m_isRecordingSecondShortcut = false;
    QList<AudioInputDeviceInfo> m_microphones;
    qint64 m_retentionDays = 0;
    std::unique_ptr<CancelSource> m_refresh;

    QList<SidebarRow *> m_sidebarRows;
    Tile *m_accountCard = nullptr;
    BrandLabel *m_accountLine = nullptr;
    QWidget *m_allowanceBar = nullptr;
    QWidget *m_signInButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    BrandLabel *m_headerTitle = nullptr;
    BrandLabel *m_headerSubtitle = nullptr;
    QVBoxLayout *m_paneColumn = nullptr;
    QWidget *m_pane = nullptr;
    QPointer<SignInView> m_signIn;
    QPointer<ConfirmationDialog> m_clearDialog;
    QPointer<ConfirmationDialog> m_rerunDialog;
};
