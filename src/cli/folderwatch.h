// A folder that is watched for images: every image of a supported type that appears in it (and
// in its subfolders, when asked) is handed on once it is complete. What is there when the watch
// starts counts as having appeared. An image is handed on once, unless it failed and has changed
// since: a new copy of it may well succeed.
#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <optional>

class TFolderWatch : public QObject
{
    Q_OBJECT

public:
    // A file counts as settled once its size and modification time have stayed the same for
    // this long: a copy still being written keeps changing them. A settled file whose image is
    // cut off (ImageCutOff) is still being written by something that pauses, and waits on, its
    // time to settle doubled with each change, up to LongestSettle times this.
    static constexpr int SettleMs = 1000;
    static constexpr int LongestSettle = 16;
    // A cut-off image that has not changed for this many times SettleMs was left so by its
    // writer: it is handed on as ImageLeftIncomplete, so that the user learns of it.
    static constexpr int IncompleteAfterSettles = 60;

    // `settleMs` stands for SettleMs, for tests that cannot wait seconds for each file.
    TFolderWatch(const QString& folder, bool subfolders, QObject* parent = nullptr,
                 int settleMs = SettleMs);

    void Start();
    void Stop();

    // The handed-on image `path` has failed: it is handed on again once its size or modification
    // time differ from when it was handed on, after settling anew.
    void TakeAgainWhenChanged(const QString& path);

signals:
    // Complete images, in the order a folder scan lists them.
    void ImagesReady(const QStringList& paths);
    // An image that has stayed cut off for IncompleteAfterSettles settle times.
    void ImageLeftIncomplete(const QString& path);

private:
    struct TStamp {
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds since the epoch
        bool operator==(const TStamp&) const = default;
    };
    struct TLook {
        TStamp stamp;
        qint64 sameSinceMs = 0;
        int settleMs = 0;
        std::optional<bool> cutOff; // once settled: whether its image goes on beyond its end
    };

    static std::optional<TStamp> stampOf(const QString& path);
    // Watches every folder of the tree not watched yet.
    void watchFolders();
    // Notes every image not seen yet, to be handed on once it settles.
    void scan();
    void wait(const QString& path);
    // Hands on the noted images that have settled.
    void settle();
    // Failed images that have changed wait to settle again.
    void takeChangedAgain();

    QString folder_;
    bool subfolders_;
    int settleMs_;
    QFileSystemWatcher watcher_;
    QTimer rescan_; // a burst of changes in a folder is one scan
    QTimer tick_;
    QElapsedTimer clock_;
    QStringList waiting_; // in scan order
    QHash<QString, TLook> looks_;
    QHash<QString, TStamp> handedOn_; // as each was when it was handed on
    QSet<QString> failed_;            // handed on, failed, and not changed since
};
