#include "folderscan.h"

#include "imageformats.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

QString ListedName(const QString& path)
{
    // Most names come from a folder scan or a dialog, absolute and clean already: one look at
    // each slash tells, without making a copy.
    if (path.startsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('/'))) {
        const QChar* text = path.constData();
        const qsizetype last = path.size() - 1;
        bool clean = true;
        for (qsizetype i = 0; i < last && clean; ++i)
            clean = text[i] != QLatin1Char('/') ||
                    (text[i + 1] != QLatin1Char('/') && text[i + 1] != QLatin1Char('.'));
        if (clean)
            return path;
    }
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const QString cleaned = QDir::cleanPath(absolute);
    // The entry's own string where nothing changed: a long list keeps one copy of each name.
    return cleaned == path ? path : cleaned;
}

int CompareNaturally(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Leading zeros aside, the longer run is the larger number.
            while (i < a.size() && a[i] == QLatin1Char('0'))
                ++i;
            while (j < b.size() && b[j] == QLatin1Char('0'))
                ++j;
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            if (const int order =
                    QStringView(a).mid(i, endA - i).compare(QStringView(b).mid(j, endB - j));
                order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b);
}

namespace
{

struct TScanState {
    // Every folder this scan has entered, by device and inode: a link back to an ancestor or
    // to a folder seen before leads nowhere new.
    std::set<std::pair<dev_t, ino_t>> entered;
    const std::function<bool()>& includeSubfolders;
    const std::function<void(const QString&)>& found;
};

void scanDir(const QString& dirName, TScanState& state)
{
    DIR* dir = ::opendir(QFile::encodeName(dirName).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !state.entered.insert({info.st_dev, info.st_ino}).second) {
        ::closedir(dir);
        return;
    }
    struct Entry {
        QString name;
        bool isFolder;
    };
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* rawName = entry->d_name;
        if (rawName[0] == '.' && (rawName[1] == 0 || (rawName[1] == '.' && rawName[2] == 0)))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            isFolder = ::fstatat(fd, rawName, &info, 0) == 0 && S_ISDIR(info.st_mode);
        if (isFolder && !state.includeSubfolders())
            continue;
        const QString name = QFile::decodeName(rawName);
        if (!isFolder && !IsSupportedImageName(name))
            continue;
        // A name the user's encoding cannot carry would come back as another name.
        if (QFile::encodeName(name) != rawName)
            continue;
        entries.push_back({name, isFolder});
    }
    ::closedir(dir);
    // As a file manager shows the folder: subfolders first, then the images, each by name with
    // numbers in their value (IMG_2 before IMG_10).
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return CompareNaturally(a.name, b.name) < 0;
    });
    const QString prefix =
        dirName.endsWith(QLatin1Char('/')) ? dirName : dirName + QLatin1Char('/');
    for (const Entry& entry : entries) {
        if (entry.isFolder) {
            scanDir(prefix + entry.name, state);
        } else {
            state.found(prefix + entry.name);
        }
    }
}

} // namespace

void ScanFolder(const QString& folder, const std::function<bool()>& includeSubfolders,
                const std::function<void(const QString& path)>& found)
{
    TScanState state{{}, includeSubfolders, found};
    scanDir(folder, state);
}
