#include "inputimage.h"

#include "tiledenlarge.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine
{

namespace
{

// What a path that is not a regular file names, as a user would call it.
QString kindOfNonFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

// The most pixels a side may have in each format the engine writes: libpng's own limit, and the
// largest that JPEG and WebP can describe.
int largestSide(const QString& format)
{
    if (format == QLatin1String("jpg"))
        return 65500;
    if (format == QLatin1String("webp"))
        return 16383;
    return 1000000;
}

QString gigabytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
}

} // namespace

TOpenedFile OpenRegularFile(const QString& path, const QString& what)
{
    const QByteArray name = QFile::encodeName(path);
    TOpenedFile opened;
    // Without blocking: opening a named pipe for reading waits for a writer, for ever.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat link {
        };
        if (error == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            opened.refusal = QStringLiteral("%1 is a link to %2, which does not exist")
                                 .arg(path, QFile::symLinkTarget(path));
        else if (error == ENXIO)
            opened.refusal = QStringLiteral("%1 is a socket, not %2").arg(path, what);
        else
            opened.refusal = QStringLiteral("cannot open %1: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return opened;
    }
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        opened.refusal =
            QStringLiteral("%1 is %2, not %3").arg(path, kindOfNonFile(info.st_mode), what);
        ::close(fd);
        return opened;
    }
    // A regular file reads the same either way; blocking reads keep Qt's readers simple.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.file = std::make_unique<QFile>();
    // Named, so that image readers can take the format from the suffix where the content
    // does not tell.
    opened.file->setFileName(path);
    if (!opened.file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        opened.refusal = QStringLiteral("cannot open %1: %2").arg(path, opened.file->errorString());
        opened.file.reset();
        ::close(fd);
    }
    return opened;
}

QString HeaderRefusal(QImageReader& reader, int scale, const QString& format,
                      std::uint64_t memoryBytes)
{
    const QSize size = reader.size();
    // Without a size from the header, reading the image tells what is wrong with it.
    if (!size.isValid())
        return {};
    const qint64 width = qint64(size.width()) * scale;
    const qint64 height = qint64(size.height()) * scale;
    const QString growth = QStringLiteral("too large: %1 x %2 would become %3 x %4")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(width)
                               .arg(height);
    const int side = largestSide(format);
    if (width > side || height > side)
        return growth + QStringLiteral(", more than %1 holds (%2 pixels a side)")
                            .arg(format.toUpper())
                            .arg(side);
    const std::uint64_t needed = EnlargementBytes(size, scale, reader.imageFormat());
    if (needed > memoryBytes)
        return growth + QStringLiteral(", which needs %1 of memory where %2 are free")
                            .arg(gigabytes(needed), gigabytes(memoryBytes));
    return {};
}

std::uint64_t AvailableMemoryBytes()
{
    std::uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            available = kilobytes * 1024;
            break;
        }
    }
    if (available == 0)
        available =
            std::uint64_t(::sysconf(_SC_AVPHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    // A limit set on the process counts as much as the machine's memory.
    struct rlimit limit {
    };
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min<std::uint64_t>(available, limit.rlim_cur);
    return available;
}

} // namespace engine
