#pragma once

#include "Features/Collection/CelebrationCard.h"
#include "Foundation/CancelToken.h"
#include "Models/Unlock.h"

#include <QCoroTask>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class QPropertyAnimation;
class QRandomGenerator;

// The one floating window of the process that announces a new character: it hosts a
// celebration card near the bottom centre of the screen under the pointer, on every workspace
// and above normal windows, without ever taking the keyboard or activating Tavro. It goes away
// by itself 6.5 s after the latest card, fading over 0.3 s, or at once when the card is
// clicked, which then opens the collection.
class CelebrationPanel final : public QWidget
{
    Q_OBJECT
public:
    // One screen: its whole rectangle and the part windows may use (less panels and docks).
    struct Screen
    {
        QRect geometry;
        QRect available;
    };

    struct Environment
    {
        Clock *clock = nullptr; // the system's when unset
        // The pointer's position in global coordinates.
        std::function<QPoint()> pointer;
        // The screens, the primary one first.
        std::function<QList<Screen>()> screens;
        // Whether a compositor shows translucent windows; without one the card hides with no fade.
        std::function<bool()> compositing;
        // Whether the user asked for less motion; ReduceMotion's answer when unset.
        std::function<bool()> reduceMotion;
        QRandomGenerator *random = nullptr; // the confetti's; the system's when unset
    };

    enum class State { hidden, shown, fading };

    static constexpr std::chrono::milliseconds shownFor { 6500 };
    static constexpr std::chrono::milliseconds fadeFor { 300 };
    static constexpr int bottomGap = 70;

    // The panel of the process, made on first use.
    static CelebrationPanel &shared();

    explicit CelebrationPanel(Environment environment, QWidget *parent = nullptr);
    ~CelebrationPanel() override;

    // Shows a new card for `unlock`, replacing any card shown, placed again under the pointer,
    // and restarts the 6.5 s countdown. A click on the card dismisses the panel, then runs
    // `openCollection`.
    void present(const Unlock &unlock, std::function<void()> openCollection);
    // Cancels the countdown and fades the panel out; nothing when it is not showing a card.
    void dismiss();
    // What the application state calls to celebrate: present() on `panel`.
    static std::function<void(const Unlock &, std::function<void()>)> presenter(CelebrationPanel &panel);

    State state() const { return m_state; }
    CelebrationCard *card() const { return m_card; }

    // Where a panel of `size` goes: centred on the screen holding `pointer` (the first, primary
    // screen when none does), its bottom 70 points above the bottom of that screen's usable
    // area; none without screens.
    static std::optional<QRect> placement(const QSize &size, const QPoint &pointer, const QList<Screen> &screens);

private:
    CelebrationPanel();
    static QCoro::Task<> dismissLater(
        QPointer<CelebrationPanel> self, Clock &clock, quint64 generation, CancelToken token);
    static QCoro::Task<> finishFade(QPointer<CelebrationPanel> self, Clock &clock, quint64 generation);

    Environment m_environment;
    Clock &m_clock;
    State m_state = State::hidden;
    // Bumped by every present: a countdown or a fade from an earlier card does nothing.
    quint64 m_generation = 0;
    std::optional<CancelSource> m_countdown;
    QPointer<CelebrationCard> m_card;
    QPropertyAnimation *m_fade = nullptr;
};
