#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

// A clipboard manager as desktops run one (the freedesktop CLIPBOARD_MANAGER): asked to save the
// clipboard (SAVE_TARGETS) by a program that is ending, it reads the clipboard's text from that
// program, answers, and from then on owns the clipboard itself and hands that text to whoever
// asks. Runs on a thread and an X connection of its own while it exists.
class ClipboardManager
{
public:
    ClipboardManager();
    ~ClipboardManager();
    ClipboardManager(const ClipboardManager &) = delete;
    ClipboardManager &operator=(const ClipboardManager &) = delete;

    // Takes CLIPBOARD_MANAGER and starts answering; false when the selection could not be taken.
    bool start();
    // How many programs asked it to save the clipboard, and the text of the last one.
    int saveRequests() const { return m_saveRequests; }
    QString saved() const;

private:
    void run();
    void save(unsigned requestor, unsigned property, unsigned time);
    void answer(unsigned requestor, unsigned selection, unsigned target, unsigned property, unsigned time);

    xcb_connection_t *m_connection = nullptr;
    unsigned m_window = 0;
    unsigned m_atoms[6] = {};
    std::thread m_thread;
    int m_stop[2] = { -1, -1 };
    std::atomic<int> m_saveRequests = 0;
    bool m_ownsClipboard = false;
    mutable std::mutex m_mutex;
    QString m_saved;
};
