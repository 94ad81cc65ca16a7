#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtMessageHandler>

// Collects the messages of one logging category while it lives (they are still printed).
// Captures may nest, and then end in reverse order.
// Each line reads "<level>: <message>", the level being debug, info, warning, error or fatal.
class LogCapture
{
public:
    explicit LogCapture(const char *category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return m_lines; }
    int count(const QString &line) const { return int(m_lines.count(line)); }
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QByteArray m_category;
    QStringList m_lines;
    LogCapture *m_outer = nullptr;
};
