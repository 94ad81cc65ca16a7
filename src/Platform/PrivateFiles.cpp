#include "Platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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

void restrictFile(const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    if (create) {
        // O_EXCL: a file made by someone else meanwhile is left alone, only its mode is set below.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            ::close(fd);
    }
    // Only the bits of others go: a file the user made read-only stays read-only.
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)))
        ::chmod(name.constData(), info.st_mode & S_IRWXU);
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

} // namespace PrivateFiles
