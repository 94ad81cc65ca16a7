#include "support/LogCapture.h"

namespace {
// Captures may nest; each keeps the one that was active before it. Any thread may log while a
// test starts or ends a capture: the chain is read and changed under this lock, so that a capture
// that has ended is reached by no message.
std::mutex g_chainLock;
LogCapture *g_innermost = nullptr;
QtMessageHandler g_original = nullptr;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    case QtDebugMsg:
        break;
    }
    return "debug";
}
} // namespace

LogCapture::LogCapture()
    : LogCapture("")
{ }

LogCapture::LogCapture(const char *category)
    : m_category(category)
{
    std::lock_guard lock(g_chainLock);
    m_outer = g_innermost;
    g_innermost = this;
    if (!m_outer)
        g_original = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // Captures end in reverse order of their start.
    std::lock_guard lock(g_chainLock);
    g_innermost = m_outer;
    if (!g_innermost)
        qInstallMessageHandler(g_original);
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList result;
    for (const Entry &entry : entries()) {
        if (entry.category == category)
            result.append(entry.message);
    }
    return result;
}

QStringList LogCapture::lines() const
{
    QStringList result;
    for (const Entry &entry : entries())
        result.append(QString::fromLatin1(levelName(entry.type)) + u": "_qs + entry.message);
    return result;
}

QString LogCapture::message(const char *log, QStringView rest)
{
    QString message = QString::fromUtf8(log);
    message += rest;
    return message;
}

QString LogCapture::line(QtMsgType type, const char *log, QStringView rest)
{
    return QString::fromLatin1(levelName(type)) + u": "_qs + message(log, rest);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray("default");
    std::lock_guard chain(g_chainLock);
    for (LogCapture *capture = g_innermost; capture; capture = capture->m_outer) {
        if (!capture->m_category.isEmpty() && capture->m_category != category)
            continue;
        std::lock_guard lock(capture->m_lock);
        capture->m_entries.append({ type, QString::fromUtf8(category), message });
    }
    if (g_original)
        g_original(type, context, message);
}
