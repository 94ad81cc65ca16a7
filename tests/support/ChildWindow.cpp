/*
 * Runs a second copy of the test executable as a child process and waits until it reports its
 * window. main() tells by the command line whether it is the child or the test, and start() passes
 * the argument that makes the difference, then blocks until the line from sayReady() arrives.
 */
#include "support/ChildWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

ChildWindow::ChildWindow(const char *argument)
    : m_argument(QString::fromLatin1(argument))
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ChildWindow::~ChildWindow()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

bool ChildWindow::start(int timeoutMs)
{
    const QString temporary = m_temporary.filePath(u"tmp"_qs);
    if (!m_temporary.isValid() || !QDir().mkpath(temporary))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_qs, temporary);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), { m_argument });
    return !lines.take(u"ready"_qs, timeoutMs).isNull();
}

void ChildWindow::sayReady()
{
    std::puts("ready");
    // Output to a pipe is buffered, so without the flush "ready" could stay in the child while
    // start() times out.
    std::fflush(stdout);
}

void ChildWindow::whenActive(QWidget &window, QWidget &field, std::function<void()> report)
{
    // Owned by `field`, so the polling ends if the field is destroyed first.
    auto *check = new QTimer(&field);
    QElapsedTimer asked;
    asked.start();
    QObject::connect(check, &QTimer::timeout, &field, [&window, &field, check, asked, report = std::move(report)] {
        if (!(window.isActiveWindow() && field.hasFocus()) && !asked.hasExpired(4000))
            return;
        check->stop();
        check->deleteLater();
        report();
    });
    check->start(5);
}

int ChildWindow::main(int argc, char **argv, const char *argument, int (*show)(int, char **), QObject &test)
{
    // Decided before the QApplication below exists, so `show` starts without one.
    if (argc == 2 && std::strcmp(argv[1], argument) == 0)
        return show(argc, argv);
    QApplication app(argc, argv);
    return QTest::qExec(&test, argc, argv);
}
