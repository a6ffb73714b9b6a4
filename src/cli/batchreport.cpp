/*
 * Turns the batch's events into output in one of three styles. Each event first updates the shared
 * TBatchProgress, then either redraws the terminal's single progress line, which is throttled to
 * RedrawMs, or writes one finished line per image as plain text or compact JSON. lineShown_
 * records whether an unfinished progress line is on screen, so that any full line or the summary
 * first clears it with "\r\x1b[K". Every write is flushed at once, so a pipe or terminal sees it
 * immediately.
 */
#include "batchreport.h"

#include "i18n/shownnumbers.h"
#include "i18n/translation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace
{

// The terminal's line is redrawn at most this often: readable, and cheap for a batch of
// thousands of images that fail at once.
constexpr qint64 RedrawMs = 200;

// Fixed English words for the JSON "status" field, so scripts can read them whatever the user's
// language; the final return handles a value outside the enumeration.
const char* outcomeWord(TImageOutcome outcome)
{
    switch (outcome) {
    case TImageOutcome::Completed:
        return "completed";
    case TImageOutcome::Failed:
        return "failed";
    case TImageOutcome::Aborted:
        return "aborted";
    case TImageOutcome::Skipped:
        return "skipped";
    }
    return "failed";
}

// The translated counterpart of outcomeWord, for plain lines and the terminal.
QString outcomeText(TImageOutcome outcome)
{
    switch (outcome) {
    case TImageOutcome::Completed:
        return TranslateText("Completed");
    case TImageOutcome::Failed:
        return TranslateText("Failed");
    case TImageOutcome::Aborted:
        return TranslateText("Aborted");
    case TImageOutcome::Skipped:
        return TranslateText("Skipped");
    }
    return {};
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

TBatchReport::TBatchReport(TStyle style, std::FILE* out) : style_(style), out_(out)
{
    // The batch starts with no images; Grow adds them as they join.
    progress_.Begin(0);
}

void TBatchReport::Watching(const QString& folder)
{
    watchedFolder_ = folder;
    // Drawn immediately, past the throttle, so the waiting line appears before any image arrives.
    drawProgress(true);
}

void TBatchReport::Grow(int images)
{
    progress_.Grow(images);
    drawProgress();
}

void TBatchReport::Started(int row, const QString& file)
{
    progress_.Started(row);
    currentRow_ = row;
    currentFile_ = file;
    // The new image's percentage starts from zero instead of carrying over the previous image's
    // value.
    currentFraction_ = 0;
    drawProgress();
}

void TBatchReport::Advanced(int row, double fraction)
{
    progress_.Advanced(row, fraction);
    // Every row counts toward the overall progress, but only the image named on the line updates
    // the percentage shown beside it.
    if (row == currentRow_)
        currentFraction_ = fraction;
    drawProgress();
}

void TBatchReport::Finished(int row, const QString& file, const TImageResult& result)
{
    progress_.Finished(row, result.pixels, result.outcome == TImageOutcome::Completed,
                       result.milliseconds);
    const bool watching = !watchedFolder_.isEmpty();
    switch (style_) {
    case TStyle::Terminal:
        // A watch runs for days: a failure in the summary only would be read when it ends.
        if (watching && result.outcome == TImageOutcome::Failed) {
            // The half-drawn progress line is wiped first, so the failure line does not start in
            // the middle of it.
            if (lineShown_)
                write(QStringLiteral("\r\x1b[K"));
            write(PlainLine(file, result) + QLatin1Char('\n'));
            lineShown_ = false;
        }
        // Forced when a failure line has just replaced the progress line, or when every image is
        // done and the line must switch to "Waiting" at once; outside a watch the throttle
        // decides.
        drawProgress(watching && (!lineShown_ || progress_.Done() == progress_.Total()));
        break;
    case TStyle::Lines:
        write(PlainLine(file, result) + QLatin1Char('\n'));
        break;
    case TStyle::Json:
        write(JsonLine(file, result) + QLatin1Char('\n'));
        break;
    }
}

void TBatchReport::End(const TBatchSummary& summary)
{
    // JSON output never draws a progress line, so there is nothing to clear.
    if (style_ == TStyle::Json) {
        write(JsonSummary(summary) + QLatin1Char('\n'));
        return;
    }
    if (lineShown_)
        write(QStringLiteral("\r\x1b[K"));
    lineShown_ = false;
    write(SummaryText(summary));
}

void TBatchReport::drawProgress(bool now)
{
    if (style_ != TStyle::Terminal)
        return;
    // drawn_ is invalid before the first draw, so that first draw always happens; after it, a call
    // less than 200 ms after the last draw is dropped unless `now` is set.
    if (!now && drawn_.isValid() && drawn_.elapsed() < RedrawMs)
        return;
    drawn_.start();
    QString line;
    // In a watch, no image is on the way when Done equals Total, including 0 of 0 at the start.
    if (!watchedFolder_.isEmpty() && progress_.Done() == progress_.Total()) {
        line = FillTemplate(TranslateText("Waiting for images in %s"), {watchedFolder_});
    } else {
        // Overall is a fraction, for example 0.456, which is rounded to 46 and shown as "46%".
        line = ShownNumber(std::lround(progress_.Overall() * 100)) + QStringLiteral("%  ") +
               ProgressText(progress_);
        if (!currentFile_.isEmpty())
            line += QStringLiteral("  \u00b7  ") + QFileInfo(currentFile_).fileName() +
                    QLatin1Char(' ') + ShownNumber(std::lround(currentFraction_ * 100)) +
                    QLatin1Char('%');
    }
    // The line is cleared to its end, so a shorter one leaves nothing of the one before.
    write(QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
    lineShown_ = true;
}

void TBatchReport::write(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out_);
    std::fflush(out_);
}

QString TBatchReport::PlainLine(const QString& file, const TImageResult& result)
{
    // For example "Failed: C:\img\a.png — reason", using the platform's native separators; a
    // target is added only for a completed image.
    QString line = outcomeText(result.outcome) + QStringLiteral(": ") + shown(file);
    if (result.outcome == TImageOutcome::Completed)
        line += QStringLiteral(" -> ") + shown(result.target);
    if (!result.reason.isEmpty())
        line += QStringLiteral(" \u2014 ") + result.reason;
    if (!result.note.isEmpty())
        line += QStringLiteral(" \u2014 ") + result.note;
    return line;
}

QString TBatchReport::JsonLine(const QString& file, const TImageResult& result)
{
    // "output" and "reason" are JSON null when there is nothing to give; for example, 1500
    // milliseconds gives "seconds": 1.5.
    QJsonObject line{{QStringLiteral("input"), file},
                     {QStringLiteral("output"), result.outcome == TImageOutcome::Completed
                                                    ? QJsonValue(result.target)
                                                    : QJsonValue()},
                     {QStringLiteral("status"), QLatin1String(outcomeWord(result.outcome))},
                     {QStringLiteral("reason"),
                      result.reason.isEmpty() ? QJsonValue() : QJsonValue(result.reason)},
                     {QStringLiteral("seconds"), result.milliseconds / 1000.0}};
    // "note" is left out entirely when the note is empty, rather than written as null.
    if (!result.note.isEmpty())
        line.insert(QStringLiteral("note"), result.note);
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

QString TBatchReport::JsonSummary(const TBatchSummary& summary)
{
    // The byte totals are cast to qint64, the integer type that QJsonValue holds.
    const QJsonObject figures{{QStringLiteral("completed"), summary.completed},
                              {QStringLiteral("failed"), summary.failed},
                              {QStringLiteral("aborted"), summary.aborted},
                              {QStringLiteral("skipped"), summary.skipped},
                              {QStringLiteral("seconds"), summary.elapsedMs / 1000.0},
                              {QStringLiteral("inputBytes"), qint64(summary.totalInputBytes)},
                              {QStringLiteral("outputBytes"), qint64(summary.totalOutputBytes)}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), figures}})
                                 .toJson(QJsonDocument::Compact));
}

