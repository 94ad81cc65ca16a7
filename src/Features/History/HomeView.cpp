/*
 * Builds the Home screen and keeps its tiles in step with the rest of the application. The
 * constructor makes the tiles, connects each source of change to one or more refresh functions,
 * then runs those functions once for the first contents. A refresh function takes no news from the
 * signal: it reads the present state again and hands the whole of it to its tile. Figures that
 * depend on the date also hang on a single-shot timer, which refreshAll() sets again each time.
 * Clicks go the other way, to the router, the AppState or the function given in the environment.
 */
#include "Features/History/HomeView.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Core/Hotkeys/HotkeyManager.h"
#include "Features/History/HomeTiles.h"
#include "Features/History/HomeWeek.h"
#include "Features/History/SessionKey.h"
#include "Foundation/Clock.h"
#include "Models/Account.h"
#include "Models/ModelContext.h"
#include "Platform/SleepMonitor.h"
#include "Services/Account/AccountStore.h"
#include "Utilities/PillButton.h"
#include "Utilities/ScrollBars.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The clock is picked from m_environment, not from the parameter, which has been moved from by
// then. This relies on m_environment being declared before m_clock in the class. The clock is kept
// by reference, so one passed in must outlive the view.
HomeView::HomeView(AppState &appState, AppRouter &router, ModelContext &context, AccountStore &accountStore,
    Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_router(router)
    , m_context(context)
    , m_accountStore(accountStore)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? *m_environment.clock : Clock::system())
    , m_dayTimer(new QTimer(this))
{
    setObjectName(u"HomeView"_qs);
    const QLocale locale = m_environment.locale;
    // The model gets a function instead of a finished SessionDates, so that the calendar and the
    // time can be read anew. The locale is copied once and stays the same for the life of the
    // view.
    m_sessions = new SessionListModel(
        context, [this, locale] { return SessionDates(calendar(), now(), locale); }, this);
    // Made before the view connects to didSave itself. Slots run in the order they were connected,
    // so on a save the kept week is dropped before refreshAccount() asks for it.
    m_week = new HomeWeek(context, this);

    // Where the banners over it leave the screen less room than its tiles need (the window at its
    // smallest), the screen scrolls rather than laying its tiles over one another.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    ScrollBars::apply(*scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    // These side margins and the two gaps of the top row, 18 + 18 + 12 + 12, are the 60 that
    // unit() takes off the width; change them together.
    column->setContentsMargins(18, 0, 18, 18);
    column->setSpacing(12);

    m_topRow = new QWidget;
    m_topRow->setFixedHeight(250);
    auto *top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    m_hero = new HomeHero;
    m_tavry = new HomeTavryTile;
    m_voice = new HomeVoiceTile;
    top->addWidget(m_hero);
    // Only this tile stretches. The other two get fixed widths in resizeEvent(), and what is left
    // over comes to 1.25 units.
    top->addWidget(m_tavry, 1);
    top->addWidget(m_voice);
    column->addWidget(m_topRow);

    m_stats = new HomeStatsStrip;
    m_stats->setFixedHeight(92);
    column->addWidget(m_stats);
    m_recent = new HomeRecentTile(*m_sessions);
    column->addWidget(m_recent, 1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    // The row the arrow keys stand on comes into sight, ring and all, when Home scrolls.
    HomeRecentList *rows = m_recent->rows();
    connect(rows->selectionModel(), &QItemSelectionModel::currentChanged, this, [rows, scroll](const QModelIndex &row) {
        // A current row that changes while the list has no focus does not move the page.
        if (!row.isValid() || !rows->hasFocus())
            return;
        const QRect shown = rows->visualRect(row);
        // visualRect() answers in the list viewport's coordinates, while ensureVisible() wants
        // those of the scrolled page.
        const QPoint centre = rows->viewport()->mapTo(scroll->widget(), shown.center());
        // The margins reach one past each edge: a rectangle's centre lies half a pixel before its middle.
        scroll->ensureVisible(centre.x(), centre.y(), shown.width() / 2 + 1, shown.height() / 2 + 1);
    });

    connect(m_hero->button(), &QAbstractButton::clicked, this, &HomeView::dictate);
    connect(m_tavry->button(), &QAbstractButton::clicked, this, [this] { m_router.go(AppRouter::Tab::collection); });
    connect(m_voice->button(), &QAbstractButton::clicked, this, [this] { m_router.go(AppRouter::Tab::voices); });
    connect(m_recent, &HomeRecentTile::sessionOpened, this, &HomeView::openSession);
    connect(m_recent, &HomeRecentTile::allSessionsRequested, this, &HomeView::openNewest);

    connect(&appState, &AppState::dictationStateChanged, this, &HomeView::refreshHero);
    // The hands-free mode and the key combination appear both in the hero and in the recent tile,
    // so either change redraws both.
    connect(&appState, &AppState::handsFreeModeChanged, this, [this] {
        refreshHero();
        refreshRecent();
    });
    connect(&appState.hotkeyManager(), &HotkeyManager::currentComboChanged, this, [this] {
        refreshHero();
        refreshRecent();
    });
    connect(&appState, &AppState::selectedOutputModeChanged, this, &HomeView::refreshVoice);
    connect(&appState, &AppState::activePersonaChanged, this, &HomeView::refreshVoice);
    connect(&accountStore, &AccountStore::accountChanged, this, &HomeView::refreshAccount);
    connect(m_week, &HomeWeek::changed, this, &HomeView::refreshWeek);
    // A save may change the account's counters, the active voice's shown fields and the count.
    connect(&context, &ModelContext::didSave, this, [this] {
        // On a save the week's changed() has already run refreshAccount(), so this second run
        // finds the week in the cache and makes no further session query for it.
        refreshAccount();
        refreshVoice();
        refreshRecent();
    });
    if (m_environment.sleep)
        connect(m_environment.sleep, &SleepMonitor::didWake, this, &HomeView::refreshAll);
    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, &HomeView::refreshAll);

    // The signals report only later changes, so the first contents are read here.
    refreshHero();
    refreshVoice();
    refreshAccount();
    refreshWeek();
    refreshRecent();
    armDayTimer();
}

