#include "Platform/TemporaryFolder.h"

#include "Foundation/PrivateFiles.h"
#include "Foundation/ThreadSafety.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLockFile[] = ".lock";

// This process's folder. Never destroyed: the handlers that remove the folder run at exit, after
// static objects may have gone.
struct Folder
{
    Mutex lock;
    QByteArray path TAVRO_GUARDED_BY(lock);
    int lockDescriptor TAVRO_GUARDED_BY(lock) = -1;
    // The process is exiting: no folder is made any more, so that work still under way on another
    // thread leaves nothing behind.
    bool closed TAVRO_GUARDED_BY(lock) = false;
};

Folder &folder()
{
    static Folder *const instance = new Folder;
    return *instance;
}

// Removes `name` in the folder open as `parent`, with everything in it when it is a folder. A
// link is removed, never followed. Plain system calls: this also runs at exit.
void removeEntry(int parent, const char *name)
{
    struct stat info
    {
    };
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    const int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
        if (DIR *entries = ::fdopendir(descriptor)) {
            std::vector<QByteArray> names;
            while (const dirent *entry = ::readdir(entries)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            for (const QByteArray &child : names)
                removeEntry(descriptor, child.constData());
            ::closedir(entries);
        } else {
            ::close(descriptor);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void removeAtExit()
{
    {
        Folder &current = folder();
        MutexLock guard(current.lock);
        current.closed = true;
    }
    TemporaryFolder::remove();
}

// The process that made a folder named "<pid>-<random>"; 0 when the name is not one of these.
pid_t ownerOf(const QByteArray &name)
{
    const qsizetype dash = name.indexOf('-');
    if (dash <= 0)
        return 0;
    bool ok = false;
    const qlonglong pid = name.first(dash).toLongLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

} // namespace

namespace TemporaryFolder {

QString base()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        struct stat info
        {
        };
        if (::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return QFile::decodeName(runtime) + u"/tavro"_qs;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return cache + u"/Tavro/Temporary"_qs;
}

void removeLeftovers(const QString &base)
{
    const int descriptor = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    DIR *entries = ::fdopendir(descriptor);
    if (!entries) {
        ::close(descriptor);
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (ownerOf(name) != 0)
            names.push_back(name);
    }
    for (const QByteArray &name : names) {
        // A process of that number runs: the folder may be one it is just making (before it has
        // its lock), so it is left alone.
        if (::kill(ownerOf(name), 0) == 0 || errno != ESRCH)
            continue;
        // Its process holds the lock for as long as it runs (also one whose number is another in
        // this process's view, in another namespace).
        const int lock = ::openat(descriptor, (name + '/' + kLockFile).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0) {
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
                removeEntry(descriptor, name.constData());
            ::close(lock);
        } else if (errno == ENOENT) {
            // Ended before it took its lock.
            removeEntry(descriptor, name.constData());
        }
    }
    ::closedir(entries);
}

QString path()
{
    Folder &current = folder();
    MutexLock guard(current.lock);
    if (current.closed)
        return {};
    if (!current.path.isEmpty())
        return QFile::decodeName(current.path);
    const QString parent = base();
    if (parent.isEmpty() || !PrivateFiles::makePrivateFolder(parent))
        return {};
    removeLeftovers(parent);
    // mkdtemp makes the folder with mode 0700.
    QByteArray name = QFile::encodeName(parent + u'/' + QString::number(::getpid()) + u"-XXXXXX"_qs);
    if (!::mkdtemp(name.data()))
        return {};
    const int lock = ::open(
        (name + '/' + kLockFile).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0)
            ::close(lock);
        removeEntry(AT_FDCWD, name.constData());
        return {};
    }
    current.path = name;
    current.lockDescriptor = lock;
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(removeAtExit);
        std::at_quick_exit(removeAtExit);
    });
    return QFile::decodeName(current.path);
}

void remove()
{
    Folder &current = folder();
    MutexLock guard(current.lock);
    if (current.path.isEmpty())
        return;
    // Another thread may be making a file in it meanwhile: the folder is then not empty at the
    // end, and is gone through again.
    for (int attempt = 0; attempt < 3 && ::access(current.path.constData(), F_OK) == 0; ++attempt)
        removeEntry(AT_FDCWD, current.path.constData());
    ::close(current.lockDescriptor);
    current.lockDescriptor = -1;
    current.path.clear();
}

} // namespace TemporaryFolder
