/*
 * Builds and runs the main window. The constructor makes the model, the two pages, the status
 * display, the menus and the keys, loads the settings and the language, restores the placement,
 * and takes the start arguments on a timer once the event loop runs. Start and STOP go through
 * onStartStopRequested: questions, then CheckStart, then the batch. The batch's signals lock the
 * controls, drive the status display, and end in a result window. `closing_` is shared by
 * closeEvent and the batch handlers, so a quit during a batch shows no result window.
 */
#include "mainwindow.h"

#include "application.h"
#include "batch/placementjournal.h"
#include "batchcontroller.h"
#include "comparisonlauncher.h"
#include "helpmenu.h"
#include "i18n/languageselection.h"
#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "imagelistmodel.h"
#include "imagespage.h"
#include "optionspage.h"
#include "placementkeeper.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/instancefolder.h"
#include "restartlist.h"
#include "resultdialog.h"
#include "startquestions.h"
#include "statusdisplay.h"
#include "widgetkit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// These must match the order of the addTab calls in createComponents, where the images page is
// added first and the options page second.
constexpr int imagesPageIndex = 0;
constexpr int optionsPageIndex = 1;

} // namespace

MainWindow::MainWindow(TAppIdentity identity, QStringList arguments, QWidget* parent)
    : QMainWindow(parent), identity_(std::move(identity)), arguments_(std::move(arguments))
{
    setObjectName(QStringLiteral("mainWindow"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // The pages, menus and status display must exist before loadStartValues translates them and
    // hands them the stored choices.
    createComponents();
    try {
        loadStartValues();
    } catch (const std::exception& error) {
        // The window still opens with the steps done so far.
        ShowUnhandledError(error);
    }
    // Runs after loadStartValues has opened settings_, which the PlacementKeeper was given access
    // to in createComponents.
    placement_->restore(imagesPage_->firstStartSize());
    // Only now: a message box during the start runs the event loop, and the given images must
    // land in a list that is ready for them.
    helpMenu_->startUpdateCheck();
    // Single-shot with a 1 ms interval, so the start arguments are taken from the event loop after
    // the window has been shown.
    startArgumentsTimer_->start();
}

MainWindow::~MainWindow()
{
    // Pending option edits and the placement are written while the pages and settings still exist.
    optionsPage_->flushPendingEdits();
    placement_->flush();
    // A running upscaler, a batch's or a preview's, ends before the handlers its end would reach,
    // and the folder it writes into, are gone.
    delete batch_;
    // Nulled so that the count handler set up in createComponents, which tests batch_ first, skips
    // the deleted controller.
    batch_ = nullptr;
    delete comparisons_;
}

void MainWindow::createComponents()
{
    // Created first because ImagesPage and BatchController keep a reference to it, and it is a
    // child of the window.
    images_ = new ImageListModel(this);
    images_->setObjectName(QStringLiteral("imageListModel"));

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    pages_ = new QTabWidget(central);
    pages_->setObjectName(QStringLiteral("pages"));
    imagesPage_ = new ImagesPage(*images_, pages_);
    optionsPage_ = new OptionsPage(identity_.upscalerFolder, pages_);
    pages_->addTab(imagesPage_, QString());
    pages_->addTab(optionsPage_, QString());
    centralLayout->addWidget(pages_);
    status_ = new StatusDisplay(this, identity_.productName);
    // The progress bar sits under the tabs, outside both pages.
    centralLayout->addWidget(status_->progressBar());
    setCentralWidget(central);

    createMenus();
    createKeys();

    startArgumentsTimer_ = new QTimer(this);
    startArgumentsTimer_->setObjectName(QStringLiteral("startArgumentsTimer"));
    startArgumentsTimer_->setSingleShot(true);
    startArgumentsTimer_->setInterval(1);
    connect(startArgumentsTimer_, &QTimer::timeout, this, &MainWindow::takeStartArguments);
    placement_ = new PlacementKeeper(this, QStringLiteral("WindowPlacement"), settings_.Access());

    connect(imagesPage_, &ImagesPage::countChanged, this, &MainWindow::updateImagesTabTitle);
    connect(imagesPage_, &ImagesPage::statusMessage, status_, &StatusDisplay::showNote);
    // Drops on any part of the window are added to the list, and dropTaken then brings the images
    // page forward.
    imagesPage_->takeDropsOn(this);
    connect(imagesPage_, &ImagesPage::dropTaken, this,
            [this] { pages_->setCurrentIndex(imagesPageIndex); });
    // Once the list changes and no upscaler is busy, the note about how the last batch ended is
    // cleared.
    connect(images_, &ImageListModel::countChanged, this, [this] {
        if (batch_ && !batch_->isBusy())
            status_->clearBatchEnding();
    });
    connect(imagesPage_, &ImagesPage::nextRequested, this, &MainWindow::showOptionsPage);
    connect(imagesPage_, &ImagesPage::compareRequested, this, &MainWindow::compareRow);
    connect(optionsPage_, &OptionsPage::previewRequested, this, &MainWindow::showPreview);
    connect(optionsPage_, &OptionsPage::backRequested, this, &MainWindow::showImagesPage);
    connect(optionsPage_, &OptionsPage::startStopRequested, this,
            &MainWindow::onStartStopRequested);
    connect(optionsPage_, &OptionsPage::choiceEdited, this, &MainWindow::onChoiceEdited);
    // Connected last, because the batch's signals go to the pages and status display created
    // above.
    connectBatch();
}

void MainWindow::connectBatch()
{
    // What instances that died left is settled first: placements they cut off are finished or
    // undone, their folders cleared. Running instances keep theirs.
    TPlacementJournal::Recover(TPlacementJournal::Folder());
    platform::TInstanceFolder::RemoveAbandoned();
    instanceFolder_ = std::make_unique<platform::TInstanceFolder>();
    batch_ = new BatchController(*images_, instanceFolder_->Path(), identity_.upscalerFolder, this);
    batch_->setObjectName(QStringLiteral("batchController"));
    startQuestions_ = std::make_unique<StartQuestions>(this, identity_.upscalerFolder);
    comparisons_ = new ComparisonLauncher(
        settings_.Access(),
        instanceFolder_->Path().isEmpty() ? QString()
                                          : instanceFolder_->Path() + QStringLiteral("preview/"),
        identity_.upscalerFolder, this);
    connect(batch_, &BatchController::started, this, [this] {
        optionsPage_->setRunning(true);
        setBatchControlsEnabled(false);
        status_->showStarted();
    });
    connect(batch_, &BatchController::stopped, status_, &StatusDisplay::showStopped);
    connect(batch_, &BatchController::statusMessage, status_, &StatusDisplay::showMessage);
    connect(batch_, &BatchController::progressChanged, status_, &StatusDisplay::showProgress);
    connect(batch_, &BatchController::imageStarted, imagesPage_, &ImagesPage::followRow);
    // idle re-enables Start and the locked controls. It also follows a STOP, which may have
    // disabled Start while the upscaler was still busy.
    connect(batch_, &BatchController::idle, this, &MainWindow::onBatchIdle);
    connect(batch_, &BatchController::finished, this, &MainWindow::onBatchFinished);
    // A stopped batch also gets its result window, except during a quit.
    connect(batch_, &BatchController::stopEnded, this,
            [this](const TBatchSummary& summary, const QString& resultsFolder) {
                if (!closing_)
                    showResult(summary, resultsFolder);
            });
}

void MainWindow::createMenus()
{
    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    imagesPage_->addFileMenuItems(fileMenu_);
    fileMenu_->addSeparator();
    exitAction_ = addMenuAction(fileMenu_, "exitAction", "exit");
    exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    settingsMenu_ = menuBar()->addMenu(QString());
    settingsMenu_->setObjectName(QStringLiteral("settingsMenu"));
    imagesPage_->addSettingsMenuItems(settingsMenu_);
    settingsMenu_->addSeparator();
    resetToDefaultsAction_ = addMenuAction(settingsMenu_, "resetToDefaultsAction", nullptr);

    // HelpMenu gets two callbacks: one builds the restart arguments, the other discards pending
    // option edits and the placement instead of writing them.
    helpMenu_ = new HelpMenu(identity_, settings_,
                             {[this] { return restartArguments(); },
                              [this] {
                                  optionsPage_->dropPendingEdits();
                                  placement_->drop();
                              }},
                             this);

    // close() returns false when closeEvent ignored the event, for example when the user keeps a
    // running batch, and then the program does not quit.
    connect(exitAction_, &QAction::triggered, this, [this] {
        if (close())
            QApplication::quit();
    });
    connect(resetToDefaultsAction_, &QAction::triggered, helpMenu_, &HelpMenu::resetToDefaults);
}

void MainWindow::createKeys()
{
    // Start and STOP from either page; hidden on the images page, the button still answers.
    startStopAction_ = new QAction(this);
    startStopAction_->setObjectName(QStringLiteral("startStopAction"));
    startStopAction_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    addAction(startStopAction_);
    connect(startStopAction_, &QAction::triggered, optionsPage_, &OptionsPage::pressStartStop);
    // Enter on the images page goes on to the options once there is something to enlarge. The
    // page's tab counts as the page; on the options page Enter is left to their controls.
    nextKeyAction_ = new QAction(this);
    nextKeyAction_->setObjectName(QStringLiteral("nextKeyAction"));
    nextKeyAction_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addAction(nextKeyAction_);
    // Enabled only while the images page is current, so Enter reaches the controls of the options
    // page.
    connect(pages_, &QTabWidget::currentChanged, nextKeyAction_,
            [this](int page) { nextKeyAction_->setEnabled(page == imagesPageIndex); });
    connect(nextKeyAction_, &QAction::triggered, this, [this] {
        // Unlike Next, which goes to showOptionsPage and beeps, Enter on an empty list does
        // nothing at all.
        if (images_->count() > 0)
            showOptionsPage();
    });
}

void MainWindow::loadStartValues()
{
    setWindowTitle(identity_.title);
    settings_.Open(ChooseSettingsFolder(platform::ExecutableFolder(), identity_.companyName,
                                        identity_.productName));
    // The language must be loaded before translate() below sets the captions.
    LoadLanguage(settings_.Read(QStringLiteral("LanguageFile")));
    settings_.ReportUnreadableFile();

    translate();
    QString goneModel;
    QStringList notes;
    // LoadChoices reports through out parameters: a model that is no longer available, and other
    // notes. Both end up in one status note.
    optionsPage_->setChoices(
        LoadChoices(settings_.Access().read, identity_.upscalerFolder, &goneModel, &notes));
    if (!goneModel.isEmpty())
        notes << GoneModelNote(goneModel);
    if (!notes.isEmpty())
        status_->showNote(notes.join(QStringLiteral(" \u00b7 ")));
    pages_->setCurrentIndex(imagesPageIndex);
}

void MainWindow::translate()
{
    fileMenu_->setTitle(TranslateText("&File"));
    exitAction_->setText(TranslateText("E&xit"));
    settingsMenu_->setTitle(TranslateText("&Settings"));
    resetToDefaultsAction_->setText(TranslateText("&Reset to Defaults..."));
    helpMenu_->translate();
    updateImagesTabTitle(images_->count());
    pages_->setTabText(optionsPageIndex, TranslateText("Options"));
    imagesPage_->translate();
    optionsPage_->translate();
}

void MainWindow::updateImagesTabTitle(int count)
{
    // For example, a count of 3 gives "Images [3]", with the number formatted by ShownNumber.
    pages_->setTabText(imagesPageIndex, TranslateText("Images") + QStringLiteral(" [") +
                                            ShownNumber(count) + QLatin1Char(']'));
}

void MainWindow::showOptionsPage()
{
    // An empty list beeps and stays on the images page.
    if (images_->count() > 0) {
        pages_->setCurrentIndex(optionsPageIndex);
        optionsPage_->focusFirst();
    } else {
        platform::Beep();
    }
}

void MainWindow::showImagesPage()
{
    pages_->setCurrentIndex(imagesPageIndex);
    imagesPage_->focusList();
}

void MainWindow::compareRow(int row)
{
    // Out-of-range rows, such as the -1 that comparableRow gives when nothing is completed, are
    // ignored.
    if (row >= 0 && row < images_->count())
        comparisons_->compare(images_->entries()[static_cast<size_t>(row)]);
}

void MainWindow::showPreview()
{
    const int selected = imagesPage_->firstSelectedRow();
    // With no selection the first row is used. If the list is empty, 0 >= 0 and the warning shows.
    const int row = selected >= 0 ? selected : 0;
    if (row >= images_->count())
        // As Start says it: there is nothing to take a part of.
        platform::MessageBox(this, TranslateText("No image files have been added!"),
                             TranslateText("WARNING"), platform::TMessageIcon::Warning);
    else
        comparisons_->preview(images_->entries()[static_cast<size_t>(row)].path,
                              optionsPage_->choices());
}

void MainWindow::onChoiceEdited(TChoiceField field)
{
    // Each edited field is written to settings.ini right away, under the key StoredChoice gives
    // for it.
    const auto [key, value] = StoredChoice(optionsPage_->choices(), field);
    settings_.Write(key, value);
}

void MainWindow::onStartStopRequested()
{
    // While a batch runs, the same command stops it.
    if (batch_->isRunning()) {
        batch_->stop();
        optionsPage_->setRunning(false);
        // "Start" comes back when the stopped upscaler has really ended.
        if (batch_->isBusy())
            optionsPage_->setStartEnabled(false);
        return;
    }
    // A copy, because askBeforeStart may change its engine. It is compared with the page's choices
    // afterwards.
    TOptionChoices choices = optionsPage_->choices();
    bool enlargeAgain = false;
    // askBeforeCheck sets enlargeAgain, which CheckStart and the batch then use.
    if (!startQuestions_->askBeforeCheck(images_->entries(), enlargeAgain))
        return;
    // The cheap check runs first. Only when it passes are the start questions asked and the batch
    // started, and the batch returns a check of its own.
    TStartCheck check =
        CheckStart(images_->entries(), choices, identity_.upscalerFolder, enlargeAgain);
    if (check.refusal == TStartRefusal::None) {
        const bool go = startQuestions_->askBeforeStart(images_->entries(), choices, enlargeAgain);
        // The engine the user switched to stays chosen, whether or not the batch then starts.
        if (choices.engine != optionsPage_->choices().engine) {
            optionsPage_->setChoices(choices);
            onChoiceEdited(TChoiceField::Engine);
        }
        if (!go)
            return;
        check = batch_->start(choices, enlargeAgain);
    }
    // No refusal here means the batch has started.
    if (check.refusal == TStartRefusal::None)
        return;
    platform::MessageBox(this, check.message, TranslateText("WARNING"),
                         platform::TMessageIcon::Warning);
    // After the warning, focus goes to where the refusal can be settled: the list for no images,
    // the destination field for destination problems.
    switch (check.refusal) {
    case TStartRefusal::NoImages:
        pages_->setCurrentIndex(imagesPageIndex);
        break;
    case TStartRefusal::NoDestination:
    case TStartRefusal::DestinationNotWritable:
        optionsPage_->focusDestination();
        break;
    default:
        break;
    }
}

void MainWindow::setBatchControlsEnabled(bool enabled)
{
    // The batch addresses the list by row: entries may be added during it, not removed.
    imagesPage_->setEditingEnabled(enabled);
    optionsPage_->setLocked(!enabled);
    resetToDefaultsAction_->setEnabled(enabled);
    helpMenu_->setLanguageChangeEnabled(enabled);
}

void MainWindow::onBatchIdle()
{
    optionsPage_->setStartEnabled(true);
    setBatchControlsEnabled(true);
    status_->showIdle();
}

void MainWindow::onBatchFinished(const TBatchSummary& summary, const QString& resultsFolder)
{
    // Runs whether or not a quit is pending, so the page and status show the end of the batch.
    optionsPage_->setRunning(false);
    status_->showFinished(summary);
    // The user asked to quit: with the batch over, the question whether to stop it is settled
    // and the window closes, and a result window would only stand in its way.
    if (closing_) {
        platform::DismissConfirmation();
        return;
    }
    showResult(summary, resultsFolder);
}

void MainWindow::showResult(const TBatchSummary& summary, const QString& resultsFolder)
{
    ResultDialog dialog(summary, resultsFolder, this);
    // The comparison is offered only when the batch completed at least one row, and it uses that
    // row.
    const int last = batch_->lastCompletedRow();
    if (last >= 0)
        dialog.offerComparison();
    ShowResultDialog(dialog);
    if (dialog.comparisonChosen())
        compareRow(last);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (batch_->isRunning()) {
        // Set before the question, so a batch that finishes while the question is up dismisses it
        // and shows no result window.
        closing_ = true;
        const bool stop =
            askConfirmation(this, TranslateText("A batch is running. Stop it and quit?"),
                            TranslateText("Confirmation"));
        // A batch that ended while the question was up settled it: there is nothing to stop, and
        // the window closes.
        if (batch_->isRunning()) {
            if (!stop) {
                closing_ = false;
                event->ignore();
                return;
            }
            // This stops the batch as STOP does. closing_ stays true, so stopEnded shows no result
            // window.
            onStartStopRequested();
        }
    }
    QMainWindow::closeEvent(event);
}

QStringList MainWindow::restartArguments() const
{
    // An empty list hands nothing over to the restarted instance.
    if (images_->count() == 0)
        return {};
    return WriteRestartList(images_->entries(), pages_->currentIndex(), platform::TempFolder());
}

void MainWindow::takeStartArguments()
{
    // The options page is shown only if the handed-over window was on it and images were actually
    // listed.
    if (imagesPage_->takeStartArguments(arguments_) == optionsPageIndex && images_->count() > 0)
        showOptionsPage();
}
