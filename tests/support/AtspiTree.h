#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <atspi/atspi.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Reading another process's widgets over the desktop's accessibility bus, as a screen reader
// does: its application object by process id, and its whole tree as (role, name) nodes.
namespace AtspiTree {

struct Unref
{
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

inline QString take(gchar *text)
{
    const QString value = QString::fromUtf8(text ? text : "");
    g_free(text);
    return value;
}

struct Node
{
    Accessible object;
    QString role;
    QString name;
    bool has(AtspiStateType state) const
    {
        std::unique_ptr<AtspiStateSet, Unref> states(atspi_accessible_get_state_set(object.get()));
        return states && atspi_state_set_contains(states.get(), state);
    }
};

inline void collect(AtspiAccessible *parent, std::vector<Node> &nodes, int depth = 0)
{
    if (depth > 20)
        return;
    const gint count = atspi_accessible_get_child_count(parent, nullptr);
    for (gint i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(parent, i, nullptr));
        if (!child)
            continue;
        Node node { nullptr, take(atspi_accessible_get_role_name(child.get(), nullptr)),
            take(atspi_accessible_get_name(child.get(), nullptr)) };
        AtspiAccessible *raw = child.get();
        node.object = std::move(child);
        nodes.push_back(std::move(node));
        collect(raw, nodes, depth + 1);
    }
}

inline Accessible application(qint64 pid)
{
    Accessible desktop(atspi_get_desktop(0));
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && qint64(atspi_accessible_get_process_id(app.get(), nullptr)) == pid)
            return app;
    }
    return nullptr;
}

// Whether the application with process id `pid` has joined the desktop's tree, asked of the
// accessibility registry over plain D-Bus: asking through AT-SPI would have this process's AT-SPI
// meet the application (it waits longer for one it met lately).
inline bool onDesktop(qint64 pid)
{
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, u"org.a11y.Bus"_qs, u"GetAddress"_qs));
    if (!address.isValid())
        return false;
    const QDBusConnection bus = QDBusConnection::connectToBus(address.value(), u"tavro-test-accessibility"_qs);
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_qs,
        u"/org/a11y/atspi/accessible/root"_qs, u"org.a11y.atspi.Accessible"_qs, u"GetChildren"_qs));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto children = reply.arguments().constFirst().value<QDBusArgument>();
    QStringList names;
    children.beginArray();
    while (!children.atEnd()) {
        QString name;
        QDBusObjectPath path;
        children.beginStructure();
        children >> name >> path;
        children.endStructure();
        names << name;
    }
    children.endArray();
    return std::any_of(names.begin(), names.end(), [&](const QString &name) {
        const QDBusReply<uint> process = bus.interface()->servicePid(name);
        return process.isValid() && qint64(process.value()) == pid;
    });
}

// The whole tree of the application with process id `pid` (empty until it is on the bus).
inline std::vector<Node> tree(qint64 pid)
{
    std::vector<Node> nodes;
    if (Accessible app = application(pid))
        collect(app.get(), nodes);
    return nodes;
}

inline const Node *find(const std::vector<Node> &nodes, const QString &role, const QString &name)
{
    for (const Node &node : nodes) {
        if (node.role == role && node.name == name)
            return &node;
    }
    return nullptr;
}

// Where a node is on the screen, in screen coordinates; empty when it has no component.
inline QRect extents(const Node &node)
{
    std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(node.object.get()));
    if (!component)
        return {};
    AtspiRect *rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
    if (!rect)
        return {};
    const QRect extents(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return extents;
}

// The node that has the keyboard focus; null when none has.
inline const Node *focused(const std::vector<Node> &nodes)
{
    for (const Node &node : nodes) {
        if (node.has(ATSPI_STATE_FOCUSED))
            return &node;
    }
    return nullptr;
}

// A node named `name` (of any role) that is on screen now; null when none is.
inline const Node *showingNamed(const std::vector<Node> &nodes, const QString &name)
{
    for (const Node &node : nodes) {
        if (node.name == name && node.has(ATSPI_STATE_SHOWING))
            return &node;
    }
    return nullptr;
}

