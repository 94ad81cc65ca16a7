#include "Platform/TemporaryFolder.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A process's private folder for temporary files: where it is, that it is the process's own and
// goes with it, and that what a killed process left is cleared without touching a running one's.
namespace {

constexpr const char *kChild = "--make-folder-and";

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool makeFile(const QString &path, const QByteArray &contents = "words")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A folder as a process with id `pid` leaves it: a file inside and, unless `withLock` is false,
// the lock file.
QString leftFolder(const QString &base, qint64 pid, const QString &suffix, bool withLock = true)
{
    const QString folder = base + u'/' + QString::number(pid) + u'-' + suffix;
    QDir().mkpath(folder);
    makeFile(folder + u"/language-model-abc123"_qs);
    if (withLock)
        makeFile(folder + u"/.lock"_qs, {});
    return folder;
}

// The id of a process that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start(u"true"_qs, {});
    process.waitForFinished();
    return process.processId() > 0 ? process.processId() : 999999;
}

// The child process: makes its folder and a file in it, prints the folder, then ends as asked.
int child(const char *how)
{
    const QString folder = TemporaryFolder::path();
    makeFile(folder + u"/dictionary-xyz"_qs);
    std::printf("%s\n", qPrintable(folder));
    std::fflush(stdout);
    if (std::strcmp(how, "kill") == 0)
        ::raise(SIGKILL);
    if (std::strcmp(how, "quick-exit") == 0)
        std::quick_exit(0);
    return 0;
}

} // namespace

class TestTemporaryFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void base_data();
    void base();
    void folderIsPrivateAndGoesAway();
    void leftovers();
    void endOfTheProcess_data();
    void endOfTheProcess();

private:
    QTemporaryDir m_runtime;
    TemporaryHome m_home;
};

void TestTemporaryFolder::initTestCase()
{
    QVERIFY(m_runtime.isValid() && m_home.isValid());
    QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestTemporaryFolder::base_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("private runtime folder") << u"runtime"_qs << 0700 << true;
    QTest::newRow("runtime folder others can enter") << u"runtime"_qs << 0755 << false;
    QTest::newRow("runtime folder missing") << u"missing"_qs << 0 << false;
    QTest::newRow("no runtime folder named") << QString() << 0 << false;
    QTest::newRow("relative runtime folder") << u"relative"_qs << 0700 << false;
}

void TestTemporaryFolder::base()
{
    QFETCH(QString, runtime);
    QFETCH(int, mode);
    QFETCH(bool, inRuntime);
    QTemporaryDir dir;
    QString value;
    if (runtime == u"runtime"_qs) {
        value = dir.filePath(runtime);
        QVERIFY(QDir().mkpath(value));
        QCOMPARE(::chmod(QFile::encodeName(value).constData(), mode_t(mode)), 0);
    } else if (runtime == u"missing"_qs) {
        value = dir.filePath(runtime);
    } else if (runtime == u"relative"_qs) {
        value = u"runtime"_qs;
    }
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    if (value.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
    const QString base = TemporaryFolder::base();
    qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(base, inRuntime ? value + u"/tavro"_qs : m_home.path() + u"/cache/Tavro/Temporary"_qs);
}

void TestTemporaryFolder::folderIsPrivateAndGoesAway()
{
    const QString folder = TemporaryFolder::path();
    QCOMPARE(QFileInfo(folder).path(), m_runtime.path() + u"/tavro"_qs);
    QVERIFY(QFileInfo(folder).fileName().startsWith(QString::number(QCoreApplication::applicationPid()) + u'-'));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(QFileInfo(folder).path()), mode_t(0700));
    QCOMPARE(TemporaryFolder::path(), folder);
    QVERIFY(makeFile(folder + u"/dictionary-abc"_qs));

    // A look for leftovers leaves the folder of a process that runs alone.
    TemporaryFolder::removeLeftovers(QFileInfo(folder).path());
    QVERIFY(QFile::exists(folder + u"/dictionary-abc"_qs));

    TemporaryFolder::remove();
    QVERIFY(!QFileInfo::exists(folder));
    const QString again = TemporaryFolder::path();
    QVERIFY(!again.isEmpty() && again != folder);
    QVERIFY(QFileInfo(again).isDir());
}

void TestTemporaryFolder::leftovers()
{
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    QVERIFY(makeFile(elsewhere.filePath(u"keep"_qs)));
    const qint64 ended = endedProcess();
    const QString killed = leftFolder(base.path(), ended, u"a1b2c3"_qs);
    const QString killedEarly = leftFolder(base.path(), ended, u"d4e5f6"_qs, false);
    // A process of that number runs: its folder may be one it is just making.
    const QString startingUp = leftFolder(base.path(), QCoreApplication::applicationPid(), u"g7h8i9"_qs, false);
    const QString takingItsLock = leftFolder(base.path(), QCoreApplication::applicationPid(), u"p7q8r9"_qs);
    const QString running = leftFolder(base.path(), ended, u"j1k2l3"_qs);
    const QString notOurs = base.filePath(u"notes"_qs);
    QVERIFY(QDir().mkpath(notOurs));
    // A link named like a folder of ours goes; what it points to stays.
    const QString link = base.filePath(u"%1-m4n5o6"_qs.arg(ended));
    QVERIFY(QFile::link(elsewhere.path(), link));

    // Another instance still running holds the lock on its folder, whatever its number looks like
    // from here (another namespace's).
    const int held = ::open(QFile::encodeName(running + u"/.lock"_qs).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    TemporaryFolder::removeLeftovers(base.path());
    ::close(held);
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(!QFileInfo::exists(killedEarly));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFile::exists(elsewhere.filePath(u"keep"_qs)));
    QVERIFY(QFile::exists(startingUp + u"/language-model-abc123"_qs));
    QVERIFY(QFile::exists(takingItsLock + u"/language-model-abc123"_qs));
    QVERIFY(QFile::exists(running + u"/language-model-abc123"_qs));
    QVERIFY(QFileInfo(notOurs).isDir());
}

void TestTemporaryFolder::endOfTheProcess_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("removedAtExit");
    QTest::newRow("returns from main") << u"return"_qs << true;
    QTest::newRow("quick exit") << u"quick-exit"_qs << true;
    QTest::newRow("killed") << u"kill"_qs << false;
}

void TestTemporaryFolder::endOfTheProcess()
{
    QFETCH(QString, how);
    QFETCH(bool, removedAtExit);
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kChild), how });
    QVERIFY(process.waitForFinished(20000));
    const QString folder = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    QCOMPARE(QFileInfo(folder).path(), m_runtime.path() + u"/tavro"_qs);
    QCOMPARE(QFileInfo::exists(folder), !removedAtExit);
    // What a killed process left goes when the next one makes its folder.
    TemporaryFolder::remove();
    QVERIFY(!TemporaryFolder::path().isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChild) == 0)
        return child(argv[2]);
    QCoreApplication app(argc, argv);
    TestTemporaryFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TemporaryFolder.moc"
