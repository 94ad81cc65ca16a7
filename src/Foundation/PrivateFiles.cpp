#include "Foundation/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

bool makeFolder(const QString &path, QString *error)
{
    std::error_code failure;
    std::filesystem::create_directories(fsPath(path), failure);
    if (!failure && !std::filesystem::is_directory(fsPath(path), failure) && !failure)
        failure = std::make_error_code(std::errc::not_a_directory);
    if (failure) {
        if (error)
            *error = QString::fromLocal8Bit(failure.message());
        return false;
    }
    // A folder that others may enter (an earlier version's 0755) becomes private; the owner's
    // own rights stay as they are. One that cannot be changed is used as it is.
    std::error_code ignored;
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    if ((std::filesystem::status(fsPath(path), ignored).permissions() & others) != std::filesystem::perms::none)
        std::filesystem::permissions(fsPath(path), others, std::filesystem::perm_options::remove, ignored);
    return true;
}

bool makePrivateFolder(const QString &path, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QFileInfo info(path);
    QString parentError;
    if (!QFileInfo(info.absolutePath()).isDir() && !makeFolder(info.absolutePath(), &parentError))
        return fail(parentError);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // O_NOFOLLOW: a link planted at the path is refused, not followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(isLink(path) ? u"it is a link, not a folder"_qs : u"it is not a folder"_qs);
    struct stat folder
    {
    };
    bool ok = ::fstat(fd, &folder) == 0 && S_ISDIR(folder.st_mode);
    if (ok && folder.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(u"it belongs to someone else"_qs);
    }
    if (ok && (folder.st_mode & (S_IRWXG | S_IRWXO)))
        ok = ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return ok || fail(u"it cannot be made private"_qs);
}

bool restrictFile(const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    if (create) {
        // O_EXCL: a file made by someone else meanwhile is left alone, only its mode is set below.
        // It also refuses a link at the path, dangling or not, instead of creating its target.
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }
    // O_NOFOLLOW: the mode of a link's target is never changed; O_NONBLOCK: a pipe planted at the
    // path does not hold the caller.
    if (fd < 0)
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only the bits of others go: a file the user made read-only stays read-only.
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)))
        ok = ::fchmod(fd, info.st_mode & S_IRWXU) == 0;
    ::close(fd);
    return ok;
}

bool isLink(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool copyPrivately(const QString &from, const QString &to, QString *error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    const int out = ::open(
        QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return fail(code);
    }
    char buffer[64 * 1024];
    int code = 0;
    for (;;) {
        const ssize_t read = ::read(in, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            code = read < 0 ? errno : 0;
            break;
        }
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::write(out, buffer + written, size_t(read - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0) {
                code = errno;
                break;
            }
            written += step;
        }
        if (code)
            break;
    }
    if (!code && ::fsync(out) != 0)
        code = errno;
    ::close(in);
    if (::close(out) != 0 && !code)
        code = errno;
    return code == 0 || fail(code);
}

QString asideName(const QString &path, qint64 seconds)
{
    return path + u".corrupt-"_qs + QString::number(seconds);
}

bool moveAside(const QString &path, qint64 seconds)
{
    if (!QFileInfo::exists(path))
        return true;
    std::error_code error;
    std::filesystem::rename(fsPath(path), fsPath(asideName(path, seconds)), error);
    return !error;
}

QString writeFailureCause(const QString &path)
{
    // The nearest part of the path that exists: the file, its folder, or a parent of that.
    QFileInfo existing(path);
    while (!existing.exists() && existing.absoluteFilePath() != existing.absolutePath())
        existing = QFileInfo(existing.absolutePath());
    const QFileInfo file(path);
    if (existing.absoluteFilePath() != file.absoluteFilePath() && !existing.isDir())
        return u"its folder is a file, not a folder"_qs;
    if (file.exists() && file.isDir())
        return u"a folder is in its place"_qs;
    const QByteArray where = QFile::encodeName(existing.absoluteFilePath());
    struct statvfs disk
    {
    };
    if (::statvfs(where.constData(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return u"the disk is read-only"_qs;
        // What a write of settings or a store page needs, at the least.
        if (quint64(disk.f_bavail) * disk.f_frsize < 64 * 1024)
            return u"the disk is full"_qs;
    }
    const QByteArray folder
        = QFile::encodeName(existing.isDir() ? existing.absoluteFilePath() : existing.absolutePath());
    // With the effective rights, which are what a write has.
    const auto writable
        = [](const QByteArray &name) { return ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0; };
    if (!writable(folder) || (file.exists() && !writable(QFile::encodeName(path))))
        return u"the file or its folder is read-only"_qs;
    return {};
}

} // namespace PrivateFiles
