#include "Platform/ClipboardHandOver.h"

#include "Foundation/Logger.h"
#include "Platform/Linux/X11Events.h"
#include "Platform/Linux/X11Selection.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

template <class T> std::unique_ptr<T, decltype(&std::free)> owned(T *reply)
{
    return { reply, &std::free };
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto reply = owned(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_NONE);
}

// Targets that are not the clipboard's contents: the list of formats and the requests about it,
// the owner's time, the side effects, and PIXMAP, a handle to a picture the X server keeps only
// while its owner runs (the picture's bytes come in the other formats).
constexpr const char *kNotContents[]
    = { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_PROPERTY", "INSERT_SELECTION", "PIXMAP" };

// The formats of the answer to a TARGETS request, without those that are not contents.
std::set<uint32_t> contentFormats(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    std::set<uint32_t> formats;
    const auto reply
        = owned(xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return formats;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    formats.insert(atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
    for (const char *name : kNotContents)
        formats.erase(atom(c, name));
    return formats;
}

// How often a hand-over waiting on the selection server looks at what it was asked for.
constexpr std::chrono::milliseconds kServerRequestsPoll { 10 };

} // namespace

ClipboardHandOver::ClipboardHandOver()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *toolkit = x11 ? x11->connection() : nullptr;
    if (!toolkit || QGuiApplication::platformName() != u"xcb")
        return;
    m_clipboard = atom(toolkit, "CLIPBOARD");
    m_resourceMask = xcb_get_setup(toolkit)->resource_id_mask;
    if (m_clipboard == XCB_NONE)
        return;
    m_watching = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            m_asked.clear();
    });
}

ClipboardHandOver::~ClipboardHandOver()
{
    if (m_watching && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ClipboardHandOver::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    const xcb_selection_request_event_t *request = X11Events::selectionRequest(eventType, message);
    if (!request || request->selection != m_clipboard)
        return false;
    m_asked.emplace(request->requestor & ~m_resourceMask, request->target);
    // The toolkit answers the request once this returns.
    if (m_onRequest)
        m_onRequest();
    return false;
}

bool ClipboardHandOver::askedForAll(uint32_t client, const std::set<uint32_t> &formats) const
{
    // After a paste the selection server's thread holds the clipboard and answers for it.
    std::set<std::pair<uint32_t, uint32_t>> served;
    if (X11Selection::Server *server = X11Selection::Server::shared()) {
        for (const auto &[requestor, format] : server->requests(X11Selection::Name::clipboard))
            served.emplace(requestor & ~m_resourceMask, format);
    }
    return !formats.empty() && std::all_of(formats.begin(), formats.end(), [&](uint32_t format) {
        return m_asked.contains({ client, format }) || served.contains({ client, format });
    });
}

bool ClipboardHandOver::ownsClipboard()
{
    if (QGuiApplication::clipboard()->ownsClipboard())
        return true;
    X11Selection::Server *server = X11Selection::Server::shared();
    const std::optional<ClipboardContents> served
        = server ? server->contents(X11Selection::Name::clipboard) : std::nullopt;
    return served && !served->isEmpty();
}

bool ClipboardHandOver::toManager(std::chrono::milliseconds timeout)
{
    if (!m_watching || !ownsClipboard())
        return false;
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_connection_t *const c = connection.get();
    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = atom(c, "SAVE_TARGETS");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t savedProperty = atom(c, "_TAVRO_CLIPBOARD_SAVED");
    const xcb_atom_t formatsProperty = atom(c, "_TAVRO_CLIPBOARD_FORMATS");
    if (manager == XCB_NONE || saveTargets == XCB_NONE || targets == XCB_NONE || savedProperty == XCB_NONE
        || formatsProperty == XCB_NONE)
        return false;
    const auto owner = owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!owner || owner->owner == XCB_NONE) {
        qCDebug(Logger::app, "No clipboard manager runs: the clipboard goes with Tavro");
        return false;
    }
    const uint32_t managerClient = owner->owner & ~m_resourceMask;

    // First which formats the clipboard offers, asked of this process the way any program asks
    // (the event loop below answers); then, unless the manager already asked for each of them,
    // the manager is asked to save the clipboard. It answers this window once it has asked the
    // clipboard's owner (this process's toolkit or its selection server) for every format and kept
    // them.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, m_clipboard, targets, formatsProperty, XCB_CURRENT_TIME);
    xcb_flush(c);

    QEventLoop loop;
    bool done = false;
    bool saved = false;
    // Ends the wait once the toolkit has answered the request being handled.
    const auto finish = [&](bool took) {
        if (done)
            return;
        done = true;
        saved = took;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    std::optional<std::set<uint32_t>> formats;
    const auto readEvents = [&] {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const auto guard = owned(event);
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor != window)
                continue;
            if (notify->selection == m_clipboard && notify->target == targets && !formats) {
                formats
                    = notify->property == XCB_NONE ? std::set<uint32_t>() : contentFormats(c, window, formatsProperty);
                if (askedForAll(managerClient, *formats)) {
                    finish(true);
                } else {
                    xcb_convert_selection(c, window, manager, saveTargets, savedProperty, XCB_CURRENT_TIME);
                    xcb_flush(c);
                }
            } else if (notify->selection == manager) {
                finish(notify->property != XCB_NONE);
            }
        }
        if (xcb_connection_has_error(c))
            finish(false);
    };
    // A manager that copies the clipboard itself and never answers is done once it has asked for
    // every format.
    m_onRequest = [&] {
        if (formats && askedForAll(managerClient, *formats))
            finish(true);
    };
    QSocketNotifier notifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, readEvents);
    // The selection server answers on a thread of its own, which tells this loop nothing: what
    // it was asked for is looked at every few milliseconds instead.
    QTimer serverRequests;
    QObject::connect(&serverRequests, &QTimer::timeout, &loop, m_onRequest);
    serverRequests.start(kServerRequestsPoll);
    QTimer::singleShot(timeout, &loop, [&] { finish(false); });
    loop.exec();
    m_onRequest = nullptr;
    if (saved)
        qCInfo(Logger::app, "%s", handedOverLog);
    else
        qCWarning(Logger::app, "%s", notInTimeLog);
    return saved;
}
