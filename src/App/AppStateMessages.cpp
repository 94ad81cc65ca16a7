/*
 * Shows errors and notices to the user and takes them away again in time. Notices live in
 * m_notices as losses, which stay until dismissed or replaced, and a waiting queue, whose first
 * entry alone is on display and timed. Changes to them end in publishNotice, which works out what
 * to show, signals a difference and restarts the clock through countNoticeTime. Code that changes
 * which notice is first calls stopCountingNoticeTime beforehand, so that elapsed time is credited
 * to the right one. A null window stands for the main window.
 */
#include "App/AppState.h"

#include "Foundation/Clock.h"

#include <QDir>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr auto kErrorDuration = 3000ms;
constexpr auto kNoticeDuration = 4000ms;

} // namespace

void AppState::cancelTask(std::shared_ptr<CancelSource> &task)
{
    // The member is emptied before the cancel, so anything that runs because of it finds no task
    // there.
    if (task)
        std::exchange(task, nullptr)->cancel();
}

void AppState::showError(const QString &message, bool playSound)
{
    // A newer error gets its full time: with errors at 0 and 2 seconds, the display returns to
    // idle at 5 seconds, not at 3.
    cancelTask(m_errorResetTask);
    m_flow->show(DictationState::error(message));
    setCurrentError(message);
    m_display.setCurrentAudioLevel(0);
    if (playSound)
        m_soundFeedback->play(SoundFeedbackService::Cue::error);
    m_errorResetTask = std::make_shared<CancelSource>();
    returnToIdleAfterError(this, m_errorResetTask);
}

// The parameters are taken by value so that they live in the coroutine across the wait; the
// QPointer then tells whether the AppState is still there.
QCoro::Task<> AppState::returnToIdleAfterError(QPointer<AppState> self, std::shared_ptr<CancelSource> task)
{
    co_await self->m_clock.sleep(kErrorDuration, task->token());
    // If another state has replaced the error meanwhile, going idle here would wipe it out.
    if (!self || task->isCancelled() || !self->m_display.state().is(DictationState::Kind::error))
        co_return;
    cancelTask(self->m_errorResetTask);
    self->m_flow->show(DictationState::idle());
    self->setCurrentError(std::nullopt);
}

void AppState::showNotice(const QString &message, NoticeKind kind, QWindow *window)
{
    raiseNotice(message, kind, {}, window);
}

void AppState::showNotice(const QString &message, const KeptFile &file, QWindow *window)
{
    raiseNotice(message, NoticeKind::loss, file, window);
}

void AppState::raiseNotice(const QString &message, NoticeKind kind, const KeptFile &file, QWindow *window)
{
    stopCountingNoticeTime();
    QWindow *place = noticeWindowFor(window);
    if (kind == NoticeKind::loss) {
        // One line for each kind of loss: a kept file's kind by what is said of several, any
        // other by its words.
        const QString key = file.several.isEmpty() ? message : file.several;
        const auto line = std::find_if(m_notices.losses.begin(), m_notices.losses.end(), [&](const LossLine &told) {
            return (told.file.several.isEmpty() ? told.message : told.file.several) == key;
        });
        // A loss without a kept file that is raised again adds nothing, as its line already says
        // it. For kept files of one kind the line takes the latest message and folder and counts
        // up.
        if (line == m_notices.losses.end()) {
            m_notices.losses.append({ message, file, 1 });
        } else if (!file.several.isEmpty()) {
            line->message = message;
            line->file = file;
            ++line->count;
        }
        // Told where the user is now: all of them together, in the latest one's window.
        m_notices.lossWindow = place;
    } else {
        const auto same = std::find_if(m_notices.waiting.begin(), m_notices.waiting.end(),
            [&](const PendingNotice &waiting) { return waiting.message == message && waiting.kind == kind; });
        // A repeat of a notice further back in the queue, or of one raised while losses are on
        // display, changes nothing: the entry keeps its place and window.
        if (same == m_notices.waiting.end()) {
            m_notices.waiting.append({ message, kind, place });
        } else if (same == m_notices.waiting.begin() && m_notices.losses.isEmpty()) {
            // Said again while on display: it gets its whole time again, where it was raised now.
            same->seen = {};
            same->window = place;
        }
    }
    publishNotice();
}

