/*
 * Checks crash reporting from both ends: what a dying or frozen process leaves on disk, and what a
 * later start does with it. A crash ends its process, so the program runs itself again with
 * "--child" and a mode; main hands that copy to runChild, which starts the reporter and
 * misbehaves, while the parent waits and reads the report folder. The sending tests plant reports
 * the same way and then point CRASH_REPORT_URL at a local receiver. The reporter and that variable
 * belong to the whole process, so cleanup resets both between tests. Scrubbing, address choice and
 * release names are checked without a child.
 */
#include "Foundation/UserDefaults.h"
#include "Services/Telemetry/CrashReporter.h"
#include "Services/Telemetry/CrashReporting.h"
#include "support/BackendDouble.h"
#include "support/LogCapture.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A real invalid write, which a sanitizer build's checks would otherwise stop on themselves, ending
// the process before the fault that the crash handler is there for.
__attribute__((no_sanitize("address,undefined"))) void writeNowhere()
{
    // The pointer itself is volatile: a compiler that sees a null write may drop it or trap.
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

// The child's part: allow reports, start the reporter as a launch does, then misbehave.
int runChild(const QString &mode, int argc, char *argv[])
{
    // The crashes are deliberate, so the child forbids itself a core file before it can leave one.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    UserDefaults::standard().setValue(u"sendCrashReports"_qs, true);
    CrashReporting::startIfAllowed();
    // Exit codes 3 (reporter not running) and 4 (the misbehaviour came back) are normal exits, so
    // the parent can tell them from death by a signal.
    if (!CrashReporting::isRunning())
        return 3;
    if (mode == u"segv"_qs) {
        writeNowhere();
    } else if (mode == u"abort"_qs) {
        std::abort();
    } else if (mode == u"throw"_qs) {
        // Nothing catches this, so it ends in std::terminate. The parent searches the report for
        // this exact text, so both places must change together.
        throw std::runtime_error("the words the user said");
    } else if (mode == u"freeze"_qs) {
        // A short stall first, which is no freeze, then a long one.
        QTimer::singleShot(600, [] { std::this_thread::sleep_for(1000ms); });
        // Due at 1400 ms, while the first sleep lasts until about 1600, so this one runs from
        // about 1600 to 4100 ms. The exit at 4400 ms leaves the loop a moment to recover first.
        QTimer::singleShot(1400, [] { std::this_thread::sleep_for(2500ms); });
        QTimer::singleShot(4400, [] { QCoreApplication::exit(0); });
        return app.exec();
    }
    return 4;
}

QString reportsFolder(const TemporaryHome &home)
{
    // Must agree with the XDG_CACHE_HOME that runCrashingChild sets, or the parent looks in a
    // folder the child never wrote to.
    return home.path() + u"/cache/Tavro/CrashReports"_qs;
}

QStringList reportFiles(const TemporaryHome &home)
{
    // Lists files of whatever extension, so a half-written one would upset the counts too. A
    // missing folder gives an empty list.
    return QDir(reportsFolder(home)).entryList(QDir::Files);
}

// Runs this test program as a child that misbehaves in `mode`, in `home`.
QProcess *runCrashingChild(const TemporaryHome &home, const QString &mode, QObject *parent)
{
    // Returned while still running: the caller has to wait for it before looking at the folder. It
    // is owned by `parent`.
    auto *child = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Cache and settings are moved into the temporary home, which keeps the child's consent and
    // reports away from those of the person running the tests.
    environment.insert(u"XDG_CACHE_HOME"_qs, home.path() + u"/cache"_qs);
    environment.insert(u"XDG_CONFIG_HOME"_qs, home.configHome());
    // Without an address the reporter would not start. Plain http is accepted here because the
    // host is loopback.
    environment.insert(u"CRASH_REPORT_URL"_qs, u"http://127.0.0.1:9/crash"_qs);
    environment.remove(u"XCTestConfigurationFilePath"_qs);
    child->setProcessEnvironment(environment);
    // What the child prints as it dies appears in the test's own error output.
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), { u"--child"_qs, mode });
    return child;
}

