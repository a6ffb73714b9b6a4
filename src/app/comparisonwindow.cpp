/*
 * Shows two images, before and after, in a ComparisonView with a divider, and adds a zoom bar, a
 * note line, size captions and a hint line. After construction a caller picks one of three modes:
 * compare shows a pair, showAlone shows the result alone, and showMessage shows text only. Files
 * are read on the global thread pool through a QPromise, and a QFutureWatcher brings the result
 * back to onLoaded on the window's thread. watcher_ is non-null only while a read is pending;
 * dropLoad cancels it, so a newer request is never overwritten by an older one. Pixels are read
 * without automatic turning, so the result's orientation can be worked out from the original's
 * when the result's metadata lost it.
 */
#include "comparisonwindow.h"

#include "batch/batchsummary.h"
#include "batch/outputcheck.h"
#include "comparisonview.h"
#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "placementkeeper.h"
#include "platform/windowaccessibility.h"
#include "widgetkit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

// One image as read for the window: its pixels as shown, and its file's size.
struct TLoadedImage {
    // Already converted to a paint format and turned upright for display.
    QImage pixels;
    // The size on disk, taken from the file itself and not from the decoded pixels.
    qint64 fileBytes = 0;
};

// The result of one background read; before stays null when there is no original to show.
struct TComparisonLoad {
    TLoadedImage before;
    TLoadedImage after;
};