// Finds the registered window a notice should appear in, or null for the main window. Without a
// window given, the focused one is tried, which needs a QGuiApplication to exist.
QWindow *AppState::noticeWindowFor(QWindow *window) const
{
    if (!window && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        window = QGuiApplication::focusWindow();
    // A dialog's notice belongs to the window it came from.
    while (window && window->transientParent())
        window = window->transientParent();
    const bool shows = std::any_of(m_noticeWindows.cbegin(), m_noticeWindows.cend(),
        [window](const QPointer<QWindow> &open) { return open && open == window; });
    return shows ? window : nullptr;
}

void AppState::setNotice(const std::optional<QString> &message, NoticeKind kind)
{
    stopCountingNoticeTime();
    m_notices = {};
    // The last value makes the notice untimed, so it stays until dismissed or replaced. Losses and
    // waiting notices are dropped with the old state, also when there is no new message.
    if (message)
        m_notices.waiting.append({ *message, kind, nullptr, {}, false });
    publishNotice();
}

void AppState::dismissNotice()
{
    if (!m_notice)
        return;
    stopCountingNoticeTime();
    // Follows the order publishNotice displays in: all losses go at once, and only without any
    // does the first waiting notice go.
    if (!m_notices.losses.isEmpty()) {
        m_notices.losses.clear();
        m_notices.lossWindow = nullptr;
    } else if (!m_notices.waiting.isEmpty()) {
        m_notices.waiting.removeFirst();
    }
    publishNotice();
}

std::optional<AppState::ShownNotice> AppState::noticeIn(QWindow *window) const
{
    if (m_notice && m_noticeWindow.data() == window)
        return ShownNotice { *m_notice, m_noticeKind, m_noticeFolder };
    if (m_besideNotice && m_besideWindow.data() == window)
        return m_besideNotice;
    return std::nullopt;
}

void AppState::dismissNoticeIn(QWindow *window)
{
    if (!m_besideNotice || m_besideWindow.data() != window) {
        if (m_notice && m_noticeWindow.data() == window)
            dismissNotice();
        return;
    }
    // The notice beside the losses is the first one waiting, so removing that leaves the losses on
    // display.
    stopCountingNoticeTime();
    if (!m_notices.waiting.isEmpty())
        m_notices.waiting.removeFirst();
    publishNotice();
}

// Only the first waiting notice is looked at. With losses in window A and a queue for A then B,
// this is false, and the notice for B waits too.
bool AppState::besideLosses() const
{
    return !m_notices.losses.isEmpty() && !m_notices.waiting.isEmpty()
        && m_notices.waiting.constFirst().window != m_notices.lossWindow;
}

void AppState::noticeTimeUp()
{
    // Must come before the removal, or the elapsed time would be added to the next notice.
    stopCountingNoticeTime();
    if ((m_notices.losses.isEmpty() || besideLosses()) && !m_notices.waiting.isEmpty())
        m_notices.waiting.removeFirst();
    publishNotice();
}

void AppState::publishNotice()
{
    if (!m_notices.losses.isEmpty()) {
        QStringList lines;
        QString folder;
        for (const LossLine &line : std::as_const(m_notices.losses)) {
            // A single loss is told in its own words. From two on, the text for several is filled
            // in with the count first and the folder second.
            lines << (line.count > 1 ? line.file.several.arg(line.count).arg(QDir::toNativeSeparators(line.file.folder))
                                     : line.message);
            if (!line.file.folder.isEmpty())
                folder = line.file.folder;
        }
        assignNotice(lines.join(u'\n'), NoticeKind::loss, m_notices.lossWindow, folder);
        // What waits for another window is told there meanwhile.
        std::optional<ShownNotice> beside;
        QWindow *besideWindow = nullptr;
        if (besideLosses()) {
            const PendingNotice &first = m_notices.waiting.constFirst();
            beside = ShownNotice { first.message, first.kind, {} };
            besideWindow = first.window;
        }
        assignBeside(beside, besideWindow);
    } else if (!m_notices.waiting.isEmpty()) {
        const PendingNotice &first = m_notices.waiting.constFirst();
        assignBeside(std::nullopt, nullptr);
        assignNotice(first.message, first.kind, first.window, {});
    } else {
        assignBeside(std::nullopt, nullptr);
        assignNotice(std::nullopt, NoticeKind::success, nullptr, {});
    }
    // The displays may have said at once whether they show it on the screen.
    countNoticeTime();
}

void AppState::assignNotice(
    const std::optional<QString> &message, NoticeKind kind, QWindow *window, const QString &folder)
{
    // With no message before or after, a different kind, window or folder is not a change anyone
    // can see.
    const bool changed = m_notice != message
        || (message && (m_noticeKind != kind || m_noticeWindow.data() != window || m_noticeFolder != folder));
    m_notice = message;
    m_noticeKind = kind;
    m_noticeWindow = window;
    m_noticeFolder = folder;
    if (changed)
        Q_EMIT noticeChanged();
}

void AppState::assignBeside(const std::optional<ShownNotice> &notice, QWindow *window)
{
    // The message and kind are compared only when both notices exist, so the dereference of the
    // old one is valid.
    const bool changed = m_besideNotice.has_value() != notice.has_value()
        || (notice
            && (m_besideNotice->message != notice->message || m_besideNotice->kind != notice->kind
                || m_besideWindow.data() != window));
    m_besideNotice = notice;
    m_besideWindow = window;
    // Told with the notice's own change, or alone.
    if (changed)
        Q_EMIT noticeChanged();
}

void AppState::setNoticeOnScreen(const QObject *display, bool onScreen)
{
    // A display repeating its last report is ignored, which also keeps it in the list at most
    // once.
    if (onScreen == m_noticeShownBy.contains(display))
        return;
    // The time so far is banked and counting resumes if any display still shows the notice. One
    // seen for 1.5 seconds, then hidden, has 2.5 seconds left when it returns.
    stopCountingNoticeTime();
    if (onScreen)
        m_noticeShownBy.append(display);
    else
        m_noticeShownBy.removeAll(display);
    countNoticeTime();
}

void AppState::setNoticeWindowOpen(QWindow *window, bool open)
{
    if (!window)
        return;
    const bool known = std::any_of(m_noticeWindows.cbegin(), m_noticeWindows.cend(),
        [window](const QPointer<QWindow> &shows) { return shows == window; });
    m_noticeWindows.removeIf([window](const QPointer<QWindow> &shows) { return !shows || shows == window; });
    if (open) {
        m_noticeWindows.append(window);
        // A window already known is connected already; connecting again would run the handler
        // twice.
        if (!known) {
            // Gone, its notices are the main window's: their windows read as none from then on.
            connect(window, &QObject::destroyed, this, [this] {
                // A QPointer to the window already reads null when destroyed is emitted, so the
                // null entries are the ones to drop.
                m_noticeWindows.removeIf([](const QPointer<QWindow> &shows) { return !shows; });
                // What was told beside the losses there waits behind them now.
                if (m_besideNotice && !besideLosses())
                    publishNotice();
                else if (m_notice && !m_noticeWindow)
                    Q_EMIT noticeChanged();
                // What was told beside the losses there waits behind them now, or takes their place.
                if (m_besideNotice && !m_besideWindow)
                    publishNotice();
            });
        }
        return;
    }
    // A closed window may live on, and its later destruction must not reach the handler.
    disconnect(window, &QObject::destroyed, this, nullptr);
    // What was to be told there is told in the main window.
    if (m_notices.lossWindow == window)
        m_notices.lossWindow = nullptr;
    for (PendingNotice &waiting : m_notices.waiting) {
        if (waiting.window == window)
            waiting.window = nullptr;
    }
    publishNotice();
}

void AppState::countNoticeTime()
{
    const bool counts = (m_notices.losses.isEmpty() || besideLosses()) && !m_notices.waiting.isEmpty()
        && m_notices.waiting.constFirst().timed && !m_noticeShownBy.isEmpty();
    if (!counts) {
        stopCountingNoticeTime();
        return;
    }
    // Already running: starting afresh would lose the time counted since then.
    if (m_notices.countedSince)
        return;
    m_notices.countedSince = m_clock.monotonic();
    cancelTask(m_noticeTask);
    m_noticeTask = std::make_shared<CancelSource>();
    // Rounded up so the wait is not shorter than the time left: 2799.5 ms becomes 2800 ms. Time
    // seen beyond the full duration gives zero.
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(kNoticeDuration - m_notices.waiting.constFirst().seen);
    clearNoticeLater(this, m_noticeTask, std::max(left, 0ms));
}

void AppState::stopCountingNoticeTime()
{
    if (!m_notices.countedSince)
        return;
    const std::chrono::nanoseconds counted = m_clock.monotonic() - *std::exchange(m_notices.countedSince, std::nullopt);
    // Only the first one waiting is ever counted, and only while no loss in its window goes before
    // it.
    if (!m_notices.waiting.isEmpty())
        m_notices.waiting.first().seen += counted;
    // Without this the old wait would still run out and remove a notice before its time.
    cancelTask(m_noticeTask);
}

QCoro::Task<> AppState::clearNoticeLater(
    QPointer<AppState> self, std::shared_ptr<CancelSource> task, std::chrono::milliseconds after)
{
    co_await self->m_clock.sleep(after, task->token());
    // A cancelled wait also resumes here, and must not take the notice away.
    if (!self || task->isCancelled())
        co_return;
    self->noticeTimeUp();
}
