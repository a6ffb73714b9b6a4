// The first page of the main window: the buttons that add images, the list of them with its keys
// and popup menu, and Next.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class ImageListModel;
class QAction;
class QDropEvent;
class QKeyEvent;
class QMenu;
class QPushButton;
class TImageListView;

class ImagesPage : public QWidget
{
    Q_OBJECT

public:
    ImagesPage(ImageListModel& images, QWidget* parent = nullptr);

    // Captions in the loaded language; the status column as wide as its longest status.
    void translate();
    // The page's commands in the window's File menu: Clear, Add Files and Add Folder.
    void addFileMenuItems(QMenu* menu);
    // Whether folders are added with their subfolders, in the window's Settings menu.
    void addSettingsMenuItems(QMenu* menu);
    // Removing rows: off while a batch runs, which addresses the list by row.
    void setEditingEnabled(bool enabled);
    // Shows the running row, unless the user has just scrolled elsewhere.
    void followRow(int row);
    void focusList();
    // Room for a path of typical length beside the size and status columns.
    QSize firstStartSize() const;
    // The first selected row, or -1.
    int firstSelectedRow() const;
    // The completed row that Space or Enter compares: the focused one, else the first selected;
    // -1 when neither is completed.
    int comparableRow() const;

    // Lists what the program was started with: the images a restarted instance handed over, or
    // names of files and folders. Returns the page the handed-over window showed, or -1.
    int takeStartArguments(const QStringList& arguments);
    // Files and folders dropped anywhere on `window` are added to the list.
    void takeDropsOn(QWidget* window);

public slots:
    void addFiles();
    void addFolder();
    void clearList();

signals:
    void nextRequested();
    void countChanged(int count);
    // Words for the status bar: what the last addition left out.
    void statusMessage(const QString& text);
    // The user asks to see a completed row's original beside its enlarged image.
    void compareRequested(int row);
    // What was dropped has been added.
    void dropTaken();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenu();
    // True when the list's key was handled and the view must not see it.
    bool handleListKey(const QKeyEvent* event);
    void openSelected();
    // Compare only offers itself for a row that has an enlarged image to show.
    void compareSelected();
    void showPropertiesOfSelected();
    void removeSelected();
    void fitStatusColumn();
    // Adds files and folders; the status bar tells which are not images the program takes.
    void addNames(const QStringList& names);
    void takeDrop(QDropEvent* event);
    // Tells what the last addition left out; `notImages`: the names it did not take at all.
    void reportLeftOut(const QStringList& notImages = {});

    ImageListModel& images_;
    QWidget* dropTarget_ = nullptr;
    QPushButton* addFilesButton_ = nullptr;
    QPushButton* addFolderButton_ = nullptr;
    TImageListView* imageList_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QAction* openFileAction_ = nullptr;
    QAction* propertiesAction_ = nullptr;
    QAction* compareAction_ = nullptr;
    QAction* removeFromListAction_ = nullptr;
    QAction* clearListAction_ = nullptr;
    QAction* fileClearAction_ = nullptr;
    QAction* fileAddFilesAction_ = nullptr;
    QAction* fileAddFolderAction_ = nullptr;
    QAction* includeSubfoldersAction_ = nullptr;
    // When the user last scrolled the list; the running row is not pulled into view then.
    QElapsedTimer lastUserScroll_;
    // The status column has room for the check's longer words, from the first row that shows
    // them until the list is emptied.
    bool fitsCheckTexts_ = false;
};
