#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtMessageHandler>

#include <mutex>

// Collects log messages while it lives (they are still printed): those of one category, or of
// every category. Captures may nest, and then end in reverse order. Messages may come from any
// thread.
class LogCapture
{
public:
    struct Entry
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    explicit LogCapture(const char *category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Entry> entries() const
    {
        // A copy of its own, made under the lock: a shared one would be copied later, as the
        // logging thread grows the list in place, which it takes to be no longer shared.
        std::lock_guard lock(m_lock);
        QList<Entry> copy = m_entries;
        copy.detach();
        return copy;
    }
    // The messages of one category, in order.
    QStringList messages(const QString &category) const;
    // Every captured message as "<level>: <message>", the level being debug, info, warning,
    // error or fatal.
    QStringList lines() const;
    int count(const QString &line) const { return int(lines().count(line)); }
    // The message that is the constant `log` the code logs, followed by `rest`; and the line
    // lines() holds for it at level `type`.
    static QString message(const char *log, QStringView rest = {});
    static QString line(QtMsgType type, const char *log, QStringView rest = {});
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_entries.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QByteArray m_category; // empty: every category
    mutable std::mutex m_lock;
    QList<Entry> m_entries;
    LogCapture *m_outer = nullptr;
};
