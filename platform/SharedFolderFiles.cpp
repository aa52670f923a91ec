/*
 * Creates and replaces files in a folder that several users share, using POSIX calls so that links
 * are not followed where it matters; a failed step reports its errno text through an optional
 * error string. claim() creates an empty file only if nothing is at the path, and replace() writes
 * a new copy and renames it over the old one.
 */
#include "platform/SharedFolderFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

void setError(QString* error, int code)
{
    if (error)
        *error = qt_error_string(code);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        // An interrupted write is retried, and a short write continues from where it stopped.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

bool SharedFolderFiles::claim(const QString& path, QString* error, bool* taken)
{
    if (taken)
        *taken = false;
    const int fd =
        ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        if (taken)
            *taken = code == EEXIST;
        setError(error, code);
        return false;
    }
    ::close(fd);
    return true;
}

bool SharedFolderFiles::replace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    QByteArray pattern =
        encoded(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    // mkostemp makes the file 0600; a preset is read by every user.
    bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int code = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (written && ::rename(pattern.constData(), encoded(path).constData()) != 0) {
        written = false;
        code = errno;
    }
    if (!written) {
        ::unlink(pattern.constData());
        setError(error, code ? code : EIO);
        return false;
    }
    return true;
}

std::optional<uid_t> SharedFolderFiles::owner(const QString& path)
{
    struct stat info;
    // lstat gives the owner of a link itself, not of its target.
    if (::lstat(encoded(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

bool SharedFolderFiles::isLink(const QString& path)
{
    struct stat info;
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool SharedFolderFiles::makeSharedFolder(const QString& path, QString* error)
{
    const QString folder = QDir::cleanPath(path);
    // An existing folder is accepted as it is, and its mode is left unchanged.
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).path();
    if (!QDir().mkpath(parent)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(parent);
        return false;
    }
    if (::mkdir(encoded(folder).constData(), 0755) != 0) {
        const int code = errno;
        // Another process may create the folder between the check and mkdir; an existing folder
        // then counts as success.
        if (code == EEXIST && QFileInfo(folder).isDir())
            return true;
        setError(error, code);
        return false;
    }
    // chmod, not the mode of mkdir, which the umask would take the bits from.
    if (::chmod(encoded(folder).constData(), 01777) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}
