/*
 * Carries one image through the upscaler, from the checks that refuse it to the placed result.
 * Start resets the per-image state and runs RefusedImage, which checks the input, plans it and
 * settles a taken copy name before any work. It then writes a PNG of the input when the plan asks
 * for one, picks a fresh output name in the instance's temporary folder and launches the console
 * runner. The runner's callbacks fill members with progress, the first error line and any start
 * failure. On termination, UpscalerEnded turns these, through Judge and PlaceOutput, into one
 * TImageResult, removes the temporary files and emits Finished.
 */
#include "upscalejob.h"

#include "batchprogress.h"
#include "copynaming.h"
#include "i18n/translation.h"
#include "modelcatalog.h"
#include "outputcheck.h"
#include "photometadata.h"
#include "placement.h"
#include "platform/files.h"
#include "platform/tickcount.h"
#include "runner/commandline.h"
#include "runner/consolerunner.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>

namespace
{

// Short local name for FailedImage, used by the many failure returns below.
TImageResult failed(const QString& reason, std::int64_t bytesIn)
{
    return FailedImage(reason, bytesIn);
}

// Translates the template first and only then fills its single %s, so the path or message given as
// `value` is never passed through translation.
QString withTemplate(const char* text, const QString& value)
{
    return FillTemplate(TranslateText(text), {value});
}

// Why a path that is not a regular file cannot be enlarged, in the words of what it is.
QString notAFileReason(const QString& path)
{
    // Asks the platform what actually stands at the path. Missing, RegularFile and Folder, and any
    // value not listed, fall through to the generic not-found wording.
    switch (platform::FileKindOf(path)) {
    case platform::TFileKind::DanglingLink:
        return withTemplate("The link leads to nothing: %s", path);
    case platform::TFileKind::NamedPipe:
        return withTemplate("A named pipe, not an image file: %s", path);
    case platform::TFileKind::Socket:
        return withTemplate("A socket, not an image file: %s", path);
    case platform::TFileKind::Device:
        return withTemplate("A device, not an image file: %s", path);
    case platform::TFileKind::Missing:
    case platform::TFileKind::RegularFile:
    case platform::TFileKind::Folder:
        break;
    }
    return withTemplate("Image file not found: %s", path);
}

// A Skipped result carries the existing target, so the row can show which file was left alone; it
// has no reason and no bytes out.
TImageResult skipped(std::int64_t bytesIn, const QString& target)
{
    return {TImageOutcome::Skipped, {}, bytesIn, 0, target, 0, 0, {}, false};
}

// Compares device and inode after following links, so two spellings of one file, or a link and its
// target, count as the same. When either path cannot be stat'ed the answer is false, so a name
// that does not exist yet is never taken for the input.
bool sameFile(const QString& a, const QString& b)
{
    struct stat first {
    };
    struct stat second {
    };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether anything stands under the name: a file, a folder or a link, even a broken one.
bool taken(const QString& path, struct stat& st)
{
    // Uses lstat, not stat, so a dangling link still counts as taken. `st` receives the entry's
    // own mode, which placeCopy tests for a regular file.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Shared by the early check in RefusedImage and the late one in placeCopy, so both refuse with the
// same words.
QString ownNameReason(const QString& input)
{
    // Skipping would skip every image, and replacing would replace the originals the user chose
    // to keep: the copy needs a name of its own.
    return withTemplate("The copy would take the original's own name; change the copy name: %s",
                        input);
}

// Places the copy as the options say: a new name when its own is taken, no copy at all, or the
// file of that name replaced as safely as an original.
TPlacement placeCopy(const TBatchOptions& options, const TImagePlan& plan, const QString& input,
                     const QString& enlarged)
{
    // The copy folder is made only when a destination is set; a fault while making it ends
    // placement with that fault as the reason.
    if (!options.destination.isEmpty()) {
        if (const QString fault = MakeCopyFolder(options.destination, plan.copyFolder);
            !fault.isEmpty())
            return {false, {}, fault};
    }
    const QString target = plan.copyFolder + plan.savedName;
    struct stat st {
    };
    // Replace goes through ReplaceOriginal only after two checks: the name must not be the input
    // itself, and it must be a regular file. Because `st` comes from lstat, a link, even one to a
    // file, is refused as not a file.
    if (options.whenNameTaken == TNameTaken::Replace && taken(target, st)) {
        if (sameFile(target, input))
            return {false, {}, ownNameReason(input)};
        if (!S_ISREG(st.st_mode))
            return {false,
                    {},
                    withTemplate("The name is taken by something that is not a file: %s", target)};
        return ReplaceOriginal(target, enlarged, options.disposal);
    }
    // Skip, AddNumber and a Replace whose name was free all arrive here; the last argument is
    // false only for Skip.
    return PlaceCopy(plan.copyFolder, input, enlarged, plan.savedName,
                     options.whenNameTaken != TNameTaken::Skip);
}

} // namespace

// A failure carries only its reason and the input size; UpscalerEnded adds pixels and time
// afterwards.
TImageResult FailedImage(const QString& reason, std::int64_t bytesIn)
{
    return {TImageOutcome::Failed, reason, bytesIn, 0, {}, 0, 0, {}, false};
}

// Widened to 64 bits before multiplying: a 50000 by 50000 header gives 2.5 billion, which would
// overflow int.
std::int64_t PixelsOf(const QString& path)
{
    const QSize size = ImageSizeOf(path);
    return size.isValid() ? std::int64_t(size.width()) * size.height() : 0;
}

std::optional<TImageResult> RefusedImage(const QString& input, const QString& origin,
                                         const TBatchOptions& options, const QString& tempFolder,
                                         std::int64_t& bytesIn, TImagePlan& plan)
{
    // A negative size means the path could not be measured, and the result then reports 0 bytes.
    // The isFile check also turns away folders, pipes and other non-files, worded by
    // notAFileReason.
    const std::int64_t size = platform::FileSizeOf(input);
    bytesIn = size < 0 ? 0 : size;
    if (size < 0 || !QFileInfo(input).isFile())
        return failed(notAFileReason(input), bytesIn);
    // PlanImage gives either a plan or the reason the input cannot be enlarged; the plan is moved
    // out only after the reason case has returned.
    std::variant<TImagePlan, QString> planned = PlanImage(input, options);
    if (const QString* reason = std::get_if<QString>(&planned))
        return failed(*reason, bytesIn);
    plan = std::get<TImagePlan>(std::move(planned));
    // For copies, the plan's saved name becomes the final copy name and its folder is set, so
    // placement later works only from plan.copyFolder and plan.savedName.
    if (options.action == TAction::CreateCopies) {
        const TCopyFolder place = CopyFolderOf(options, input, origin);
        if (!place.fault.isEmpty())
            return failed(place.fault, bytesIn);
        plan.copyFolder = place.folder;
        plan.savedName = CopyFileName(options, input, plan.savedName);
        // Decided before any work, so a run over finished images costs nothing.
        if (options.whenNameTaken != TNameTaken::AddNumber) {
            const QString target = plan.copyFolder + plan.savedName;
            struct stat st {
            };
            // Under Replace and Skip alike, a copy name that resolves to the input is refused now.
            // Only Skip stops at an existing name here; Replace over a taken name is settled by
            // placeCopy after the run.
            if (sameFile(target, input))
                return failed(ownNameReason(input), bytesIn);
            if (options.whenNameTaken == TNameTaken::Skip && taken(target, st))
                return skipped(bytesIn, target);
        }
    }
    // The temporary folder is checked after the copy-name checks, so an image whose copy already
    // exists is reported as Skipped even when no temporary folder could be made.
    if (tempFolder.isEmpty())
        return failed(TranslateText("The private temporary folder cannot be used"), bytesIn);
    // Without its model the upscaler still writes an image, an all-black one: never start it so.
    const QString program = EngineProgram(options);
    if (!QFileInfo(program).isFile() || !QFileInfo(program).isExecutable())
        return failed(withTemplate("Upscaler not found: %s", program), bytesIn);
    // Only the first missing model file is named in the reason.
    const QStringList missing = MissingModelFiles(options);
    if (!missing.isEmpty())
        return failed(withTemplate("Model file not found: %s", missing.front()), bytesIn);
    if (const QString fault = ChosenModelFault(options); !fault.isEmpty())
        return failed(fault, bytesIn);
    return std::nullopt;
}

QString ReasonOfErrorLine(const QString& line, const QString& input)
{
    // The upscaler exits 0 after these, so its word is the only sign of the failure.
    if (line.contains(QLatin1String("Couldn't read the image")))
        return withTemplate("The upscaler could not read the image: %s", input);
    if (line.contains(QLatin1String("Couldn't write the image")))
        return withTemplate("The upscaler could not write the enlarged image: %s", input);
    // The built-in engine says why, and its reason is more use than any word of ours.
    static const QString cannotEnlarge = QStringLiteral("Cannot enlarge the image: ");
    // Everything after the marker, trimmed, fills the second placeholder. A line ending in "Cannot
    // enlarge the image: too large " gives "<input> cannot be enlarged: too large".
    if (const qsizetype at = line.indexOf(cannotEnlarge); at >= 0)
        return FillTemplate(TranslateText("%s cannot be enlarged: %s"),
                            {input, line.mid(at + cannotEnlarge.size()).trimmed()});
    // Any other line yields empty, which UpscalerLine treats as no error seen yet.
    return {};
}

TImageResult PlaceOutput(const TBatchOptions& options, const TImagePlan& plan, const QString& input,
                         const QString& output, std::int64_t bytesIn)
{
    // Decoded once: judged against the input and, where the plan says so, finished from the same
    // pixels.
    const QImage enlarged = OutputIsEnlarged(input, output) ? StoredPixels(output) : QImage();
    // OutputIsEnlarged reads only the header and the file's end, so a truncated output or one that
    // is not larger is never decoded. Both cases end in this same message.
    if (enlarged.isNull())
        return failed(withTemplate("The upscaler gave no complete enlarged image: %s", input),
                      bytesIn);
    // Decoded the same way as the output, as stored with no orientation applied, so the comparison
    // sets both images side by side in one orientation.
    const QImage given = StoredPixels(input);
    if (given.isNull())
        return failed(withTemplate("Not an image the program can read: %s", input), bytesIn);
    // Damaged is told apart from other failures by the damaged flag; Empty is a plain failure.
    switch (CompareWithInput(given, enlarged)) {
    case TLikeness::Alike:
        break;
    case TLikeness::Empty:
        return failed(TranslateText("The upscaler returned an empty image"), bytesIn);
    case TLikeness::Damaged: {
        TImageResult damaged =
            failed(TranslateText("The upscaler returned a damaged image"), bytesIn);
        damaged.damaged = true;
        return damaged;
    }
    }
    QString result = output;
    // The finished file stands beside the output under a fixed suffix. The guard removes it on
    // every return path, including the success path after placement.
    const QString finished = output + QStringLiteral(".finished");
    const auto removeFinished = qScopeGuard([&] { QFile::remove(finished); });
    // Without reencoding, the upscaler's own file is placed. With it, FinishImage writes from the
    // already decoded pixels and is also given the input's size.
    if (plan.reencode) {
        if (!FinishImage(enlarged, finished, plan, options, given.size()))
            return failed(withTemplate("The enlarged image could not be saved: %s", input),
                          bytesIn);
        result = finished;
    }
    QString note;
    QString metadataError;
    // A metadata failure does not fail the image; it only becomes the result's note.
    if (options.keepMetadata && !CopyPhotoMetadata(input, result, metadataError))
        note = withTemplate("Metadata could not be kept: %s", input);
    // Checked after every step that wrote to it: what is placed is whole.
    if (!ImageFileIsComplete(result))
        return failed(withTemplate("The enlarged image could not be saved: %s", input), bytesIn);
    const std::int64_t bytesOut = platform::FileSizeOf(result);
    TPlacement placed;
    // ResizeOriginal always replaces the input; CreateCopies goes through placeCopy and the
    // name-taken options.
    if (options.action == TAction::ResizeOriginal) {
        placed = ReplaceOriginal(input, result, options.disposal);
    } else {
        placed = placeCopy(options, plan, input, result);
    }
    // Another image of the batch, or another program, took the name while this one was enlarged.
    if (placed.taken)
        return skipped(bytesIn, placed.target);
    if (!placed.ok)
        return failed(placed.reason, bytesIn);
    // pixels and milliseconds stay 0 here; UpscalerEnded fills them for every result.
    return {TImageOutcome::Completed, {}, bytesIn, bytesOut, placed.target, 0, 0, note, false};
}

QString UpscalerCommandLine(const TBatchOptions& options, const QString& input,
                            const QString& output)
{
    return EngineCommand(options) + QStringLiteral(" -i ") + QuoteCommandLineArgument(input) +
           QStringLiteral(" -o ") + QuoteCommandLineArgument(output) + QStringLiteral(" -n ") +
           QuoteCommandLineArgument(ModelName(options));
}

// The runner is owned by the job and lives as long as it. Its three callbacks are set once here
// and serve every image the job later starts.
TUpscaleJob::TUpscaleJob(const QString& tempFolder, QObject* parent)
    : QObject(parent), tempFolder_(tempFolder), runner_(std::make_unique<TConsoleRunner>())
{
    runner_->setObjectName(QStringLiteral("upscalerRunner"));
    runner_->OnNewLine = [this](TConsoleRunner*, const QString& line, TOutputType type) {
        // Partial lines are ignored. A whole line is either a progress percentage or is checked
        // for an error message, never both.
        if (type != TOutputType::EntireLine)
            return;
        if (const std::optional<double> fraction = PercentageOf(line))
            emit Progress(*fraction);
        else
            UpscalerLine(line);
    };
    // An upscaler that cannot be started is this image's failure, told in the status of its row;
    // it is no reason for an error box.
    runner_->OnExecuteError = [this](TConsoleRunner*, const std::exception& error, bool& handled) {
        // A process-creation error that has a reason gives that reason; any other exception falls
        // back to its what() text. Setting handled ends the runner's own treatment of it, and
        // Judge reports startFailure_ before anything else.
        const auto* process = dynamic_cast<const ECreateProcessError*>(&error);
        startFailure_ = process && !process->Reason().isEmpty() ? process->Reason()
                                                                : QString::fromUtf8(error.what());
        handled = true;
    };
    // Every end of the upscaler, stopped or not, goes through UpscalerEnded.
    runner_->OnTerminated = [this](TConsoleRunner*) { UpscalerEnded(); };
}

TUpscaleJob::~TUpscaleJob() = default;

std::optional<TImageResult> TUpscaleJob::Start(const QString& input, const TBatchOptions& options,
                                               const QString& origin)
{
    // All per-image state is reset before any check, so neither a refusal nor a later run sees the
    // previous image's error line, start failure or stop request.
    options_ = options;
    input_ = input;
    stopRequested_ = false;
    startFailure_.clear();
    errorLine_.clear();
    startTick_ = platform::GetTickCount();
    pixels_ = 0;

    // Cleared first, because the failure path after Execute removes upscalerInput_, which must not
    // still name a file from an earlier image.
    upscalerInput_.clear();
    if (std::optional<TImageResult> refused =
            RefusedImage(input, origin, options, tempFolder_, bytesIn_, plan_))
        return refused;
    pixels_ = PixelsOf(input);

    // The folder is this instance's alone; a leftover that resists removal is never reused.
    QString upscalerInput = input;
    if (plan_.convertInput) {
        upscalerInput_ = tempFolder_ + QStringLiteral("zelimageinput.png");
        QFile::remove(upscalerInput_);
        upscalerInput_ = UniqueFileName(upscalerInput_);
        // No Finished follows a failure returned from Start, so the half-written PNG is removed
        // here.
        if (!WriteUpscalerInput(input, upscalerInput_)) {
            QFile::remove(upscalerInput_);
            return failed(
                withTemplate("The image could not be prepared for the upscaler: %s", input),
                bytesIn_);
        }
        upscalerInput = upscalerInput_;
    }
    // The output's extension is the plan's upscaler format, so the upscaler writes the format the
    // plan expects to judge and finish.
    output_ = tempFolder_ + QStringLiteral("zelimageupscale.") + plan_.upscalerFormat;
    QFile::remove(output_);
    output_ = UniqueFileName(output_);

    runner_->SetCommandLine(UpscalerCommandLine(options, upscalerInput, output_));
    // A throw from Execute means no Finished will come. The temporary input is removed and the
    // failure is returned at once.
    try {
        runner_->Execute();
    } catch (const std::exception& error) {
        QFile::remove(upscalerInput_);
        return failed(
            withTemplate("The upscaler could not be started: %s", QString::fromUtf8(error.what())),
            bytesIn_);
    }
    return std::nullopt;
}

// stopRequested_ is set before Stop, so UpscalerEnded, however soon it runs, reports Aborted
// instead of judging a killed run.
void TUpscaleJob::Stop()
{
    if (!runner_->IsRunning())
        return;
    stopRequested_ = true;
    runner_->Stop();
}

bool TUpscaleJob::IsRunning() const
{
    return runner_->IsRunning();
}

std::uint32_t TUpscaleJob::ProcessId() const
{
    return runner_->ProcessId();
}

// Only the first recognised error line is kept; later lines cannot replace it.
void TUpscaleJob::UpscalerLine(const QString& line)
{
    if (errorLine_.isEmpty())
        errorLine_ = ReasonOfErrorLine(line, input_);
}

// An aborted run is not judged. Every outcome then gets the pixel count and the elapsed time, and
// both temporary files are removed before Finished is emitted.
void TUpscaleJob::UpscalerEnded()
{
    TImageResult result;
    if (stopRequested_)
        result = {TImageOutcome::Aborted, {}, bytesIn_, 0, {}, 0, 0, {}, false};
    else
        result = Judge();
    result.pixels = pixels_;
    result.milliseconds = platform::GetTickCount() - startTick_;
    QFile::remove(output_);
    if (!upscalerInput_.isEmpty())
        QFile::remove(upscalerInput_);
    emit Finished(result);
}

// The order matters. An error line must be checked before the exit status, because the upscaler
// exits 0 after printing it. The output file is judged only when all three checks pass.
TImageResult TUpscaleJob::Judge()
{
    if (!startFailure_.isEmpty())
        return failed(withTemplate("The upscaler could not be started: %s", startFailure_),
                      bytesIn_);
    if (!errorLine_.isEmpty())
        return failed(errorLine_, bytesIn_);
    if (runner_->EndStatus() != TEndStatus::Process || runner_->ExitCode() != 0)
        return failed(withTemplate("The upscaler ended with an error: %s", input_), bytesIn_);
    return PlaceOutput(options_, plan_, input_, output_, bytesIn_);
}