// Crash `count` children in `home`, each leaving its report.
void leaveReports(const TemporaryHome &home, const QString &mode, int count, QObject *parent)
{
    // One after another, each child finished before the next starts, so the count below sees
    // complete results. A failed check in here returns from this helper only, and the calling test
    // runs on, though it is marked as failed.
    for (int i = 0; i < count; ++i) {
        QProcess *child = runCrashingChild(home, mode, parent);
        QVERIFY(child->waitForFinished(20000));
    }
    QCOMPARE(reportFiles(home).size(), count);
}

// Reports go to `receiver`, which answers `status`.
void sendTo(BackendDouble &receiver, int status)
{
    receiver.setReply(u"crash"_qs, BackendDouble::json({}, status));
    // The address is taken from the environment, so this has to run before the reporter is
    // started.
    qputenv("CRASH_REPORT_URL", (receiver.baseURL().toString() + u"/crash"_qs).toUtf8());
}

QJsonObject eventOf(const QString &path, const QString &home = QDir::homePath())
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable file or a report that cannot be decoded gives an empty object, and the
    // caller's comparisons then fail on missing values. `home` is the folder that the event shows
    // as "~".
    return CrashReporter::event(file.readAll(), home).value_or(QJsonObject());
}

QJsonObject firstException(const QJsonObject &event)
{
    // A level that is missing or of another type turns into an empty object or array, so this
    // chain needs no checks of its own.
    return event.value(u"exception"_qs).toObject().value(u"values"_qs).toArray().first().toObject();
}

} // namespace

class TestCrashReporting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void crashLeavesOneReportAndDiesOfItsSignal_data();
    void crashLeavesOneReportAndDiesOfItsSignal();
    void freezeLeavesOneReport();
    void nextStartSendsWithConsentOnly();
    void failedSendKeepsTheReport();
    void pruneKeepsTwentyOfTheLastThirtyDays();
    void scrubber();
    void resolveDSN_data();
    void resolveDSN();
    void dsnMustBeSecureOrLoopback_data();
    void dsnMustBeSecureOrLoopback();
    void turningOnAndOff();
    void releaseName();
};

void TestCrashReporting::cleanup()
{
    // Qt Test calls this after each test function and each data row, failed ones included. A
    // reporter left running would make the next test's "not running" checks fail, and a leftover
    // address would override the one its Bundle carries.
    CrashReporter::close();
    qunsetenv("CRASH_REPORT_URL");
}

void TestCrashReporting::crashLeavesOneReportAndDiesOfItsSignal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mechanism");
    QTest::newRow("SIGSEGV") << u"segv"_qs << SIGSEGV << u"SIGSEGV"_qs << u"signalhandler"_qs;
    QTest::newRow("SIGABRT") << u"abort"_qs << SIGABRT << u"SIGABRT"_qs << u"signalhandler"_qs;
    // Two different answers in one row: the report names the exception type, while the process
    // dies of SIGABRT, because std::terminate aborts.
    QTest::newRow("uncaught exception") << u"throw"_qs << SIGABRT << u"std::runtime_error"_qs << u"terminate"_qs;
}

