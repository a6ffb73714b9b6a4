// What grandora-batch says while it runs and at the end. On a terminal: one progress line that
// is redrawn in place, then the summary. Into a pipe or a file: one plain line per finished
// image, then the summary. With --json: one JSON object per image, then one for the summary.
#pragma once

#include "batch/batchprogress.h"
#include "batch/batchsummary.h"
#include "batch/upscalejob.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

class TBatchReport
{
public:
    enum class TStyle { Terminal, Lines, Json };

    // Writes to `out`; the terminal's progress line is redrawn at most a few times a second.
    TBatchReport(TStyle style, std::FILE* out);

    // The batch is that of a watched folder called `folder`, which runs until it is stopped. On a
    // terminal, the progress line says that it waits for images there while none is on the way,
    // and each failed image is told at once, not only in the summary.
    void Watching(const QString& folder);
    // More images have joined the batch (all of them at the start).
    void Grow(int images);
    void Started(int row, const QString& file);
    void Advanced(int row, double fraction);
    void Finished(int row, const QString& file, const TImageResult& result);
    // The batch has ended, or was stopped: the summary of what it did.
    void End(const TBatchSummary& summary);

    // One image's JSON line, as --json writes it.
    static QString JsonLine(const QString& file, const TImageResult& result);
    // The summary's JSON line.
    static QString JsonSummary(const TBatchSummary& summary);
    // The plain line of one finished image: its outcome, its file, and where the result went
    // or why there is none.
    static QString PlainLine(const QString& file, const TImageResult& result);
    // The summary as people read it: the result window's figures, one a line, then the failed
    // images with their reasons.
    static QString SummaryText(const TBatchSummary& summary);

private:
    // `now`: whatever the pace of redrawing says, as the line will not change for a while.
    void drawProgress(bool now = false);
    void write(const QString& text);

    TStyle style_;
    std::FILE* out_;
    TBatchProgress progress_;
    QString watchedFolder_;
    QString currentFile_;
    int currentRow_ = -1;
    double currentFraction_ = 0;
    QElapsedTimer drawn_;
    bool lineShown_ = false;
};
