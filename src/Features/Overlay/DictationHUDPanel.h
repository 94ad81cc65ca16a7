#pragma once

#include "Foundation/CancelToken.h"
#include "Models/DictationState.h"

#include <QCoroTask>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class Clipboard;
class Clock;
class DictationHUDView;

// The one floating window of the dictation overlay. It never takes the keyboard (the application
// being dictated into keeps it), stays above other windows on every desktop, and sits at the
// bottom centre of the screen under the pointer. It shows while a dictation runs and for a moment
// after, except that a press of the shortcut short enough to be a tap never shows it. In the mini
// style clicks pass through it to the windows below; the card takes them for its buttons.
class DictationHUDPanel final : public QWidget
{
    Q_OBJECT
public:
    // A screen as placement sees it: its whole area and the part windows may use.
    struct Screen
    {
        QRect geometry;
        QRect availableGeometry;
    };
    // What the panel works through; unset entries mean this desktop's own.
    struct Environment
    {
        Clock *clock = nullptr;
        Clipboard *clipboard = nullptr;
        // The screens in the system's order, and the primary one.
        std::function<QList<Screen>()> screens;
        std::function<std::optional<Screen>()> primaryScreen;
        std::function<QPoint()> pointer;
        // Whether a compositor shows clear pixels as clear.
        std::function<bool()> compositing;
    };

    static constexpr int refitIntervalMs = 150;
    static constexpr int hideDelayMs = 250;
    // How long after the tap window closes a held press's check runs.
    static constexpr double tapCheckMargin = 0.02;

    // The application's panel, made on first use and kept for the life of the process.
    static DictationHUDPanel &shared();

    DictationHUDPanel();
    explicit DictationHUDPanel(Environment environment, QWidget *parent = nullptr);
    ~DictationHUDPanel() override;

    // Installs the overlay's content for `appState`; later calls change nothing. Shows nothing.
    void attach(AppState &appState);
    // The dictation state became `state`: shows the panel, or hides it a moment after idle.
    using QWidget::update;
    void update(const DictationState &state);

    AppState *appState() const { return m_appState; }
    DictationHUDView *view() const { return m_view; }
    bool isRefitting() const { return m_refit != nullptr; }
    // Whether clicks pass through the panel to the windows below.
    bool isClickThrough() const;

    // Sizes and places the panel for its content and the pointer's screen, and sets click-through.
    void refit();
    // Keeps the panel under `window` while both are up, so that what `window` shows stays
    // readable (the celebration that a dictation's result brings); but over it while the panel
    // warns of the result (words that went out untranslated), which is read first.
    void stayBelow(QWidget *window);

private:
    void present();
    void startRefitting();
    void stopRefitting();
    void applyClickThrough(bool clickThrough);
    static QCoro::Task<> checkLater(
        QPointer<DictationHUDPanel> self, Clock &clock, std::chrono::milliseconds delay, DictationState::Kind when);
    static QCoro::Task<> refitLoop(QPointer<DictationHUDPanel> self, Clock &clock, CancelToken token);
    std::optional<Screen> screenUnderPointer() const;

    Environment m_environment;
    Clock &m_clock;
    Clipboard &m_clipboard;
    QPointer<AppState> m_appState;
    DictationHUDView *m_view = nullptr;
    std::unique_ptr<CancelSource> m_refit;
    bool m_clickThrough = false;
    QPointer<QWidget> m_below;
    void keepBelow();
};
