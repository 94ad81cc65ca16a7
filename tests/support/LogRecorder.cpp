/*
 * A Qt message handler is a plain function with no object to reach, so the recorded lines, their
 * category and the earlier handler live in file-level state under one mutex. A new recorder
 * empties the list and installs the handler, which keeps matching messages and passes the others
 * on.
 */
#include "support/LogRecorder.h"

#include <QMutex>

namespace {

QMutex lock;
LogRecorder *active = nullptr;
QList<LogRecorder::Line> recorded;
QByteArray recordedCategory;
QtMessageHandler previousHandler = nullptr;

} // namespace

LogRecorder::LogRecorder(const char *category)
    : m_category(category)
{
    QMutexLocker locker(&lock);
    active = this;
    recorded.clear();
    recordedCategory = m_category;
    previousHandler = qInstallMessageHandler(&LogRecorder::handle);
    m_previous = previousHandler;
}

LogRecorder::~LogRecorder()
{
    QMutexLocker locker(&lock);
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

void LogRecorder::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The inner scope releases the mutex before the earlier handler is called, so that handler
        // never runs under it.
        QMutexLocker locker(&lock);
        if (active && context.category && recordedCategory == context.category) {
            recorded.append({ type, message });
            return;
        }
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

QList<LogRecorder::Line> LogRecorder::lines() const
{
    QMutexLocker locker(&lock);
    return recorded;
}

QStringList LogRecorder::messages() const
{
    QStringList list;
    for (const Line &line : lines())
        list.append(line.message);
    return list;
}
