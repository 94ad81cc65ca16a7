#pragma once

#include "Features/History/HomeFigures.h"
#include "Features/History/SessionListModel.h"
#include "Foundation/Calendar.h"

#include <QLocale>
#include <QWidget>

#include <functional>

class AccountStore;
class AppRouter;
class AppState;
class Clock;
class HomeHero;
class HomeRecentTile;
class HomeStatsStrip;
class HomeTavryTile;
class HomeVoiceTile;
class HomeWeek;
class ModelContext;
class QTimer;
class SleepMonitor;

// What the Home screen takes from its surroundings besides the application's objects.
struct HomeEnvironment
{
    // The time; the system's own when unset.
    Clock *clock = nullptr;
    // The user's calendar, asked afresh each time; Calendar::current when unset.
    std::function<Calendar()> calendar;
    QLocale locale;
    // Refreshes the figures on waking when given.
    SleepMonitor *sleep = nullptr;
    // Runs the hero's action; by default the matching call on the AppState.
    std::function<void(HomeFigures::HeroAction)> dictate;
};

// The History tab's screen while no session is chosen: the hero with the dictation button, the
// collection character, the active voice, the statistics with the week chart, and the recent
// sessions. Every figure follows the store's saves, the account, the dictation state and the
// settings it shows, and the day: at midnight, on waking and every minute (which catches a new
// time zone) it reads the calendar and the time again.
class HomeView final : public QWidget
{
    Q_OBJECT
public:
    using Environment = HomeEnvironment;

    HomeView(AppState &appState, AppRouter &router, ModelContext &context, AccountStore &accountStore,
        Environment environment = {}, QWidget *parent = nullptr);
    ~HomeView() override;

    // The width unit: the top row's tiles are 1.15, 1.25 and 0.85 of it.
    static qreal unit(qreal width) { return (width - 60) / 3.25; }

    // The hero's click: reads the dictation state at this moment.
    void dictate();
    // Opens a session's detail in the History tab.
    void openSession(const QUuid &id);
    // "All sessions": the newest session of all, whatever the search.
    void openNewest();
    // Reads the calendar, the time and every figure again now.
    void refreshAll();

    HomeHero *hero() const { return m_hero; }
    HomeTavryTile *tavryTile() const { return m_tavry; }
    HomeVoiceTile *voiceTile() const { return m_voice; }
    HomeStatsStrip *statsStrip() const { return m_stats; }
    HomeRecentTile *recentTile() const { return m_recent; }
    SessionListModel *sessions() const { return m_sessions; }
    QList<HomeFigures::DayBar> weekDays();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshHero();
    void refreshVoice();
    void refreshAccount();
    void refreshWeek();
    void refreshRecent();
    void armDayTimer();
    Calendar calendar() const;
    QDateTime now() const;

    AppState &m_appState;
    AppRouter &m_router;
    ModelContext &m_context;
    AccountStore &m_accountStore;
    Environment m_environment;
    Clock &m_clock;
    SessionListModel *m_sessions;
    HomeWeek *m_week;
    HomeHero *m_hero;
    HomeTavryTile *m_tavry;
    HomeVoiceTile *m_voice;
    HomeStatsStrip *m_stats;
    HomeRecentTile *m_recent;
    QWidget *m_topRow;
    QTimer *m_dayTimer;
};
