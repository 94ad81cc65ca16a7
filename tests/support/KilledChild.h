#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <sqlite3.h>

// Crash tests: a started child is killed with SIGKILL after a random delay of up to
// `maxDelayMs`. When `afterFirstLine` is set it first waits (up to 10 s) for the child's first
// line of output, so that on a busy machine, where starting the child can take longer than the
// whole delay, the kill still lands in the middle of its work. Returns everything the child
// wrote to its standard output.
inline QByteArray killAtRandom(QProcess &child, QRandomGenerator &random, bool afterFirstLine, int maxDelayMs)
{
    QByteArray output;
    if (afterFirstLine) {
        QDeadlineTimer first(10000);
        while (!output.contains('\n') && !first.hasExpired() && child.state() == QProcess::Running) {
            if (child.waitForReadyRead(100))
                output += child.readAllStandardOutput();
        }
    }
    QTest::qSleep(int(random.bounded(maxDelayMs)));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    return output + child.readAllStandardOutput();
}

// SQLite's own verdict on a store file: "ok" when it is sound.
inline QByteArray integrityCheck(const QString &path)
{
    sqlite3 *raw = nullptr;
    QByteArray verdict;
    if (sqlite3_open(QFile::encodeName(path).constData(), &raw) == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW)
            verdict = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
    }
    sqlite3_close(raw);
    return verdict;
}
