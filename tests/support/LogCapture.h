#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Records the messages logged while it lives (and still passes them on to the previous
// handler), so a test can check the exact lines of a category.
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
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Entry> entries() const { return m_entries; }
    // The messages of one category, in order.
    QStringList messages(const QString &category) const;
    void clear() { m_entries.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QList<Entry> m_entries;
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_outer = nullptr;
};
