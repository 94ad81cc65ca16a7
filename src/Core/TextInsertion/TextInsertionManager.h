#pragma once

#include "Foundation/CancelToken.h"
#include "Platform/AccessibleText.h"
#include "Platform/Clipboard.h"
#include "Platform/RunningApplication.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class FrontWindows;
class KeySynthesizer;

// Writes the finished text of a dictation into the application that was in front when the
// dictation started: the text goes on the clipboard, the application's window comes back to
// the front, Ctrl+V (Ctrl+Shift+V in a terminal) is sent to it, and the user's clipboard comes
// back 2 seconds later (unless it could not be read in time). The xterm family pastes only the PRIMARY selection, with
// Shift+Insert: for those the text goes on PRIMARY as well, and PRIMARY comes back the same way. Without a target
// window, or when the paste keys cannot be sent, the text is written into the focused element through the accessibility
// interface instead.
//
// Where the clipboard tells when another program fetches its contents (X11), a paste counts as
// done only once the target has fetched the text; one it never fetches is reported as failed, and
// the text stays on the clipboard.
//
// Each dictation keeps the target captured at its press, so a dictation pressed while the last
// one is still being written has its own. All of its work runs on the main thread; the owner's
// pipeline starts one insertion at a time, but one given up as stalled may still wait for its
// target while the next begins. The restore is a task on the main thread too, and belongs to the
// latest insertion that put its text on the clipboard.
class TextInsertionManager final : public QObject
{
    Q_OBJECT
public:
    enum class InsertionMethod { accessibility, pasteboard };

    // Its log lines and "Timing:" stages, which the desktop tests wait for. The unreadable
    // selection's line names it ("clipboard" or "primary selection") in place of %1.
    static constexpr const char *clipboardRestoredLog = "Clipboard restored";
    static constexpr const char *unreadableLog
        = "The %1 could not be read in time: it will not be restored after the paste";
    static constexpr const char *beginsTiming = "insertion begins";
    static constexpr const char *pasteKeysPostedTiming = "paste keys posted";
    static constexpr const char *pasteAgainLog
        = "The shortcut went down as the paste keys were sent: they are sent again once it is let go";
    static constexpr const char *notFetchedLog
        = "The application in front did not fetch the pasted text: it stays on the clipboard";

    struct InsertionResult
    {
        bool success = false;
        InsertionMethod method = InsertionMethod::pasteboard;
        std::optional<QString> errorMessage;
        // True only when pasting was refused because the target was not safe to type into: the
        // dictated text then stays on the clipboard and the user's earlier contents do not come
        // back.
        bool leftOnClipboard = false;
    };

    // The services it works through; a null one means the system's own.
    struct Environment
    {
        FrontWindows *frontWindows = nullptr;
        KeySynthesizer *keys = nullptr;
        Clipboard *clipboard = nullptr;
        AccessibleText *accessibleText = nullptr;
        Clock *clock = nullptr;
        Clipboard *primarySelection = nullptr;
    };

    // Formats written beside the dictated text, with empty data, so that clipboard managers
    // neither keep nor show it.
    static const QString transientType;
    static const QString concealedType;
    // The hint KDE's and other Linux clipboard managers honour, written with the data "secret".
    static const QString passwordManagerHintType;
    // The error of a paste whose keys were posted but whose text the target never fetched: it is
    // not reported inserted, and the text stays on the clipboard.
    static const QString notFetchedError;

    explicit TextInsertionManager(QObject *parent = nullptr);
    explicit TextInsertionManager(const Environment &environment, QObject *parent = nullptr);
    ~TextInsertionManager() override;

    // Where a dictation's text goes: the application in front when it started, and its
    // focused element.
    struct Target
    {
        std::optional<RunningApplication> app;
        std::shared_ptr<AccessibleElement> element;
    };

