/*
 * Fills the image list and trims it. Names come from folder scans, drops, the command line or a
 * dialog, and each one passes through AppendEntry. AppendEntry refuses a name already in listed_,
 * counts the refusal in leftOut_, and gives every accepted entry the next rising serial. Added and
 * MakeAdditionVisible use sinceShown_ and unshown_ to pace how often a scan shows its count and
 * lets events run. The free helpers build the status bar's left-out text, the Qt dialog filter and
 * the size column's text, and they remove marked rows.
 */
#include "imagelist.h"

#include "batch/imageformats.h"
#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <utility>

QString LastFolder;

namespace
{

// A scan shows its additions at most this often; the user sees the count climb without the
// window repainting once per file.
constexpr qint64 ShowIntervalMs = 30;

// A letter as a set of both its cases, so a dialog that matches patterns case-sensitively still
// finds IMG_0001.JPG under *.jpg.
QString anyCasePattern(const QString& pattern)
{
    // A pattern of "*.*" matches only names that contain a dot, so "*" is used to keep files
    // without a suffix.
    if (pattern == QStringLiteral("*.*"))
        return QStringLiteral("*");
    QString result;
    for (const QChar c : pattern) {
        // Only letters with two distinct cases get brackets; digits, dots and caseless letters
        // stay as they are. Example: "*.jpg" becomes "*.[jJ][pP][gG]".
        if (c.isLetter() && c.toLower() != c.toUpper())
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

} // namespace

QString LeftOutText(const TLeftOut& leftOut)
{
    QStringList parts;
    // A single left-out name is shown in full; more than one are only counted, so dropping
    // thousands of files does not flood the status bar.
    if (leftOut.notImages.size() == 1)
        parts << FillTemplate(TranslateText("Not an image the program can enlarge: %s"),
                              leftOut.notImages);
    else if (leftOut.notImages.size() > 1)
        parts << FillTemplate(TranslateText("%s names skipped: not images the program can enlarge"),
                              {ShownNumber(leftOut.notImages.size())});
    // Duplicates follow the same rule: the first one met is named only when it is the only one.
    if (leftOut.alreadyListed == 1)
        parts << FillTemplate(TranslateText("Already in the list, not added again: %s"),
                              {leftOut.firstAlreadyListed});
    else if (leftOut.alreadyListed > 1)
        parts << FillTemplate(TranslateText("%s files already in the list, not added again"),
                              {ShownNumber(leftOut.alreadyListed)});
    // With nothing left out the list of parts is empty, so the text is empty too.
    return parts.join(QStringLiteral(" \u00b7 "));
}

void DeleteRecordsAt(TImageEntries& records, const std::vector<char>& marked)
{
    // Compacts in place: kept counts the survivors, and each survivor is moved down at most once.
    // Rows beyond the end of a short flags vector stay. Example: flags {0,1,0} on rows A, B, C
    // move C to index 1 and resize the list to 2.
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i < marked.size() && marked[i])
            continue;
        // Skipping the move onto itself leaves the rows before the first removed one untouched.
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    records.resize(kept);
}

QString FormatThousands(qint64 value)
{
    // The grouping follows the system locale, not the language the program shows.
    return QLocale::system().toString(value);
}

QString SizeColumnText(const QString& path)
{
    // A file that is not there has no size; its status says why.
    const qint64 size = platform::FileSizeOf(path);
    return size < 0 ? QString() : FormatThousands(size);
}

QString QtFileFilter(const QString& filter)
{
    // Parts come in description/patterns pairs, and the i + 1 bound drops a trailing description
    // that has no patterns. Example: "Images|*.png" gives "Images (*.[pP][nN][gG])".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << anyCasePattern(pattern.trimmed());
        entries << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

void ImageListFiller::AddFolder(const QString& folderName)
{
    // The listed name of the folder is computed once and captured by reference for the whole scan.
    const QString origin = ListedName(folderName);
    // The first image found shows at once; the interval paces the rest.
    sinceShown_.invalidate();
    // Only files actually appended count towards the pacing; duplicates show nothing.
    ScanFolder(folderName, IncludeSubfolders, [this, &origin](const QString& path) {
        if (Append(path, origin))
            Added();
    });
    // The last additions may have landed inside the interval, so they are shown now and the count
    // ends current.
    if (unshown_)
        MakeAdditionVisible();
}

QStringList ImageListFiller::AddNames(const QStringList& names)
{
    QStringList skipped;
    for (const QString& name : names) {
        if (QFileInfo(name).isDir())
            AddFolder(name);
        else if (IsSupportedImageName(name))
            Append(name);
        else
            skipped << name;
    }
    // The list is always shown here, because Append alone shows nothing.
    MakeAdditionVisible();
    return skipped;
}

void ImageListFiller::Reserve(qsizetype more)
{
    // Example: with 1,000 records and a capacity of 1,000, adding 10 reserves room for 1,500, not
    // 1,010.
    const size_t needed = records_.size() + static_cast<size_t>(more);
    // Grown by half at least, so that many small additions still cost one copy each on average.
    if (needed > records_.capacity())
        records_.reserve(std::max(needed, records_.capacity() * 3 / 2));
    listed_.reserve(listed_.size() + more);
}

bool ImageListFiller::Append(const QString& path, const QString& origin)
{
    TImageEntry entry;
    entry.path = path;
    entry.origin = origin;
    return AppendEntry(entry);
}

bool ImageListFiller::AppendEntry(TImageEntry entry)
{
    const QString name = ListedName(entry.path);
    // Duplicates are judged by ListedName, not by the raw path. Every duplicate is counted, but
    // only the first one's path is kept for the message.
    if (listed_.contains(name)) {
        if (leftOut_.alreadyListed++ == 0)
            leftOut_.firstAlreadyListed = entry.path;
        return false;
    }
    listed_.insert(name);
    // Serials only rise and are never reused; the model's row lookup by serial depends on this.
    entry.serial = nextSerial_++;
    records_.push_back(std::move(entry));
    return true;
}

void ImageListFiller::Forget(const TImageEntry& entry)
{
    // Only frees the name so the file can be added again; deleting the entry itself is left to the
    // caller.
    listed_.remove(ListedName(entry.path));
}

void ImageListFiller::ForgetAll()
{
    listed_.clear();
}

TLeftOut ImageListFiller::TakeLeftOut()
{
    // Hands over the counts and resets them in one step, so each report covers only the additions
    // since the last one.
    return std::exchange(leftOut_, TLeftOut());
}

void ImageListFiller::Added()
{
    unshown_ = true;
    // An invalid timer means nothing has been shown yet in this scan, so the first addition shows
    // at once. After that, additions show at most once per ShowIntervalMs.
    if (!sinceShown_.isValid() || sinceShown_.elapsed() >= ShowIntervalMs)
        MakeAdditionVisible();
}

void ImageListFiller::MakeAdditionVisible()
{
    unshown_ = false;
    ShowCount();
    // Runs after ShowCount, so any event handled here sees views whose row count matches the list.
    QCoreApplication::processEvents();
    // The timer is restarted after the events, so time spent handling them does not shorten the
    // next interval.
    sinceShown_.start();
}
