#include "support/FrontApplication.h"
#include "support/ProcessLines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// A desktop test that dies before it can end what it started (QTest's watchdog aborts it, or it
// is killed) leaves nothing of it running: scripts/on-desktop.sh, which runs every desktop test,
// ends what the test left, so that the program, an application in front or a busy loop do not
// run on into the tests after it, nor keep the test desktop's lock.
namespace {

constexpr const char *kPlantedArgument = "--planted-desktop-test";

// The planted test's one function outlasts the watchdog that QTEST_FUNCTION_TIMEOUT sets.
class PlantedTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outlastsTheWatchdog() { QTest::qWait(10 * 60 * 1000); }
};

// The planted test: starts what a desktop test starts (the program, an application in front, a
// busy loop), says their process ids and its own, and runs the test above, as if it were about to
// end them once done.
int runPlanted(int argc, char **argv)
{
    QApplication application(argc, argv);
    FrontApplication::Program tavro;
    tavro.launch();
    FrontApplication::Window front;
    QProcess loop;
    loop.start(u"sh"_qs, { u"-c"_qs, u"while :; do :; done"_qs });
    if (!tavro.process.waitForStarted(10000) || !front.start(30000) || !loop.waitForStarted(10000))
        return 2;
    std::printf("started %lld %lld %lld %lld\n", QCoreApplication::applicationPid(), tavro.process.processId(),
        front.pid(), loop.processId());
    std::fflush(stdout);
    PlantedTest planted;
    return QTest::qExec(&planted, 1, argv);
}

// Whether the process `pid` has ended: there is none, or only its exit status is left to read.
bool ended(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "Z";
}

} // namespace

class TestKilledDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingOfItOutlivesIt_data();
    void nothingOfItOutlivesIt();
};

void TestKilledDesktopTest::nothingOfItOutlivesIt_data()
{
    QTest::addColumn<bool>("byWatchdog");
    QTest::newRow("ended by QTest's watchdog") << true;
    QTest::newRow("killed") << false;
}

void TestKilledDesktopTest::nothingOfItOutlivesIt()
{
    QFETCH(bool, byWatchdog);
    // A desktops folder of the planted test's own, so that it takes a lock of its own: its one
    // desktop's variables are this test's.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString desktop = folder.filePath(u"desktops/desktop-0"_qs);
    QVERIFY(QDir().mkpath(desktop) && QDir().mkpath(folder.filePath(u"tmp"_qs)));
    QFile variables(desktop + u"/desktop.env"_qs);
    QVERIFY(variables.open(QIODevice::WriteOnly));
    variables.write("# The desktop of the test that plants this one.\n");
    variables.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TAVRO_DESKTOPS_DIR"_qs, folder.filePath(u"desktops"_qs));
    environment.insert(u"TAVRO_DESKTOP"_qs, u"0"_qs);
    // What it leaves in its temporary folders goes with this test's own.
    environment.insert(u"TMPDIR"_qs, folder.filePath(u"tmp"_qs));
    environment.insert(u"QTEST_FUNCTION_TIMEOUT"_qs, byWatchdog ? u"1000"_qs : u"600000"_qs);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ProcessLines lines { run };
    run.start(QStringLiteral(TAVRO_SCRIPTS_DIR "/on-desktop.sh"),
        { QCoreApplication::applicationFilePath(), QString::fromLatin1(kPlantedArgument) });

    const QString started = lines.take(u"started "_qs, 60000);
    QVERIFY2(!started.isNull(), qPrintable(lines.all().join(u'\n')));
    QList<qint64> pids;
    for (const QString &pid : started.split(u' '))
        pids.append(pid.toLongLong());
    QCOMPARE(pids.size(), 4);
    if (!byWatchdog)
        ::kill(pid_t(pids.first()), SIGKILL);
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitCode() != 0, qPrintable(lines.all().join(u'\n')));

    const char *const names[] = { "the test", "the program", "the application in front", "the busy loop" };
    for (qsizetype i = 0; i < pids.size(); ++i)
        QVERIFY2(ended(pids[i]), names[i]);
    // And the desktop is free for the next test.
    const int lock = ::open(QFile::encodeName(variables.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    const bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    ::close(lock);
    QVERIFY(free);
}

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kPlantedArgument) == 0)
        return runPlanted(argc, argv);
    TestKilledDesktopTest test;
    return FrontApplication::main(argc, argv, test);
}

#include "tst_KilledDesktopTest_desktop.moc"
