#include "App/AppState.h"

#include "Foundation/Clock.h"

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr auto kErrorDuration = 3000ms;
constexpr auto kNoticeDuration = 4000ms;

} // namespace

void AppState::cancelTask(std::shared_ptr<CancelSource> &task)
{
    if (task)
        std::exchange(task, nullptr)->cancel();
}

void AppState::showError(const QString &message, bool playSound)
{
    cancelTask(m_errorResetTask);
    m_flow->show(DictationState::error(message));
    setCurrentError(message);
    m_display.setCurrentAudioLevel(0);
    if (playSound)
        m_soundFeedback->play(SoundFeedbackService::Cue::error);
    m_errorResetTask = std::make_shared<CancelSource>();
    returnToIdleAfterError(this, m_errorResetTask);
}

QCoro::Task<> AppState::returnToIdleAfterError(QPointer<AppState> self, std::shared_ptr<CancelSource> task)
{
    co_await self->m_clock.sleep(kErrorDuration, task->token());
    if (!self || task->isCancelled() || !self->m_display.state().is(DictationState::Kind::error))
        co_return;
    cancelTask(self->m_errorResetTask);
    self->m_flow->show(DictationState::idle());
    self->setCurrentError(std::nullopt);
}

void AppState::showNotice(const QString &message, NoticeKind kind)
{
    if (kind != NoticeKind::loss && !m_losses.untold.isEmpty()) {
        // A loss not yet told keeps its place: the latest other notice waits behind it.
        m_losses.waiting = std::pair(message, kind);
        return;
    }
    if (kind == NoticeKind::loss) {
        if (!m_losses.untold.contains(message))
            m_losses.untold.append(message);
        // The banner says more now: all of it gets its whole time.
        m_losses.seen = {};
        m_losses.countedSince.reset();
    }
    displayNotice(kind == NoticeKind::loss ? m_losses.untold.join(u'\n') : message, kind);
}

void AppState::displayNotice(const QString &message, NoticeKind kind)
{
    cancelTask(m_noticeTask);
    // The banner may say at once that it is on the screen, which starts a loss's time.
    assignNotice(message, kind);
    if (kind == NoticeKind::loss) {
        countLossTime();
        return;
    }
    m_noticeTask = std::make_shared<CancelSource>();
    clearNoticeLater(this, m_noticeTask, kNoticeDuration);
}

void AppState::dismissNotice()
{
    if (m_notice)
        noticeTimeUp();
}

void AppState::setNoticeOnScreen(bool onScreen)
{
    m_noticeOnScreen = onScreen;
    if (onScreen)
        countLossTime();
    else
        stopCountingLossTime();
}

void AppState::countLossTime()
{
    if (m_losses.untold.isEmpty() || !m_noticeOnScreen || m_losses.countedSince)
        return;
    m_losses.countedSince = m_clock.monotonic();
    cancelTask(m_noticeTask);
    m_noticeTask = std::make_shared<CancelSource>();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(kNoticeDuration - m_losses.seen);
    clearNoticeLater(this, m_noticeTask, std::max(left, 0ms));
}

void AppState::stopCountingLossTime()
{
    if (!m_losses.countedSince)
        return;
    m_losses.seen += m_clock.monotonic() - *std::exchange(m_losses.countedSince, std::nullopt);
    cancelTask(m_noticeTask);
}

void AppState::noticeTimeUp()
{
    cancelTask(m_noticeTask);
    const std::optional<std::pair<QString, NoticeKind>> waiting = std::exchange(m_losses, {}).waiting;
    if (waiting)
        displayNotice(waiting->first, waiting->second);
    else
        assignNotice(std::nullopt, NoticeKind::success);
}

QCoro::Task<> AppState::clearNoticeLater(
    QPointer<AppState> self, std::shared_ptr<CancelSource> task, std::chrono::milliseconds after)
{
    co_await self->m_clock.sleep(after, task->token());
    if (!self || task->isCancelled())
        co_return;
    self->noticeTimeUp();
}
