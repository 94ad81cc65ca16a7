#include "Core/TextInsertion/TextInsertionManager.h"

#include "Core/TextInsertion/InsertionPolicy.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/RunningTime.h"
#include "Foundation/TextSegments.h"
#include "Platform/FrontWindows.h"
#include "Platform/KeySynthesizer.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

const QString TextInsertionManager::transientType = u"org.nspasteboard.TransientType"_qs;
const QString TextInsertionManager::concealedType = u"org.nspasteboard.ConcealedType"_qs;
const QString TextInsertionManager::passwordManagerHintType = u"x-kde-passwordManagerHint"_qs;
const QString TextInsertionManager::notFetchedError = u"Paste not fetched"_qs;

namespace {

const QString kPlainText = u"text/plain"_qs;
// How long a target may take to come to the front after it was asked to, and how often the
// active window is looked at meanwhile.
constexpr auto kActivationLimit = 780ms;
constexpr auto kActivationPoll = 15ms;
// How long a target may take to fetch the pasted text, and how often that is looked at.
constexpr auto kDeliveryLimit = 2s;
constexpr auto kDeliveryPoll = 4ms;

void logInfo(const QString &message)
{
    qCInfo(Logger::insertion).noquote() << message;
}

void logError(const QString &message)
{
    qCCritical(Logger::insertion).noquote() << message;
}

void logDebug(const QString &message)
{
    qCDebug(Logger::insertion).noquote() << message;
}

QString nameForLog(const std::optional<RunningApplication> &application, const QString &fallback)
{
    return Logger::priv(application && !application->name.isEmpty() ? application->name : fallback);
}

TextInsertionManager::InsertionResult failure(
    TextInsertionManager::InsertionMethod method, const QString &message, bool leftOnClipboard = false)
{
    return { false, method, message, leftOnClipboard };
}

// Whether `offset` falls between two user-perceived characters of `text`.
bool isCharacterBoundary(const QString &text, qsizetype offset)
{
    if (offset == 0 || offset == text.size())
        return true;
    qsizetype position = 0;
    for (const QStringView character : TextSegments::graphemes(text)) {
        position += character.size();
        if (position == offset)
            return true;
        if (position > offset)
            return false;
    }
    return false;
}

// Writes the dictated contents to one selection, keeping what it held before: the contents saved
// by an earlier paste still waiting for its restore stay, unless something was copied since.
// Contents that cannot be read in time are given up rather than hold up the dictation: nothing is
// saved, so nothing is put back after the paste.
void takeSelection(Clipboard &board, std::optional<ClipboardContents> &original, qint64 &dictationChangeCount,
    const ClipboardContents &dictated, const QString &name)
{
    if (original && board.changeCount() != dictationChangeCount)
        original.reset();
    if (!original) {
        original = board.contents();
        if (!original)
            qCWarning(Logger::insertion).noquote()
                << QString::fromLatin1(TextInsertionManager::unreadableLog).arg(name);
    }
    board.setContents(dictated);
    dictationChangeCount = board.changeCount();
}

// Puts the saved contents back unless the selection changed after the dictated text went on it.
bool restoreSelection(Clipboard &board, const ClipboardContents &saved, qint64 dictationChangeCount)
{
    if (board.changeCount() != dictationChangeCount)
        return false;
    board.setContents(saved);
    return true;
}

} // namespace

TextInsertionManager::TextInsertionManager(QObject *parent)
    : TextInsertionManager(Environment {}, parent)
{ }