namespace
{

// A file's pixels as stored, and the turn its metadata asks for when shown.
struct TStoredImage {
    QImage pixels;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    qint64 fileBytes = 0;
};

// The format comes from the file's bytes, not its suffix. Auto-transform is off so the pixels keep
// their stored grid while the turn is kept apart, which is what resultTurn compares.
TStoredImage readStored(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    TStoredImage stored;
    stored.turn = reader.transformation();
    stored.pixels = reader.read();
    stored.fileBytes = QFileInfo(path).size();
    return stored;
}

// True for every orientation flag set that contains Rotate90, including Rotate270 and the mirrored
// quarter turns, since each of them swaps width and height.
bool swapsSides(QImageIOHandler::Transformations turn)
{
    return turn & QImageIOHandler::TransformationRotate90;
}

// The turn to show a result with. A result that lost its original's orientation in the
// metadata still has the original's pixel grid: it is turned as the original is, unless it is
// already upright (it has the original's shape turned).
QImageIOHandler::Transformations resultTurn(const TStoredImage& before, const TStoredImage& after)
{
    // The result's own turn wins when it has one. Otherwise, when either image is missing or the
    // original's turn keeps the shape (none, a half turn or a mirror), the original's turn is used
    // as it is.
    if (after.turn != QImageIOHandler::TransformationNone || before.pixels.isNull() ||
        after.pixels.isNull() || !swapsSides(before.turn))
        return after.turn != QImageIOHandler::TransformationNone ? after.turn : before.turn;
    // Example: an original stored as 4000 x 3000 has shape 1.333. A result of 8000 x 6000 gives a
    // quotient term of 0 against a product term of 0.78, so it shares the grid and is turned like
    // the original. A result of 6000 x 8000 gives 0.44 against 0, so it is already upright and is
    // not turned.
    const double storedShape = double(before.pixels.width()) / before.pixels.height();
    const double afterShape = double(after.pixels.width()) / after.pixels.height();
    const bool sameGrid =
        std::abs(afterShape / storedShape - 1) < std::abs(afterShape * storedShape - 1);
    return sameGrid ? before.turn : QImageIOHandler::TransformationNone;
}

// `stored` is taken by value, so the conversion and turning below leave the caller's image
// untouched.
TLoadedImage shown(TStoredImage stored, QImageIOHandler::Transformations turn)
{
    QImage& image = stored.pixels;
    // An unreadable file gives a null image with a size of 0, which onLoaded treats as cannot be
    // read.
    if (image.isNull())
        return {};
    // The formats QPainter draws from as they are; any other would be converted whole at every
    // paint, which a large result cannot afford.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
    // Mirrored first, then turned, as the orientation tag means it.
    if (turn & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
        image.mirror(turn & QImageIOHandler::TransformationMirror,
                     turn & QImageIOHandler::TransformationFlip);
    // For Rotate270 (Rotate90 with mirror and flip), the two-way mirror above acts as a half turn,
    // and this quarter turn completes it to three quarters.
    if (swapsSides(turn))
        image = image.transformed(QTransform().rotate(90));
    return {image, stored.fileBytes};
}

// Caption, width x height in shown numbers, and the file size on disk.
QString infoText(const QString& caption, const TLoadedImage& image)
{
    return FillTemplate(TranslateText("%s: %s x %s, %s"),
                        {caption, ShownNumber(image.pixels.width()),
                         ShownNumber(image.pixels.height()), FormatSize(image.fileBytes)});
}

// "Part: 128 x 120 of 160 x 120": a part's size says what it was cut from.
QString partInfoText(const QString& caption, const TLoadedImage& image, QSize whole)
{
    return FillTemplate(TranslateText("%s: %s x %s of %s x %s"),
                        {caption, ShownNumber(image.pixels.width()),
                         ShownNumber(image.pixels.height()), ShownNumber(whole.width()),
                         ShownNumber(whole.height())});
}

// The path uses the platform's separators, so it reads as the user's file manager writes it.
QString cannotReadText(const QString& caption, const QString& path)
{
    return FillTemplate(TranslateText("%s cannot be read: %s"),
                        {caption, QDir::toNativeSeparators(path)});
}

} // namespace

QString OriginalCaption()
{
    return TranslateText("Original");
}

QString PartCaption()
{
    return TranslateText("Part");
}

QString EnlargedCaption()
{
    return TranslateText("Enlarged");
}

QString DeletedOriginalNote()
{
    return TranslateText("The original was deleted permanently; only the enlarged image is shown.");
}

// The widget is a top-level window that deletes itself on close, and callers rely on that. From
// top to bottom the layout holds the zoom bar, the note, the content row, the size captions and
// the hint.
ComparisonWindow::ComparisonWindow(TSettingsAccess settings, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("comparisonWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    platform::AnnounceAsWindow(this);
    setWindowTitle(TranslateText("Compare"));
    // Results are far larger than Qt decodes by default.
    AllowLargeImages();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = makeBar(this, "zoomBar", scaleDimension(34));
    auto* barLayout = static_cast<QHBoxLayout*>(bar->layout());
    zoomButtons_ = new QButtonGroup(this);
    // Each button's id in the group is its percent, with 0 meaning fit; the click handler and
    // showZoom both look buttons up by these ids.
    const struct {
        const char* name;
        int percent; // 0: fit
    } zooms[] = {
        {"fitButton", 0}, {"zoom100Button", 100}, {"zoom200Button", 200}, {"zoom400Button", 400}};
    for (const auto& zoom : zooms) {
        auto* button = new QPushButton(bar);
        button->setObjectName(QLatin1String(zoom.name));
        button->setCheckable(true);
        button->setAutoDefault(false);
        zoomButtons_->addButton(button, zoom.percent);
        barLayout->addWidget(button);
    }
    fitButton_ = static_cast<QPushButton*>(zoomButtons_->button(0));
    fitButton_->setText(TranslateText("&Fit"));
    zoomButtons_->button(100)->setText(TranslateText("&100%"));
    zoomButtons_->button(200)->setText(TranslateText("&200%"));
    zoomButtons_->button(400)->setText(TranslateText("&400%"));
    zoomLabel_ = new QLabel(bar);
    zoomLabel_->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel_->setMinimumWidth(scaleDimension(48));
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barLayout->addWidget(zoomLabel_);
    barLayout->addStretch(1);
    layout->addWidget(bar);

    // The note carries warnings such as a deleted or unreadable original. Its fixed background
    // keeps it apart from the image in any theme, and it stays hidden until there is text.
    noteLabel_ = new QLabel(this);
    noteLabel_->setObjectName(QStringLiteral("noteLabel"));
    noteLabel_->setTextFormat(Qt::PlainText);
    noteLabel_->setWordWrap(true);
    noteLabel_->setMargin(scaleDimension(6));
    noteLabel_->setAutoFillBackground(true);
    QPalette notePalette = noteLabel_->palette();
    notePalette.setColor(QPalette::Window, QColor(0xff, 0xf1, 0xc2));
    notePalette.setColor(QPalette::WindowText, QColor(0x3d, 0x30, 0x00));
    noteLabel_->setPalette(notePalette);
    noteLabel_->hide();
    layout->addWidget(noteLabel_);

    // The view sits in its own row so that setSidePanel can put a panel to its left.
    view_ = new ComparisonView(this);
    contentRow_ = new QHBoxLayout;
    contentRow_->setContentsMargins(0, 0, 0, 0);
    contentRow_->addWidget(view_, 1);
    layout->addLayout(contentRow_, 1);

    auto* infoRow = new QHBoxLayout;
    infoRow->setContentsMargins(scaleDimension(8), scaleDimension(4), scaleDimension(8), 0);
    beforeInfo_ = new QLabel(this);
    beforeInfo_->setObjectName(QStringLiteral("beforeInfo"));
    afterInfo_ = new QLabel(this);
    afterInfo_->setObjectName(QStringLiteral("afterInfo"));
    for (QLabel* info : {beforeInfo_, afterInfo_}) {
        info->setTextFormat(Qt::PlainText);
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The row keeps its height while the sizes are not known yet, so the image does not jump.
        info->setMinimumHeight(info->fontMetrics().height());
    }
    infoRow->addWidget(beforeInfo_);
    infoRow->addStretch(1);
    infoRow->addWidget(afterInfo_);
    layout->addLayout(infoRow);

    hintLabel_ = new QLabel(this);
    hintLabel_->setObjectName(QStringLiteral("hintLabel"));
    hintLabel_->setTextFormat(Qt::PlainText);
    hintLabel_->setWordWrap(true);
    hintLabel_->setContentsMargins(scaleDimension(8), scaleDimension(2), scaleDimension(8),
                                   scaleDimension(4));
    hintLabel_->setForegroundRole(QPalette::PlaceholderText);
    hintLabel_->setText(
        TranslateText("Divider: drag it, click where it should go, or press Left/Right. "
                      "Pan: drag the image, drag with the middle button, or scroll. "
                      "Zoom: Ctrl+wheel or +/-."));
    layout->addWidget(hintLabel_);
    // Screen readers get the same usage hint that sighted users read below the image.
    view_->setAccessibleDescription(hintLabel_->text());

    setTabOrder(view_, fitButton_);
    setTabOrder(fitButton_, zoomButtons_->button(100));
    setTabOrder(zoomButtons_->button(100), zoomButtons_->button(200));
    setTabOrder(zoomButtons_->button(200), zoomButtons_->button(400));
    view_->setFocus();

    // The id becomes the zoom factor, so 200 sets 2.0 and 0 fits the image to the view.
    connect(zoomButtons_, &QButtonGroup::idClicked, this, [this](int percent) {
        if (percent == 0)
            view_->fitToView();
        else
            view_->setZoom(percent / 100.0);
    });
    connect(view_, &ComparisonView::zoomChanged, this, &ComparisonWindow::showZoom);
    createActions();

    // The keeper is parented to this window and stores its size and place in settings. restore
    // reports whether a stored placement was used; otherwise the window opens at a scaled 960 x
    // 720.
    auto* placement =
        new PlacementKeeper(this, QStringLiteral("ComparePlacement"), std::move(settings));
    placedAsStored_ = placement->restore(QSize(scaleDimension(960), scaleDimension(720)));
    // The view shows no message yet, so this checks the button that matches its starting zoom.
    showZoom();
}

ComparisonWindow::~ComparisonWindow()
{
    // A read still running finds nobody waiting: its result is dropped with the future.
    if (watcher_)
        watcher_->future().cancel();
}

void ComparisonWindow::createActions()
{
    // Each action belongs to the window with window context, so its keys work wherever the focus
    // is inside it.
    const auto add = [this](QList<QKeySequence> keys, auto handler) {
        // A key bound twice would be ambiguous, and Qt triggers neither binding then.
        QList<QKeySequence> unique;
        for (const QKeySequence& key : keys)
            if (!unique.contains(key))
                unique << key;
        auto* action = new QAction(this);
        action->setShortcuts(unique);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
    };
    add({QKeySequence(Qt::Key_Escape)}, [this] { close(); });
    QList<QKeySequence> zoomIn = {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                                  QKeySequence(Qt::CTRL | Qt::Key_Equal)};
    // The platform's standard zoom keys may repeat the ones listed above, and `add` drops those
    // repeats.
    zoomIn += QKeySequence::keyBindings(QKeySequence::ZoomIn);
    add(zoomIn, [this] { view_->zoomBy(1, zoomPoint()); });
    QList<QKeySequence> zoomOut = {QKeySequence(Qt::Key_Minus)};
    zoomOut += QKeySequence::keyBindings(QKeySequence::ZoomOut);
    add(zoomOut, [this] { view_->zoomBy(-1, zoomPoint()); });
    // Left and Right belong to the view (the divider) and to the zoom choices (the next choice),
    // whichever has the focus.
}

QPointF ComparisonWindow::zoomPoint() const
{
    // At the pointer when it is over the image, else about the middle.
    const QPoint cursor = view_->mapFromGlobal(QCursor::pos());
    if (view_->rect().contains(cursor))
        return cursor;
    return QPointF(view_->width() / 2.0, view_->height() / 2.0);
}

// A valid `beforeWhole` marks the before image as a part cut from an image of that size, which
// changes its caption to the "of W x H" form.
void ComparisonWindow::compare(const QString& beforePath, const QString& beforeCaption,
                               const QString& afterPath, const QString& afterCaption,
                               QSize beforeWhole)
{
    beforeWhole_ = beforeWhole;
    beforeCaption_ = beforeCaption;
    afterCaption_ = afterCaption;
    view_->setCaptions(beforeCaption, afterCaption);
    noteLabel_->hide();
    load(beforePath, afterPath);
}

// A note that is empty hides the note line, and the cleared caption tells the view there is no
// before side.
void ComparisonWindow::showAlone(const QString& afterPath, const QString& afterCaption,
                                 const QString& note)
{
    beforeCaption_.clear();
    afterCaption_ = afterCaption;
    view_->setCaptions(QString(), afterCaption);
    noteLabel_->setText(note);
    noteLabel_->setVisible(!note.isEmpty());
    load(QString(), afterPath);
}

// The pending read is dropped first, so its result cannot replace the message when it arrives.
void ComparisonWindow::showMessage(const QString& text)
{
    dropLoad();
    beforeInfo_->clear();
    afterInfo_->clear();
    noteLabel_->hide();
    view_->showMessage(text);
    showZoom();
}

// Once fixed, later loads no longer rename the window after their file.
void ComparisonWindow::setTitle(const QString& title)
{
    titleFixed_ = true;
    setWindowTitle(title);
}

// The panel comes before the view in the tab order, since it sits to the view's left.
void ComparisonWindow::setSidePanel(QWidget* panel)
{
    contentRow_->insertWidget(0, panel);
    setTabOrder(panel, view_);
}

bool ComparisonWindow::loading() const
{
    return watcher_ != nullptr;
}

// Any earlier read is dropped after the window has switched to "Loading...". While that message
// shows, showZoom clears the zoom label.
void ComparisonWindow::load(const QString& beforePath, const QString& afterPath)
{
    beforePath_ = beforePath;
    afterPath_ = afterPath;
    if (!titleFixed_)
        setWindowTitle(TranslateText("Compare") + QStringLiteral(" \u2013 ") +
                       QFileInfo(afterPath).fileName());
    beforeInfo_->clear();
    afterInfo_->clear();
    view_->showMessage(TranslateText("Loading..."));
    showZoom();
    dropLoad();
    // The watcher is the window's child: a result that arrives after the window is gone is
    // never delivered.
    auto promise = std::make_shared<QPromise<TComparisonLoad>>();
    watcher_ = new QFutureWatcher<TComparisonLoad>(this);
    QFutureWatcher<TComparisonLoad>* watcher = watcher_;
    // The captured pointer is checked against watcher_, so a watcher that was dropped but still
    // fires is ignored. A cancelled read delivers no result, and nothing happens then.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher != watcher_ || watcher->future().resultCount() == 0)
            return;
        watcher_ = nullptr;
        // deleteLater only takes effect back in the event loop, so the result can still be read
        // from this watcher below.
        watcher->deleteLater();
        onLoaded(watcher->future().result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    // The result is read first because it is always shown. The original is skipped when there is
    // none or the read was cancelled meanwhile. Both must be read before the result is turned,
    // since resultTurn compares their grids.
    QThreadPool::globalInstance()->start([promise, beforePath, afterPath] {
        TComparisonLoad load;
        if (!promise->isCanceled()) {
            const TStoredImage after = readStored(afterPath);
            const TStoredImage before = beforePath.isEmpty() || promise->isCanceled()
                                            ? TStoredImage()
                                            : readStored(beforePath);
            load.after = shown(after, resultTurn(before, after));
            load.before = shown(before, before.turn);
            promise->addResult(std::move(load));
        }
        // finish runs even when cancelled, so the future always ends and its watcher reports
        // finished.
        promise->finish();
    });
}

void ComparisonWindow::dropLoad()
{
    if (!watcher_)
        return;
    watcher_->future().cancel();
    watcher_->disconnect(this);
    watcher_->deleteLater();
    watcher_ = nullptr;
}

void ComparisonWindow::onLoaded(const TComparisonLoad& load)
{
    if (load.after.pixels.isNull()) {
        view_->showMessage(cannotReadText(afterCaption_, afterPath_));
        return;
    }
    afterInfo_->setText(infoText(afterCaption_, load.after));
    // If the original cannot be read, the result is still shown on its own, and the note says why
    // the before side is missing.
    if (beforePath_.isEmpty()) {
        view_->showAlone(load.after.pixels);
    } else if (load.before.pixels.isNull()) {
        view_->showAlone(load.after.pixels);
        noteLabel_->setText(cannotReadText(beforeCaption_, beforePath_));
        noteLabel_->show();
    } else {
        beforeInfo_->setText(beforeWhole_.isValid()
                                 ? partInfoText(beforeCaption_, load.before, beforeWhole_)
                                 : infoText(beforeCaption_, load.before));
        view_->showPair(load.before.pixels, load.after.pixels);
    }
}

void ComparisonWindow::showZoom()
{
    const double zoom = view_->zoom();
    if (!view_->message().isEmpty()) {
        zoomLabel_->clear(); // nothing to zoom yet
        return;
    }
    // The zoom is rounded to a whole percent for the label, so a zoom of 0.333 shows as 33%.
    zoomLabel_->setText(FillTemplate(TranslateText("%s%"), {ShownNumber(std::lround(zoom * 100))}));
    int checked = -1;
    if (view_->fitting())
        checked = 0;
    // Example: a zoom of 2.0 checks the 200% button. Fitting takes precedence, so a fit that
    // happens to land at exactly 100% checks Fit rather than 100%.
    for (int percent : {100, 200, 400})
        if (checked < 0 && std::abs(zoom * 100 - percent) < 1e-6)
            checked = percent;
    if (checked >= 0) {
        zoomButtons_->button(checked)->setChecked(true);
    } else if (QAbstractButton* current = zoomButtons_->checkedButton()) {
        // A zoom between the choices checks none of them.
        zoomButtons_->setExclusive(false);
        current->setChecked(false);
        zoomButtons_->setExclusive(true);
    }
}
