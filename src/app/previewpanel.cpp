/*
 * Makes previews of one image in the comparison window's side panel and keeps the results.
 * preview() either brings back a finished result or queues the choices in waiting_. runNext()
 * hands the front of the queue to the PreviewRun, and onFinished() files each outcome as a preview
 * or a failure before starting the next. Choosing a new part in the picker queues every earlier
 * request again for that part. The "Compare with" box indexes previews_, whose last entry is
 * always the latest shown.
 */
#include "previewpanel.h"

#include "batch/modelcatalog.h"
#include "batch/outputcheck.h"
#include "comparisonwindow.h"
#include "croppicker.h"
#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "offthread.h"
#include "previewcrop.h"
#include "previewrun.h"
#include "widgetkit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace
{

// The options a preview differs by; the rest decide only where a batch puts its files.
bool samePreview(const TBatchOptions& a, const TBatchOptions& b)
{
    // Two sets of choices that differ only in where a batch puts its files give the same preview,
    // so the result made for one is reused for the other.
    return ModelName(a) == ModelName(b) && a.model.folder == b.model.folder &&
           ModelScale(a) == ModelScale(b) && a.scale == b.scale &&
           ResolvedEngine(a) == ResolvedEngine(b);
}

} // namespace

PreviewPanel::PreviewPanel(const QString& folder, const QString& upscalerFolder,
                           ComparisonWindow* window)
    : QWidget(window), window_(window), upscalerFolder_(upscalerFolder),
      run_(new PreviewRun(folder, upscalerFolder, this))
{
    setObjectName(QStringLiteral("previewPanel"));
    AllowLargeImages();
    const int width = scaleDimension(216);
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaleDimension(8), scaleDimension(8), scaleDimension(8),
                               scaleDimension(8));
    const auto makeText = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    };
    nameLabel_ = makeText("previewNameLabel");
    layout->addWidget(nameLabel_);
    picker_ = new CropPicker(this);
    layout->addWidget(picker_, 0, Qt::AlignHCenter);
    hintLabel_ = makeText("previewHintLabel");
    hintLabel_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hintLabel_);
    statusLabel_ = makeText("previewStatusLabel");
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(statusLabel_);
    stopButton_ = new QPushButton(this);
    stopButton_->setObjectName(QStringLiteral("previewStopButton"));
    stopButton_->setIcon(namedIcon("stop"));
    stopButton_->setAutoDefault(false);
    stopButton_->setEnabled(false);
    layout->addWidget(stopButton_);
    compareWithLabel_ = makeText("compareWithLabel");
    compareWithBox_ = new QComboBox(this);
    compareWithBox_->setObjectName(QStringLiteral("compareWithBox"));
    compareWithLabel_->setBuddy(compareWithBox_);
    layout->addWidget(compareWithLabel_);
    layout->addWidget(compareWithBox_);
    layout->addStretch(1);
    setTabOrder(picker_, stopButton_);
    setTabOrder(stopButton_, compareWithBox_);
    translate();
    // With no previews yet, the box holds only the part itself and stays off.
    fillCompareChoices();

    connect(run_, &PreviewRun::progress, this, &PreviewPanel::onProgress);
    connect(run_, &PreviewRun::finished, this, &PreviewPanel::onFinished);
    connect(picker_, &CropPicker::centreChosen, this, &PreviewPanel::onCentreChosen);
    connect(stopButton_, &QPushButton::clicked, this, &PreviewPanel::stop);
    connect(compareWithBox_, &QComboBox::activated, this, &PreviewPanel::showComparison);
    window_->setSidePanel(this);
    window_->setTitle(TranslateText("Preview"));
    window_->showMessage(QString());
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::translate()
{
    hintLabel_->setText(
        TranslateText("Click the picture, or use the arrow keys and Enter, to choose the part "
                      "to enlarge."));
    stopButton_->setText(TranslateText("S&TOP"));
    compareWithLabel_->setText(TranslateText("Compare &with:"));
}

