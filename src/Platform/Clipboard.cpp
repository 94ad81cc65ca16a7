/*
 * Wraps QClipboard behind the Clipboard interface, one object per selection mode. Reading, writing
 * and counting all go through attach(), which finds the application's clipboard and hooks its
 * change signal once. The objects are function-local statics, so they are built at first use and
 * the count starts from there.
 */
#include "Platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

// The first entry of that format wins. The null array for a missing format differs from one that
// is present but empty; isNull() tells them apart.
QByteArray Clipboard::dataFor(const ClipboardContents &contents, const QString &format)
{
    for (const auto &[type, data] : contents) {
        if (type == format)
            return data;
    }
    return {};
}

namespace {

// The X11 clipboard has no change count: count the changes QClipboard reports instead. It
// reports our own writes at once and another program's when the X server tells (XFixes).
class QtClipboard final : public Clipboard
{
public:
    explicit QtClipboard(QClipboard::Mode mode)
        : m_mode(mode)
    { }

    ClipboardContents contents() override
    {
        ClipboardContents result;
        QClipboard *clipboard = attach();
        if (!clipboard)
            return result;
        const QMimeData *mime = clipboard->mimeData(m_mode);
        if (!mime)
            return result;
        for (const QString &format : mime->formats()) {
            const QByteArray data = mime->data(format);
            if (data.isEmpty())
                continue;
            // A format listed twice keeps its first place in the order but takes the data read
            // last.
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
        if (contents.isEmpty()) {
            clipboard->clear(m_mode);
            return;
        }
        auto *mime = new QMimeData;
        for (const auto &[format, data] : contents)
            mime->setData(format, data);
        // QClipboard takes ownership of the QMimeData, so it is not deleted here.
        clipboard->setMimeData(mime, m_mode);
    }

    qint64 changeCount() override
    {
        attach();
        return m_changes;
    }

private:
    QClipboard *attach()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return nullptr;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // The QPointer becomes null when the clipboard object is destroyed, so a later one is
        // connected afresh, while repeated calls never connect twice and count a change double.
        if (clipboard != m_attached) {
            m_attached = clipboard;
            QObject::connect(clipboard, &QClipboard::changed, clipboard, [this](QClipboard::Mode mode) {
                // The signal fires for every mode: selecting text elsewhere must not move the
                // CLIPBOARD count.
                if (mode == m_mode)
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

Clipboard &Clipboard::system()
{
    static QtClipboard clipboard(QClipboard::Clipboard);
    return clipboard;
}

Clipboard &Clipboard::primarySelection()
{
    static QtClipboard selection(QClipboard::Selection);
    return selection;
}
