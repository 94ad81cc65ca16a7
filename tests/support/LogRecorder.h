#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Records the log lines of one category while it exists (they are not printed), so a test can
// check which lines were written and in what order.
class LogRecorder
{
public:
    struct Line
    {
        QtMsgType type;
        QString message;
        friend bool operator==(const Line &, const Line &) = default;
    };

    explicit LogRecorder(const char *category);
    ~LogRecorder();
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    QList<Line> lines() const;
    QStringList messages() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
};
