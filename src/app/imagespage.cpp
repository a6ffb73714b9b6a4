/*
 * Builds the Images page: an add bar, the list view bound to the shared ImageListModel, and a Next
 * bar, plus the list's context menu and the items for the window's File and Settings menus.
 * Dialogs, drops, keys and menu items become calls on the model or its filler. reportLeftOut then
 * turns the filler's counts into a status message. An event filter on the list and on the drop
 * window handles Delete, Space, Enter, Ctrl+A and drops. The Status column fits the widest status
 * text, and it grows for the check texts once a failure shows, until the list empties.
 */
#include "imagespage.h"

#include "batch/imageformats.h"
#include "i18n/translation.h"
#include "imagecheck.h"
#include "imagelist.h"
#include "imagelistmodel.h"
#include "imagelistview.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "restartlist.h"
#include "widgetkit.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

ImagesPage::ImagesPage(ImageListModel& images, QWidget* parent) : QWidget(parent), images_(images)
{
    setObjectName(QStringLiteral("imagesPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* top = makeBar(this, "addBar", 33);
    addFilesButton_ = makeButton(top, "addFilesButton", "add", 180);
    addFolderButton_ = makeButton(top, "addFolderButton", "folder_add", 180);
    top->layout()->addWidget(addFilesButton_);
    top->layout()->addWidget(addFolderButton_);
    // The stretch after the buttons keeps them at the left edge.
    static_cast<QHBoxLayout*>(top->layout())->addStretch();
    layout->addWidget(top);

    imageList_ = new TImageListView(this);
    imageList_->setObjectName(QStringLiteral("imageList"));
    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPixelSize(16);
    imageList_->setFont(listFont);
    imageList_->setModel(&images_);
    imageList_->setShowGrid(true);
    imageList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    imageList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    imageList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    imageList_->setWordWrap(false);
    // The end of a long path tells rows apart; its middle is what can go.
    imageList_->setTextElideMode(Qt::ElideMiddle);
    // Tab leaves the list for the next control; the arrow keys move between rows.
    imageList_->setTabKeyNavigation(false);
    imageList_->setContextMenuPolicy(Qt::CustomContextMenu);
    imageList_->verticalHeader()->hide();
    imageList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row has the same fixed height, the font's height plus 4 pixels, so no row's height is
    // measured from its contents.
    imageList_->verticalHeader()->setDefaultSectionSize(QFontMetrics(listFont).height() + 4);
    QHeaderView* header = imageList_->horizontalHeader();
    // Filename takes whatever width is left. Size and Status keep set widths, and fitStatusColumn
    // refits Status later.
    header->setSectionResizeMode(ImageListModel::FilenameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ImageListModel::SizeColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(ImageListModel::StatusColumn, QHeaderView::Fixed);
    header->resizeSection(ImageListModel::SizeColumn, 150);
    header->resizeSection(ImageListModel::StatusColumn, 100);
    header->setHighlightSections(false);
    header->setFont(font()); // the 16-pixel text is for the rows only
    // The page sees the list's key presses and shortcut overrides before the view handles them;
    // see eventFilter.
    imageList_->installEventFilter(this);
    // The timer stays invalid until the user first works the scroll bar, so followRow follows
    // freely until then.
    lastUserScroll_.invalidate();
    // actionTriggered comes from actions on the bar itself, not from scrollTo, so following a row
    // never counts as the user scrolling.
    connect(imageList_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { lastUserScroll_.start(); });
    layout->addWidget(imageList_, 1);

    QWidget* bottom = makeBar(this, "nextBar", 35);
    nextButton_ = makeButton(bottom, "nextButton", "next", 134);
    nextButton_->setLayoutDirection(Qt::RightToLeft); // icon on the right side
    static_cast<QHBoxLayout*>(bottom->layout())->addStretch();
    bottom->layout()->addWidget(nextButton_);
    layout->addWidget(bottom);

    createMenu();
    connect(addFilesButton_, &QPushButton::clicked, this, &ImagesPage::addFiles);
    connect(addFolderButton_, &QPushButton::clicked, this, &ImagesPage::addFolder);
    connect(imageList_, &QAbstractItemView::doubleClicked, this, &ImagesPage::openSelected);
    connect(nextButton_, &QPushButton::clicked, this, &ImagesPage::nextRequested);
    connect(&images_, &ImageListModel::countChanged, this, &ImagesPage::countChanged);
    // The first check failure that is shown widens the column for the check texts, once; later
    // failures find fitsCheckTexts_ already set.
    connect(&images_, &ImageListModel::checkFailuresShown, this, [this] {
        if (!fitsCheckTexts_) {
            fitsCheckTexts_ = true;
            fitStatusColumn();
        }
    });
    // Only an empty list narrows the column back; removing just the failed rows keeps the width.
    connect(&images_, &ImageListModel::countChanged, this, [this](int count) {
        if (count == 0 && fitsCheckTexts_) {
            fitsCheckTexts_ = false;
            fitStatusColumn();
        }
    });
}

void ImagesPage::createMenu()
{
    listMenu_ = new QMenu(this);
    listMenu_->setObjectName(QStringLiteral("imageListMenu"));
    const auto action = [this](const char* name, const char* icon) {
        return addMenuAction(listMenu_, name, icon);
    };
    openFileAction_ = action("openFileAction", nullptr);
    propertiesAction_ = action("propertiesAction", nullptr);
    compareAction_ = action("compareAction", nullptr);
    // Shown beside the item; the key itself is handled by the list.
    compareAction_->setShortcut(QKeySequence(Qt::Key_Space));
    compareAction_->setShortcutContext(Qt::WidgetShortcut);
    listMenu_->addSeparator();
    removeFromListAction_ = action("removeFromListAction", "delete");
    // Shown beside the item; the key itself is handled by the list.
    removeFromListAction_->setShortcut(QKeySequence::Delete);
    removeFromListAction_->setShortcutContext(Qt::WidgetShortcut);
    clearListAction_ = action("clearListAction", "clear");
    connect(openFileAction_, &QAction::triggered, this, &ImagesPage::openSelected);
    connect(propertiesAction_, &QAction::triggered, this, &ImagesPage::showPropertiesOfSelected);
    connect(compareAction_, &QAction::triggered, this, &ImagesPage::compareSelected);
    // Compare is enabled only when the first selected row has an enlarged image, and this is
    // judged each time the menu opens.
    connect(listMenu_, &QMenu::aboutToShow, this, [this] {
        const int row = firstSelectedRow();
        compareAction_->setEnabled(row >= 0 && row < images_.count() &&
                                   !images_.entries()[static_cast<size_t>(row)].enlarged.isEmpty());
    });
    connect(removeFromListAction_, &QAction::triggered, this, &ImagesPage::removeSelected);
    connect(clearListAction_, &QAction::triggered, this, &ImagesPage::clearList);
    // The position arrives in viewport coordinates, so it is mapped from the viewport.
    connect(imageList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        listMenu_->popup(imageList_->viewport()->mapToGlobal(pos));
    });
}

void ImagesPage::addFileMenuItems(QMenu* menu)
{
    fileClearAction_ = addMenuAction(menu, "fileClearAction", "clear");
    menu->addSeparator();
    fileAddFilesAction_ = addMenuAction(menu, "addFilesAction", "add");
    fileAddFilesAction_->setShortcut(QKeySequence::Open);
    fileAddFolderAction_ = addMenuAction(menu, "addFolderAction", "folder_add");
    fileAddFolderAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(fileClearAction_, &QAction::triggered, this, &ImagesPage::clearList);
    connect(fileAddFilesAction_, &QAction::triggered, this, &ImagesPage::addFiles);
    connect(fileAddFolderAction_, &QAction::triggered, this, &ImagesPage::addFolder);
}

void ImagesPage::addSettingsMenuItems(QMenu* menu)
{
    includeSubfoldersAction_ = addMenuAction(menu, "includeSubfoldersAction", nullptr);
    includeSubfoldersAction_->setCheckable(true);
    includeSubfoldersAction_->setChecked(true);
    // The filler calls this at every directory of a scan, so ticking the item takes effect at the
    // next directory scanned.
    images_.filler().IncludeSubfolders = [this] { return includeSubfoldersAction_->isChecked(); };
}

void ImagesPage::translate()
{
    addFilesButton_->setText(TranslateText("&Add Files..."));
    addFolderButton_->setText(TranslateText("Add F&older..."));
    nextButton_->setText(TranslateText("&Next"));
    images_.translateHeaders();
    // The hint is built from the buttons' own translated labels, minus their accelerator marks, so
    // it names them exactly as they read.
    imageList_->SetEmptyHint(
        FillTemplate(TranslateText("Drop images or folders here, or use %s / %s"),
                     {WithoutAccelerator(TranslateText("&Add Files...")),
                      WithoutAccelerator(TranslateText("Add F&older..."))}));
    openFileAction_->setText(TranslateText("&Open File"));
    propertiesAction_->setText(TranslateText("&Properties"));
    compareAction_->setText(TranslateText("Co&mpare"));
    removeFromListAction_->setText(TranslateText("&Delete"));
    clearListAction_->setText(TranslateText("&Clear"));
    // The File and Settings menu items come from addFileMenuItems and addSettingsMenuItems, so
    // they are tested before use.
    if (fileClearAction_) {
        fileClearAction_->setText(TranslateText("&Clear"));
        fileAddFilesAction_->setText(TranslateText("&Add Files..."));
        fileAddFolderAction_->setText(TranslateText("Add F&older..."));
    }
    if (includeSubfoldersAction_)
        includeSubfoldersAction_->setText(TranslateText("&Include Subfolders"));
    // A new language changes the text widths, so the Status column is refitted.
    fitStatusColumn();
}

void ImagesPage::fitStatusColumn()
{
    // The width is the widest of these: the title in the header font, each batch status in the row
    // font, "Processing..." with " 100%" as its longest progress, and the check texts while
    // fitsCheckTexts_ holds. Example: a widest text of 120 px gives 136; one of 70 px gives 100.
    const QFontMetrics rows(imageList_->font());
    const QFontMetrics title(imageList_->horizontalHeader()->font());
    int width = title.horizontalAdvance(
        images_.headerData(ImageListModel::StatusColumn, Qt::Horizontal, Qt::DisplayRole)
            .toString());
    for (const char* status : {"Completed", "Failed", "Aborted"})
        width = std::max(width, rows.horizontalAdvance(TranslateText(status)));
    width = std::max(
        width, rows.horizontalAdvance(TranslateText("Processing...") + QStringLiteral(" 100%")));
    if (fitsCheckTexts_) {
        for (const TFileCheck check : {TFileCheck::Missing, TFileCheck::NotAnImage})
            width = std::max(width, rows.horizontalAdvance(CheckStatusText(check)));
    }
    // Room for the cell's margins and the grid line, never narrower than the classic 100.
    imageList_->horizontalHeader()->resizeSection(ImageListModel::StatusColumn,
                                                  std::max(100, width + 16));
}

void ImagesPage::setEditingEnabled(bool enabled)
{
    removeFromListAction_->setEnabled(enabled);
    clearListAction_->setEnabled(enabled);
    if (fileClearAction_)
        fileClearAction_->setEnabled(enabled);
}

void ImagesPage::followRow(int row)
{
    // Scrolls to the row a batch works on, unless the user scrolled within the last 3 seconds.
    // This keeps the view where the user is reading.
    if (!lastUserScroll_.isValid() || lastUserScroll_.elapsed() > 3000)
        imageList_->scrollTo(images_.index(row, 0));
}

void ImagesPage::focusList()
{
    imageList_->setFocus();
}

QSize ImagesPage::firstStartSize() const
{
    // A long, typical path sets the filename column's share of the first window size.
    const QString typicalName =
        QStringLiteral("/home/alexandra/Pictures/Holiday 2024/IMG_20240715_142233.jpg");
    const QHeaderView* header = imageList_->horizontalHeader();
    // Adds 40 px of slack beside the path, the two fixed columns, a vertical scroll bar and both
    // frame edges; the height is two thirds of the width.
    const int width = QFontMetrics(imageList_->font()).horizontalAdvance(typicalName) + 40 +
                      header->sectionSize(ImageListModel::SizeColumn) +
                      header->sectionSize(ImageListModel::StatusColumn) +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                      2 * imageList_->frameWidth();
    return {width, width * 2 / 3};
}

void ImagesPage::addFiles()
{
    QStringList patterns;
    // The extensions are joined with ';', the form QtFileFilter splits, and there they become
    // case-blind patterns.
    for (const QString& extension : SupportedImageExtensions())
        patterns << QStringLiteral("*.") + extension;
    // The formats are too many to spell out in the name of the filter.
    const QString filter = TranslateText("Image Files") + QLatin1Char('|') +
                           patterns.join(QLatin1Char(';')) + QLatin1Char('|') +
                           TranslateText("All Files (*.*)") + QStringLiteral("|*.*");
    const QStringList files =
        platform::GetOpenFileNames(window(), QString(), QString(), QtFileFilter(filter));
    // Whatever the user picked is taken, also types the upscaler may refuse.
    if (!files.isEmpty()) {
        images_.appendFiles(files);
        reportLeftOut();
    }
}

void ImagesPage::addFolder()
{
    const QStringList folders = platform::GetExistingDirectories(
        window(), TranslateText("Select folder:"), LastFolder, TranslateText("Select"));
    if (folders.isEmpty())
        return;
    // Only the first chosen folder seeds the next dialog.
    LastFolder = folders.first();
    // Each folder is scanned in turn, and reportLeftOut then speaks once for all of them.
    for (const QString& folder : folders)
        images_.filler().AddFolder(folder);
    reportLeftOut();
}

void ImagesPage::reportLeftOut(const QStringList& notImages)
{
    // TakeLeftOut resets the filler's counts. notImages is filled from the caller, because the
    // filler leaves it empty.
    TLeftOut leftOut = images_.filler().TakeLeftOut();
    leftOut.notImages = notImages;
    if (const QString text = LeftOutText(leftOut); !text.isEmpty())
        emit statusMessage(text);
}

int ImagesPage::takeStartArguments(const QStringList& arguments)
{
    const TStartArguments start = ParseStartArguments(arguments, platform::TempFolder());
    int page = -1;
    if (!start.restartList.isEmpty()) {
        // A restart list that cannot be taken adds nothing, but the names given on the command
        // line are still added below.
        if (const std::optional<TRestartList> list = TakeRestartList(start.restartList)) {
            for (TImageEntry image : list->images) {
                // The status is rebuilt in the current language. Completed rows read "Completed";
                // the others stay blank, so the check's verdict shows there.
                image.status = image.completed ? TranslateText("Completed") : QString();
                // appendEntry skips duplicates and syncs the count per entry, which queues every
                // entry not completed for the check.
                images_.appendEntry(image);
            }
            // Shows the restored rows and lets pending events run before the command-line names
            // are scanned.
            images_.filler().MakeAdditionVisible();
            // The page is returned only from a restart list; otherwise it stays -1.
            page = list->page;
        }
    }
    addNames(start.names);
    return page;
}

void ImagesPage::addNames(const QStringList& names)
{
    reportLeftOut(images_.filler().AddNames(names));
}

void ImagesPage::clearList()
{
    images_.clear();
    imageList_->clearSelection();
    // Lets the emptied view repaint at once.
    QCoreApplication::processEvents();
}

void ImagesPage::takeDropsOn(QWidget* window)
{
    dropTarget_ = window;
    // Drops are taken on the whole window, not only on the list.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool ImagesPage::eventFilter(QObject* watched, QEvent* event)
{
    // A key handleListKey used is swallowed; any other key goes on to the view.
    if (watched == imageList_ && event->type() == QEvent::KeyPress &&
        handleListKey(static_cast<QKeyEvent*>(event)))
        return true;
    // Enter on a completed row compares it; elsewhere it stays the window's Next.
    if (watched == imageList_ && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver Enter to the list as a key press instead of
        // firing the window's Next shortcut; handleListKey then compares the row.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && comparableRow() >= 0) {
            key->accept();
            return true;
        }
    }
    if (watched == dropTarget_ && event->type() == QEvent::DragEnter) {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        const QList<QUrl> urls = enter->mimeData()->urls();
        // The drag is accepted only when at least one URL is a local file. Returning true either
        // way keeps the window from handling drags itself.
        if (std::any_of(urls.begin(), urls.end(),
                        [](const QUrl& url) { return url.isLocalFile(); }))
            enter->acceptProposedAction();
        return true;
    }
    if (watched == dropTarget_ && event->type() == QEvent::Drop) {
        takeDrop(static_cast<QDropEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ImagesPage::takeDrop(QDropEvent* event)
{
    // The names are collected now, while the drop's data still exists, and the queued call
    // captures them by value.
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            names << url.toLocalFile();
    }
    event->acceptProposedAction();
    // The drag source waits until the drop returns; a long folder scan must not hold it.
    QMetaObject::invokeMethod(
        this,
        [this, names] {
            addNames(names);
            emit dropTaken();
        },
        Qt::QueuedConnection);
}

bool ImagesPage::handleListKey(const QKeyEvent* event)
{
    // Goes through the action, so the menu and the key share one path. The key is not consumed: it
    // falls through to return false.
    if (event->key() == Qt::Key_Delete)
        removeFromListAction_->trigger();
    // Only Shift, Ctrl and Alt count, so keypad Enter, which carries the keypad modifier, still
    // reads as plain Enter.
    const auto modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Space || enter)) {
        const int row = comparableRow();
        if (row >= 0)
            emit compareRequested(row);
        // Space is always consumed, so the view never acts on it. Enter passes on when no row can
        // be compared, so the window's Next still gets it.
        return row >= 0 || !enter;
    }
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_A) {
        imageList_->selectAll();
        return true;
    }
    return false;
}

int ImagesPage::firstSelectedRow() const
{
    // Selection ranges come in no set order, so the smallest top is searched for; the result is -1
    // when nothing is selected.
    int first = -1;
    for (const QItemSelectionRange& range : imageList_->selectionModel()->selection()) {
        if (first < 0 || range.top() < first)
            first = range.top();
    }
    return first;
}

int ImagesPage::comparableRow() const
{
    const auto enlarged = [this](int row) {
        return row >= 0 && row < images_.count() &&
               !images_.entries()[static_cast<size_t>(row)].enlarged.isEmpty();
    };
    // The row with the keyboard focus counts first: Tab into the list selects nothing.
    if (const int focused = imageList_->currentIndex().row(); enlarged(focused))
        return focused;
    const int selected = firstSelectedRow();
    return enlarged(selected) ? selected : -1;
}

void ImagesPage::compareSelected()
{
    const int row = firstSelectedRow();
    if (row >= 0 && row < images_.count() &&
        !images_.entries()[static_cast<size_t>(row)].enlarged.isEmpty())
        emit compareRequested(row);
}

void ImagesPage::openSelected()
{
    const int row = firstSelectedRow();
    // Entries can hold paths as written, possibly relative, so the absolute path is handed to the
    // shell.
    if (row >= 0 && row < images_.count())
        platform::ShellOpenFile(
            QFileInfo(images_.entries()[static_cast<size_t>(row)].path).absoluteFilePath());
}

void ImagesPage::showPropertiesOfSelected()
{
    const int row = firstSelectedRow();
    if (row < 0 || row >= images_.count())
        return;
    const QString path =
        QFileInfo(images_.entries()[static_cast<size_t>(row)].path).absoluteFilePath();
    // The callback is the fallback when no file manager shows the properties: it puts the path in
    // a message box to copy.
    platform::ShowFileProperties(path, this, [this, path] {
        platform::MessageBox(window(),
                             TranslateText("No file manager could show the properties of the "
                                           "file. Its path, to copy:") +
                                 QStringLiteral("\n\n") + path,
                             TranslateText("WARNING"), platform::TMessageIcon::Warning);
    });
}

void ImagesPage::removeSelected()
{
    // One flags vector collects every range, so removeMarked deletes a scattered selection in one
    // pass.
    std::vector<char> marked(images_.entries().size(), 0);
    for (const QItemSelectionRange& range : imageList_->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (static_cast<size_t>(row) < marked.size())
                marked[static_cast<size_t>(row)] = 1;
        }
    }
    images_.removeMarked(marked);
    // The removal shifted the rows, so the old selection no longer names the same files and is
    // cleared.
    imageList_->clearSelection();
}
