#include "Platform/Clipboard.h"

#include "Foundation/Logger.h"
#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11Events.h"
#include "Platform/Linux/X11Selection.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

QByteArray Clipboard::dataFor(const ClipboardContents &contents, const QString &format)
{
    for (const auto &[type, data] : contents) {
        if (type == format)
            return data;
    }
    return {};
}

namespace {

using namespace std::chrono_literals;

// How long another program may take to hand over its clipboard contents altogether.
constexpr auto kReadLimit = 500ms;

// Watches the X server's requests for the data of this program's selections: another program
// pasting asks the selection's owner for it, and the toolkit answers on this thread right after
// the filter has seen the request. Requests that only ask which formats there are do not count.
class SelectionRequests final : public QAbstractNativeEventFilter
{
public:
    static SelectionRequests &instance()
    {
        static SelectionRequests &requests = *new SelectionRequests;
        return requests;
    }

    // Installs the filter once, where the application runs on X11.
    void attach()
    {
        if (m_attached || QGuiApplication::platformName() != u"xcb"_qs)
            return;
        Display *display = X11Display::connection();
        if (!display)
            return;
        m_attached = true;
        m_clipboard = XInternAtom(display, "CLIPBOARD", False);
        m_primary = XA_PRIMARY;
        for (const char *name : { "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE" })
            m_formatQueries.push_back(XInternAtom(display, name, False));
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    std::optional<qint64> count(QClipboard::Mode mode) const
    {
        if (!m_attached)
            return std::nullopt;
        return mode == QClipboard::Selection ? m_primaryCount.load() : m_clipboardCount.load();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const xcb_selection_request_event_t *request = X11Events::selectionRequest(eventType, message);
        if (!request)
            return false;
        if (std::find(m_formatQueries.begin(), m_formatQueries.end(), request->target) != m_formatQueries.end())
            return false;
        if (request->selection == m_clipboard) {
            ++m_clipboardCount;
            Logger::timing(Logger::insertion(), Clipboard::requestAnsweredTiming);
        } else if (request->selection == m_primary) {
            ++m_primaryCount;
            Logger::timing(Logger::insertion(), Clipboard::primaryRequestAnsweredTiming);
        }
        return false;
    }

private:
    bool m_attached = false;
    unsigned long m_clipboard = 0;
    unsigned long m_primary = 0;
    std::vector<unsigned long> m_formatQueries;
    std::atomic<qint64> m_clipboardCount = 0;
    std::atomic<qint64> m_primaryCount = 0;
};

// The X11 clipboard has no change count: count the changes QClipboard reports instead. It
// reports our own writes at once and another program's when the X server tells (XFixes). On X11
// the contents written here are handed out by the selection server's thread; only contents too
// large for it go through QClipboard.
class QtClipboard final : public Clipboard
{
public:
    explicit QtClipboard(QClipboard::Mode mode)
        : m_mode(mode)
    { }

    std::optional<ClipboardContents> contents() override
    {
        ClipboardContents result;
        QClipboard *clipboard = attach();
        if (!clipboard)
            return result;
        if (X11Selection::Server *own = server()) {
            if (std::optional<ClipboardContents> served = own->contents(name())) {
                served->removeIf([](const auto &entry) { return entry.second.isEmpty(); });
                return served;
            }
        }
        // Qt asks another program for the contents on this thread and waits up to 5 seconds for
        // each answer; contents this program holds itself it hands out without asking.
        const bool ownContents
            = m_mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
        if (!ownContents && QGuiApplication::platformName() == u"xcb"_qs)
            return X11Selection::read(m_mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD", kReadLimit);
        const QMimeData *mime = clipboard->mimeData(m_mode);
        if (!mime)
            return result;
        for (const QString &format : mime->formats()) {
            const QByteArray data = mime->data(format);
            if (data.isEmpty())
                continue;
            auto existing
                = std::find_if(result.begin(), result.end(), [&](const auto &p) { return p.first == format; });
            if (existing != result.end())
                existing->second = data;
            else
                result.append({ format, data });
        }
        return result;
    }

    void setContents(const ClipboardContents &contents) override
    {
        QClipboard *clipboard = attach();
        if (!clipboard)
            return;
        // Empty contents too: the server then owns the selection with no format at all, which
        // every program reads as an empty clipboard.
        if (X11Selection::Server *own = server()) {
            if (own->take(name(), contents)) {
                ++m_changes;
                return;
            }
            own->forget(name());
        }
        if (contents.isEmpty()) {
            clipboard->clear(m_mode);
            return;
        }
        auto *mime = new QMimeData;
        for (const auto &[format, data] : contents)
            mime->setData(format, data);
        clipboard->setMimeData(mime, m_mode);
    }

    qint64 changeCount() override
    {
        attach();
        return m_changes;
    }

    std::optional<qint64> deliveryCount() override
    {
        attach();
        const std::optional<qint64> requests = SelectionRequests::instance().count(m_mode);
        if (!requests)
            return std::nullopt;
        X11Selection::Server *own = server();
        return *requests + (own ? own->deliveries(name()) : 0);
    }

    std::optional<double> handOverWaitedSeconds() override
    {
        X11Selection::Server *own = server();
        return own ? own->waitedSeconds() : std::nullopt;
    }

    void keepForLateFetch(const RunningApplication &target) override
    {
        if (X11Selection::Server *own = server(); own && own->owns(name()))
            own->keepForLateFetch(name(), uint32_t(target.windowId), target.processId);
    }

private:
    X11Selection::Name name() const
    {
        return m_mode == QClipboard::Selection ? X11Selection::Name::primary : X11Selection::Name::clipboard;
    }

    // The selection server where the application runs on X11.
    static X11Selection::Server *server()
    {
        return QGuiApplication::platformName() == u"xcb"_qs ? X11Selection::Server::shared() : nullptr;
    }

    QClipboard *attach()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return nullptr;
        QClipboard *clipboard = QGuiApplication::clipboard();
        SelectionRequests::instance().attach();
        if (clipboard != m_attached) {
            m_attached = clipboard;
            QObject::connect(clipboard, &QClipboard::changed, clipboard, [this, clipboard](QClipboard::Mode mode) {
                if (mode != m_mode)
                    return;
                X11Selection::Server *own = server();
                const bool toolkitOwns
                    = m_mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
                // This program wrote through the toolkit (a copy button, say): the server's
                // contents are gone.
                if (own && toolkitOwns)
                    own->forget(name());
                // The X server telling that the selection server took the selection: that write
                // was counted as it was made.
                else if (own && own->owns(name()))
                    return;
                ++m_changes;
            });
        }
        return clipboard;
    }

    const QClipboard::Mode m_mode;
    QPointer<QClipboard> m_attached;
    qint64 m_changes = 0;
};

} // namespace

std::unique_ptr<Clipboard> LinuxBackends::qtClipboard(QClipboard::Mode mode)
{
    return std::make_unique<QtClipboard>(mode);
}