// The first showing node with this role (and name, when one is given).
inline const Node *showing(const std::vector<Node> &nodes, const QString &role, const QString &name = {})
{
    for (const Node &node : nodes) {
        if (node.role == role && (name.isNull() || node.name == name) && node.has(ATSPI_STATE_SHOWING))
            return &node;
    }
    return nullptr;
}

// Waits up to `timeoutMs` for `condition` to hold of the tree of the application with process id
// `pid`, read anew every 100 ms.
inline bool waitFor(qint64 pid, const std::function<bool(const std::vector<Node> &)> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    do {
        if (condition(tree(pid)))
            return true;
        QTest::qWait(100);
    } while (timer.elapsed() < timeoutMs);
    return false;
}

// The index of the node's action `name` (in any letter case), or -1 when it has none.
inline gint actionIndex(AtspiAction *action, const QString &name)
{
    const gint count = atspi_action_get_n_actions(action, nullptr);
    for (gint i = 0; i < count; ++i) {
        if (take(atspi_action_get_action_name(action, i, nullptr)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Runs the node's action `name` ("press", say, in any letter case) as a screen reader does;
// false when it has no such action or it did not run.
inline bool act(const Node &node, const QString &name = QStringLiteral("press"))
{
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(node.object.get()));
    if (!action)
        return false;
    const gint index = actionIndex(action.get(), name);
    return index >= 0 && atspi_action_do_action(action.get(), index, nullptr);
}

// Runs the node's action `name` whose effect ends the application: its answer may never come, as
// the application can end before it sends it. False when the node has no such action; whether it
// ran is for the caller to see in its effect.
inline bool actToEnd(const Node &node, const QString &name = QStringLiteral("press"))
{
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(node.object.get()));
    if (!action)
        return false;
    const gint index = actionIndex(action.get(), name);
    if (index < 0)
        return false;
    atspi_action_do_action(action.get(), index, nullptr);
    return true;
}

// Presses the control named `name` that is on screen in the application with process id `pid`,
// as a screen reader does; false when there is none, or it is disabled.
inline bool pressShowing(qint64 pid, const QString &name)
{
    for (const Node &node : tree(pid)) {
        if (node.name == name && node.has(ATSPI_STATE_SHOWING) && node.has(ATSPI_STATE_ENABLED) && act(node))
            return true;
    }
    return false;
}

// The events of one kind ("window:activate", "object:state-changed:showing") that assistive
// technology hears from every application while it lives, as a screen reader hears them: each
// with its source's role and name and its first detail. Events arrive while the test's event
// loop runs (QTest::qWait, QTRY_…).
class EventLog
{
public:
    struct Event
    {
        QString role;
        QString name;
        int detail = 0;
    };

    explicit EventLog(const char *type)
        : m_type(type)
        , m_listener(atspi_event_listener_new(&EventLog::heard, this, nullptr))
    {
        m_registered = atspi_event_listener_register(m_listener.get(), m_type, nullptr);
    }
    ~EventLog()
    {
        if (m_registered)
            atspi_event_listener_deregister(m_listener.get(), m_type, nullptr);
    }
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    bool registered() const { return m_registered; }
    const std::vector<Event> &events() const { return m_events; }
    // Whether an event came from an element `role` "name" (any role among `roles`).
    bool heardFrom(const QStringList &roles, const QString &name) const
    {
        for (const Event &event : m_events) {
            if (roles.contains(event.role) && event.name == name)
                return true;
        }
        return false;
    }

private:
    static void heard(AtspiEvent *event, void *self)
    {
        if (event->source) {
            static_cast<EventLog *>(self)->m_events.push_back(
                { take(atspi_accessible_get_role_name(event->source, nullptr)),
                    take(atspi_accessible_get_name(event->source, nullptr)), event->detail1 });
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    const char *m_type;
    std::unique_ptr<AtspiEventListener, Unref> m_listener;
    bool m_registered = false;
    std::vector<Event> m_events;
};

} // namespace AtspiTree
