#include "App/AppState.h"

#include "Foundation/Clock.h"
#include "Foundation/LocalizedError.h"
#include "Services/Network/HTTPError.h"
#include "Services/Transcription/SpeechError.h"
#include "Services/Transcription/SpeechTranscriptionService.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr auto kErrorDuration = 3000ms;
constexpr auto kNoticeDuration = 4000ms;

const QString kNoSpeechMessage = u"Didn't catch that. Try again."_qs;
const QString kNoConnectionMessage = u"No connection. Check your network and try again."_qs;
const QString kGenericMessage = u"Something went wrong. Please try again."_qs;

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

QString AppState::friendlyMessage(const std::exception_ptr &error)
{
    if (!error)
        return kGenericMessage;
    const auto describedOrGeneric
        = [](const QString &description) { return description.isEmpty() ? kGenericMessage : description; };
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        if (SpeechTranscriptionService::isNoSpeech(exception))
            return kNoSpeechMessage;
        // The recogniser's other reports describe it for the log, not for the user.
        if (dynamic_cast<const RecognitionError *>(&exception))
            return kGenericMessage;
        if (dynamic_cast<const URLError *>(&exception))
            return kNoConnectionMessage;
        if (const auto *localized = dynamic_cast<const LocalizedError *>(&exception))
            return describedOrGeneric(localized->errorDescription());
    } catch (...) { }
    return kGenericMessage;
}

double AppState::audioLevel(const AudioChunk &chunk)
{
    const qsizetype count = chunk.data.size() / qsizetype(sizeof(float));
    if (count == 0)
        return 0;
    // The bytes may sit at any address: read each sample by copying it out.
    const char *bytes = chunk.data.constData();
    double sumOfSquares = 0;
    for (qsizetype i = 0; i < count; ++i) {
        float sample;
        std::memcpy(&sample, bytes + i * qsizetype(sizeof(float)), sizeof(float));
        sumOfSquares += double(sample) * double(sample);
    }
    const double rms = std::sqrt(sumOfSquares / double(count));
    if (!(rms > 0))
        return 0;
    const double level = (20 * std::log10(rms) + 52) / 34;
    if (level <= 0)
        return 0;
    return level > 1 ? 1 : level;
}
