#pragma once

#include "Platform/RunningApplication.h"

#include <QString>

#include <memory>
#include <optional>

// A range of text in UTF-16 code units, as QString counts.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;
};

// One user-interface element of another application (or of this one), reached through the
// accessibility interface. Every query may fail: the element can go away at any moment.
class AccessibleElement
{
public:
    virtual ~AccessibleElement() = default;

    // Whether text can be written into the element: it is editable and not read-only.
    virtual bool isTextSettable() = 0;
    // Whether the element takes a password (its characters are hidden).
    virtual bool isPasswordField() = 0;
    // The element's current text, or nothing when it cannot be read.
    virtual std::optional<QString> text() = 0;
    // The selection, or the caret as an empty range; nothing when the element does not say.
    virtual std::optional<TextRange> selectedRange() = 0;
    // Sets the element's whole text.
    virtual bool setText(const QString &value) = 0;
    // Puts the caret at `offset` (an offset into text()).
    virtual bool setCaretOffset(qsizetype offset) = 0;
};

// The system implementation uses AT-SPI for other applications and Qt's own accessibility
// interfaces for this process (asking our own process over AT-SPI from its main thread would
// wait on itself).
class AccessibleText
{
public:
    virtual ~AccessibleText() = default;

    // The focused element of `application`, or, without one, of whichever application holds
    // the active window; null when there is none or accessibility is not available.
    virtual std::shared_ptr<AccessibleElement> focusedElement(const std::optional<RunningApplication> &application) = 0;

    static AccessibleText &system();
};