void TestCrashReporting::crashLeavesOneReportAndDiesOfItsSignal()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, type);
    QFETCH(QString, mechanism);
    TemporaryHome home;
    QProcess *child = runCrashingChild(home, mode, this);
    QVERIFY(child->waitForFinished(20000));
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    // After a crash on Unix, QProcess gives the signal's number as the exit code. The handler must
    // therefore let the process die of the original signal and not exit by itself.
    QCOMPARE(child->exitCode(), signal);

    const QStringList files = reportFiles(home);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(u".report"_qs));
    struct stat folder
    {
    };
    QCOMPARE(::stat(QFile::encodeName(reportsFolder(home)).constData(), &folder), 0);
    // The mask drops the file type bits: a directory's 040700 becomes 0700, open to its owner
    // alone.
    QCOMPARE(folder.st_mode & 0777, 0700u);

    const QString path = reportsFolder(home) + u'/' + files.first();
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The file is searched as it lies on disk, before any decoding: the exception's text must not
    // be written at all, not merely be removed before sending.
    QVERIFY(!raw.readAll().contains("the words the user said"));

    // Modules under the given home are shown from "~".
    const QString binaryFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    // Passing the program's own folder as the home makes the expected module name "~/" plus the
    // file name, wherever the build lies.
    const QJsonObject event = eventOf(path, binaryFolder);
    QCOMPARE(event.value(u"level"_qs).toString(), u"fatal"_qs);
    QVERIFY(event.value(u"release"_qs).toString().startsWith(u"tavro@"_qs));
    QCOMPARE(event.value(u"environment"_qs).toString(), u"production"_qs);
    const QJsonObject exception = firstException(event);
    QCOMPARE(exception.value(u"type"_qs).toString(), type);
    QCOMPARE(exception.value(u"mechanism"_qs).toObject().value(u"type"_qs).toString(), mechanism);
    QCOMPARE(exception.value(u"mechanism"_qs)
                 .toObject()
                 .value(u"meta"_qs)
                 .toObject()
                 .value(u"signal"_qs)
                 .toObject()
                 .value(u"number"_qs)
                 .toInt(),
        signal);
    const QJsonArray frames = exception.value(u"stacktrace"_qs).toObject().value(u"frames"_qs).toArray();
    QVERIFY(frames.size() >= 3);
    const QString ownModule = u"~/"_qs + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // One frame of our own is enough. Frames from system libraries alone would mean that the stack
    // missed the code that crashed.
    bool ownFrame = false;
    for (const QJsonValue &frame : frames)
        ownFrame |= frame.toObject().value(u"package"_qs).toString() == ownModule;
    QVERIFY(ownFrame);
    // The program must also be among the listed modules, since a frame's address can only be
    // resolved against the module it lies in.
    bool ownImage = false;
    for (const QJsonValue &image : event.value(u"debug_meta"_qs).toObject().value(u"images"_qs).toArray())
        ownImage |= image.toObject().value(u"code_file"_qs).toString() == ownModule;
    QVERIFY(ownImage);
    const QJsonObject device = event.value(u"contexts"_qs).toObject().value(u"device"_qs).toObject();
    QVERIFY(device.value(u"memory_size"_qs).toInteger() > 0);
    QVERIFY(!device.value(u"arch"_qs).toString().isEmpty());
}

void TestCrashReporting::freezeLeavesOneReport()
{
    TemporaryHome home;
    QProcess *child = runCrashingChild(home, u"freeze"_qs, this);
    QVERIFY(child->waitForFinished(30000));
    // The child got through the freeze and left by its own timer, so reporting a hang must not end
    // the process.
    QCOMPARE(child->exitCode(), 0);
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child->exitCode(), 0);
    const QStringList files = reportFiles(home);
    // One file covers both stalls: the 1000 ms one leaves none, and the 2500 ms one is not
    // reported again while it lasts.
    QCOMPARE(files.size(), 1);
    const QJsonObject event = eventOf(reportsFolder(home) + u'/' + files.first());
    // A hang is an "error" and a crash is "fatal", as the process lives on after a hang.
    QCOMPARE(event.value(u"level"_qs).toString(), u"error"_qs);
    const QJsonObject exception = firstException(event);
    QCOMPARE(exception.value(u"type"_qs).toString(), u"AppHang"_qs);
    // The main thread's stack, caught inside the sleep.
    QVERIFY(exception.value(u"stacktrace"_qs).toObject().value(u"frames"_qs).toArray().size() >= 3);
}

void TestCrashReporting::nextStartSendsWithConsentOnly()
{
    TemporaryHome home;
    leaveReports(home, u"segv"_qs, 1, this);
    BackendDouble receiver;
    sendTo(receiver, 202);
    // Settings apart from the UserDefaults::standard() in which the child allowed reports: the
    // first start below must find no consent here.
    UserDefaults defaults(home.configHome() + u"/settings.json"_qs);

    // Without consent the reporter does not start, and reports are sent only as it starts.
    CrashReporting::startIfAllowed(defaults);
    QVERIFY(!CrashReporting::isRunning());
    QVERIFY(receiver.requests().isEmpty());
    QCOMPARE(reportFiles(home).size(), 1);

    // Giving consent starts the reporter in the same call, and the start sends what waits.
    CrashReporting::setEnabled(true, defaults);
    QVERIFY(CrashReporting::isRunning());
    QVERIFY(receiver.waitForRequests(u"crash"_qs, 1));
    // Polled, because the receiver has the request before the reporter has the 202, and the file
    // goes only after that answer.
    QTRY_VERIFY(reportFiles(home).isEmpty());
    const BackendDouble::Request request = receiver.requests(u"crash"_qs).first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject event = request.json();
    QCOMPARE(firstException(event).value(u"type"_qs).toString(), u"SIGSEGV"_qs);
    // keys() comes back sorted, so the expected list has to be in alphabetical order.
    QCOMPARE(event.value(u"tags"_qs).toObject().keys(), (QStringList { u"handled"_qs, u"level"_qs, u"mechanism"_qs }));
    for (const QString &key : { u"user"_qs, u"server_name"_qs, u"message"_qs, u"request"_qs })
        QVERIFY(!event.contains(key));
    // Sent once: the report went once its answer came, and a second sending of it would have gone
    // out before that answer, as the reporter started.
    QCOMPARE(receiver.requests(u"crash"_qs).size(), 1);
}

