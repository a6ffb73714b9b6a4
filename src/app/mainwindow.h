// The main window: the menus, the images and options pages, the progress and status bars, wired
// to the image list and the batch. What each part does lives in the part.
#pragma once

#include "appidentity.h"
#include "settingsstore.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <memory>

class BatchController;
class ComparisonLauncher;
class HelpMenu;
class ImageListModel;
class ImagesPage;
class OptionsPage;
class PlacementKeeper;
class QAction;
class QMenu;
class StartQuestions;
class StatusDisplay;
class QTabWidget;
class QTimer;
struct TBatchSummary;
struct TOptionChoices;
enum class TChoiceField;
namespace platform
{
class TInstanceFolder;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `arguments`: what the program was started with, after its own name.
    explicit MainWindow(TAppIdentity identity,
                        QStringList arguments = QCoreApplication::arguments().mid(1),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    // Closing while a batch runs asks first; a "yes" stops the batch as STOP does.
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void createMenus();
    void createKeys();
    void loadStartValues();
    void translate();
    void connectBatch();

    void showOptionsPage();
    void showImagesPage();
    void compareRow(int row);
    // A part of the selected image, or of the first listed one, enlarged with the options as
    // they are.
    void showPreview();
    void updateImagesTabTitle(int count);
    void onChoiceEdited(TChoiceField field);
    void onStartStopRequested();
    void onBatchIdle();
    void onBatchFinished(const TBatchSummary& summary, const QString& resultsFolder);
    // The result window, and the comparison of the last enlarged image when it is chosen there.
    void showResult(const TBatchSummary& summary, const QString& resultsFolder);
    // Every control that changes what a batch does to files: off while a batch runs.
    void setBatchControlsEnabled(bool enabled);
    void takeStartArguments();
    // The arguments that hand the image list and page to the instance a restart starts.
    QStringList restartArguments() const;

    const TAppIdentity identity_;
    QStringList arguments_;
    // settings.ini, opened at start.
    TSettingsStore settings_;
    // This instance's own folder for the upscaler's output, removed when the window goes.
    std::unique_ptr<platform::TInstanceFolder> instanceFolder_;
    std::unique_ptr<StartQuestions> startQuestions_;

    ImageListModel* images_ = nullptr;
    ComparisonLauncher* comparisons_ = nullptr;
    BatchController* batch_ = nullptr;
    QTabWidget* pages_ = nullptr;
    ImagesPage* imagesPage_ = nullptr;
    OptionsPage* optionsPage_ = nullptr;
    StatusDisplay* status_ = nullptr;
    QTimer* startArgumentsTimer_ = nullptr;
    // The window's size, position and maximised state in settings.ini.
    PlacementKeeper* placement_ = nullptr;

    QMenu* fileMenu_ = nullptr;
    QAction* exitAction_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QAction* resetToDefaultsAction_ = nullptr;
    HelpMenu* helpMenu_ = nullptr;
    // The user asked to quit during a batch, and has not taken it back: no result window shows.
    bool closing_ = false;
    // Keys without a menu item: Ctrl+Return starts or stops, Enter on the images page is Next.
    QAction* startStopAction_ = nullptr;
    QAction* nextKeyAction_ = nullptr;
};
