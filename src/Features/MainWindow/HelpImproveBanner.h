#pragma once

#include "Platform/Bundle.h"

#include <QWidget>

#include <functional>

class AppRouter;
class PillButton;
class QAbstractButton;
class UsageAnalytics;
class UserDefaults;

// The one-time question whether Tavro may send anonymous daily counts and crash reports. "Yes,
// help out" turns both on, "No thanks" both off, "What's sent?" opens the privacy page without
// answering. Once answered ("analyticsDecided") it hides and takes no space, also when the
// settings are read again later.
class HelpImproveBanner final : public QWidget
{
    Q_OBJECT
public:
    // What the banner does to the crash reporter: start it when allowed, ask whether it runs,
    // close it.
    struct CrashReports
    {
        std::function<void()> startIfAllowed;
        std::function<bool()> isRunning;
        std::function<void()> close;

        // The process's own reporter, allowed by `defaults` and sending where `bundle` says.
        static CrashReports system(UserDefaults &defaults, const Bundle &bundle = Bundle::main());
    };

    HelpImproveBanner(AppRouter &router, UserDefaults &defaults, UsageAnalytics &analytics, CrashReports crashReports,
        QWidget *parent = nullptr);

    bool decided() const;

    void answerYes();
    void answerNo();
    void showWhatIsSent();

    QAbstractButton *whatIsSentButton() const { return m_whatIsSent; }
    PillButton *noButton() const { return m_no; }
    PillButton *yesButton() const { return m_yes; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    AppRouter &m_router;
    UserDefaults &m_defaults;
    UsageAnalytics &m_analytics;
    CrashReports m_crashReports;
    QAbstractButton *m_whatIsSent;
    PillButton *m_no;
    PillButton *m_yes;
};