void TestCrashReporting::failedSendKeepsTheReport()
{
    TemporaryHome home;
    // Two reports, so that a round that stops at the first failure can be told from one that tries
    // each report.
    leaveReports(home, u"abort"_qs, 2, this);
    BackendDouble receiver;
    sendTo(receiver, 503);
    UserDefaults defaults(home.configHome() + u"/settings.json"_qs);
    CrashReporting::setEnabled(true, defaults);
    QVERIFY(receiver.waitForRequests(u"crash"_qs, 1));
    // Nothing more comes: a second report would go out as soon as the first one's answer reached
    // the reporter, a loopback exchange far shorter than this pause, and nothing marks the
    // round's end.
    QTest::qWait(300);
    // The first failure ends the round: both wait for the next launch.
    QCOMPARE(receiver.requests(u"crash"_qs).size(), 1);
    // The report that was tried is kept as well as the one that was not.
    QCOMPARE(reportFiles(home).size(), 2);

    // Turning reports off closes the reporter and deletes what waits.
    CrashReporting::setEnabled(false, defaults);
    QVERIFY(!CrashReporting::isRunning());
    // Checked without polling: the files must be gone by the time setEnabled returns.
    QVERIFY(reportFiles(home).isEmpty());
    QCOMPARE(defaults.boolValue(u"sendCrashReports"_qs), false);
}

void TestCrashReporting::pruneKeepsTwentyOfTheLastThirtyDays()
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    // 30 reports, one a day from 0 to 29 days old... and 5 older than 30 days, and a half-written one.
    auto make = [&](const QString &name, const QDateTime &time) {
        QFile file(dir.filePath(name));
        // In a lambda a failed check returns from the lambda only, and the loops below carry on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Without the flush the byte would be written on closing, after the time is set, and the
        // file would count as modified now.
        file.flush();
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    };
    // Days 0 to 24, all young enough, so the limit of twenty alone decides: 0 to 19 stay and 20 to
    // 24 go.
    for (int day = 0; day < 25; ++day)
        make(QString::number(day) + u".report"_qs, now.addDays(-day).addSecs(-60));
    // Days 31 to 35 are past the age limit.
    for (int day = 31; day < 36; ++day)
        make(QString::number(day) + u".report"_qs, now.addDays(-day));
    // Only a day old, so neither age nor number explains its removal: it goes because it is not a
    // finished report.
    make(u"half.tmp"_qs, now.addDays(-1));
    CrashReporter::prune(dir.path(), now);
    QStringList expected;
    for (int day = 0; day < 20; ++day)
        expected.append(QString::number(day) + u".report"_qs);
    QStringList remaining = QDir(dir.path()).entryList(QDir::Files);
    // Both lists get the same text order, in which "10.report" comes before "2.report".
    expected.sort();
    remaining.sort();
    QCOMPARE(remaining, expected);
    // Pending reports come oldest first, and day 19 is the oldest one kept.
    QCOMPARE(CrashReporter::pendingReports(dir.path()).first(), dir.filePath(u"19.report"_qs));
}