HomeView::~HomeView() = default;

Calendar HomeView::calendar() const
{
    return m_environment.calendar ? m_environment.calendar() : Calendar::current();
}

QDateTime HomeView::now() const
{
    return m_clock.now();
}

void HomeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At a width of 1035 the unit is 300: the hero gets 345, the voice tile 255 and the middle
    // tile the remaining 375. Below 60 the unit would be negative, which is no valid widget width,
    // hence the floor of zero.
    const qreal u = std::max<qreal>(0, unit(width()));
    m_hero->setFixedWidth(qRound(1.15 * u));
    m_voice->setFixedWidth(qRound(0.85 * u));
}

void HomeView::dictate()
{
    // The state now, not the one the button was drawn with.
    const HomeFigures::HeroAction action = HomeFigures::heroButton(m_appState.dictationState()).action;
    // A function given in the environment replaces the AppState call; the two never both run.
    if (m_environment.dictate) {
        m_environment.dictate(action);
        return;
    }
    switch (action) {
    case HomeFigures::HeroAction::start:
        m_appState.startDictation();
        break;
    case HomeFigures::HeroAction::stop:
        m_appState.stopDictation();
        break;
    case HomeFigures::HeroAction::cancelIfStalled:
        m_appState.cancelIfStalled();
        break;
    }
}

void HomeView::openSession(const QUuid &id)
{
    if (m_router.tab() != AppRouter::Tab::history)
        m_router.setTab(AppRouter::Tab::history);
    m_router.setSelectedSessionID(id);
}

