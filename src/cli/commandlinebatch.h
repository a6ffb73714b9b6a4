// One batch of grandora-batch: the queued images through the same batch engine as the window's,
// told to the report as they go. Stopping works as STOP does: the running image is aborted and
// nothing is left half-placed.
#pragma once

#include "batch/batchengine.h"

#include <QElapsedTimer>
#include <QObject>

class TBatchReport;
class TImageQueue;

class TCommandLineBatch : public QObject
{
    Q_OBJECT

public:
    // `tempFolder`: this process's private folder for the upscaler's output.
    TCommandLineBatch(const TBatchOptions& options, const TImageQueue& queue, TBatchReport& report,
                      const QString& tempFolder, QObject* parent = nullptr);

    // Enlarges the queued images not done yet; Idle follows once each has had its turn. Called
    // again after more were queued, it goes on with those.
    void Run();
    // Ends the batch as STOP does; Stopped follows once the running upscaler has ended, or at
    // once when none runs.
    void Stop();
    bool IsRunning() const { return engine_->IsRunning(); }
    // An upscaler still runs, also one that was stopped and has not ended yet.
    bool IsBusy() const { return engine_->IsBusy(); }

    // What every run of this batch did together, its time counted from the first Run.
    TBatchSummary Summary() const;

signals:
    void Idle();
    // The image queued as `file` has failed.
    void ImageFailed(const QString& file);
    void Stopped();

private:
    void addTotals();

    const TImageQueue& queue_;
    TBatchReport& report_;
    TBatchEngine* engine_;
    TBatchOptions options_;
    int reported_ = 0; // images the report knows of
    int doneUpTo_ = 0; // rows before this have had their turn in an earlier run
    TBatchSummary totals_;
    QElapsedTimer clock_;
};
