#include "support/LogCapture.h"

#include <QStringList>

namespace {
LogCapture *g_current = nullptr;
} // namespace

LogCapture::LogCapture()
    : m_outer(g_current)
{
    g_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList result;
    for (const Entry &entry : m_entries) {
        if (entry.category == category)
            result.append(entry.message);
    }
    return result;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = g_current;
    if (!capture)
        return;
    capture->m_entries.append({ type, QString::fromUtf8(context.category ? context.category : "default"), message });
    if (capture->m_previous)
        capture->m_previous(type, context, message);
}
