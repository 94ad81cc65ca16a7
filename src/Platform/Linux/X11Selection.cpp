#include "Platform/Linux/X11Selection.h"

#include "Foundation/Logger.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

namespace X11Selection {

namespace {

using SteadyClock = std::chrono::steady_clock;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// The atoms the reader works with, interned together in one round trip.
enum AtomIndex {
    kTargets,
    kIncr,
    kUtf8String,
    kText,
    kProperty,
    kTimestamp,
    kMultiple,
    kSaveTargets,
    kDelete,
    kAtomPair,
    kAtomCount
};
constexpr const char *kAtomNames[kAtomCount] = { "TARGETS", "INCR", "UTF8_STRING", "TEXT", "_TAVRO_SELECTION",
    "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "ATOM_PAIR" };

// What the owner handed over for one target.
struct Transfer
{
    xcb_atom_t type = XCB_NONE;
    QByteArray data;
};

class Reader
{
public:
    explicit Reader(SteadyClock::time_point deadline)
        : m_deadline(deadline)
    { }
    ~Reader()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    std::optional<ClipboardContents> read(const char *selectionName)
    {
        if (!open(selectionName))
            return std::nullopt;
        const auto owner = own(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        if (!owner)
            return std::nullopt;
        if (owner->owner == XCB_NONE)
            return ClipboardContents();

        const std::optional<Transfer> targets = convert(m_atoms[kTargets]);
        if (!targets)
            return std::nullopt;
        ClipboardContents contents;
        for (const auto &[format, target] : formats(*targets)) {
            std::optional<Transfer> transfer = convert(target);
            if (!transfer)
                return std::nullopt;
            QByteArray data = std::move(transfer->data);
            // Latin-1 text becomes UTF-8, as every other program's plain text.
            if (transfer->type == XCB_ATOM_STRING)
                data = QString::fromLatin1(data).toUtf8();
            if (data.isEmpty())
                continue;
            auto existing = std::find_if(contents.begin(), contents.end(),
                [&, format = format](const auto &entry) { return entry.first == format; });
            if (existing != contents.end())
                existing->second = std::move(data);
            else
                contents.append({ format, std::move(data) });
        }
        return contents;
    }

private:
    bool open(const char *selectionName)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (!screen)
            return false;

        xcb_intern_atom_cookie_t cookies[kAtomCount + 1];
        for (int i = 0; i < kAtomCount; ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(strlen(kAtomNames[i])), kAtomNames[i]);
        cookies[kAtomCount] = xcb_intern_atom(m_connection, 0, uint16_t(strlen(selectionName)), selectionName);
        for (int i = 0; i <= kAtomCount; ++i) {
            const auto reply = own(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
            if (!reply)
                return false;
            (i < kAtomCount ? m_atoms[i] : m_selection) = reply->atom;
        }

        // An input-only window that is told when its property changes: increments arrive that way.
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        return true;
    }

    // The formats to save, each with the target to ask for: the text targets become one
    // "text/plain" read from the best of them, the protocol's own targets are left out.
    std::vector<std::pair<QString, xcb_atom_t>> formats(const Transfer &targets)
    {
        std::vector<xcb_atom_t> atoms(targets.data.size() / sizeof(xcb_atom_t));
        std::copy_n(
            targets.data.constData(), atoms.size() * sizeof(xcb_atom_t), reinterpret_cast<char *>(atoms.data()));
        const std::vector<xcb_atom_t> skipped { XCB_NONE, m_atoms[kTargets], m_atoms[kIncr], m_atoms[kTimestamp],
            m_atoms[kMultiple], m_atoms[kSaveTargets], m_atoms[kDelete], m_atoms[kAtomPair], XCB_ATOM_ATOM,
            XCB_ATOM_PIXMAP, XCB_ATOM_BITMAP, XCB_ATOM_DRAWABLE, XCB_ATOM_COLORMAP, XCB_ATOM_WINDOW };
        std::erase_if(atoms, [&](xcb_atom_t atom) { return std::ranges::find(skipped, atom) != skipped.end(); });

        const xcb_atom_t textTargets[] = { m_atoms[kUtf8String], XCB_ATOM_STRING, m_atoms[kText] };
        const auto textTarget = std::ranges::find_first_of(textTargets, atoms);

        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (const xcb_atom_t atom : atoms)
            cookies.push_back(xcb_get_atom_name(m_connection, atom));
        std::vector<std::pair<QString, xcb_atom_t>> result;
        bool textListed = false;
        for (size_t i = 0; i < atoms.size(); ++i) {
            const auto reply = own(xcb_get_atom_name_reply(m_connection, cookies[i], nullptr));
            if (!reply)
                continue;
            const QString name
                = QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
            // A target named "text/plain" says nothing of its encoding: the text targets do.
            const bool text = std::ranges::find(textTargets, atoms[i]) != std::end(textTargets)
                || (name == u"text/plain" && textTarget != std::end(textTargets));
            if (!text)
                result.emplace_back(name, atoms[i]);
            else if (!std::exchange(textListed, true))
                result.emplace_back(u"text/plain"_qs, *textTarget);
        }
        return result;
    }

    // The owner's data for `target`: empty when it refused; nothing when it did not hand it over
    // in time.
    std::optional<Transfer> convert(xcb_atom_t target)
    {
        xcb_convert_selection(m_connection, m_window, m_selection, target, m_atoms[kProperty], XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        const std::optional<xcb_selection_notify_event_t> notify
            = nextEventOf<xcb_selection_notify_event_t>(XCB_SELECTION_NOTIFY, [&](const auto &event) {
                  return event.requestor == m_window && event.selection == m_selection && event.target == target;
              });
        if (!notify)
            return std::nullopt;
        if (notify->property == XCB_NONE)
            return Transfer();
        std::optional<Transfer> transfer = takeProperty();
        if (!transfer || transfer->type != m_atoms[kIncr])
            return transfer;

        // Too large for one property: deleting it (done by reading it) asks for the first piece,
        // and each piece read asks for the next, until an empty one ends the transfer.
        Transfer whole;
        for (;;) {
            const auto change = nextEventOf<xcb_property_notify_event_t>(XCB_PROPERTY_NOTIFY, [&](const auto &event) {
                return event.window == m_window && event.atom == m_atoms[kProperty]
                    && event.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!change)
                return std::nullopt;
            std::optional<Transfer> piece = takeProperty();
            if (!piece)
                return std::nullopt;
            if (piece->data.isEmpty())
                return whole;
            whole.type = piece->type;
            whole.data += piece->data;
        }
    }

    // Reads and deletes the window's property.
    std::optional<Transfer> takeProperty()
    {
        Transfer transfer;
        uint32_t offset = 0;
        for (;;) {
            // The length is in 32-bit units; the property is deleted once read to its end.
            const auto reply = own(xcb_get_property_reply(m_connection,
                xcb_get_property(
                    m_connection, 1, m_window, m_atoms[kProperty], XCB_GET_PROPERTY_TYPE_ANY, offset, 0x400000),
                nullptr));
            if (!reply)
                return std::nullopt;
            const int length = xcb_get_property_value_length(reply.get());
            transfer.type = reply->type;
            transfer.data.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0)
                return transfer;
            offset += uint32_t(length) / 4;
        }
    }

    // The next event, waiting for it until the deadline; null when none came in time.
    Reply<xcb_generic_event_t> nextEvent()
    {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
                return own(event);
            if (xcb_connection_has_error(m_connection))
                return own<xcb_generic_event_t>(nullptr);
            const auto remaining
                = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - SteadyClock::now()).count();
            if (remaining <= 0)
                return own<xcb_generic_event_t>(nullptr);
            pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&descriptor, 1, int(remaining));
        }
    }

    // The next event of `type` that `matches`, others passed over; nothing when none came in time.
    template <typename Event, typename Match> std::optional<Event> nextEventOf(uint8_t type, Match matches)
    {
        for (;;) {
            const auto event = nextEvent();
            if (!event)
                return std::nullopt;
            if ((event->response_type & 0x7f) != type)
                continue;
            Event typed;
            std::memcpy(&typed, event.get(), sizeof typed);
            if (matches(typed))
                return typed;
        }
    }

    const SteadyClock::time_point m_deadline;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_atoms[kAtomCount] = {};
};

} // namespace

std::optional<ClipboardContents> read(const char *selection, std::chrono::milliseconds limit)
{
    Reader reader(SteadyClock::now() + limit);
    return reader.read(selection);
}

namespace {

// The atoms the server works with.
enum ServerAtom {
    kClipboard,
    kServerTargets,
    kServerTimestamp,
    kServerUtf8,
    kServerText,
    kPlain,
    kPlainUtf8,
    kClock,
    kProtocols,
    kPing
};
constexpr const char *kServerAtomNames[] = { "CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "text/plain",
    "text/plain;charset=utf-8", "_TAVRO_SELECTION_TIME", "WM_PROTOCOLS", "_NET_WM_PING" };
// How long the X server may take to tell the time, which a new owner names.
constexpr auto kTimeLimit = std::chrono::milliseconds(500);
// How long a program asked whether it runs (a ping) has to answer before a new owner of the
// selection counts it frozen, as window managers count one that does not answer theirs.
constexpr auto kAnswerTime = std::chrono::milliseconds(500);
// The most pastes kept for programs fetching late.
constexpr size_t kMostKept = 8;

// Whether process `id` is stopped (a job stopped, a debugger's break): it reads nothing until it
// runs again.
bool isStopped(qint64 id)
{
    if (id <= 0)
        return false;
    QFile stat(u"/proc/%1/stat"_qs.arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (command) state ...": the command may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    const char state = end >= 0 && end + 2 < line.size() ? line.at(end + 2) : '?';
    return state == 'T' || state == 't';
}

// One target the server answers: the data, and the type it is handed over as.
struct Offer
{
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    QByteArray data;
};

} // namespace

// Contents pasted into a program that has not fetched them yet, kept for it alone.
struct Server::Awaiting
{
    // The client that owns the window (its resource ids' common bits): its requests come from
    // windows of its own.
    uint32_t client = 0;
    uint32_t window = 0;
    qint64 process = 0;
    // Asked whether it runs (a ping) when the paste was kept; it answered.
    bool pings = false;
    SteadyClock::time_point asked;
    bool answered = false;
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    std::vector<Offer> offers;
};

struct Server::Entry
{
    bool owned = false;
    // The X server's time when it was taken.
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    ClipboardContents contents;
    std::vector<Offer> offers;
    qint64 deliveries = 0;
    std::set<std::pair<uint32_t, uint32_t>> requests;
    // Earlier contents pasted into frozen programs, oldest first.
    std::vector<Awaiting> awaiting;