void HomeView::openNewest()
{
    QList<std::shared_ptr<DictationSession>> newest;
    // With no sessions, or when the store cannot be read, the click leaves the screen as it is.
    try {
        newest = m_context.fetch<DictationSession>(SessionFetch::newestFirst({}, 1));
    } catch (const StoreError &) {
        return;
    }
    if (!newest.isEmpty())
        openSession(newest.constFirst()->id());
}

// The hero and the voice tile are left out because nothing they show depends on the day or the
// time. Starting the timer again replaces a wait already running, so extra calls, as on waking, do
// not pile up timers.
void HomeView::refreshAll()
{
    m_sessions->refreshDates();
    refreshAccount();
    refreshWeek();
    refreshRecent();
    armDayTimer();
}

QList<HomeFigures::DayBar> HomeView::weekDays()
{
    // A store failure gives an empty chart, and the account's figures beside it are still shown.
    // HomeWeek keeps no result from a failed read, so the next call tries again.
    try {
        return m_week->days(now(), calendar(), m_environment.locale);
    } catch (const StoreError &) {
        return {};
    }
}

void HomeView::refreshHero()
{
    m_hero->show(m_appState.dictationState(), m_appState.handsFreeMode(), m_appState.hotkeyManager().currentCombo());
}

void HomeView::refreshVoice()
{
    // The shared pointer is held here so that the persona outlives the call that takes it as a
    // bare pointer.
    const std::shared_ptr<Persona> voice = m_appState.effectivePersona();
    m_voice->show(HomeFigures::voiceTile(m_appState.selectedOutputMode(), voice.get()));
}

void HomeView::refreshAccount()
{
    const std::shared_ptr<Account> account = m_accountStore.account();
    // One reading of calendar and time serves both the week's words and the streak, so the two
    // cannot fall on different sides of midnight.
    const Calendar cal = calendar();
    const QDateTime at = now();
    const qint64 allTime = account ? account->wordsAllTime() : 0;
    const QStringList unlocked = account ? account->specialsUnlocked() : QStringList();
    m_tavry->show(HomeFigures::mascotTile(allTime, unlocked), m_environment.locale);
    HomeStatsStrip::Figures figures;
    // Without an account the counters are zero, and this flag tells that apart from an account
    // that has counted nothing. The bars are filled either way, since they come from the stored
    // sessions.
    figures.hasAccount = account != nullptr;
    figures.wordsAllTime = allTime;
    figures.wordsThisWeek = account ? account->wordsThisWeekShown(at, cal) : 0;
    figures.streakDays = account ? account->streakDaysShown(at, cal) : 0;
    figures.days = weekDays();
    m_stats->show(figures, m_environment.locale);
}

void HomeView::refreshWeek()
{
    // The bars travel in the same Figures as the account's counters, so a changed week redraws the
    // whole strip.
    refreshAccount();
}

void HomeView::refreshRecent()
{
    qint64 count = 0;
    try {
        count = m_context.fetchCount<DictationSession>();
    } catch (const StoreError &) {
        // A count that cannot be read is shown as no sessions.
        count = 0;
    }
    m_recent->show(count, m_appState.handsFreeMode(), m_appState.hotkeyManager().currentCombo().displayString(),
        m_environment.locale);
}

void HomeView::armDayTimer()
{
    // At the next midnight, but at least every minute: a new time zone shows within a minute.
    const Calendar cal = calendar();
    const QDateTime at = now();
    const QDateTime midnight = cal.addingDays(cal.startOfDay(at), 1);
    // The extra 50 ms put the timeout just past midnight: at 23:59:30 the wait is 30,050 ms, at
    // noon it is cut to 60,000. Without a valid midnight it is one minute.
    qint64 wait = midnight.isValid() ? at.msecsTo(midnight) + 50 : 60'000;
    // The lower bound keeps a midnight that is already past from setting off timeouts without
    // pause, and the upper one makes the conversion to int lossless.
    wait = std::clamp<qint64>(wait, 50, 60'000);
    m_dayTimer->start(int(wait));
}
