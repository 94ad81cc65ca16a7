/*
 * Runs the built program as child processes and judges it from outside, by process state, exit
 * code, output and the files left in its data home. Instances meet when they share one
 * XDG_RUNTIME_DIR, where the running one has its socket, com.tavro.app.instance; a store in a data
 * home shows that a launch went further than handing over. In one test a local server plays the
 * running instance, and the last test needs none. Each test makes its own temporary directories,
 * so the order they run in does not matter.
 */
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The real program: a second launch hands over to the running one and ends without opening
// the store.
class TestSecondLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondLaunchHandsOverWithoutOpeningTheStore();
    void relaunchedInstanceTakesOverWhenThePreviousOneEnds();
    void runningInstanceBusyStartingIsWaitedFor();
    void startWithoutADisplay();
};

void TestSecondLaunch::secondLaunchHandsOverWithoutOpeningTheStore()
{
    // Taken from the test binary's own directory, so the working directory the test is started in
    // does not matter.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
    QVERIFY2(QFile::exists(program), qPrintable(program));
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TemporaryHome firstHome;
    TemporaryHome secondHome;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);

    QProcess running;
    environment.insert(u"XDG_DATA_HOME"_qs, firstHome.dataHome());
    running.setProcessEnvironment(environment);
    running.setProcessChannelMode(QProcess::MergedChannels);
    running.start(program, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(firstHome.dataHome() + u"/Tavro/Tavro.store"_qs), 10000);
    // The socket has to be there before the second launch, or that launch could find nobody to
    // hand over to. QDir::System is what makes the listing include sockets.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(runtime.path()).entryList(QDir::System).contains(u"com.tavro.app.instance"_qs), 10000);

    // Had the second launch opened a store, it would have moved this unreadable one aside.
    const QString secondStore = secondHome.dataHome() + u"/Tavro/Tavro.store"_qs;
    QVERIFY(QDir().mkpath(secondHome.dataHome() + u"/Tavro"_qs));
    QFile garbage(secondStore);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    QProcess second;
    // The first process was given a copy of the environment, so this moves only the second
    // launch's data home. The runtime directory stays shared, which is how the two meet.
    environment.insert(u"XDG_DATA_HOME"_qs, secondHome.dataHome());
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAll().contains("asked it to open its main window"));
    // The exact list matters: a store moved aside, or a new file next to it, would add a name.
    QCOMPARE(QDir(secondHome.dataHome() + u"/Tavro"_qs).entryList(QDir::Files), QStringList { u"Tavro.store"_qs });

    QCOMPARE(running.state(), QProcess::Running);
    running.kill();
    running.waitForFinished();
}

void TestSecondLaunch::relaunchedInstanceTakesOverWhenThePreviousOneEnds()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TemporaryHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    environment.insert(u"XDG_DATA_HOME"_qs, home.dataHome());

    QProcess previous;
    previous.setProcessEnvironment(environment);
    previous.start(program, {});
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(runtime.path()).entryList(QDir::System).contains(u"com.tavro.app.instance"_qs), 10000);

    // What the relauncher starts: the same program, told which process it replaces.
    QProcess relaunched;
    // Read while the previous instance still runs: processId() is 0 once the process has ended.
    environment.insert(u"TAVRO_RELAUNCHED_FROM_PID"_qs, QString::number(previous.processId()));
    relaunched.setProcessEnvironment(environment);
    relaunched.start(program, {});
    QVERIFY(relaunched.waitForStarted());
    QTest::qWait(500);
    QCOMPARE(relaunched.state(), QProcess::Running); // waiting, not handed over
    // This sends SIGTERM, which a program can handle, unlike the SIGKILL of kill(). Only the end
    // of the process is checked, not its exit code.
    previous.terminate();
    QVERIFY(previous.waitForFinished(10000));

    // The new instance is now the running one: a further launch hands over to it.
    QProcess third;
    // The third launch must be an ordinary one, not one told that it replaces a process. The
    // relaunched instance keeps its own copy of the variable.
    environment.remove(u"TAVRO_RELAUNCHED_FROM_PID"_qs);
    third.setProcessEnvironment(environment);
    third.setProcessChannelMode(QProcess::MergedChannels);
    // A socket file can outlive the process that made it, so finding the name proves nothing here.
    // A connection that succeeds shows that somebody is listening, and the previous instance has
    // already ended.
    const auto listening = [&runtime] {
        QLocalSocket probe;
        probe.connectToServer(runtime.filePath(u"com.tavro.app.instance"_qs));
        return probe.waitForConnected(200);
    };
    QTRY_VERIFY_WITH_TIMEOUT(listening(), 10000);
    third.start(program, {});
    QVERIFY(third.waitForFinished(10000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(relaunched.state(), QProcess::Running);
    relaunched.kill();
    relaunched.waitForFinished();
}

void TestSecondLaunch::runningInstanceBusyStartingIsWaitedFor()
{
    // The running instance answers from its main thread, which its start-up on a busy computer
    // can hold for seconds: here it answers 5 s after the later launch asks.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QLocalServer running;
    QVERIFY(running.listen(runtime.filePath(u"com.tavro.app.instance"_qs)));
    QByteArray request;
    connect(&running, &QLocalServer::newConnection, this, [&] {
        QLocalSocket *socket = running.nextPendingConnection();
        // The request may arrive in several pieces, so they are gathered and compared as a whole
        // at the end.
        connect(socket, &QLocalSocket::readyRead, socket, [&request, socket] { request += socket->readAll(); });
        QTimer::singleShot(5000, socket, [socket] {
            socket->write("ok\n");
            socket->flush();
        });
    });

    TemporaryHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    environment.insert(u"XDG_DATA_HOME"_qs, home.dataHome());
    QProcess later;
    later.setProcessEnvironment(environment);
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(program, {});
    // Not waitForFinished(), which would block this thread's event loop: the server above lives on
    // it, so the connection would not be taken nor the timer fire. The 20 s leave room for the 5 s
    // delay.
    QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 20000);
    QCOMPARE(request, QByteArray("open-main-window\n"));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QVERIFY2(later.exitCode() == 0, later.readAll().constData());
    QVERIFY(!QFile::exists(home.dataHome() + u"/Tavro/Tavro.store"_qs));
}

void TestSecondLaunch::startWithoutADisplay()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(u"../src/tavro"_qs);
    TemporaryHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_qs);
    // An inherited platform such as offscreen would need no display, and the case would not arise.
    environment.remove(u"QT_QPA_PLATFORM"_qs);
    environment.insert(u"XDG_DATA_HOME"_qs, home.dataHome());
    QProcess tavro;
    tavro.setProcessEnvironment(environment);
    tavro.start(program, {});
    QVERIFY(tavro.waitForFinished(10000));
    // A normal exit with code 1 tells a deliberate refusal from an abort, which would count as a
    // crash.
    QCOMPARE(tavro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavro.exitCode(), 1);
    // The channels are not merged here, and the comparison is exact: one further line on standard
    // error fails the test.
    QCOMPARE(tavro.readAllStandardError(), QByteArray("Tavro needs an X11 display (DISPLAY is not set).\n"));
    QVERIFY(!QFile::exists(home.dataHome() + u"/Tavro/Tavro.store"_qs));
}

// A QCoreApplication is enough for applicationDirPath() and the event loop, so the test itself
// needs no display.
QTEST_GUILESS_MAIN(TestSecondLaunch)
#include "tst_SecondLaunch.moc"
