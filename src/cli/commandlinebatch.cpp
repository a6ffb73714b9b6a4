/*
 * Drives one batch engine over a shared image queue and relays its per-image signals to the
 * report, turning failed results into ImageFailed. Run starts the engine at doneUpTo_ and grows
 * the report by the images queued since it last counted them, also from inside the engine's row
 * callback, so images appended while it runs are reported and taken. Finished and Stopped both
 * fold that run's totals into totals_ through addTotals before Idle or Stopped is emitted.
 */
#include "commandlinebatch.h"

#include "batchreport.h"
#include "imagequeue.h"

TCommandLineBatch::TCommandLineBatch(const TBatchOptions& options, const TImageQueue& queue,
                                     TBatchReport& report, const QString& tempFolder,
                                     QObject* parent)
    : QObject(parent), queue_(queue), report_(report), engine_(new TBatchEngine(tempFolder, this)),
      options_(options)
{
    connect(engine_, &TBatchEngine::ImageStarted, this,
            [this](int row, const QString& file) { report_.Started(row, file); });
    connect(engine_, &TBatchEngine::ImageProgress, this,
            [this](int row, double fraction) { report_.Advanced(row, fraction); });
    connect(engine_, &TBatchEngine::ImageFinished, this,
            [this](int row, const TImageResult& result) {
                report_.Finished(row, queue_.At(row).file, result);
                if (result.outcome == TImageOutcome::Failed)
                    emit ImageFailed(queue_.At(row).file);
            });
    connect(engine_, &TBatchEngine::Finished, this, [this] {
        // The engine asked for the image after the last one queued and was told there is none.
        doneUpTo_ = queue_.Count();
        addTotals();
        emit Idle();
    });
    connect(engine_, &TBatchEngine::Stopped, this, [this] {
        addTotals();
        emit Stopped();
    });
}

void TCommandLineBatch::Run()
{
    // The clock starts at the first Run only, so Summary counts the time across every later Run
    // too.
    if (!clock_.isValid())
        clock_.start();
    // A Run while the engine works adds nothing: the row callback below already takes images
    // queued since it started.
    if (engine_->IsRunning())
        return;
    report_.Grow(queue_.Count() - reported_);
    reported_ = queue_.Count();
    // Captured so the callback skips rows an earlier run already gave their turn: with doneUpTo_
    // 5, an engine asking for row 0 is handed row 5.
    const int from = doneUpTo_;
    engine_->Start(options_, [this, from](int fromRow) {
        // Images queued while the engine runs are its to take as well.
        if (reported_ < queue_.Count()) {
            report_.Grow(queue_.Count() - reported_);
            reported_ = queue_.Count();
        }
        return queue_.From(std::max(fromRow, from));
    });
}

void TCommandLineBatch::Stop()
{
    if (!engine_->IsRunning())
        return;
    engine_->Stop();
    // Only when no upscaler is still busy are totals added and Stopped emitted here; otherwise the
    // engine's own Stopped leads to them.
    if (!engine_->IsBusy()) {
        addTotals();
        emit Stopped();
    }
}

void TCommandLineBatch::addTotals()
{
    const TBatchSummary& run = engine_->Totals();
    totals_.completed += run.completed;
    totals_.failed += run.failed;
    totals_.aborted += run.aborted;
    totals_.skipped += run.skipped;
    totals_.totalInputBytes += run.totalInputBytes;
    totals_.totalOutputBytes += run.totalOutputBytes;
    totals_.noted += run.noted;
    // A run without a note or advice keeps the one an earlier run left.
    if (!run.lastNote.isEmpty())
        totals_.lastNote = run.lastNote;
    if (!run.advice.isEmpty())
        totals_.advice = run.advice;
    totals_.failures.insert(totals_.failures.end(), run.failures.begin(), run.failures.end());
}

TBatchSummary TCommandLineBatch::Summary() const
{
    TBatchSummary summary = totals_;
    summary.elapsedMs = clock_.isValid() ? static_cast<std::uint32_t>(clock_.elapsed()) : 0;
    return summary;
}