TextInsertionManager::TextInsertionManager(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_frontWindows(environment.frontWindows ? *environment.frontWindows : FrontWindows::system())
    , m_keys(environment.keys ? *environment.keys : KeySynthesizer::system())
    , m_clipboard(environment.clipboard ? *environment.clipboard : Clipboard::system())
    , m_accessibleText(environment.accessibleText ? *environment.accessibleText : AccessibleText::system())
    , m_clock(environment.clock ? *environment.clock : Clock::system())
    , m_primarySelection(environment.primarySelection ? *environment.primarySelection : Clipboard::primarySelection())
{ }

TextInsertionManager::~TextInsertionManager()
{
    cancelPasteboardRestore();
}

TextInsertionManager::Target TextInsertionManager::captureTarget()
{
    Target target;
    target.app = m_frontWindows.frontmostApplication();
    target.element = m_accessibleText.focusedElement(target.app);
    logInfo(u"Target captured: %1"_qs.arg(nameForLog(target.app, u"none"_qs)));
    m_target = target;
    return target;
}

bool TextInsertionManager::isSelfWithoutTextField(const Target &target)
{
    if (!target.app || target.app->processId != QCoreApplication::applicationPid())
        return false;
    if (!target.element)
        return true;
    return !target.element->isTextSettable();
}

void TextInsertionManager::copyToClipboard(const QString &text)
{
    dropTheRestore();
    ++m_clipboardTurn;
    m_clipboard.setContents({ { kPlainText, text.toUtf8() } });
    logInfo(u"Text copied to clipboard for manual paste"_qs);
}

QCoro::Task<TextInsertionManager::InsertionResult> TextInsertionManager::insertText(QString text)
{
    return insertText(std::move(text), m_target);
}

QCoro::Task<TextInsertionManager::InsertionResult> TextInsertionManager::insertText(QString text, Target target)
{
    const QPointer<TextInsertionManager> self(this);
    Logger::timing(Logger::insertion(), beginsTiming);
    const QString cleaned = InsertionPolicy::clean(text, target.app ? target.app->identifiers() : QStringList());
    if (cleaned.isEmpty())
        co_return InsertionResult { true, InsertionMethod::pasteboard, std::nullopt, false };

    if (target.app) {
        logInfo(u"Using pasteboard-first insertion"_qs);
        const InsertionResult pasted = co_await pasteboardInsertion(cleaned, target);
        if (!self)
            co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
        // A paste that was posted but not fetched may still be fetched late: writing the text
        // another way as well could write it twice.
        if (pasted.success || pasted.leftOnClipboard || pasted.errorMessage == notFetchedError)
            co_return pasted;
    } else {
        logError(u"No captured target app available for pasteboard insertion"_qs);
    }

    if (target.element) {
        if (const auto result = tryInsertInto(*target.element, cleaned); result && result->success)
            co_return *result;
    }
    logError(u"Pasteboard and AX insertion both failed"_qs);
    co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
}

QCoro::Task<TextInsertionManager::InsertionResult> TextInsertionManager::pasteboardInsertion(
    QString text, Target target)
{
    const QPointer<TextInsertionManager> self(this);
    // Keys sent now would not reach the target: a field that takes text directly gets it at once,
    // the clipboard untouched. Any other target waits for the keys below.
    if (m_keysHeldBack && m_keysHeldBack() && target.element) {
        if (const auto written = tryInsertInto(*target.element, text); written && written->success)
            co_return *written;
    }
    // A restore still pending from an earlier paste must not come due while this one waits for
    // its target: it would put the user's old contents back just before Ctrl+V. The contents it
    // would have restored stay saved for this paste's own restore.
    cancelPasteboardRestore();
    // From here the restore is this insertion's: one that begins later takes it over, with the
    // contents saved, and this one then leaves it alone (see ownsTheRestore).
    const quint64 turn = ++m_clipboardTurn;
    const ClipboardContents dictated {
        { kPlainText, text.toUtf8() },
        { transientType, QByteArray() },
        { concealedType, QByteArray() },
        { passwordManagerHintType, QByteArrayLiteral("secret") },
    };
    takeSelection(m_clipboard, m_originalPasteboardContents, m_dictationChangeCount, dictated, u"clipboard"_qs);
    const bool primaryPaste = target.app && InsertionPolicy::pastesPrimarySelection(target.app->identifiers());
    if (primaryPaste)
        takeSelection(
            m_primarySelection, m_originalSelectionContents, m_selectionChangeCount, dictated, u"primary selection"_qs);
    const qint64 written = primaryPaste ? m_selectionChangeCount : m_dictationChangeCount;

    // A popup or menu of ours (the tray panel the dictation was started from, say) holds the
    // keyboard: the paste keys would reach it, not the target. It is closed first; closing it
    // need not give the focus back to the target, which the next step sees to.
    if (m_frontWindows.ownWindowHoldsKeyboard()) {
        logInfo(u"Closing this program's popup before pasting"_qs);
        m_frontWindows.releaseOwnKeyboard();
    }

    // A target that is already the active window, with the keyboard focus, gets the keys at once;
    // otherwise it is asked to come to the front and the active window is watched until it does,
    // for a limited time.
    if (target.app && !targetInFront(target)) {
        Clock &clock = m_clock;
        m_frontWindows.activate(*target.app);
        const auto deadline = clock.monotonic() + kActivationLimit;
        while (clock.monotonic() < deadline) {
            co_await clock.sleep(kActivationPoll);
            if (!self)
                co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
            if (targetInFront(target) && !m_frontWindows.ownWindowHoldsKeyboard())
                break;
        }
    }

    if (!targetIsSafeToType(target)) {
        if (ownsTheRestore(turn))
            dropTheRestore();
        logError(PlatformTexts::TextInsertion::notSafeToPaste.toString());
        co_return failure(InsertionMethod::pasteboard, u"Not safe to paste"_qs, true);
    }

    // The xterm family has no key that pastes the clipboard: Ctrl+Shift+V there would do nothing.
    const KeySynthesizer::Key key = primaryPaste ? KeySynthesizer::Key::primaryPaste
        : isTerminal(target)                     ? KeySynthesizer::Key::terminalPaste
                                                 : KeySynthesizer::Key::paste;
    Clipboard &pastedFrom = primaryPaste ? m_primarySelection : m_clipboard;
    const bool keysReach = co_await keysReachTheTarget();
    if (!keysReach)
        co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
    const std::optional<qint64> deliveriesBefore = pastedFrom.deliveryCount();
    if (!m_keys.send(key)) {
        if (ownsTheRestore(turn))
            schedulePasteboardRestore();
        logError(PlatformTexts::TextInsertion::pasteKeysNotCreated.toString());
        co_return failure(InsertionMethod::pasteboard, u"Failed to post paste event"_qs);
    }
    // The shortcut pressed again (the next dictation's press) between the look above and the keys:
    // the target took them with it held, as another key combination, and fetches nothing.
    const bool heldAsSent = m_keysHeldBack && m_keysHeldBack();
    Logger::timing(Logger::insertion(), pasteKeysPostedTiming);
    const QStringView posted = key == KeySynthesizer::Key::primaryPaste
        ? PlatformTexts::TextInsertion::primaryPastePosted
        : key == KeySynthesizer::Key::terminalPaste ? PlatformTexts::TextInsertion::terminalPastePosted
                                                    : PlatformTexts::TextInsertion::pastePosted;
    logInfo(posted.toString().arg(nameForLog(target.app, u"unknown"_qs)));
    if (deliveriesBefore) {
        bool fetched = co_await fetchedFrom(pastedFrom, *deliveriesBefore, written);
        if (!self)
            co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
        // Sent again, once, when the shortcut is let go.
        if (!fetched && heldAsSent) {
            logInfo(QString::fromLatin1(pasteAgainLog));
            const bool reach = co_await keysReachTheTarget();
            if (!self || !reach)
                co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
            const std::optional<qint64> again = pastedFrom.deliveryCount();
            if (again && m_keys.send(key)) {
                fetched = co_await fetchedFrom(pastedFrom, *again, written);
                if (!self)
                    co_return failure(InsertionMethod::pasteboard, u"Insertion failed"_qs);
            }
        }
        if (!fetched) {
            // The text stays where the target would fetch it, should it still ask: the user's
            // earlier contents coming back then would be pasted in its place. A target that is
            // frozen gets this text when it runs again, whatever a later dictation writes here.
            if (ownsTheRestore(turn))
                dropTheRestore();
            pastedFrom.keepForLateFetch(*target.app);
            logError(QString::fromLatin1(notFetchedLog));
            co_return failure(InsertionMethod::pasteboard, notFetchedError);
        }
    }
    if (ownsTheRestore(turn))
        schedulePasteboardRestore();
    co_return InsertionResult { true, InsertionMethod::pasteboard, std::nullopt, false };
}

QCoro::Task<bool> TextInsertionManager::fetchedFrom(Clipboard &board, qint64 deliveriesBefore, qint64 written)
{
    const QPointer<TextInsertionManager> self(this);
    Clock &clock = m_clock;
    // The limit counts only time in which this program could answer the fetch: not time it was
    // stopped or held still, nor time the thread that answers waited for a processor on a machine
    // busy with other work.
    RunningTime ran(clock);
    ran.start();
    const std::optional<double> waitedBefore = board.handOverWaitedSeconds();
    const auto counted = [&] {
        const std::optional<double> waited = board.handOverWaitedSeconds();
        const double kept = waited && waitedBefore ? std::max(0.0, *waited - *waitedBefore) : 0.0;
        return ran.seconds() - kept;
    };
    const double limit = std::chrono::duration<double>(kDeliveryLimit).count();
    for (;;) {
        if (board.deliveryCount().value_or(deliveriesBefore + 1) != deliveriesBefore)
            co_return true;
        // Another program took the selection (a clipboard manager, say) and may hand the text
        // over itself: whether the target has it cannot be seen.
        if (board.changeCount() != written)
            co_return true;
        if (counted() >= limit)
            co_return false;
        if (m_waiting)
            m_waiting();
        co_await clock.sleep(kDeliveryPoll);
        if (!self)
            co_return true;
    }
}

QCoro::Task<bool> TextInsertionManager::keysReachTheTarget()
{
    const QPointer<TextInsertionManager> self(this);
    if (!m_keysHeldBack || !m_keysHeldBack())
        co_return true;
    logInfo(u"The keys wait for the shortcut held down to be let go"_qs);
    Clock &clock = m_clock;
    while (self && self->m_keysHeldBack && self->m_keysHeldBack()) {
        if (self->m_waiting)
            self->m_waiting();
        co_await clock.sleep(kActivationPoll);
    }
    co_return bool(self);
}

std::optional<RunningApplication> TextInsertionManager::targetInFront(const Target &target)
{
    if (!target.app)
        return std::nullopt;
    auto front = m_frontWindows.frontmostApplication();
    if (!front || front->windowId != target.app->windowId || !m_frontWindows.hasKeyboardFocus(*front))
        return std::nullopt;
    return front;
}

bool TextInsertionManager::targetIsSafeToType(const Target &target)
{
    // Keys sent while a window of ours holds the keyboard go to that window.
    if (m_frontWindows.ownWindowHoldsKeyboard())
        return false;
    const auto front = targetInFront(target);
    if (!front)
        return false;
    // Where the Mac has secure event input, a focused password field is what forbids typing here.
    const auto focused = m_accessibleText.focusedElement(front);
    return !(focused && focused->isPasswordField());
}

bool TextInsertionManager::isTerminal(const Target &target)
{
    return target.app && InsertionPolicy::isTerminal(target.app->identifiers());
}

bool TextInsertionManager::ownsTheRestore(quint64 turn) const
{
    // A later insertion that put its own text up while this one waited (for its target, its keys
    // or the fetch) owns the restore: this one neither schedules it, which would put the user's
    // contents back over that text before its paste was fetched, nor drops the contents saved.
    return turn == m_clipboardTurn;
}

void TextInsertionManager::dropTheRestore()
{
    cancelPasteboardRestore();
    m_originalPasteboardContents.reset();
    m_originalSelectionContents.reset();
}

void TextInsertionManager::cancelPasteboardRestore()
{
    if (m_pasteboardRestoreTask) {
        m_pasteboardRestoreTask->cancel();
        m_pasteboardRestoreTask.reset();
    }
}

void TextInsertionManager::schedulePasteboardRestore()
{
    std::optional<ClipboardContents> saved = m_originalPasteboardContents;
    std::optional<ClipboardContents> savedSelection = m_originalSelectionContents;
    cancelPasteboardRestore();
    m_pasteboardRestoreTask.emplace();
    restoreLater(this, std::move(saved), std::move(savedSelection), m_pasteboardRestoreTask->token());
}

QCoro::Task<> TextInsertionManager::restoreLater(QPointer<TextInsertionManager> self,
    std::optional<ClipboardContents> saved, std::optional<ClipboardContents> savedSelection, CancelToken token)
{
    if (!self)
        co_return;
    const bool completed = co_await self->m_clock.sleep(2s, token);
    // The sleep ends at its deadline, but this resumes only when the main thread gets to it: on a
    // busy or starved machine a later insertion may have begun first and called this restore off,
    // its own text already on the clipboard. Putting the saved contents back now would have that
    // insertion paste them in place of its text, and would drop what its own restore brings back.
    if (!completed || token.isCancelled() || !self)
        co_return;
    self->restoreSaved(saved, savedSelection);
}

void TextInsertionManager::restorePasteboardNow()
{
    if (!m_pasteboardRestoreTask)
        return;
    cancelPasteboardRestore();
    restoreSaved(m_originalPasteboardContents, m_originalSelectionContents);
}

void TextInsertionManager::restoreSaved(
    const std::optional<ClipboardContents> &saved, const std::optional<ClipboardContents> &savedSelection)
{
    // Something written to the clipboard after the dictated text (the user copied, say) is kept.
    if (saved && restoreSelection(m_clipboard, *saved, m_dictationChangeCount))
        logDebug(QString::fromLatin1(clipboardRestoredLog));
    if (savedSelection && restoreSelection(m_primarySelection, *savedSelection, m_selectionChangeCount))
        logDebug(u"Primary selection restored"_qs);
    m_originalPasteboardContents.reset();
    m_originalSelectionContents.reset();
    m_pasteboardRestoreTask.reset();
}

std::optional<TextInsertionManager::InsertionResult> TextInsertionManager::tryInsertInto(
    AccessibleElement &element, const QString &text)
{
    // A password field receives nothing, as with pasting.
    if (!element.isTextSettable() || element.isPasswordField()) {
        logDebug(u"Captured element no longer settable"_qs);
        return std::nullopt;
    }
    const QString current = element.text().value_or(QString());
    const TextRange range = element.selectedRange().value_or(TextRange { current.size(), 0 });
    const qsizetype n = current.size();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, n);
    const qsizetype end = std::min(start + std::max<qsizetype>(range.length, 0), n);
    if (!isCharacterBoundary(current, start) || !isCharacterBoundary(current, end))
        return failure(InsertionMethod::accessibility, u"AX set failed"_qs);

    const QString value = current.left(start) + text + current.mid(end);
    if (!element.setText(value))
        return failure(InsertionMethod::accessibility, u"AX set failed"_qs);
    element.setCaretOffset(start + text.size());
    logInfo(u"Text inserted via AX value replacement"_qs);
    return InsertionResult { true, InsertionMethod::accessibility, std::nullopt, false };
}

QCoro::Task<bool> TextInsertionManager::pressReturnIfSafe()
{
    return pressReturnIfSafe(m_target);
}

QCoro::Task<bool> TextInsertionManager::pressReturnIfSafe(Target target)
{
    const QPointer<TextInsertionManager> self(this);
    // A line break in a terminal runs the command: never press Return there.
    if (isTerminal(target)) {
        logInfo(u"Not pressing Return: the target is a terminal"_qs);
        co_return false;
    }
    co_await m_clock.sleep(150ms);
    if (!self)
        co_return false;
    const bool keysReach = co_await keysReachTheTarget();
    if (!keysReach)
        co_return false;
    if (!targetIsSafeToType(target)) {
        logError(u"Not pressing Return: the target app is no longer in front"_qs);
        co_return false;
    }
    co_return simulateEnterKey();
}

bool TextInsertionManager::simulateEnterKey()
{
    if (!m_keys.send(KeySynthesizer::Key::returnKey)) {
        logError(u"Failed to create Enter key events"_qs);
        return false;
    }
    logInfo(u"Posted Enter key event"_qs);
    return true;
}