void TestCrashReporting::scrubber()
{
    // The same sentence sits in the message, the log entry and the exception's value, so the
    // search at the end notices if one of these places is missed.
    const QJsonObject event {
        { u"user"_qs, QJsonObject { { u"email"_qs, u"a@b.c"_qs } } },
        { u"server_name"_qs, u"laptop"_qs },
        { u"breadcrumbs"_qs, QJsonArray { u"x"_qs } },
        { u"extra"_qs, QJsonObject { { u"k"_qs, 1 } } },
        { u"request"_qs, QJsonObject { { u"url"_qs, u"https://x"_qs } } },
        { u"message"_qs, u"what the user said"_qs },
        { u"logentry"_qs, QJsonObject { { u"message"_qs, u"what the user said"_qs } } },
        { u"tags"_qs,
            QJsonObject { { u"level"_qs, u"fatal"_qs }, { u"mechanism"_qs, u"signalhandler"_qs },
                { u"handled"_qs, u"no"_qs }, { u"Level"_qs, u"x"_qs }, { u"app"_qs, u"gedit"_qs } } },
        { u"exception"_qs,
            QJsonObject { { u"values"_qs,
                QJsonArray {
                    QJsonObject { { u"type"_qs, u"std::runtime_error"_qs }, { u"value"_qs, u"what the user said"_qs },
                        { u"stacktrace"_qs, QJsonObject { { u"frames"_qs, QJsonArray { QJsonObject {} } } } } } } } } },
        { u"release"_qs, u"tavro@1.0+1"_qs },
    };
    const QJsonObject scrubbed = CrashReporting::scrubbed(event);
    // Of the ten keys that went in, three remain. A field newly added to events has to be
    // considered here as well.
    QCOMPARE(scrubbed.keys(), (QStringList { u"exception"_qs, u"release"_qs, u"tags"_qs }));
    // Tag names are matched exactly: "level" stays, while "Level" and the unknown "app" go.
    QCOMPARE(scrubbed.value(u"tags"_qs).toObject(),
        (QJsonObject {
            { u"level"_qs, u"fatal"_qs }, { u"mechanism"_qs, u"signalhandler"_qs }, { u"handled"_qs, u"no"_qs } }));
    const QJsonObject exception = firstException(scrubbed);
    // The exception keeps its type and stack but loses "value", which holds the text given when it
    // was thrown.
    QCOMPARE(exception.keys(), (QStringList { u"stacktrace"_qs, u"type"_qs }));
    QCOMPARE(exception.value(u"type"_qs).toString(), u"std::runtime_error"_qs);
    // Searching the whole serialised event finds the sentence at whatever depth it survived.
    QVERIFY(!QJsonDocument(scrubbed).toJson().contains("what the user said"));
    // No tags in, no tags out.
    QVERIFY(!CrashReporting::scrubbed(QJsonObject { { u"level"_qs, u"fatal"_qs } }).contains(u"tags"_qs));
}

void TestCrashReporting::resolveDSN_data()
{
    using Text = std::optional<QString>;
    QTest::addColumn<Text>("environment");
    QTest::addColumn<Text>("plist");
    QTest::addColumn<Text>("expected");
    QTest::newRow("neither") << Text() << Text() << Text();
    QTest::newRow("empty plist") << Text() << Text(u""_qs) << Text();
    // An empty variable counts as unset and falls through to the built-in address; an empty
    // built-in one counts as none.
    QTest::newRow("empty environment, plist") << Text(u""_qs) << Text(u"https://p"_qs) << Text(u"https://p"_qs);
    QTest::newRow("both") << Text(u"https://e"_qs) << Text(u"https://p"_qs) << Text(u"https://e"_qs);
    // The text is handed on unchanged, spaces included.
    QTest::newRow("not trimmed") << Text(u" https://e "_qs) << Text() << Text(u" https://e "_qs);
}

void TestCrashReporting::resolveDSN()
{
    using Text = std::optional<QString>;
    QFETCH(Text, environment);
    QFETCH(Text, plist);
    QFETCH(Text, expected);
    QCOMPARE(CrashReporting::resolveDSN(environment, plist), expected);
}

