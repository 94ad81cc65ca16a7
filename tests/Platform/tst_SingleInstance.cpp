#include "Platform/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each test uses a name of its own, so tests running side by side never meet.
QString uniqueName()
{
    return u"com.tavro.test."_qs + QUuid::createUuid().toString(QUuid::Id128);
}

// A launch in a child process ("--instance <name>"): prints how it started; the running
// instance then stays up, printing a line for each request to open its main window.
std::unique_ptr<QProcess> launch(const QString &name)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_LOGGING_RULES"_qs, u"com.tavro.app.*=true"_qs);
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(), { u"--instance"_qs, name });
    return process;
}

QByteArray firstLine(QProcess &process)
{
    while (!process.canReadLine() && process.waitForReadyRead(10000)) { }
    return process.readLine().trimmed();
}

// How a set of launches started: how many became the running instance (the last of them is
// `primary`), and how many handed over to it.
struct Started
{
    int running = 0;
    int handedOver = 0;
    QProcess *primary = nullptr;
};

Started howTheyStarted(const std::vector<std::unique_ptr<QProcess>> &launches)
{
    Started started;
    for (const auto &process : launches) {
        const QByteArray line = firstLine(*process);
        if (line == "primary") {
            ++started.running;
            started.primary = process.get();
        } else if (line == "handed-over") {
            ++started.handedOver;
        }
    }
    return started;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void laterLaunchHandsOverAndOpensTheMainWindow();
    void socketIsPrivateToTheUser();
    void launchesAtTheSameMomentAgree();
    void leftoverSocketOfAnEndedInstance();
    void strangerIsIgnored();
    void laterLaunchWaitsForAnInstanceThatIsEnding_data();
    void laterLaunchWaitsForAnInstanceThatIsEnding();
    void launchesWhileAnInstanceTakesSecondsToEndAgree();
};

void TestSingleInstance::laterLaunchHandsOverAndOpensTheMainWindow()
{
    const QString name = uniqueName();
    SingleInstance running(name);
    QSignalSpy opened(&running, &SingleInstance::openMainWindowRequested);
    QCOMPARE(running.start(), SingleInstance::Outcome::primary);

    for (int launchNumber = 1; launchNumber <= 2; ++launchNumber) {
        auto later = launch(name);
        QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 10000);
        QCOMPARE(later->readAllStandardOutput().trimmed(), QByteArray("handed-over"));
        QCOMPARE(later->exitCode(), 0);
        QCOMPARE(opened.size(), launchNumber);
    }
}

void TestSingleInstance::socketIsPrivateToTheUser()
{
    SingleInstance running(uniqueName());
    QCOMPARE(running.start(), SingleInstance::Outcome::primary);
    const QFileInfo socket(running.serverPath());
    QVERIFY(socket.exists());
    QVERIFY(!(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    const QFileInfo folder(socket.absolutePath());
    QVERIFY(!(folder.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)));
    QCOMPARE(folder.ownerId(), uint(::getuid()));
}

void TestSingleInstance::launchesAtTheSameMomentAgree()
{
    const QString name = uniqueName();
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < 5; ++i)
        launches.push_back(launch(name));
    const Started started = howTheyStarted(launches);
    QCOMPARE(started.running, 1);
    QCOMPARE(started.handedOver, 4);
    // The running one was asked four times to open its main window.
    QByteArray said;
    QTRY_COMPARE_WITH_TIMEOUT((said += started.primary->readAllStandardOutput()).count("open"), 4, 10000);
    for (auto &process : launches) {
        process->kill();
        process->waitForFinished();
    }
}

void TestSingleInstance::leftoverSocketOfAnEndedInstance()
{
    const QString name = uniqueName();
    auto crashed = launch(name);
    QCOMPARE(firstLine(*crashed), QByteArray("primary"));
    ::kill(pid_t(crashed->processId()), SIGKILL);
    crashed->waitForFinished();

    SingleInstance next(name);
    QVERIFY(QFileInfo::exists(next.serverPath()));
    QCOMPARE(next.start(), SingleInstance::Outcome::primary);
}

