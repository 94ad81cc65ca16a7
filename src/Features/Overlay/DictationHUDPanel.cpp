#include "Features/Overlay/DictationHUDPanel.h"

#include "App/AppState.h"
#include "Features/Overlay/DictationHUDView.h"
#include "Features/Overlay/HUDContent.h"
#include "Foundation/Clock.h"
#include "Platform/Clipboard.h"
#include "Platform/Compositor.h"
#include "Platform/FloatingWindow.h"
#include "Utilities/BrandFont.h"
#include "Utilities/Symbols.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {
DictationHUDPanel::Screen screenOf(const QScreen *screen)
{
    return { screen->geometry(), screen->availableGeometry() };
}

DictationHUDPanel::Environment withDefaults(DictationHUDPanel::Environment environment)
{
    if (!environment.screens) {
        environment.screens = [] {
            QList<DictationHUDPanel::Screen> screens;
            for (const QScreen *screen : QGuiApplication::screens())
                screens << screenOf(screen);
            return screens;
        };
    }
    if (!environment.primaryScreen) {
        environment.primaryScreen = []() -> std::optional<DictationHUDPanel::Screen> {
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                return screenOf(screen);
            return std::nullopt;
        };
    }
    if (!environment.pointer)
        environment.pointer = [] { return QCursor::pos(); };
    if (!environment.compositing) {
        environment.compositing = [] {
            // Only an X display can lack a compositor; elsewhere clear pixels are clear.
            return QGuiApplication::platformName() != u"xcb"_qs || Compositor::isRunning();
        };
    }
    return environment;
}
} // namespace

DictationHUDPanel &DictationHUDPanel::shared()
{
    // Never destroyed: the panel lives as long as the process (the application object outlives
    // no window of its own, and QApplication takes the native window down at exit).
    static DictationHUDPanel *panel = new DictationHUDPanel();
    return *panel;
}

DictationHUDPanel::DictationHUDPanel()
    : DictationHUDPanel(Environment())
{ }

