/*
 * Keeps the queued images in order with the set of their listed names. Add refuses a name already
 * in the set, while Append always adds, so a retried image gets a row of its own. A row's index is
 * the Count before it was pushed, so it matches its position.
 */
#include "imagequeue.h"

#include "batch/folderscan.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

void TImageQueue::AddName(const QString& name, bool subfolders)
{
    if (QFileInfo(name).isDir()) {
        // Every image found in the folder records the folder's listed name as its origin.
        const QString origin = ListedName(name);
        ScanFolder(
            name, [subfolders] { return subfolders; },
            [this, &origin](const QString& path) { Add(path, origin); });
    } else {
        Add(name);
    }
}

bool TImageQueue::Add(const QString& path, const QString& origin)
{
    const QString name = ListedName(path);
    if (listed_.contains(name))
        return false;
    Append(path, origin);
    return true;
}

void TImageQueue::Append(const QString& path, const QString& origin, const QString& refusal)
{
    const QString name = ListedName(path);
    listed_.insert(name);
    images_.push_back({Count(), name, origin, refusal});
}

QStringList TImageQueue::ReadNames(QIODevice& input, bool nulSeparated)
{
    const QByteArray all = input.readAll();
    QStringList names;
    // The empty piece after a final separator is dropped below, like any empty line.
    for (const QByteArray& line : all.split(nulSeparated ? '\0' : '\n')) {
        // A line read from a file made on Windows ends with a carriage return.
        const QByteArray name =
            !nulSeparated && line.endsWith('\r') ? line.left(line.size() - 1) : line;
        if (!name.isEmpty())
            names << QFile::decodeName(name);
    }
    return names;
}

std::optional<TQueuedImage> TImageQueue::From(int fromRow) const
{
    // A negative row reads from the start; a row past the end gives nothing, which tells the
    // engine the queue is done.
    if (fromRow < 0)
        fromRow = 0;
    if (fromRow >= Count())
        return std::nullopt;
    return images_[static_cast<size_t>(fromRow)];
}
