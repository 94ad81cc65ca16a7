#include "App/AppState.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Services/Account/WordCounter.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/SpeechTestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// The real program whose data folder is full (a small file system, filled). As a session ends,
// 0.1 s after a release, with what its live recognition heard: nothing is said to be saved that
// is not, and the next launch, with room again, has the dictation in the history or tells the user
// it could not be kept. While it runs, a clear of the history that fails changes nothing: the
// dictations waiting to be saved still wait, and the next save stores them. The test runs in a user
// and mount namespace of its own (made in main(), before any thread), in which it mounts the small
// file system over the program's data folder.
class TestFullDataFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endingWithNoRoomSaysTrulyWhatWasKept();
    void failedClearKeepsTheWaitingDictations_data();
    void failedClearKeepsTheWaitingDictations();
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

// The program's data folder, a small file system of its own mounted over it; false when it could
// not be mounted (errno says why).
bool mountSmallFolder(const QString &folder)
{
    return QDir().mkpath(folder)
        && ::mount("tavro-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, kFolderSize)
        == 0;
}

const QString kSaveNotice
    = u"Couldn't save your last change: the disk is full. Tavro will try again with your next change."_qs;
const QString kQuestionTitle = u"Quit and lose unsaved changes?"_qs;
const QString kTwoWaiting = u"2 dictations couldn't be saved: the disk is full. If you quit now, they will be lost."_qs;
const QString kStoreFull = u"database or disk is full"_qs;
constexpr unsigned kEscapeKey = 9;

// The count the Privacy & history pane shows of the dictations saved, with its caption's own
// number (1 when singular); -1 while the pane is not on screen.
std::pair<qint64, qint64> savedShown(const FrontApplication::Program &tavro)
{
    const std::vector<AtspiTree::Node> nodes = AtspiTree::tree(tavro.process.processId());
    const QString end = PlatformTexts::Settings::savedCaptionEnd.toString();
    for (size_t i = 1; i < nodes.size(); ++i) {
        const QString &caption = nodes[i].name;
        if (!caption.startsWith(u"saved dictation"_qs) || !caption.endsWith(end) || !nodes[i].has(ATSPI_STATE_SHOWING))
            continue;
        // The count stands just before its caption.
        bool number = false;
        const qint64 count = nodes[i - 1].name.toLongLong(&number);
        return { number ? count : -1, caption.startsWith(u"saved dictations"_qs) ? 2 : 1 };
    }
    return { -1, -1 };
}

bool showsSaved(const FrontApplication::Program &tavro, qint64 count)
{
    const std::pair<qint64, qint64> expected { count, count == 1 ? 1 : 2 };
    return QTest::qWaitFor([&] { return savedShown(tavro) == expected; }, 10000);
}

enum class Clear { history, startFresh };

} // namespace

