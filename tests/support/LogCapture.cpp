#include "support/LogCapture.h"

namespace {
// Captures may nest; each keeps the one that was active before it.
LogCapture *g_innermost = nullptr;
QtMessageHandler g_original = nullptr;
} // namespace

LogCapture::LogCapture(const char *category)
    : m_category(category)
    , m_outer(g_innermost)
{
    if (!g_innermost)
        g_original = qInstallMessageHandler(&LogCapture::handler);
    g_innermost = this;
}

LogCapture::~LogCapture()
{
    // Captures end in reverse order of their start.
    g_innermost = m_outer;
    if (!g_innermost)
        qInstallMessageHandler(g_original);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    for (LogCapture *capture = g_innermost; capture; capture = capture->m_outer) {
        if (!context.category || capture->m_category != context.category)
            continue;
        const char *level = "debug";
        switch (type) {
        case QtInfoMsg:
            level = "info";
            break;
        case QtWarningMsg:
            level = "warning";
            break;
        case QtCriticalMsg:
            level = "error";
            break;
        case QtFatalMsg:
            level = "fatal";
            break;
        case QtDebugMsg:
            break;
        }
        capture->m_lines << QString::fromLatin1(level) + u": "_qs + message;
    }
    if (g_original)
        g_original(type, context, message);
}