QString PreviewPanel::CaptionOf(const TBatchOptions& options)
{
    if (options.model.chosen())
        return ModelCaption(options.model) + QStringLiteral(", ") +
               FillTemplate(TranslateText("%sx"), {ShownNumber(options.scale)});
    return QStringList{
        options.imageType == TImageType::Photo ? TranslateText("Photo") : TranslateText("Artwork"),
        options.speed == TSpeed::Fast ? TranslateText("Fast") : TranslateText("Best quality"),
        FillTemplate(TranslateText("%sx"), {ShownNumber(options.scale)})}
        .join(QStringLiteral(", "));
}

bool PreviewPanel::running() const
{
    return run_->isRunning();
}

void PreviewPanel::preview(const QString& image, const TOptionChoices& choices, QPointF centre)
{
    // A different image throws away the earlier results and failures and stops the work in
    // progress, since they belong to the old picture.
    if (image != image_) {
        stop();
        image_ = image;
        previews_.clear();
        failed_.clear();
        fillCompareChoices();
        nameLabel_->setText(QFileInfo(image).fileName());
        window_->setTitle(TranslateText("Preview") + QStringLiteral(" \u2013 ") +
                          QFileInfo(image).fileName());
        // Until the thumbnail arrives, the picker holds no picture but keeps `centre`, and the
        // hint stays hidden.
        picker_->setImage({}, {}, centre);
        imageSize_ = {};
        hintLabel_->hide();
        // A thumbnail still being read for the previous image is dropped, so it cannot land on the
        // picker after this one.
        DropOffThread(thumbnailWatcher_);
        const QSize largest = picker_->sizeHint();
        thumbnailWatcher_ = RunOffThread<TPreviewThumbnail>(
            this, [image, largest] { return ReadPreviewThumbnail(image, largest); },
            [this](const TPreviewThumbnail& thumbnail) {
                thumbnailWatcher_ = nullptr;
                // The picker's current centre is used, so a part chosen while the thumbnail loaded
                // is kept.
                picker_->setImage(thumbnail.thumbnail, thumbnail.imageSize, picker_->centre());
                imageSize_ = thumbnail.imageSize;
                hintLabel_->setVisible(picker_->offersChoice());
            });
    }
    const TBatchOptions wanted = BatchOptionsOf(choices, upscalerFolder_);
    const auto same = [&](const TOptionChoices& other) {
        return samePreview(BatchOptionsOf(other, upscalerFolder_), wanted);
    };
    // With previews A, B, C and a request matching A, the rotation gives B, C, A: A becomes the
    // latest and is compared with C.
    for (auto made = previews_.begin(); made != previews_.end(); ++made)
        if (same(made->choices)) {
            // Already made: it becomes the latest, compared with the one before.
            std::rotate(made, made + 1, previews_.end());
            fillCompareChoices();
            showComparison();
            return;
        }
    // A request already running or queued is not queued twice.
    if ((run_->isRunning() && same(running_)) ||
        std::any_of(waiting_.begin(), waiting_.end(), same))
        return;
    // Asking again for a preview that failed takes it off the failed list and queues it.
    failed_.erase(std::remove_if(failed_.begin(), failed_.end(), same), failed_.end());
    waiting_.push_back(choices);
    if (!run_->isRunning())
        runNext();
}

void PreviewPanel::stop()
{
    waiting_.clear();
    restart_ = false;
    run_->stop();
}

void PreviewPanel::runNext()
{
    // Only one preview runs at a time; the rest wait in order.
    if (waiting_.empty() || run_->isRunning())
        return;
    running_ = waiting_.front();
    waiting_.pop_front();
    stopButton_->setEnabled(true);
    // The status shows 0% at once, before the run reports anything.
    onProgress(0);
    if (previews_.empty())
        window_->showMessage(TranslateText("Enlarging the preview..."));
    // The part is cut around the picker's centre as it is now, not as it was when the request was
    // queued.
    run_->start(image_, picker_->centre(), running_);
}