void TestFullDataFolder::endingWithNoRoomSaysTrulyWhatWasKept()
{
    const SpeechTestData::Clip clip = SpeechTestData::librivoxClips().first();
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
    QVERIFY2(mountSmallFolder(folder), std::strerror(errno));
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

void TestFullDataFolder::failedClearKeepsTheWaitingDictations_data()
{
    QTest::addColumn<Clear>("clear");
    QTest::newRow("Clear history, in the settings") << Clear::history;
    QTest::newRow("Start fresh, for another account signed in") << Clear::startFresh;
}

// One dictation saved, two whose saves the full disk refused, then a clear of the history that
// fails as well: nothing of the clear happens. The two still wait (the quit asks for them), the
// Privacy & history pane counts the one the store holds, and once there is room the next
// dictation's save stores all three, their words counted once.
void TestFullDataFolder::failedClearKeepsTheWaitingDictations()
{
    QFETCH(Clear, clear);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    std::optional<DesktopAccount> account;
    FrontApplication::Window target;
    QVERIFY(target.start());
    FrontApplication::Program tavro;
    const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
    QVERIFY2(mountSmallFolder(folder), std::strerror(errno));
    ProgramStore store(tavro);
    QVERIFY(store.keepSessions(1));
    QProcessEnvironment environment;
    const QString differentAccount = PlatformTexts::Account::differentAccountTitle.toString();
    if (clear == Clear::startFresh) {
        // Signed in as another account than the one whose history this computer holds.
        account.emplace(backend, u"ada@example.com"_qs);
        QVERIFY(account->signIn(tavro));
        QJsonObject settings = tavro.settings();
        settings.insert(u"localDataOwner"_qs, u"grace@example.com"_qs);
        QVERIFY(tavro.writeSettings(QJsonDocument(settings).toJson()));
        environment = DesktopAccount::reaching(backend);
    }
    QVERIFY2(tavro.start(environment) && tavro.waitForReadyToDictate(60000), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    if (clear == Clear::startFresh)
        QVERIFY2(waitToShow(tavro, differentAccount, 20000), qPrintable(tavro.logText()));

    const QString filler = fill(folder);
    QVERIFY(!filler.isEmpty());
    for (int i = 1; i <= 2; ++i) {
        QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
        QVERIFY2(QTest::qWaitFor([&] { return tavro.logText().count(u"Failed to save session"_qs) >= i; }, 10000),
            qPrintable(tavro.logText()));
    }

    if (clear == Clear::history) {
        QVERIFY2(waitToShow(tavro, kSaveNotice), qPrintable(tavro.logText()));
        QVERIFY(press(tavro, u"Settings"_qs));
        QVERIFY(press(tavro, u"Privacy & history"_qs));
        QVERIFY2(showsSaved(tavro, 1), qPrintable(u"%1"_qs.arg(savedShown(tavro).first)));
        QVERIFY(press(tavro, u"Clear history"_qs));
        QVERIFY(press(tavro, u"Clear History"_qs));
        QVERIFY2(waitToShow(tavro, u"Couldn't clear history: "_qs + kStoreFull), qPrintable(tavro.logText()));
    } else {
        QVERIFY(press(tavro, PlatformTexts::Account::startFreshButton.toString()));
        QVERIFY2(waitToShow(tavro, PlatformTexts::Account::couldNotClearHistory.toString() + kStoreFull),
            qPrintable(tavro.logText()));
        QVERIFY(shows(tavro, differentAccount));
        // The user keeps what is here after all.
        QVERIFY(press(tavro, u"Keep what's here"_qs));
        QVERIFY(QTest::qWaitFor([&] { return !shows(tavro, differentAccount); }, 10000));
        QVERIFY2(waitToShow(tavro, kSaveNotice), qPrintable(tavro.logText()));
        QVERIFY(press(tavro, u"Settings"_qs));
        QVERIFY(press(tavro, u"Privacy & history"_qs));
    }
    // Nothing of the clear happened: the store holds the one, and the two still wait.
    QVERIFY2(showsSaved(tavro, 1), qPrintable(u"%1"_qs.arg(savedShown(tavro).first)));
    QCOMPARE(store.sessions(), 1);
    QVERIFY(FrontApplication::activateMainWindow(pid));
    FrontApplication::pressControlQ();
    QVERIFY2(waitToShow(tavro, kQuestionTitle), qPrintable(tavro.logText()));
    QVERIFY(shows(tavro, kTwoWaiting));
    FrontApplication::sendKey(kEscapeKey, true);
    FrontApplication::sendKey(kEscapeKey, false);
    QVERIFY(QTest::qWaitFor([&] { return !shows(tavro, kQuestionTitle); }, 5000));

    // Room again: the next dictation's save stores the two waiting with it.
    QVERIFY(QFile::remove(filler));
    QVERIFY2(!speak(tavro, target).isEmpty(), qPrintable(tavro.logText()));
    QVERIFY2(QTest::qWaitFor([&] { return store.sessions() == 4; }, 10000), qPrintable(tavro.logText()));
    QVERIFY2(showsSaved(tavro, 4), qPrintable(u"%1"_qs.arg(savedShown(tavro).first)));
    QVERIFY(QTest::qWaitFor([&] { return !shows(tavro, kSaveNotice); }, 10000));
    qint64 words = 0;
    for (const QString &text : store.cleanTranscripts()) {
        if (!text.startsWith(u"Note "_qs))
            words += WordCounter::wordCount(text);
    }
    QVERIFY(words > 0);
    QCOMPARE(store.wordsThisWeek(), words);

    // Nothing waits now: the quit asks nothing.
    QVERIFY(FrontApplication::activateMainWindow(pid));
    FrontApplication::pressControlQ();
    QVERIFY2(tavro.waitForExit(endsWithinMs), qPrintable(tavro.logText()));
    QCOMPARE(tavro.process.exitCode(), 0);
    QCOMPARE(store.sessions(), 4);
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