void TestCrashReporting::dsnMustBeSecureOrLoopback_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("built");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("none") << QString() << QString() << false;
    QTest::newRow("https from the build") << QString() << u"https://crash.example.org/r"_qs << true;
    // The built-in address would be refused by itself. The row passes because the environment is
    // chosen first and only the chosen address is judged.
    QTest::newRow("environment first") << u"http://127.0.0.1:4000/r"_qs << u"http://crash.example.org/r"_qs << true;
    QTest::newRow("http elsewhere") << u"http://crash.example.org/r"_qs << QString() << false;
    QTest::newRow("http to localhost") << u"http://localhost:4000/r"_qs << QString() << true;
    QTest::newRow("http to ::1") << u"http://[::1]:4000/r"_qs << QString() << true;
    // https alone is not enough: the address also needs a host.
    QTest::newRow("no host") << u"https:///r"_qs << QString() << false;
    QTest::newRow("another scheme") << u"file:///tmp/r"_qs << QString() << false;
}

void TestCrashReporting::dsnMustBeSecureOrLoopback()
{
    QFETCH(QString, environment);
    QFETCH(QString, built);
    QFETCH(bool, accepted);
    // An empty column leaves the variable unset, and cleanup removes it again before the next row.
    if (!environment.isEmpty())
        qputenv("CRASH_REPORT_URL", environment.toUtf8());
    const Bundle bundle({ { Bundle::crashReportURLKey, built } });
    const std::optional<QString> dsn = CrashReporting::dsn(bundle);
    QCOMPARE(dsn.has_value(), accepted);
    if (accepted)
        QCOMPARE(*dsn, environment.isEmpty() ? built : environment);
}

void TestCrashReporting::turningOnAndOff()
{
    TemporaryHome home;
    UserDefaults defaults(home.configHome() + u"/settings.json"_qs);
    LogCapture log;

    // Allowed but not configured: nothing starts and nothing is logged.
    defaults.setValue(u"sendCrashReports"_qs, true);
    // A default Bundle has no address and the variable is unset, so consent alone must not start
    // anything.
    CrashReporting::startIfAllowed(defaults, Bundle());
    QVERIFY(!CrashReporting::isRunning());
    QVERIFY(log.lines().isEmpty());

    // Off when never started: the two keys only.
    CrashReporting::setEnabled(false, defaults, Bundle());
    QCOMPARE(defaults.boolValue(u"sendCrashReports"_qs), false);
    // Switching reports off also records that the question has been answered, even if the reporter
    // never ran.
    QCOMPARE(defaults.boolValue(u"analyticsDecided"_qs), true);
    QVERIFY(log.lines().isEmpty());

    const Bundle configured({ { Bundle::crashReportURLKey, u"https://crash.example.org/r"_qs } });
    CrashReporting::setEnabled(true, defaults, configured);
    CrashReporting::setEnabled(true, defaults, configured);
    // The second setEnabled and this start find the reporter running and must leave it alone.
    // Three calls therefore log one line.
    CrashReporting::startIfAllowed(defaults, configured);
    QVERIFY(CrashReporting::isRunning());
    QCOMPARE(log.lines(), QStringList { LogCapture::line(QtInfoMsg, CrashReporting::startedLog) });
    // The folder exists as soon as the reporter starts, before there is a report to put in it.
    QVERIFY(QFileInfo(reportsFolder(home)).isDir());

    CrashReporting::setEnabled(false, defaults, configured);
    QVERIFY(!CrashReporting::isRunning());
    // And on again in the same process.
    CrashReporting::setEnabled(true, defaults, configured);
    QVERIFY(CrashReporting::isRunning());
    // One line for each real start: the first, and the one after switching off.
    QCOMPARE(log.count(LogCapture::line(QtInfoMsg, CrashReporting::startedLog)), 2);
}

void TestCrashReporting::releaseName()
{
    // With neither key set, the version falls back to 1.0 and the build number to 1.
    QCOMPARE(CrashReporting::releaseName(Bundle()), u"tavro@1.0+1"_qs);
    QCOMPARE(CrashReporting::releaseName(
                 Bundle({ { Bundle::versionKey, u"2.4.1"_qs }, { Bundle::buildNumberKey, u"311"_qs } })),
        u"tavro@2.4.1+311"_qs);
}

int main(int argc, char *argv[])
{
    // Decided before the application object is made, because runChild creates its own and a
    // process may have only one. Exactly three arguments are required (program, "--child", mode),
    // so other command lines go to Qt Test.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLatin1(argv[2]), argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashReporting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CrashReporting.moc"
