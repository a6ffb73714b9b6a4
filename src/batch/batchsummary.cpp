/*
 * Turns a batch's totals into the text the user reads: sizes, percentages, elapsed and remaining
 * time, the closing status line and the list of failures. Numbers go through the shown locale's
 * digits and separators, and words go through TranslateText, so the text follows the user's
 * language. SizeChangeText builds on FormatSize and SizePercentOf, and FailuresText uses
 * commonFolder to shorten paths. The other functions stand alone.
 */
#include "batchsummary.h"

#include "i18n/shownnumbers.h"
#include "i18n/translation.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace
{

// The deepest folder that holds all of `folders` ("/" when only the root does); empty for none.
QString commonFolder(const QStringList& folders)
{
    if (folders.isEmpty())
        return {};
    // Starts from the first folder's parts and shrinks that prefix against each folder in turn.
    // Example: "/a/b/c" and "/a/b/d" split to ["", "a", "b", "c"] and ["", "a", "b", "d"], which
    // leaves ["", "a", "b"], joined as "/a/b".
    QStringList common = QDir::cleanPath(folders.front()).split(QLatin1Char('/'));
    for (const QString& folder : folders) {
        const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'));
        qsizetype same = 0;
        while (same < common.size() && same < parts.size() && common[same] == parts[same])
            ++same;
        common.resize(same);
    }
    // Absolute paths split with an empty first part, so a prefix of only that part means just the
    // root is shared; joining it would give an empty string instead of "/".
    if (common == QStringList{QString()})
        return QStringLiteral("/");
    return common.join(QLatin1Char('/'));
}

// The number with at most two decimals, without trailing zeros or a bare separator.
QString upToTwoDecimals(double value)
{
    const QLocale locale = ShownLocale();
    QString text = ShownDecimal(value, 2);
    const QString separator = locale.decimalPoint();
    // Zeros are removed only after a decimal separator, so "100" stays whole. For example, 1.50
    // becomes "1.5" and 2.00 becomes "2".
    if (text.contains(separator)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(separator))
            text.chop(separator.size());
    }
    return text;
}

} // namespace

QString FormatSize(std::int64_t a)
{
    constexpr std::int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    const auto value = static_cast<double>(a);
    // The thresholds are strict, so exactly 1024 bytes is shown in bytes, while 1536 bytes shows
    // as 1.5 KB.
    if (a > GB)
        return upToTwoDecimals(value / GB) + QStringLiteral(" GB");
    if (a > MB)
        return upToTwoDecimals(value / MB) + QStringLiteral(" MB");
    if (a > KB)
        return upToTwoDecimals(value / KB) + QStringLiteral(" KB");
    return upToTwoDecimals(value) + QLatin1Char(' ') + TranslateText("bytes");
}

std::int64_t SizePercentOf(std::int64_t sizeDifference, std::int64_t totalInputBytes)
{
    // A zero or negative total gives 0 instead of dividing by it. Example: a difference of -250
    // over 1000 gives -25.
    if (totalInputBytes <= 0)
        return 0;
    // std::nearbyint rounds in the current mode, which is to nearest with ties to even.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(sizeDifference) /
                                                    static_cast<double>(totalInputBytes) * 100.0));
}

QString MinutesAndSeconds(std::uint32_t seconds)
{
    // Seconds are padded to two digits with the locale's zero digit, so 65 seconds fills the
    // template with 1 and 05.
    return FillTemplate(
        TranslateText("%s min %s s"),
        {ShownNumber(seconds / 60), ShownLocale()
                                        .toString(seconds % 60)
                                        .rightJustified(2, ShownLocale().zeroDigit().front())});
}

QString ElapsedText(std::uint32_t milliseconds)
{
    // "65.3 seconds" makes the reader do the sums; a minute and more reads as minutes. The
    // switch comes where one decimal would round up to "60.0".
    if (milliseconds >= 59950)
        return MinutesAndSeconds((milliseconds + 500) / 1000);
    return ShownDecimal(milliseconds / 1000.0, 1) + QLatin1Char(' ') + TranslateText("seconds");
}

