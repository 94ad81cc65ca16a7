#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>

// On X11 the clipboard's contents live in the program that copied them. Where a clipboard
// manager runs (the freedesktop CLIPBOARD_MANAGER), a program that owns the clipboard as it ends
// asks the manager to take a copy, so that what the user copied (or got back after a paste)
// outlives the program.
//
// Not every manager answers that request: some (xfce4-clipman among them) copy each new clipboard
// as soon as it appears and put it back once its owner is gone. So from the moment it is made, this
// notes which formats of this program's clipboard each X client has asked for since the clipboard
// last changed; a manager that already asked for every one has its copy.
class ClipboardHandOver final : public QObject, public QAbstractNativeEventFilter
{
public:
    static constexpr const char *handedOverLog = "Clipboard handed over to the clipboard manager";
    static constexpr const char *notInTimeLog = "The clipboard manager did not take the clipboard in time";

    // Starts noting the requests where the application runs on X11; needs the QGuiApplication.
    ClipboardHandOver();
    ~ClipboardHandOver() override;

    // When this process owns the clipboard and a clipboard manager runs on its display, makes
    // sure the manager has it: at once when the manager already asked for every format, else asks
    // it to save the clipboard and runs the event loop (which answers the manager's requests) until
    // the manager says it has or has asked for every format, at most `timeout`. Whether the manager
    // took the clipboard; false also when there was nothing to hand over or nobody to take it.
    bool toManager(std::chrono::milliseconds timeout);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // Whether the X client `client` (a window's id without its resource bits) has asked for each
    // of `formats` since the clipboard last changed.
    bool askedForAll(uint32_t client, const std::set<uint32_t> &formats) const;
    // Whether this program holds the clipboard, through the toolkit or the selection server.
    static bool ownsClipboard();

    bool m_watching = false;
    uint32_t m_clipboard = 0;
    uint32_t m_resourceMask = 0;
    // (client, format) pairs asked for since the clipboard last changed.
    std::set<std::pair<uint32_t, uint32_t>> m_asked;
    // Called after each request noted, while a hand-over waits.
    std::function<void()> m_onRequest;
};
