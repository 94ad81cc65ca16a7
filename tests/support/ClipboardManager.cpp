/*
 * Acts as an X11 clipboard manager on a connection and thread of its own. start() claims the
 * manager selection and then starts run(), which passes requests to save() or answer(). save()
 * copies the clipboard's text from its owner and takes the clipboard over; from then on answer()
 * serves that text. The text is shared with callers of saved() under m_mutex, and the destructor
 * stops the thread through a pipe before it releases what the thread uses.
 */
#include "support/ClipboardManager.h"

#include <QByteArray>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The values index both kNames and m_atoms, so the two lists must keep the same order, and the
// loop in start() must cover them all.
enum Atom { kManager, kSaveTargets, kClipboard, kUtf8, kTargets, kProperty };
constexpr const char *kNames[]
    = { "CLIPBOARD_MANAGER", "SAVE_TARGETS", "CLIPBOARD", "UTF8_STRING", "TARGETS", "_TEST_MANAGER_COPY" };

// xcb hands out replies and events allocated with malloc, which the caller has to release with
// free.
template <class T> std::unique_ptr<T, decltype(&std::free)> own(T *reply)
{
    return { reply, &std::free };
}

} // namespace

ClipboardManager::ClipboardManager() = default;

ClipboardManager::~ClipboardManager()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        // The byte wakes run() from a poll that has no time limit. The thread has to be joined
        // before the pipe and the connection it uses are closed.
        [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : m_stop) {
        if (fd >= 0)
            ::close(fd);
    }
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool ClipboardManager::start()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection) || ::pipe(m_stop) != 0)
        return false;
    for (int i = 0; i < 6; ++i) {
        const auto reply = own(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(kNames[i])), kNames[i]), nullptr));
        if (!reply)
            return false;
        m_atoms[i] = reply->atom;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped. It exists to own selections and to receive the clipboard's text
    // as a property.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_set_selection_owner(m_connection, m_window, m_atoms[kManager], XCB_CURRENT_TIME);
    // Claiming a selection gives no reply, so the owner is asked for to confirm that the claim
    // worked.
    const auto owner = own(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_atoms[kManager]), nullptr));
    if (!owner || owner->owner != m_window)
        return false;
    // Started last, so the thread finds the atoms and the window ready, and no setup reply is
    // awaited while it reads events.
    m_thread = std::thread([this] { run(); });
    return true;
}

QString ClipboardManager::saved() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

void ClipboardManager::run()
{
    for (;;) {
        // Empties the queue before sleeping: xcb may already have read events from the socket, and
        // poll would not report those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto owned = own(event);
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
                continue;
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (request->selection == m_atoms[kManager] && request->target == m_atoms[kSaveTargets])
                save(request->requestor, request->property, request->time);
            else
                answer(request->requestor, request->selection, request->target, request->property, request->time);
        }
        if (xcb_connection_has_error(m_connection))
            return;
        // Waits for the X connection or the stop pipe, whichever has something first.
        pollfd descriptors[2] = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        ::poll(descriptors, 2, -1);
        if (descriptors[1].revents)
            return;
    }
}

void ClipboardManager::save(unsigned requestor, unsigned property, unsigned time)
{
    // The clipboard's text, from its owner (the program that is ending).
    xcb_delete_property(m_connection, m_window, m_atoms[kProperty]);
    // The conversion is asynchronous: the owner writes the text to kProperty on this window and
    // then sends a notify event. The request has to be flushed before waiting for that.
    xcb_convert_selection(
        m_connection, m_window, m_atoms[kClipboard], m_atoms[kUtf8], m_atoms[kProperty], XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    bool converted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!converted && std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (!event) {
            pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&descriptor, 1, 50);
            continue;
        }
        const auto owned = own(event);
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            // A notify without a property means that the owner refused or that there is none, so
            // the wait ends at once and not at the deadline.
            converted = notify->requestor == m_window && notify->property != XCB_NONE;
            if (!converted)
                break;
        }
    }
    if (converted) {
        // The length counts units of 4 bytes, so 1 << 20 reads up to 4 MiB. The 1 before the
        // window deletes the property once it is read.
        const auto reply = own(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 1, m_window, m_atoms[kProperty], XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr));
        if (reply) {
            std::lock_guard lock(m_mutex);
            m_saved = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                xcb_get_property_value_length(reply.get()));
        }
        // From now on the clipboard is the manager's.
        xcb_set_selection_owner(m_connection, m_window, m_atoms[kClipboard], XCB_CURRENT_TIME);
        m_ownsClipboard = true;
    }
    // Counts failed saves too, and only after the text has been stored.
    ++m_saveRequests;

    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = time;
    notify.requestor = requestor;
    notify.selection = m_atoms[kManager];
    notify.target = m_atoms[kSaveTargets];
    // No property in the notify tells the requestor that the save failed.
    notify.property = converted ? property : XCB_NONE;
    if (converted) {
        // A save has no data to return, so success is shown by an empty property.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_NONE, 32, 0, nullptr);
    }
    xcb_send_event(m_connection, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(m_connection);
}

void ClipboardManager::answer(unsigned requestor, unsigned selection, unsigned target, unsigned property, unsigned time)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = time;
    notify.requestor = requestor;
    notify.selection = selection;
    notify.target = target;
    // Stands as a refusal unless a branch below writes the data: text can be had just as UTF-8,
    // and only once save() has taken the clipboard.
    notify.property = XCB_NONE;
    if (m_ownsClipboard && selection == m_atoms[kClipboard]) {
        if (target == m_atoms[kTargets]) {
            // Tells the requestor which formats it can ask for: this list itself and UTF-8 text.
            const xcb_atom_t targets[] = { m_atoms[kTargets], m_atoms[kUtf8] };
            xcb_change_property(
                m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, 2, targets);
            notify.property = property;
        } else if (target == m_atoms[kUtf8]) {
            const QByteArray text = saved().toUtf8();
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms[kUtf8], 8,
                uint32_t(text.size()), text.constData());
            notify.property = property;
        }
    }
    // Sent after the property is written, because the requestor reads it on receiving this event.
    xcb_send_event(m_connection, 0, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    // Without the flush the answer could stay in xcb's buffer while run() sleeps in poll.
    xcb_flush(m_connection);
}