    void clear()
    {
        owned = false;
        contents.clear();
        offers.clear();
        awaiting.clear();
    }
};

Server *Server::shared()
{
    static Server *const server = []() -> Server * {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return new Server(connection);
    }();
    return server;
}

Server::Server(xcb_connection_t *connection)
    : m_connection(connection)
{
    for (auto &entry : m_entries)
        entry = std::make_unique<Entry>();
    xcb_intern_atom_cookie_t cookies[std::size(kServerAtomNames)];
    for (size_t i = 0; i < std::size(kServerAtomNames); ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(strlen(kServerAtomNames[i])), kServerAtomNames[i]);
    for (size_t i = 0; i < std::size(kServerAtomNames); ++i) {
        const auto reply = own(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        m_atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    m_idMask = xcb_get_setup(m_connection)->resource_id_mask;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen ? screen->root : XCB_NONE;
    m_window = xcb_generate_id(m_connection);
    // Told when its property changes: that is how the X server's time is learnt.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen ? screen->root : XCB_NONE, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
    // Ends with its connection (the X server gone), or with the process.
    std::thread([this] { run(); }).detach();
}

bool Server::take(Name name, const ClipboardContents &contents)
{
    const xcb_atom_t selection = name == Name::clipboard ? m_atoms[kClipboard] : xcb_atom_t(XCB_ATOM_PRIMARY);
    // What fits in one property change; more would have to be handed over in increments.
    const uint64_t fits = uint64_t(xcb_get_maximum_request_length(m_connection)) * 4 - 64;
    if (std::ranges::any_of(contents, [fits](const auto &entry) { return uint64_t(entry.second.size()) > fits; }))
        return false;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto &entry : contents) {
        const QByteArray formatName = entry.first.toUtf8();
        cookies.push_back(xcb_intern_atom(m_connection, 0, uint16_t(formatName.size()), formatName.constData()));
    }
    std::vector<Offer> offers;
    const auto offer = [&offers](xcb_atom_t target, xcb_atom_t type, const QByteArray &data) {
        if (target != XCB_NONE
            && std::ranges::none_of(offers, [target](const Offer &existing) { return existing.target == target; }))
            offers.push_back({ target, type, data });
    };
    for (size_t i = 0; i < cookies.size(); ++i) {
        const auto reply = own(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        if (!reply)
            return false;
        const auto &[format, data] = contents[qsizetype(i)];
        if (format != u"text/plain") {
            offer(reply->atom, reply->atom, data);
            continue;
        }
        offer(m_atoms[kServerUtf8], m_atoms[kServerUtf8], data);
        offer(XCB_ATOM_STRING, XCB_ATOM_STRING, QString::fromUtf8(data).toLatin1());
        offer(m_atoms[kServerText], m_atoms[kServerUtf8], data);
        offer(m_atoms[kPlainUtf8], m_atoms[kPlainUtf8], data);
        offer(m_atoms[kPlain], m_atoms[kPlain], data);
    }

    const xcb_timestamp_t since = serverTime().value_or(XCB_CURRENT_TIME);
    {
        MutexLock lock(m_mutex);
        dropAnswered();
        Entry &entry = *m_entries[int(name)];
        entry.owned = true;
        entry.since = since;
        entry.contents = contents;
        entry.offers = std::move(offers);
        entry.requests.clear();
    }
    xcb_set_selection_owner(m_connection, m_window, selection, since);
    const auto owner
        = own(xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    if (owner && owner->owner == m_window)
        return true;
    forget(name);
    return false;
}

void Server::forget(Name name)
{
    MutexLock lock(m_mutex);
    m_entries[int(name)]->clear();
    watchAnswers();
}

void Server::keepForLateFetch(Name name, uint32_t window, qint64 processId)
{
    if (window == XCB_NONE)
        return;
    const bool pings = answersPings(window);
    // A program that cannot be asked and runs has read the paste's keys and gone on without it.
    if (!pings && !isStopped(processId))
        return;
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    {
        MutexLock lock(m_mutex);
        Entry &entry = *m_entries[int(name)];
        if (!entry.owned)
            return;
        since = entry.since;
        entry.awaiting.push_back(
            { window & ~m_idMask, window, processId, pings, SteadyClock::now(), false, entry.since, entry.offers });
        if (entry.awaiting.size() > kMostKept)
            entry.awaiting.erase(entry.awaiting.begin());
        watchAnswers();
    }
    // Told when its window goes.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &events);
    if (pings) {
        // Asked whether it runs: it answers once it has read everything sent to it before, the
        // paste's keys among them.
        xcb_client_message_event_t ping {};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = m_atoms[kProtocols];
        ping.data.data32[0] = m_atoms[kPing];
        ping.data.data32[1] = since;
        ping.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ping));
    }
    xcb_flush(m_connection);
}

bool Server::answersPings(uint32_t window)
{
    const auto reply = own(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_atoms[kProtocols], XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, xcb_atom_t(m_atoms[kPing])) != atoms + count;
}

void Server::dropAnswered()
{
    for (;;) {
        // The latest of the programs asked a moment ago that have not answered yet.
        const auto now = SteadyClock::now();
        std::optional<SteadyClock::time_point> lastAsked;
        for (const auto &entry : m_entries) {
            for (const Awaiting &kept : entry->awaiting) {
                if (kept.pings && !kept.answered && kept.asked + kAnswerTime > now)
                    lastAsked = std::max(lastAsked.value_or(kept.asked), kept.asked);
            }
        }
        if (!lastAsked)
            break;
        m_answered.wait_until(m_mutex, *lastAsked + kAnswerTime);
    }
    for (const auto &entry : m_entries) {
        std::erase_if(entry->awaiting,
            [](const Awaiting &kept) { return kept.pings ? kept.answered : !isStopped(kept.process); });
    }
    watchAnswers();
}

void Server::watchAnswers()
{
    const bool wanted = std::ranges::any_of(m_entries, [](const auto &entry) {
        return std::ranges::any_of(entry->awaiting, [](const Awaiting &kept) { return kept.pings; });
    });
    if (wanted == m_watchingAnswers || m_root == XCB_NONE)
        return;
    m_watchingAnswers = wanted;
    // A program answers a ping on the root window, to those who watch its children; Qt's, to
    // those who watch the root window itself.
    const uint32_t events
        = wanted ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
}

std::set<std::pair<uint32_t, uint32_t>> Server::requests(Name name) const
{
    MutexLock lock(m_mutex);
    const Entry &entry = *m_entries[int(name)];
    return entry.owned ? entry.requests : std::set<std::pair<uint32_t, uint32_t>>();
}

std::optional<ClipboardContents> Server::contents(Name name) const
{
    MutexLock lock(m_mutex);
    const Entry &entry = *m_entries[int(name)];
    return entry.owned ? std::optional(entry.contents) : std::nullopt;
}

bool Server::owns(Name name) const
{
    MutexLock lock(m_mutex);
    return m_entries[int(name)]->owned;
}

qint64 Server::deliveries(Name name) const
{
    MutexLock lock(m_mutex);
    return m_entries[int(name)]->deliveries;
}

std::optional<unsigned> Server::serverTime()
{
    // Appending nothing to a property of its window makes the X server tell the time of the change.
    MutexLock lock(m_mutex);
    const qint64 before = m_timeStamps;
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms[kClock], XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    const auto deadline = SteadyClock::now() + kTimeLimit;
    while (m_timeStamps == before) {
        if (m_timeArrived.wait_until(m_mutex, deadline) == std::cv_status::timeout && m_timeStamps == before)
            return std::nullopt;
    }
    return m_lastTime;
}

std::optional<double> Server::waitedSeconds() const
{
    MutexLock guard(m_mutex);
    return m_threadTimes ? m_threadTimes->waitedSeconds() : std::nullopt;
}

void Server::run()
{
    {
        MutexLock guard(m_mutex);
        m_threadTimes = ThreadTimes::ofThisThread();
    }
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
        const auto owned = own(event);
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            // Another program (or another part of this one) took the selection.
            const auto *clear = reinterpret_cast<const xcb_selection_clear_event_t *>(event);
            const int index = clear->selection == m_atoms[kClipboard] ? 0
                : clear->selection == XCB_ATOM_PRIMARY                ? 1
                                                                      : -1;
            MutexLock lock(m_mutex);
            // A clear older than the latest taking is about an ownership given up before it.
            if (index >= 0 && m_entries[index]->owned && clear->time >= m_entries[index]->since) {
                m_entries[index]->clear();
                watchAnswers();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            // A window a paste was kept for is gone, and its program's requests with it.
            const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
            MutexLock lock(m_mutex);
            for (const auto &entry : m_entries)
                std::erase_if(entry->awaiting, [gone](const Awaiting &kept) { return kept.window == gone; });
            watchAnswers();
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (change->window == m_window && change->atom == m_atoms[kClock]) {
                MutexLock lock(m_mutex);
                m_lastTime = change->time;
                ++m_timeStamps;
                m_timeArrived.notify_all();
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // A program answering a ping: it runs, and has read what was sent to it before.
            if (message->window == m_root && message->type == m_atoms[kProtocols]
                && message->data.data32[0] == m_atoms[kPing]) {
                MutexLock lock(m_mutex);
                for (const auto &entry : m_entries) {
                    for (Awaiting &kept : entry->awaiting)
                        kept.answered = kept.answered || kept.window == message->data.data32[2];
                }
                m_answered.notify_all();
            }
            break;
        }
        default:
            break;
        }
    }
}

void Server::answer(const xcb_selection_request_event_t &request)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_NONE;
    // A requestor of the protocol's first version names no property: the target serves as one.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const Name name = request.selection == m_atoms[kClipboard] ? Name::clipboard : Name::primary;
    bool delivered = false;
    {
        MutexLock lock(m_mutex);
        Entry &entry = *m_entries[int(name)];
        // A request is answered whatever time it names: many programs name the time of the last
        // event they saw, which may be older than the taking, and a paste must not go unanswered.
        const bool known = request.selection == m_atoms[kClipboard] || request.selection == XCB_ATOM_PRIMARY;
        // A program that froze with pastes pending asks for them in the order it was sent them,
        // each with the contents it was sent.
        const auto late = std::ranges::find(entry.awaiting, request.requestor & ~m_idMask, &Awaiting::client);
        const bool fetchedLate = late != entry.awaiting.end();
        const std::vector<Offer> &offers = fetchedLate ? late->offers : entry.offers;
        if (known && entry.owned) {
            if (!fetchedLate)
                entry.requests.emplace(request.requestor, request.target);
            if (request.target == m_atoms[kServerTargets]) {
                std::vector<xcb_atom_t> targets { m_atoms[kServerTargets], m_atoms[kServerTimestamp] };
                for (const Offer &offer : offers)
                    targets.push_back(offer.target);
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                    uint32_t(targets.size()), targets.data());
                notify.property = property;
            } else if (request.target == m_atoms[kServerTimestamp]) {
                const uint32_t since = fetchedLate ? late->since : entry.since;
                xcb_change_property(
                    m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
                notify.property = property;
            } else if (const auto offer = std::ranges::find(offers, request.target, &Offer::target);
                       offer != offers.end()) {
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, offer->type, 8,
                    uint32_t(offer->data.size()), offer->data.constData());
                notify.property = property;
                // The markers beside a text, which carry no data, are not what a paste fetches.
                delivered = !offer->data.isEmpty();
                if (delivered && fetchedLate) {
                    entry.awaiting.erase(late);
                    watchAnswers();
                } else if (delivered) {
                    ++entry.deliveries;
                }
            }
        }
    }
    xcb_send_event(
        m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(m_connection);
    if (delivered)
        Logger::timing(Logger::insertion(),
            name == Name::clipboard ? Clipboard::requestAnsweredTiming : Clipboard::primaryRequestAnsweredTiming);
}

} // namespace X11Selection
