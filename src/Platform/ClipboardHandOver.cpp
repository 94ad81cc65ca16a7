/*
 * Asks the running X11 clipboard manager to save what this program holds on the clipboard, and
 * waits for its answer. It first makes sure there is something to hand over and a manager to take
 * it, then sends the request from a window on a private connection. A nested event loop then runs
 * until the answer, a broken connection or the timeout.
 */
#include "Platform/ClipboardHandOver.h"

#include "Foundation/Logger.h"
#include "Platform/X11Selection.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace ClipboardHandOver {

namespace {

// Lets unique_ptr close the connection on every return path; xcb wants a connection that failed to
// open closed too.
struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

// Waits for the server's reply. The 0 has a missing atom created, so XCB_NONE means that the
// request failed, not that the name is unknown.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

} // namespace

bool toManager(std::chrono::milliseconds timeout)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application || QGuiApplication::platformName() != u"xcb")
        return false;
    // This program's contents are the toolkit's or, as after a paste, the selection server's,
    // whose thread answers the manager by itself.
    X11Selection::Server *server = X11Selection::Server::shared();
    const std::optional<ClipboardContents> served
        = server ? server->contents(X11Selection::Name::clipboard) : std::nullopt;
    // Either holder is enough; without a server, `served` is empty and only the toolkit's
    // ownership counts.
    if (!QGuiApplication::clipboard()->ownsClipboard() && !(served && !served->isEmpty()))
        return false;
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_connection_t *const c = connection.get();
    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = atom(c, "SAVE_TARGETS");
    const xcb_atom_t property = atom(c, "_TAVRO_CLIPBOARD_SAVED");
    if (manager == XCB_NONE || saveTargets == XCB_NONE || property == XCB_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr), &std::free);
    if (!owner || owner->owner == XCB_NONE) {
        qCDebug(Logger::app, "No clipboard manager runs: the clipboard goes with Tavro");
        return false;
    }

    // The manager answers this window once it has asked the clipboard's owner (Qt's window in
    // this process, served by the event loop below, or the selection server) for every format and
    // kept them.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Never mapped: it exists only to be the requestor the answer is addressed to, and goes when
    // the connection closes.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, manager, saveTargets, property, XCB_CURRENT_TIME);
    // xcb buffers requests; unsent, this one would leave the loop waiting until the timeout.
    xcb_flush(c);

    QEventLoop loop;
    bool saved = false;
    // Declared after the connection, so it is destroyed before the descriptor it watches is
    // closed.
    QSocketNotifier notifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    const auto readEvents = [&] {
        // Drains the queue, as the notifier watches the socket and would not wake for events xcb
        // has already read.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            // The top bit marks events sent by another client, as a selection owner's answer is:
            // 159 & 0x7f gives 31, XCB_SELECTION_NOTIFY.
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor == window && notify->selection == manager) {
                // A notify without a property is a refusal: it ends the wait too, with `saved`
                // still false.
                saved = notify->property != XCB_NONE;
                loop.quit();
            }
        }
        // A broken connection brings no more events, so waiting on would be pointless.
        if (xcb_connection_has_error(c))
            loop.quit();
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, readEvents);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    if (saved)
        qCInfo(Logger::app, "Clipboard handed over to the clipboard manager");
    else
        qCWarning(Logger::app, "The clipboard manager did not take the clipboard in time");
    return saved;
}

} // namespace ClipboardHandOver
