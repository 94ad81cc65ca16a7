#pragma once

#include "Platform/AccessibleText.h"
#include "Platform/Clipboard.h"
#include "Platform/FrontWindows.h"
#include "Platform/KeySynthesizer.h"

#include <QList>

#include <functional>

// In-memory doubles of what text insertion works through: the window in front, synthesized
// keys, the clipboard and the accessibility interface.

class FakeFrontWindows final : public FrontWindows
{
public:
    std::optional<RunningApplication> front;
    QList<RunningApplication> activations;
    // What an activation does; by default the window comes to the front at once.
    std::function<void(const RunningApplication &)> onActivate;

    // Whether a window of the program holds the keyboard, and whether closing it gives it back.
    bool holdsKeyboard = false;
    bool releaseFails = false;
    int releases = 0;

    // The top-level windows another window covers, whatever the area asked about.
    QList<quint64> covered;

    std::optional<RunningApplication> frontmostApplication() override { return front; }
    bool isCovered(quint64 window, const QRect &) override { return covered.contains(window); }
    bool hasKeyboardFocus(const RunningApplication &application) override
    {
        return !holdsKeyboard && front && front->windowId == application.windowId;
    }
    bool ownWindowHoldsKeyboard() override { return holdsKeyboard; }
    void releaseOwnKeyboard() override
    {
        ++releases;
        if (!releaseFails)
            holdsKeyboard = false;
    }
    void activate(const RunningApplication &application) override
    {
        activations.append(application);
        if (onActivate)
            onActivate(application);
        else
            front = application;
    }

    static RunningApplication application(
        quint64 window, qint64 process, const QString &desktopId = QString(), const QString &windowClass = QString())
    {
        RunningApplication app;
        app.windowId = window;
        app.processId = process;
        app.desktopId = desktopId;
        app.windowClass = windowClass;
        app.name = windowClass.isEmpty() ? desktopId : windowClass;
        return app;
    }
};

class FakeKeySynthesizer final : public KeySynthesizer
{
public:
    QList<Key> sent;
    bool fails = false;
    // The target's reaction to each key that was sent (reading the clipboard for a paste, say).
    std::function<void(Key)> onSend;

    bool send(Key key) override
    {
        if (fails)
            return false;
        sent.append(key);
        if (onSend)
            onSend(key);
        return true;
    }
};

class FakeClipboard final : public Clipboard
{
public:
    ClipboardContents current;
    qint64 changes = 0;
    // The plain text of every write, in order.
    QStringList writtenTexts;

    // Its holder does not hand the contents over: they cannot be read.
    bool unreadable = false;

    std::optional<ClipboardContents> contents() override
    {
        if (unreadable)
            return std::nullopt;
        ClipboardContents result;
        for (const auto &entry : current) {
            if (!entry.second.isEmpty())
                result.append(entry);
        }
        return result;
    }
    void setContents(const ClipboardContents &contents) override
    {
        current = contents;
        ++changes;
        writtenTexts.append(text());
    }
    qint64 changeCount() override { return changes; }
    // How often another program fetched the contents; none: that cannot be seen.
    std::optional<qint64> deliveries;
    std::optional<qint64> deliveryCount() override { return deliveries; }
    // How long the thread that hands the contents over has waited for a processor; none: that
    // cannot be told.
    std::optional<double> handOverWaited;
    std::optional<double> handOverWaitedSeconds() override { return handOverWaited; }

    // Another program (the user, say) puts this on the clipboard.
    void copyElsewhere(const ClipboardContents &contents)
    {
        current = contents;
        ++changes;
    }
    QString text() const { return QString::fromUtf8(dataFor(current, QStringLiteral("text/plain"))); }
};

class FakeAccessibleElement final : public AccessibleElement
{
public:
    bool settable = true;
    bool password = false;
    bool setFails = false;
    QString value;
    std::optional<TextRange> selection;
    std::optional<qsizetype> caret;

    bool isTextSettable() override { return settable; }
    bool isPasswordField() override { return password; }
    std::optional<QString> text() override { return value; }
    std::optional<TextRange> selectedRange() override { return selection; }
    bool setText(const QString &newValue) override
    {
        if (setFails)
            return false;
        value = newValue;
        return true;
    }
    bool setCaretOffset(qsizetype offset) override
    {
        caret = offset;
        return true;
    }
};

class FakeAccessibleText final : public AccessibleText
{
public:
    // The focused element, whichever application is asked about.
    std::shared_ptr<FakeAccessibleElement> focused;

    std::shared_ptr<AccessibleElement> focusedElement(const std::optional<RunningApplication> &) override
    {
        return focused;
    }
};