void TestSingleInstance::strangerIsIgnored()
{
    SingleInstance running(uniqueName());
    QSignalSpy opened(&running, &SingleInstance::openMainWindowRequested);
    QCOMPARE(running.start(), SingleInstance::Outcome::primary);
    QLocalSocket stranger;
    stranger.connectToServer(running.serverPath());
    QVERIFY(stranger.waitForConnected(1000));
    stranger.write("quit\n");
    QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QLocalSocket::UnconnectedState, 5000);
    QCOMPARE(opened.size(), 0);
}

void TestSingleInstance::laterLaunchWaitsForAnInstanceThatIsEnding_data()
{
    QTest::addColumn<bool>("ends"); // the instance ends, or its quit is called off
    QTest::newRow("the ending instance ends") << true;
    QTest::newRow("its quit is called off") << false;
}

void TestSingleInstance::laterLaunchWaitsForAnInstanceThatIsEnding()
{
    QFETCH(bool, ends);
    const QString name = uniqueName();
    auto running = std::make_unique<SingleInstance>(name);
    QSignalSpy opened(running.get(), &SingleInstance::openMainWindowRequested);
    QCOMPARE(running->start(), SingleInstance::Outcome::primary);
    running->setEnding(true);

    auto later = launch(name);
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += later->readAllStandardError()).contains(SingleInstance::waitingLog), 10000);
    QCOMPARE(later->state(), QProcess::Running);
    if (ends) {
        running->stopListening();
        running.reset();
    } else {
        running->setEnding(false);
    }
    // Read with the event loop turning: the running instance answers from it.
    QByteArray outcome;
    QTRY_VERIFY_WITH_TIMEOUT((outcome += later->readAllStandardOutput()).contains('\n'), 10000);
    if (ends) {
        QCOMPARE(outcome.trimmed(), QByteArray("primary"));
        later->kill();
    } else {
        QCOMPARE(outcome.trimmed(), QByteArray("handed-over"));
        QCOMPARE(opened.size(), 1);
    }
    later->waitForFinished();
}

// An end can take seconds (the dictations under way, the clipboard handed over, unfinished work),
// longer than a launch waited for another one to decide: launches meanwhile, enough that two would
// meet as the old instance goes, still agree. One becomes the running instance once the old one
// has gone, the others hand over to it, and it stays reachable.
void TestSingleInstance::launchesWhileAnInstanceTakesSecondsToEndAgree()
{
    const QString name = uniqueName();
    auto ending = std::make_unique<SingleInstance>(name);
    QCOMPARE(ending->start(), SingleInstance::Outcome::primary);
    const QString serverPath = ending->serverPath();
    ending->setEnding(true);
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < 8; ++i)
        launches.push_back(launch(name));
    // The end takes this long, answering "ending" meanwhile: the time is the behaviour.
    QTest::qWait(6000);
    ending->stopListening();
    ending.reset();

    const Started started = howTheyStarted(launches);
    QCOMPARE(started.running, 1);
    QCOMPARE(started.handedOver, 7);
    QByteArray said;
    QTRY_COMPARE_WITH_TIMEOUT((said += started.primary->readAllStandardOutput()).count("open"), 7, 10000);
    QLocalSocket probe;
    probe.connectToServer(serverPath);
    QVERIFY(probe.waitForConnected(1000));
    for (auto &process : launches) {
        process->kill();
        process->waitForFinished();
    }
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--instance") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]));
        const SingleInstance::Outcome outcome = instance.start();
        if (outcome != SingleInstance::Outcome::primary) {
            std::printf("%s\n", outcome == SingleInstance::Outcome::handedOver ? "handed-over" : "no-answer");
            return outcome == SingleInstance::Outcome::handedOver ? 0 : 1;
        }
        QObject::connect(&instance, &SingleInstance::openMainWindowRequested, [] {
            std::printf("open\n");
            std::fflush(stdout);
        });
        std::printf("primary\n");
        std::fflush(stdout);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SingleInstance.moc"
