/*
 * Takes one reusable window through hidden, shown and fading. present() puts in a new card, places
 * the window and starts a countdown; the countdown or a click calls dismiss(), and finishFade()
 * hides the window at the end. Both waits are coroutines that outlast the call that started them,
 * so each carries a guarded pointer and the generation it belongs to, and gives up if the panel is
 * gone or a newer card has come.
 */
#include "Features/Collection/CelebrationPanel.h"

#include "Features/Collection/CelebrationCard.h"
#include "Foundation/Clock.h"
#include "Platform/Compositor.h"
#include "Platform/FloatingWindow.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/ReduceMotion.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

namespace {
// Fills in only the functions left unset, so the panel can call these four without testing them.
// The clock and the random generator may stay null here.
CelebrationPanel::Environment withDefaults(CelebrationPanel::Environment environment)
{
    if (!environment.pointer)
        environment.pointer = [] { return QCursor::pos(); };
    if (!environment.screens) {
        environment.screens = [] {
            QList<CelebrationPanel::Screen> screens;
            for (const QScreen *screen : QGuiApplication::screens())
                screens.append({ screen->geometry(), screen->availableGeometry() });
            return screens;
        };
    }
    if (!environment.compositing) {
        environment.compositing = [] {
            // Only an X display can lack a compositor.
            return QGuiApplication::platformName() != u"xcb"_qs || Compositor::isRunning();
        };
    }
    if (!environment.reduceMotion)
        environment.reduceMotion = [] { return ReduceMotion::isOn(); };
    return environment;
}
} // namespace

CelebrationPanel &CelebrationPanel::shared()
{
    // Never destroyed: it lives as long as the process, only ever hidden.
    static CelebrationPanel *panel = new CelebrationPanel();
    return *panel;
}

CelebrationPanel::CelebrationPanel()
    : CelebrationPanel(Environment())
{ }

// m_clock is chosen from m_environment, which must therefore stay declared before it. A clock
// passed in has to outlive the panel and its pending waits, which hold it by reference.
CelebrationPanel::CelebrationPanel(Environment environment, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_environment(withDefaults(std::move(environment)))
    , m_clock(m_environment.clock ? *m_environment.clock : Clock::system())
{
    setWindowTitle(tr("New Tavry unlocked"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, CelebrationCard::width, 460);
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(int(fadeFor.count()));
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
}

CelebrationPanel::~CelebrationPanel() = default;

std::optional<QRect> CelebrationPanel::placement(const QSize &size, const QPoint &pointer, const QList<Screen> &screens)
{
    if (screens.isEmpty())
        return std::nullopt;
    const Screen *chosen = &screens.constFirst();
    for (const Screen &screen : screens) {
        if (screen.geometry.contains(pointer)) {
            chosen = &screen;
            break;
        }
    }
    const QRect area = chosen->available;
    const int x = area.x() + (area.width() - size.width()) / 2;
    // A 360 by 460 panel in a usable area of 1920 by 1040 at the origin goes to x = (1920 - 360) /
    // 2 = 780 and y = 1040 - 70 - 460 = 510.
    const int y = area.y() + area.height() - bottomGap - size.height();
    return QRect(QPoint(x, y), size);
}

void CelebrationPanel::present(const Unlock &unlock, std::function<void()> openCollection)
{
    // From here on, waits started for earlier cards no longer match and leave the panel alone.
    ++m_generation;
    if (m_countdown)
        m_countdown->cancel();
    // A fade cut short leaves the window partly clear, so it is stopped first and the opacity put
    // back.
    m_fade->stop();
    setWindowOpacity(1.0);

    const QPointer<CelebrationPanel> self(this);
    auto *card = new CelebrationCard(
        unlock,
        [self, openCollection = std::move(openCollection)] {
            if (self)
                self->dismiss();
            if (openCollection)
                openCollection();
        },
        m_environment.reduceMotion(), m_environment.random, this);
    // Deletion is deferred because `openCollection` runs inside the old card's click and could
    // lead back here; deleting it at once would destroy an object still in use.
    if (m_card)
        m_card->deleteLater();
    m_card = card;
    card->move(0, 0);

    const QSize size = card->sizeHint();
    // Without screens the window keeps the geometry it had.
    if (const std::optional<QRect> frame = placement(size, m_environment.pointer(), m_environment.screens()))
        setGeometry(*frame);
    card->show();
    if (m_environment.compositing()) {
        // Compositing is asked afresh for each card, so a mask set for an earlier one has to go.
        clearMask();
    } else {
        // Clear pixels would show black: the window is cut to the card, margins and shadow left out.
        setMask(QRegion(ContinuousCorners::roundedRect(card->cardFrame(), CelebrationCard::cornerRadius)
                            .toFillPolygon()
                            .toPolygon()));
    }

    // A card that replaces another finds the window still visible, even in mid-fade. For a hidden
    // one, winId() creates the native window if needed, so that it is prepared before it is shown.
    if (!isVisible()) {
        FloatingWindow::prepare(winId());
        show();
    }
    raise();
    m_state = State::shown;

    m_countdown.emplace();
    dismissLater(this, m_clock, m_generation, m_countdown->token());
}

std::function<void(const Unlock &, std::function<void()>)> CelebrationPanel::presenter(CelebrationPanel &panel)
{
    // The returned function may outlive the panel; it then does nothing, and `openCollection` is
    // not run either.
    return [panel = QPointer<CelebrationPanel>(&panel)](const Unlock &unlock, std::function<void()> openCollection) {
        if (panel)
            panel->present(unlock, std::move(openCollection));
    };
}

void CelebrationPanel::dismiss()
{
    // A repeated call while fading returns here, so the fade is not started over.
    if (m_state != State::shown)
        return;
    if (m_countdown)
        m_countdown->cancel();
    m_state = State::fading;
    // Without a compositor no animation runs: the window stays opaque until finishFade() hides it
    // after the same 300 ms.
    if (m_environment.compositing())
        m_fade->start();
    finishFade(this, m_clock, m_generation);
}

QCoro::Task<> CelebrationPanel::dismissLater(
    QPointer<CelebrationPanel> self, Clock &clock, quint64 generation, CancelToken token)
{
    const bool due = co_await clock.sleep(shownFor, token);
    // The panel may have been destroyed during the wait, so `self` is tested before anything is
    // read through it.
    if (!due || !self || self->m_generation != generation)
        co_return;
    self->dismiss();
}

QCoro::Task<> CelebrationPanel::finishFade(QPointer<CelebrationPanel> self, Clock &clock, quint64 generation)
{
    co_await clock.sleep(fadeFor);
    // A card presented during the fade keeps the panel: this fade belonged to the one before.
    if (!self || self->m_generation != generation || self->m_state != State::fading)
        co_return;
    // The animation stops first so that it cannot overwrite the restored opacity, and the window
    // hides first so that the restored opacity is not seen.
    self->m_fade->stop();
    self->hide();
    self->setWindowOpacity(1.0);
    self->m_state = State::hidden;
}
