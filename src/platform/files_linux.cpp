/*
 * Answers file-system questions with plain POSIX calls where Qt would hide the details: the
 * executable and data folders, XDG folders, a writability probe, the kind and size of a path, a
 * bounded read of a regular file and a private temporary folder. The only shared state is the test
 * override of the executable folder, which ExecutableFolder and ProgramDataFolder read.
 */
#include "files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Example: "/a" becomes "/a/", and "/a/" stays as it is.
QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// An unset, empty or relative value is ignored, so XDG_CONFIG_HOME="cfg" gives ~/.config.
// cleanPath drops a trailing slash, which is why these folders come without one.
QString xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

// A folder of ours that nobody else can read or swap: a real directory (not a link), owned by us,
// mode 0700.
bool isPrivateFolder(const QByteArray& path)
{
    // lstat does not follow links, so a link to a directory fails S_ISDIR. The mode must be
    // exactly 0700, so 0750 is refused.
    struct stat st {
    };
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

QString ExecutablePath()
{
    // Falls back to Qt's answer when /proc/self/exe cannot be resolved.
    const QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return real.isEmpty() ? QCoreApplication::applicationFilePath() : real;
}

namespace
{
QString executableFolderOverride;
}

QString ExecutableFolder()
{
    if (!executableFolderOverride.isEmpty())
        return withSlash(executableFolderOverride);
    return withSlash(QFileInfo(ExecutablePath()).absolutePath());
}

void SetExecutableFolderForTesting(const QString& folder)
{
    executableFolderOverride = folder;
}

QString ProgramDataFolder()
{
    return ProgramDataFolderFor(ExecutableFolder());
}

QString ProgramDataFolderFor(const QString& executableFolder)
{
    const QString beside = withSlash(executableFolder);
    // One of the three entries beside the executable is enough to choose that folder.
    for (const char* name : {"Languages", "realesrgan", "license.txt"}) {
        if (QFileInfo::exists(beside + QLatin1String(name)))
            return beside;
    }
    // Example: "/usr/bin/" cleans to "/usr/lib/" plus the program's folder. When that is not a
    // directory, the folder beside the executable is returned anyway.
    const QString systemLayout = QDir::cleanPath(beside + QStringLiteral("../lib/grandora"));
    return QFileInfo(systemLayout).isDir() ? withSlash(systemLayout) : beside;
}

bool IsFolderWritable(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(withSlash(folder) + QStringLiteral("chk.tmp"));
    int fd;
    do {
        // O_EXCL makes an existing probe file fail the open rather than reuse it. The open is
        // retried when a signal interrupts it.
        fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

TFileKind FileKindOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {
    };
    // An empty path is answered without asking the system.
    if (path.isEmpty())
        return TFileKind::Missing;
    // stat follows links, so when it fails, lstat tells a link with a missing target from a
    // missing name. A stat that fails for any other reason also reads as Missing.
    if (::stat(name.constData(), &info) != 0)
        return ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode)
                   ? TFileKind::DanglingLink
                   : TFileKind::Missing;
    if (S_ISREG(info.st_mode))
        return TFileKind::RegularFile;
    if (S_ISDIR(info.st_mode))
        return TFileKind::Folder;
    if (S_ISFIFO(info.st_mode))
        return TFileKind::NamedPipe;
    if (S_ISSOCK(info.st_mode))
        return TFileKind::Socket;
    // What remains is a character or block device.
    return TFileKind::Device;
}

qint64 FileSizeOf(const QString& path)
{
    struct stat info {
    };
    // An empty path or a failed stat both give -1.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return info.st_size;
}

TFileContent ReadRegularFile(const QString& path, qint64 maxBytes)
{
    const auto failed = [](int error) { return TFileContent{TReadStatus::Failed, error, {}}; };
    const QByteArray name = QFile::encodeName(path);
    struct stat info {
    };
    // Looked at before opening, because merely opening a FIFO blocks and opening a device can
    // have effects of its own.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT ? TFileContent{TReadStatus::Missing, ENOENT, {}} : failed(errno);
    if (!S_ISREG(info.st_mode))
        return {TReadStatus::NotRegularFile, 0, {}};
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging if the name was swapped for a FIFO after the
        // stat. O_NOCTTY keeps a terminal from becoming the controlling one.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? TFileContent{TReadStatus::Missing, ENOENT, {}} : failed(errno);
    const auto closeLater = qScopeGuard([fd] { ::close(fd); });
    // Again on what was opened: the name may have been pointed elsewhere in between.
    if (::fstat(fd, &info) != 0)
        return failed(errno);
    if (!S_ISREG(info.st_mode))
        return {TReadStatus::NotRegularFile, 0, {}};
    // A reported size above the limit fails before any memory is allocated.
    if (info.st_size > maxBytes)
        return failed(EFBIG);

    // One byte more than the size, so the end shows without growing; the file may still grow
    // while it is read, or report no size at all.
    QByteArray bytes(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // The buffer filled up, so the file holds at least its reported size plus one. Example:
        // with maxBytes 10 and a reported size of 10, the buffer holds 11 bytes; reading 11 gives
        // total 11 > 10, which fails with EFBIG. A size of 0, as some special files report, grows
        // the buffer from 1 to min(maxBytes+1, 4098).
        if (total == bytes.size()) {
            if (total > maxBytes)
                return failed(EFBIG);
            bytes.resize(static_cast<qsizetype>(std::min(maxBytes + 1, total * 2 + 4096)));
        }
        const ssize_t got =
            ::read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(errno);
        if (got == 0)
            break;
        total += got;
    }
    // Drops the unread tail of the buffer, including the extra byte.
    bytes.truncate(static_cast<qsizetype>(total));
    return {TReadStatus::Read, 0, bytes};
}

QString AppDataFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

QString UserDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString UserCacheFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

QString TempFolder()
{
    const QString base = UserCacheFolder() + QStringLiteral("/grandora");
    const QString temp = base + QStringLiteral("/tmp");
    QDir().mkpath(base);
    const QByteArray tempPath = QFile::encodeName(temp);
    // An existing folder is accepted here and then checked like a new one, so a folder that
    // someone planted or widened is refused.
    if (::mkdir(tempPath.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(tempPath))
        return {};
    return temp + QLatin1Char('/');
}

} // namespace platform