    // Takes the application in front and its focused element as the target, remembers it as
    // the latest one and returns it; called when a dictation starts.
    Target captureTarget();
    // True when the target is this program itself and no text field of it has focus.
    static bool isSelfWithoutTextField(const Target &target);
    bool targetIsSelfWithoutTextField() const { return isSelfWithoutTextField(m_target); }
    // Puts the text on the clipboard for the user to paste by hand; it stays there.
    void copyToClipboard(const QString &text);
    // Inserts the text into the target (the latest captured one when none is given). Never
    // fails: the outcome is in the result.
    QCoro::Task<InsertionResult> insertText(QString text);
    QCoro::Task<InsertionResult> insertText(QString text, Target target);
    // While `held` says so, keys sent now would not reach the target: a shortcut is held whose
    // key takes every key press until it is let go (the next dictation's, say). The text is then
    // written into the target's focused element through the accessibility interface when it
    // takes text that way; otherwise the keys wait for the release.
    void setKeysHeldBack(std::function<bool()> held) { m_keysHeldBack = std::move(held); }
    // Called at every look while a paste waits for the user to let go of the keys held down or
    // for the target to fetch the text: the insertion is at work, however long that takes.
    void setWaitingHandler(std::function<void()> waiting) { m_waiting = std::move(waiting); }
    // Presses Return in the target after an insertion; false when it refused (a terminal, or the
    // target is no longer safe to type into) or the key could not be sent.
    QCoro::Task<bool> pressReturnIfSafe();
    QCoro::Task<bool> pressReturnIfSafe(Target target);

    // The user's clipboard comes back now rather than 2 seconds after the paste: the program is
    // ending, and what it holds then is what a clipboard manager is handed.
    void restorePasteboardNow();

    const std::optional<RunningApplication> &targetApp() const { return m_target.app; }

private:
    QCoro::Task<InsertionResult> pasteboardInsertion(QString text, Target target);
    // Waits until another program has fetched the text written to `board` (its delivery count
    // moves from `deliveriesBefore`), for a limited time; true also when that cannot be told any
    // more because the selection changed since the write (`written`, its change count then).
    QCoro::Task<bool> fetchedFrom(Clipboard &board, qint64 deliveriesBefore, qint64 written);
    // Waits while keys sent now would not reach the target; false when this object went meanwhile.
    QCoro::Task<bool> keysReachTheTarget();
    bool targetIsSafeToType(const Target &target);
    // The active window's application when it is the target's window.
    std::optional<RunningApplication> targetInFront(const Target &target);
    // Whether the insertion that took the clipboard at `turn` is still the latest to have done so.
    bool ownsTheRestore(quint64 turn) const;
    // The text stays on the clipboard: the pending restore is called off and what it would have
    // put back is forgotten.
    void dropTheRestore();
    void schedulePasteboardRestore();
    void cancelPasteboardRestore();
    static QCoro::Task<> restoreLater(QPointer<TextInsertionManager> self, std::optional<ClipboardContents> saved,
        std::optional<ClipboardContents> savedSelection, CancelToken token);
    // Puts the saved contents back, unless something else was written since the dictated text.
    void restoreSaved(
        const std::optional<ClipboardContents> &saved, const std::optional<ClipboardContents> &savedSelection);
    std::optional<InsertionResult> tryInsertInto(AccessibleElement &element, const QString &text);
    bool simulateEnterKey();
    static bool isTerminal(const Target &target);

    FrontWindows &m_frontWindows;
    KeySynthesizer &m_keys;
    std::function<bool()> m_keysHeldBack;
    std::function<void()> m_waiting;
    Clipboard &m_clipboard;
    AccessibleText &m_accessibleText;
    Clock &m_clock;
    Clipboard &m_primarySelection;

    Target m_target;
    std::optional<ClipboardContents> m_originalPasteboardContents;
    std::optional<CancelSource> m_pasteboardRestoreTask;
    // Counts the writes of this program's own texts to the clipboard, each insertion's and each
    // copy's: the latest one's insertion owns the restore.
    quint64 m_clipboardTurn = 0;
    qint64 m_dictationChangeCount = 0;
    // The same for the PRIMARY selection, written only for the xterm family.
    std::optional<ClipboardContents> m_originalSelectionContents;
    qint64 m_selectionChangeCount = 0;
};