DictationHUDPanel::DictationHUDPanel(Environment environment, QWidget *parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::X11BypassWindowManagerHint)
    , m_environment(withDefaults(std::move(environment)))
    , m_clock(m_environment.clock ? *m_environment.clock : Clock::system())
    , m_clipboard(m_environment.clipboard ? *m_environment.clipboard : Clipboard::system())
{
    setWindowTitle(tr("Dictation overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    resize(200, 80);
}

DictationHUDPanel::~DictationHUDPanel()
{
    stopRefitting();
}

void DictationHUDPanel::attach(AppState &appState)
{
    if (m_appState)
        return;
    m_appState = &appState;
    m_view = new DictationHUDView(appState, m_clock, m_clipboard, this);
    m_view->move(0, 0);
    m_view->show();
    // The first show of a dictation should not wait for the typefaces to load or the native
    // window to be made: both happen here, at start-up.
    QImage scratch(64, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (const QFont::Weight weight : { BrandFont::semibold, BrandFont::bold, BrandFont::heavy }) {
        painter.setFont(kfont(12, weight, 0));
        painter.drawText(0, 20, u"Writing 0:00"_qs);
    }
    painter.setFont(Symbols::font(12));
    painter.drawText(0, 20, Symbols::glyph(u"mic.fill"_qs));
    painter.end();
    // So does the first showing of the window itself (its backing store, its polish, what it
    // tells the accessibility bus): once, off every screen and at once withdrawn.
    const QRect home = geometry();
    setGeometry(QRect(-32000, -32000, 1, 1));
    show();
    hide();
    setGeometry(home);
}

void DictationHUDPanel::update(const DictationState &state)
{
    using namespace std::chrono;
    switch (state.kind()) {
    case DictationState::Kind::idle:
        checkLater(this, m_clock, milliseconds(hideDelayMs), DictationState::Kind::idle);
        return;
    case DictationState::Kind::listening: {
        if (!m_appState) {
            present();
            return;
        }
        // A press that can still end as a tap discards its dictation: wait until it no longer
        // can, so that a tap never flashes the overlay.
        const double remaining = m_appState->hotkeyManager().tapWindowRemaining();
        if (remaining > 0) {
            const auto delay = milliseconds(qint64(std::ceil((remaining + tapCheckMargin) * 1000)));
            checkLater(this, m_clock, delay, DictationState::Kind::listening);
            return;
        }
        present();
        return;
    }
    case DictationState::Kind::processing:
    case DictationState::Kind::inserted:
    case DictationState::Kind::error:
        present();
        return;
    }
}

QCoro::Task<> DictationHUDPanel::checkLater(
    QPointer<DictationHUDPanel> self, Clock &clock, std::chrono::milliseconds delay, DictationState::Kind when)
{
    co_await clock.sleep(delay);
    // Only the state current now counts: a check that finds another one does nothing.
    if (!self || !self->m_appState || !self->m_appState->dictationState().is(when))
        co_return;
    if (when == DictationState::Kind::idle) {
        self->stopRefitting();
        self->hide();
    } else {
        self->present();
    }
}

void DictationHUDPanel::present()
{
    refit();
    if (!isVisible()) {
        show();
        raise();
    }
    // Showing the window may hand it the widget's own flags: click-through is set again.
    applyClickThrough(m_clickThrough);
    startRefitting();
}

void DictationHUDPanel::startRefitting()
{
    if (m_refit)
        return;
    m_refit = std::make_unique<CancelSource>();
    refitLoop(this, m_clock, m_refit->token());
}

void DictationHUDPanel::stopRefitting()
{
    if (!m_refit)
        return;
    m_refit->cancel();
    m_refit.reset();
}

QCoro::Task<> DictationHUDPanel::refitLoop(QPointer<DictationHUDPanel> self, Clock &clock, CancelToken token)
{
    // Keeps the panel on the pointer's screen and fitted to its content while it is up.
    for (;;) {
        const bool woke = co_await clock.sleep(std::chrono::milliseconds(refitIntervalMs), token);
        if (!woke || !self || token.isCancelled())
            co_return;
        self->refit();
    }
}

std::optional<DictationHUDPanel::Screen> DictationHUDPanel::screenUnderPointer() const
{
    for (const Screen &screen : m_environment.screens()) {
        if (screen.geometry.contains(m_environment.pointer()))
            return screen;
    }
    return m_environment.primaryScreen();
}

bool DictationHUDPanel::isClickThrough() const
{
    return windowHandle() && windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
}

void DictationHUDPanel::applyClickThrough(bool clickThrough)
{
    m_clickThrough = clickThrough;
    if (!windowHandle())
        create();
    QWindow *window = windowHandle();
    if (window && window->flags().testFlag(Qt::WindowTransparentForInput) != clickThrough)
        window->setFlag(Qt::WindowTransparentForInput, clickThrough);
    // Taking clicks again leaves the window an input area of the size it had at that moment (the
    // small capsule, say, when the style changed to the card while idle): the whole window takes
    // them, whatever size it is fitted to next.
    if (window && !clickThrough)
        FloatingWindow::acceptInputEverywhere(window);
}

void DictationHUDPanel::refit()
{
    if (!m_view || !m_appState)
        return;
    m_view->refresh();
    // The card has buttons; the capsule lets clicks through to what lies below.
    applyClickThrough(m_appState->hudStyle() == AppState::HUDStyle::mini);

    const QSize fitting = m_view->sizeHint();
    if (fitting.width() <= 0 || fitting.height() <= 0)
        return;
    const std::optional<Screen> screen = screenUnderPointer();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry;
    const int x = int(std::lround(visible.x() + visible.width() / 2.0 - fitting.width() * 0.5));
    const int y = visible.y() + visible.height() - 4 - fitting.height();
    setGeometry(QRect(QPoint(x, y), fitting));
    m_view->setGeometry(QRect(QPoint(0, 0), fitting));

    // Without a compositor clear pixels show black: the window takes the content's shape instead
    // and casts no shadow.
    const bool compositing = m_environment.compositing();
    m_view->setShadowEnabled(compositing);
    if (compositing) {
        clearMask();
    } else if (const QRegion shape = m_view->contentRegion(); !shape.isEmpty()) {
        setMask(shape);
    }
    keepBelow();
}

void DictationHUDPanel::stayBelow(QWidget *window)
{
    m_below = window;
    keepBelow();
}

void DictationHUDPanel::keepBelow()
{
    // The other window may still be on its way to the screen: every refit tries again.
    if (!m_below || !m_below->isVisible() || !isVisible())
        return;
    // A result the overlay warns of (words that went out untranslated) is a failure to read before
    // a celebration: the other window waits under the overlay until it goes.
    if (m_appState && HUDContent::wentOutUntranslated(*m_appState)) {
        raise();
        return;
    }
    FloatingWindow::stackBelow(windowHandle(), m_below->windowHandle());
}