void PreviewPanel::onProgress(double fraction)
{
    statusLabel_->setText(
        FillTemplate(TranslateText("Enlarging the preview: %s (%s%)"),
                     {CaptionOf(BatchOptionsOf(running_, upscalerFolder_)),
                      ShownNumber(std::lround(std::clamp(fraction, 0.0, 1.0) * 100))}));
}

void PreviewPanel::onFinished(const QString& part, const TImageResult& result)
{
    // STOP stays available only while more previews wait.
    stopButton_->setEnabled(!waiting_.empty());
    const QString caption = CaptionOf(BatchOptionsOf(running_, upscalerFolder_));
    switch (result.outcome) {
    case TImageOutcome::Completed:
        previews_.push_back({running_, caption, part, result.target});
        statusLabel_->setText(FillTemplate(TranslateText("Preview ready: %s"), {caption}));
        fillCompareChoices();
        showComparison();
        break;
    case TImageOutcome::Failed:
    case TImageOutcome::Skipped: { // a preview's result never has its name taken
        failed_.push_back(running_);
        // The part is a file of the program's own; the user knows the image it was cut from.
        QString reason = result.reason;
        // The cut-out part's path in the reason is replaced by the image's file name.
        if (!part.isEmpty())
            reason.replace(part, QFileInfo(image_).fileName());
        statusLabel_->setText(
            FillTemplate(TranslateText("The preview could not be made: %s"), {reason}));
        if (previews_.empty())
            window_->showMessage(statusLabel_->text());
        break;
    }
    case TImageOutcome::Aborted:
        // A run aborted to restart for a new part shows no message; its choices are already queued
        // again.
        if (restart_)
            break;
        statusLabel_->setText(TranslateText("The preview was stopped."));
        if (previews_.empty())
            window_->showMessage(statusLabel_->text());
        break;
    }
    // The flag is cleared whatever the outcome, so only the one aborted run is passed over
    // silently.
    restart_ = false;
    runNext();
}

void PreviewPanel::onCentreChosen(QPointF centre)
{
    emit partChosen(image_, centre);
    // Every preview is made again for the new part, in the order they were made.
    std::deque<TOptionChoices> again;
    for (const TPreview& made : previews_)
        again.push_back(made.choices);
    // The new queue keeps this order: finished previews as made, then failures, then the running
    // one, then those already waiting.
    again.insert(again.end(), failed_.begin(), failed_.end());
    failed_.clear();
    if (run_->isRunning())
        again.push_back(running_);
    again.insert(again.end(), waiting_.begin(), waiting_.end());
    previews_.clear();
    fillCompareChoices();
    waiting_ = std::move(again);
    // Stopping the run with restart_ set makes onFinished's Aborted case move on to the queue
    // without a message.
    if (run_->isRunning()) {
        restart_ = true;
        run_->stop();
    } else {
        runNext();
    }
}

void PreviewPanel::fillCompareChoices()
{
    const QSignalBlocker quiet(compareWithBox_);
    compareWithBox_->clear();
    // Data -1 stands for the original part; each later item holds the index of a preview other
    // than the latest.
    compareWithBox_->addItem(PartCaption(), -1);
    for (size_t made = 0; made + 1 < previews_.size(); ++made)
        compareWithBox_->addItem(previews_[made].caption, static_cast<int>(made));
    // Two previews are compared with each other; a single one with the original.
    compareWithBox_->setCurrentIndex(compareWithBox_->count() - 1);
    compareWithBox_->setEnabled(previews_.size() >= 2);
}

void PreviewPanel::showComparison()
{
    if (previews_.empty())
        return;
    const TPreview& latest = previews_.back();
    const int other = compareWithBox_->currentData().toInt();
    // Data -1, or an index no longer in previews_, compares the latest with the original part,
    // using the image's full size.
    if (other < 0 || static_cast<size_t>(other) >= previews_.size())
        window_->compare(latest.part, PartCaption(), latest.result, latest.caption, imageSize_);
    else
        window_->compare(previews_[static_cast<size_t>(other)].result,
                         previews_[static_cast<size_t>(other)].caption, latest.result,
                         latest.caption);
}
