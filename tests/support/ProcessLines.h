#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

// The lines another process writes on its standard output, gathered as they come, so that a
// test can wait for the one it expects.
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
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    const QString rest = m_lines[i].mid(prefix.size()).trimmed();
                    m_lines.removeAt(i);
                    return rest.isNull() ? u""_qs : rest;
                }
            }
            if (timer.elapsed() >= timeoutMs)
                return QString();
            QTest::qWait(5);
        }
    }
    QStringList all() const { return m_lines; }

private:
    QProcess &m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};
