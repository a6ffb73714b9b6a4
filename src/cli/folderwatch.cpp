/*
 * Finds image files under a folder and hands each on only once its size and modification time have
 * held still long enough and its content is not cut off. Directory changes restart a 100 ms
 * single-shot timer, so a burst of them gives one rewatch and rescan; a periodic tick rechecks the
 * waiting files and the failed ones. A path moves from waiting_, with its TLook in looks_, to
 * handedOn_ with the stamp it had then; failed_ keeps handed-on paths until their stamp differs,
 * when they wait again. Start must come first: it starts the clock that every settle time is
 * measured on.
 */
#include "folderwatch.h"

#include "batch/folderscan.h"
#include "imagecutoff.h"

#include <QDirIterator>
#include <QFile>
#include <algorithm>

#include <sys/stat.h>

TFolderWatch::TFolderWatch(const QString& folder, bool subfolders, QObject* parent, int settleMs)
    : QObject(parent), folder_(folder), subfolders_(subfolders), settleMs_(settleMs)
{
    rescan_.setSingleShot(true);
    rescan_.setInterval(100);
    connect(&rescan_, &QTimer::timeout, this, [this] {
        watchFolders();
        scan();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &rescan_,
            qOverload<>(&QTimer::start));
    // Often enough that a settled file waits little beyond its time, seldom enough to cost
    // nothing while a thousand files settle.
    tick_.setInterval(std::clamp(settleMs / 4, 10, 250));
    connect(&tick_, &QTimer::timeout, this, [this] {
        takeChangedAgain();
        settle();
    });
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

void TFolderWatch::TakeAgainWhenChanged(const QString& path)
{
    // A path never handed on is ignored, so takeChangedAgain only compares against stamps that
    // were recorded.
    if (handedOn_.contains(path))
        failed_.insert(path);
}

std::optional<TFolderWatch::TStamp> TFolderWatch::stampOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The modification time keeps its nanoseconds, so a rewrite within the same second still
    // changes the stamp.
    return TStamp{qint64(info.st_size),
                  qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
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
            // A path already waiting or handed on is not noted again, so rescans never queue it
            // twice; a failed path returns only through takeChangedAgain.
            if (!handedOn_.contains(path) && !looks_.contains(path))
                wait(path);
        });
    settle();
}

void TFolderWatch::wait(const QString& path)
{
    TLook look;
    look.settleMs = settleMs_;
    looks_.insert(path, look);
    waiting_ << path;
}

void TFolderWatch::settle()
{
    const qint64 now = clock_.elapsed();
    QStringList ready;
    QStringList incomplete;
    QStringList still;
    for (const QString& path : std::as_const(waiting_)) {
        const std::optional<TStamp> stamp = stampOf(path);
        if (!stamp) {
            // Gone again, or moved on: a scan finds it anew should it come back.
            looks_.remove(path);
            continue;
        }
        TLook& look = looks_[path];
        // A fresh TLook has size -1, so a file's first look always counts as a change and starts
        // its settle time.
        if (look.stamp != *stamp) {
            // A writer that has paused once may pause again, and longer.
            if (look.cutOff.value_or(false))
                look.settleMs = std::min(look.settleMs * 2, settleMs_ * LongestSettle);
            look.stamp = *stamp;
            look.sameSinceMs = now;
            look.cutOff.reset();
            still << path;
            continue;
        }
        const qint64 sameFor = now - look.sameSinceMs;
        // An empty file never settles, however long it stays so.
        if (look.stamp.size <= 0 || sameFor < look.settleMs) {
            still << path;
            continue;
        }
        // Read once each time it settles: its content cannot have changed while its stamp did not.
        if (!look.cutOff)
            look.cutOff = ImageCutOff(path);
        // With settleMs_ 1000 and IncompleteAfterSettles 60, a cut-off image unchanged for 60 s is
        // handed on as incomplete; before that it keeps waiting.
        const bool leftIncomplete =
            *look.cutOff && sameFor >= qint64(settleMs_) * IncompleteAfterSettles;
        if (*look.cutOff && !leftIncomplete) {
            still << path;
            continue;
        }
        handedOn_.insert(path, look.stamp);
        looks_.remove(path);
        (leftIncomplete ? incomplete : ready) << path;
    }
    // Paths still waiting keep their scan order, and ImagesReady lists the ready ones in that
    // order too.
    waiting_ = still;
    if (!ready.isEmpty())
        emit ImagesReady(ready);
    for (const QString& path : std::as_const(incomplete))
        emit ImageLeftIncomplete(path);
}

void TFolderWatch::takeChangedAgain()
{
    for (auto at = failed_.begin(); at != failed_.end();) {
        const QString path = *at;
        const std::optional<TStamp> stamp = stampOf(path);
        if (stamp && *stamp == handedOn_.value(path)) {
            ++at;
            continue;
        }
        at = failed_.erase(at);
        handedOn_.remove(path);
        // Changed, it settles anew; gone, a scan finds it should it come back.
        if (stamp)
            wait(path);
    }
}
