/*
 * Opens comparison windows for rows of the image list and owns the single preview window. compare
 * builds a new ComparisonWindow on each call and looks for the row's original where the batch left
 * it: beside the result, in the trash, or nowhere. preview builds its window and PreviewPanel once
 * and then reuses them. The part last chosen in a preview is kept here, so reopening the same
 * image resumes at that part. Because ComparisonWindow deletes itself on close, previewWindow_
 * becomes null when the user closes it, and the next preview builds a fresh window.
 */
#include "comparisonlauncher.h"

#include "comparisonwindow.h"
#include "imageentry.h"
#include "platform/trash.h"
#include "previewpanel.h"
#include "windowplacement.h"

#include <QFileInfo>
#include <QScreen>
#include <optional>

ComparisonLauncher::ComparisonLauncher(TSettingsAccess settings, QString previewFolder,
                                       QString upscalerFolder, QWidget* window)
    : QObject(window), settings_(std::move(settings)), previewFolder_(std::move(previewFolder)),
      upscalerFolder_(std::move(upscalerFolder)), window_(window)
{
}

ComparisonLauncher::~ComparisonLauncher()
{
    // The preview window is deleted here rather than left to the parent window; when the user has
    // already closed it, the QPointer is null and this deletes nothing.
    delete previewWindow_;
}

ComparisonWindow* ComparisonLauncher::newWindow(const QString& objectName)
{
    auto* window = new ComparisonWindow(settings_, window_);
    window->setObjectName(objectName);
    return window;
}

void ComparisonLauncher::compare(const TImageEntry& entry)
{
    // A row whose original was deleted for good leaves this empty, which shows the enlarged image
    // alone with a note.
    std::optional<QString> original;
    if (entry.original == TImageEntry::TOriginal::Kept)
        original = QFileInfo(entry.path).absoluteFilePath();
    else if (entry.original == TImageEntry::TOriginal::Trashed)
        original = platform::FindTrashedOriginal(QFileInfo(entry.path).absoluteFilePath(),
                                                 entry.placedAfter);
    ComparisonWindow* window = newWindow(QStringLiteral("comparisonWindow"));
    if (original)
        window->compare(*original, OriginalCaption(), entry.enlarged, EnlargedCaption());
    else
        window->showAlone(entry.enlarged, EnlargedCaption(), DeletedOriginalNote());
    window->show();
}

void ComparisonLauncher::preview(const QString& image, const TOptionChoices& choices)
{
    if (!previewWindow_) {
        previewWindow_ = newWindow(QStringLiteral("previewWindow"));
        auto* panel = new PreviewPanel(previewFolder_, upscalerFolder_, previewWindow_);
        // The part is stored with the image it was chosen in, so a later preview of another image
        // does not inherit it.
        connect(panel, &PreviewPanel::partChosen, this, [this](const QString& image, QPointF at) {
            partImage_ = image;
            partCentre_ = at;
        });
        // On its first opening it goes beside the main window where the screen has room: the
        // options it previews stay in sight.
        if (!previewWindow_->placedAsStored() && window_->screen()) {
            if (const auto beside =
                    PlaceBeside(window_->frameGeometry(), previewWindow_->frameGeometry().size(),
                                window_->screen()->availableGeometry()))
                previewWindow_->move(beside->topLeft());
        }
    }
    const QString path = QFileInfo(image).absoluteFilePath();
    // The panel is the only PreviewPanel child of this window; an image with no remembered part
    // starts at its middle, 0.5 by 0.5.
    previewWindow_->findChild<PreviewPanel*>()->preview(
        path, choices, path == partImage_ ? partCentre_ : QPointF(0.5, 0.5));
    previewWindow_->show();
    previewWindow_->raise();
    previewWindow_->activateWindow();
}
