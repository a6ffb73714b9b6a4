#include "folderwatch.h"

#include "batch/folderscan.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace
{

// How often the waiting images are looked at.
constexpr int TickMs = 250;

} // namespace

TFolderWatch::TFolderWatch(const QString& folder, bool subfolders, QObject* parent)
    : QObject(parent), folder_(folder), subfolders_(subfolders)
{
    rescan_.setSingleShot(true);
    rescan_.setInterval(100);
    connect(&rescan_, &QTimer::timeout, this, [this] {
        watchFolders();
        scan();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &rescan_,
            qOverload<>(&QTimer::start));
    tick_.setInterval(TickMs);
    connect(&tick_, &QTimer::timeout, this, &TFolderWatch::settle);
}

void TFolderWatch::Start()
{
    clock_.start();
    watchFolders();
    scan();
    tick_.start();
}

void TFolderWatch::Stop()
{
    tick_.stop();
    rescan_.stop();
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
}

void TFolderWatch::watchFolders()
{
    QStringList folders{folder_};
    if (subfolders_) {
        QDirIterator below(folder_, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (below.hasNext())
            folders << below.next();
    }
    const QStringList watched = watcher_.directories();
    QStringList fresh;
    for (const QString& folder : folders)
        if (!watched.contains(folder))
            fresh << folder;
    if (!fresh.isEmpty())
        watcher_.addPaths(fresh);
}

void TFolderWatch::scan()
{
    ScanFolder(
        folder_, [this] { return subfolders_; },
        [this](const QString& path) {
            if (handedOn_.contains(path) || looks_.contains(path))
                return;
            looks_.insert(path, TLook{});
            waiting_ << path;
        });
    settle();
}

void TFolderWatch::settle()
{
    const qint64 now = clock_.elapsed();
    QStringList ready;
    QStringList still;
    for (const QString& path : std::as_const(waiting_)) {
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            // Gone again, or moved on: a scan finds it anew should it come back.
            looks_.remove(path);
            continue;
        }
        TLook& look = looks_[path];
        const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        if (look.size != qint64(info.st_size) || look.modified != modified) {
            look = {qint64(info.st_size), modified, now};
            still << path;
        } else if (look.size > 0 && now - look.sameSinceMs >= SettleMs) {
            looks_.remove(path);
            handedOn_.insert(path);
            ready << path;
        } else {
            still << path;
        }
    }
    waiting_ = still;
    if (!ready.isEmpty())
        emit ImagesReady(ready);
}