QString TimeLeftText(std::uint32_t milliseconds)
{
    // Rounds up, so any leftover fraction counts as a full second. For example, 1 ms shows 1 s,
    // and 59001 ms becomes 60 s, which switches to minutes.
    const std::uint32_t seconds = (milliseconds + 999) / 1000;
    const QString time = seconds >= 60
                             ? MinutesAndSeconds(seconds)
                             : FillTemplate(TranslateText("%s s"), {ShownNumber(seconds)});
    return FillTemplate(TranslateText("About %s left"), {time});
}

TSizeChange SizeChangeText(std::int64_t totalInputBytes, std::int64_t totalOutputBytes)
{
    std::int64_t difference = totalInputBytes - totalOutputBytes;
    std::int64_t percent = SizePercentOf(difference, totalInputBytes);
    TSizeChange change;
    // The percent comes from the signed difference, so both are negated together when the output
    // is larger. Example: input 1000 and output 1250 give -250 and -25, shown as an increase of
    // 250 bytes (25%).
    if (difference < 0) {
        change.caption = TranslateText("Increase in Disk Space:");
        difference = -difference;
        percent = -percent;
    } else {
        change.caption = TranslateText("Savings on Disk Space:");
    }
    const QString percentText = ShownNumber(percent) + QLatin1Char('%');
    // With no difference, only "0%" is shown, without a size.
    change.value = difference != 0 ? FormatSize(difference) + QStringLiteral(" (") + percentText +
                                         QLatin1Char(')')
                                   : percentText;
    return change;
}

QString EndingText(const TBatchSummary& summary)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    const QString failed = ShownNumber(summary.failed);
    QString ending;
    // The first part reports whether any image failed, naming the shared reason when commonFailure
    // holds one. The skipped count, the notes and the advice are appended with the dot separator
    // only when present.
    if (summary.failed == 0)
        ending = TranslateText("Completed");
    else if (!summary.commonFailure.isEmpty())
        ending = FillTemplate(TranslateText("%s failed: %s"), {failed, summary.commonFailure});
    else
        ending = FillTemplate(TranslateText("%s failed; the reasons are on the rows"), {failed});
    if (summary.skipped > 0)
        ending +=
            separator + FillTemplate(TranslateText("%s skipped"), {ShownNumber(summary.skipped)});
    if (summary.noted == 1)
        ending += separator + summary.lastNote;
    else if (summary.noted > 1)
        ending += separator + FillTemplate(TranslateText("%s notes, the last: %s"),
                                           {ShownNumber(summary.noted), summary.lastNote});
    if (!summary.advice.isEmpty())
        ending += separator + summary.advice;
    return ending;
}

QString ProcessedCountText(const TBatchSummary& summary)
{
    // A negative completedInList, or one equal to completed, shows the single count; otherwise
    // both counts are shown, the list's first.
    if (summary.completedInList < 0 || summary.completedInList == summary.completed)
        return ShownNumber(summary.completed);
    return FillTemplate(TranslateText("%s (%s in this run)"),
                        {ShownNumber(summary.completedInList), ShownNumber(summary.completed)});
}

QString FailuresText(const std::vector<TFailedImage>& failures, std::size_t limit)
{
    // The path below the folder all failures share leads, so the list reads at a glance and two
    // "photo.png" from different folders stay apart; with only the root in common, the whole path.
    const std::size_t listed = std::min(failures.size(), limit);
    QStringList folders;
    for (std::size_t i = 0; i < listed; ++i)
        folders << QFileInfo(failures[i].file).absolutePath();
    const QString common = commonFolder(folders);
    const QDir below(common);
    QString text;
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        const QString& file = failures[i].file;
        // With common folder "/a", the file "/a/b/x.png" shows as "b/x.png"; a single failure
        // shows only its file name.
        text += (common.isEmpty() || common == QStringLiteral("/") ? file
                                                                   : below.relativeFilePath(file)) +
                QStringLiteral(" \u2014 ") + failures[i].reason;
    }
    if (listed < failures.size())
        text += QLatin1Char('\n') + FillTemplate(TranslateText("%s more failed"),
                                                 {ShownNumber(qint64(failures.size() - listed))});
    return text;
}
