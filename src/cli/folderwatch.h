// A folder that is watched for images: every image of a supported type that appears in it (and
// in its subfolders, when asked) is handed on once it is complete, each once. What is there when
// the watch starts counts as having appeared.
#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class TFolderWatch : public QObject
{
    Q_OBJECT

public:
    // A file counts as complete once its size and modification time have stayed the same for
    // this long: a copy still being written keeps changing them.
    static constexpr int SettleMs = 1000;

    TFolderWatch(const QString& folder, bool subfolders, QObject* parent = nullptr);

    void Start();
    void Stop();

signals:
    // Complete images, in the order a folder scan lists them.
    void ImagesReady(const QStringList& paths);

private:
    struct TLook {
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds since the epoch
        qint64 sameSinceMs = 0;
    };

    // Watches every folder of the tree not watched yet.
    void watchFolders();
    // Notes every image not seen yet, to be handed on once it settles.
    void scan();
    // Hands on the noted images that have settled.
    void settle();

    QString folder_;
    bool subfolders_;
    QFileSystemWatcher watcher_;
    QTimer rescan_; // a burst of changes in a folder is one scan
    QTimer tick_;
    QElapsedTimer clock_;
    QStringList waiting_; // in scan order
    QHash<QString, TLook> looks_;
    QSet<QString> handedOn_;
};
