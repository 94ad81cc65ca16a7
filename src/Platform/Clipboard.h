#pragma once

#include "Platform/RunningApplication.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The contents of the clipboard: each format (a MIME type) with its data, in offer order.
using ClipboardContents = QList<std::pair<QString, QByteArray>>;

// The system clipboard (on X11 the CLIPBOARD selection), or the PRIMARY selection that xterm
// and rxvt paste from. The system implementations go through QClipboard and need a
// QGuiApplication; on X11 another program's contents are read over a connection of their own,
// and this program's own contents are handed out from a thread of their own, so that a paste is
// answered while the main thread is busy.
class Clipboard
{
public:
    // The "Timing:" stage logged as another program is handed the clipboard's contents.
    static constexpr const char *requestAnsweredTiming = "clipboard request answered";
    static constexpr const char *primaryRequestAnsweredTiming = "primary selection request answered";

    virtual ~Clipboard() = default;

    // Every format the clipboard offers now with its data; formats without data are left out.
    // Nothing when they could not be read in time: the program that holds them did not hand them
    // over within half a second (it hangs, say).
    virtual std::optional<ClipboardContents> contents() = 0;
    // Replaces the contents with these formats, in this order; empty clears the clipboard.
    virtual void setContents(const ClipboardContents &contents) = 0;
    // Moves on at every change of the clipboard, by this program or any other.
    virtual qint64 changeCount() = 0;
    // Moves on each time another program has been handed the data of contents this program put
    // on the clipboard (a paste); none where that cannot be seen.
    virtual std::optional<qint64> deliveryCount() { return std::nullopt; }
    // How long, in all, the thread that hands this program's contents to other programs has been
    // ready to answer them but waited for a processor (a machine busy with other work): time in
    // which a paste could not be answered for want of the processor, not for want of an ask.
    // None where that cannot be told.
    virtual std::optional<double> handOverWaitedSeconds() { return std::nullopt; }
    // A paste of the contents this program put on the clipboard was sent to `target`, which has
    // not fetched them. Where it can be told that the target is frozen (and will read the paste's
    // keys when it runs again), its fetch, however late, is handed these contents, not what the
    // clipboard holds by then; the delivery count does not move for it. Nothing where that
    // cannot be done.
    virtual void keepForLateFetch(const RunningApplication &target) { Q_UNUSED(target); }

    // The contents' data for `format`, or a null array.
    static QByteArray dataFor(const ClipboardContents &contents, const QString &format);

    static Clipboard &system();
    static Clipboard &primarySelection();
};
