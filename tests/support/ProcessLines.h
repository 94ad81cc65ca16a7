#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

// The lines a child process writes on its standard output, collected as they come.
class ProcessLines
{
public:
    explicit ProcessLines(QProcess &process)
        : m_process(process)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process.readAllStandardOutput();
            for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
                m_lines.append(QString::fromUtf8(m_buffer.left(end)));
                m_buffer.remove(0, end + 1);
            }
        });
    }
    // The rest of the first line starting with `prefix`, consumed; null when none came in time.
    QString take(const QString &prefix, int timeoutMs)
    {
        if (takeAny({ prefix }, timeoutMs) < 0)
            return QString();
        return m_taken.isNull() ? QStringLiteral("") : m_taken;
    }
    // Consumes the first line starting with one of `prefixes` and returns that prefix's index
    // (the rest of the line is what `take` would give); -1 when none came in time.
    int takeAny(const QStringList &prefixes, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                for (qsizetype p = 0; p < prefixes.size(); ++p) {
                    if (!m_lines[i].startsWith(prefixes[p]))
                        continue;
                    m_taken = m_lines[i].mid(prefixes[p].size()).trimmed();
                    m_lines.removeAt(i);
                    return int(p);
                }
            }
            if (timer.elapsed() > timeoutMs)
                return -1;
            QTest::qWait(5);
        }
    }
    QStringList all() const { return m_lines; }

private:
    QProcess &m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QString m_taken;
};