QString TBatchReport::SummaryText(const TBatchSummary& summary)
{
    QString text;
    const auto row = [&text](const QString& caption, const QString& value) {
        text += caption + QLatin1Char(' ') + value + QLatin1Char('\n');
    };
    row(TranslateText("Processed Image Files:"), ProcessedCountText(summary));
    row(TranslateText("Elapsed Time:"), ElapsedText(summary.elapsedMs));
    // The size-change row appears only when some output was written.
    if (summary.totalOutputBytes != 0) {
        const TSizeChange change =
            SizeChangeText(summary.totalInputBytes, summary.totalOutputBytes);
        row(change.caption, change.value);
    }
    if (summary.failed != 0)
        row(TranslateText("Failed Image Files:"), ShownNumber(summary.failed));
    if (summary.aborted != 0)
        row(TranslateText("Aborted Image Files:"), ShownNumber(summary.aborted));
    if (summary.skipped != 0)
        row(TranslateText("Skipped Image Files:"), ShownNumber(summary.skipped));
    // The list of failed images and their reasons follows the figures, after its own line break.
    if (!summary.failures.empty())
        text += FailuresText(summary.failures, summary.failures.size()) + QLatin1Char('\n');
    if (!summary.advice.isEmpty())
        text += summary.advice + QLatin1Char('\n');
    return text;
}
