// The images of a batch run without the window, in the order they were named: files as given,
// folders as "Add Folder" lists them, each file once however often it is named.
#pragma once

#include "batch/upscalejob.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QIODevice;

class TImageQueue
{
public:
    // A folder is scanned (its subfolders too with `subfolders`); anything else is taken as a
    // file, which the batch then judges: a missing or unreadable one fails with its reason.
    void AddName(const QString& name, bool subfolders);
    // Adds `path` with the folder it was listed from; false when it is listed already.
    bool Add(const QString& path, const QString& origin = {});
    // Adds `path` also when it is listed already: a watched image that failed and has changed
    // since is tried again. With a `refusal` it fails with that reason, untried.
    void Append(const QString& path, const QString& origin, const QString& refusal = {});

    // The names `input` holds: one a line, or each ending with NUL with `nulSeparated`. Empty
    // lines name nothing.
    static QStringList ReadNames(QIODevice& input, bool nulSeparated);

    int Count() const { return static_cast<int>(images_.size()); }
    // The first image at or after `fromRow`, as the batch engine asks for it.
    std::optional<TQueuedImage> From(int fromRow) const;
    const TQueuedImage& At(int row) const { return images_[static_cast<size_t>(row)]; }

private:
    std::vector<TQueuedImage> images_;
    QSet<QString> listed_; // ListedName of every image
};
