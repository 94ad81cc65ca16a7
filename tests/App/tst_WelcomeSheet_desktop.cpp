#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

// The real program, signed out with a backend configured: the welcome sheet is shown over the
// main window. Left alone it costs the processor nothing, and Ctrl+Q quits over it.
class TestWelcomeSheetDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void idleSheetAndQuit();
};

namespace {

// Processor time the process `pid` used so far, user and system, in seconds; negative when it
// cannot be read.
double cpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold spaces: the fields are counted after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Fields 14 and 15 of the line: utime and stime, in clock ticks.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

void TestWelcomeSheetDesktop::idleSheetAndQuit()
{
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(DesktopAccount::reaching(backend)), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // The sheet is up, its e-mail field ready for typing.
    QVERIFY2(waitFor(
                 [&] {
                     const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(pid);
                     const AtspiTree::Node *title = AtspiTree::find(nodes, u"label"_qs, u"Welcome to Tavro"_qs);
                     if (!title || !title->has(ATSPI_STATE_SHOWING))
                         return false;
                     return std::any_of(nodes.begin(), nodes.end(), [](const AtspiTree::Node &node) {
                         return node.role == u"text"_qs && node.has(ATSPI_STATE_FOCUSED);
                     });
                 },
                 20000),
        qPrintable(tavro.logText()));

    // Left alone, once laid out: what a user who never signs in pays for as long as Tavro runs.
    // Measured second by second over ten seconds, after the start-up's own work (the largest:
    // loading the speech recognizer) has ended; the median second decides, so that a late burst
    // of that work on a loaded machine does not, while a sheet that lays itself out again and
    // again keeps every second busy.
    QVERIFY2(tavro.waitForRecognizer(30000), qPrintable(tavro.logText()));
    QList<double> perSecond;
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds(pid);
    QVERIFY(before >= 0);
    double last = before;
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(1000);
        const double now = cpuSeconds(pid);
        QVERIFY(now >= last);
        perSecond << now - last;
        last = now;
    }
    const double used = last - before;
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("Welcome sheet shown and idle: %.2f s of processor time in %.1f s (%.1f %% of a core)\n", used, seconds,
        100.0 * used / seconds);
    std::fflush(stdout);
    std::sort(perSecond.begin(), perSecond.end());
    const double median = (perSecond[4] + perSecond[5]) / 2;
    QVERIFY2(median < 0.05, qPrintable(u"%1 s of processor time in the median second"_qs.arg(median)));

    FrontApplication::pressControlQ();
    QVERIFY2(tavro.waitForExit(10000), "still running 10 s after Ctrl+Q over the welcome sheet");
    QCOMPARE(tavro.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.process.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    TestWelcomeSheetDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_WelcomeSheet_desktop.moc"
