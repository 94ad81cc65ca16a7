#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/SpeechTestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// The real program whose data folder is full as a session ends (a small file system, filled),
// 0.1 s after a release, with what its live recognition heard: nothing is said to be saved that
// is not, and the next launch, with room again, has the dictation in the history or tells the user
// it could not be kept. The test runs in a user and mount namespace of its own (made in main(),
// before any thread), in which it mounts the small file system over the program's data folder.
class TestFullDataFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endingWithNoRoomSaysTrulyWhatWasKept();
};

namespace {
using namespace ProgramUse;

// The data folder, a file system of its own this size: room for the store, and little more.
constexpr const char *kFolderSize = "size=8m,mode=0700";

// Writes into `folder` until it has no room left; the file that fills it.
QString fill(const QString &folder)
{
    const QString path = folder + u"/filler"_qs;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const QByteArray block(64 * 1024, 'x');
    for (;;) {
        const ssize_t done = ::write(fd, block.constData(), size_t(block.size()));
        if (done <= 0)
            break;
    }
    ::fsync(fd);
    ::close(fd);
    return path;
}

bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// A user namespace in which this process is still its own user (so that the X server, the bus
// and the sound server see it as before) and a mount namespace whose mounts are its own.
bool enterNamespaces()
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeFile("/proc/self/setgroups", "deny") && writeFile("/proc/self/uid_map", uid + ' ' + uid + " 1")
        && writeFile("/proc/self/gid_map", gid + ' ' + gid + " 1")
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

void TestFullDataFolder::endingWithNoRoomSaysTrulyWhatWasKept()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(
        ::mount("tavro-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, kFolderSize) == 0,
        std::strerror(errno));
    QVERIFY2(tavro.start() && tavro.waitForReadyToDictate(60000) && target.activate(), qPrintable(tavro.logText()));

    const QString filler = fill(folder);
    QVERIFY(!filler.isEmpty());
    QVERIFY2(FrontApplication::speakWhileHolding(tavro, clip.path, 60000), qPrintable(tavro.logText()));
    // The end comes 0.1 s after the release, before the words are written: the time is what is
    // tested.
    QTest::qWait(100);
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY2(tavro.waitForExit(30000), qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    const QString ended = tavro.logText();
    // Said to be saved only when it was: a save the disk refused is no save.
    const bool failed = ended.contains(u"Failed to save session"_qs);
    const bool calledSaved = ended.contains(QString::fromLatin1(DictationFlow::savedAtQuitLog));
    std::printf("The end with the data folder full: the session's save %s, %s\n", failed ? "failed" : "went through",
        calledSaved ? "said to be saved" : "not said to be saved");
    std::fflush(stdout);
    // Said to be saved, it was, before any later save (of the text completed) failed.
    if (failed && calledSaved)
        QVERIFY2(ended.indexOf(QString::fromLatin1(DictationFlow::savedAtQuitLog))
                < ended.indexOf(u"Failed to save session"_qs),
            qPrintable(ended));

    // Room again: the next launch has the words in the history, or tells the user they are lost.
    QVERIFY(QFile::remove(filler));
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const bool told = QTest::qWaitFor(
        [&] {
            return !ProgramStore(tavro).transcripts().isEmpty() || shows(tavro, DictationFlow::lostRecordingMessage);
        },
        60000);
    QVERIFY2(told, qPrintable(tavro.logText()));
    const QStringList said = ProgramStore(tavro).transcripts();
    std::printf("The next launch: %s\n", said.isEmpty() ? "the user told the dictation was lost" : "in the history");
    std::fflush(stdout);
    if (!said.isEmpty()) {
        QCOMPARE(said.size(), 1);
        const double shared = SpeechTestData::sharedWordFraction(clip.reference, said.first());
        QVERIFY2(shared > 0.3, qPrintable(u"%1 of \"%2\" in \"%3\""_qs.arg(shared).arg(clip.reference, said.first())));
    }
    QVERIFY(::kill(pid_t(tavro.process.processId()), SIGTERM) == 0);
    QVERIFY(tavro.waitForExit(endsWithinMs));
    QVERIFY(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0);
}

int main(int argc, char *argv[])
{
    // Before any thread: a namespace can only be entered by a process of one thread.
    if (!enterNamespaces()) {
        std::perror("tst_FullDataFolder_desktop: a user and mount namespace of its own");
        return 1;
    }
    TestFullDataFolder test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_FullDataFolder_desktop.moc"
