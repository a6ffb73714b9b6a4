/*
 * Drives the main window of an image-enlarging program through Google Test and QtTest, and checks
 * both the widgets and what settings.ini holds on disk. The fixture gives each test its own
 * program folder with the upscaler's folder laid out, points the platform layer at it, answers
 * dialogs from a script, and records the links opened and the programs started. Controls are found
 * by object name. start() rebuilds the window from the fixture's identity and stops its update
 * timer. Resetting `window` destroys the window, and that is when a write still waiting reaches
 * the file, so tests often reset before reading settings.ini. Window placement, start arguments,
 * restart lists and font shrinking are also tested as plain functions. ModelChoiceTest adds a
 * built-in engine and a user models folder under a redirected XDG_DATA_HOME.
 */
#include "about/about.h"
#include "app/appidentity.h"
#include "app/application.h"
#include "app/comparisonwindow.h"
#include "app/imagelistmodel.h"
#include "app/imagelistview.h"
#include "app/imagespage.h"
#include "app/mainwindow.h"
#include "app/optionspage.h"
#include "app/restartlist.h"
#include "app/resultdialog.h"
#include "app/settingsstore.h"
#include "app/widgetkit.h"
#include "app/windowplacement.h"
#include "batch/batchoptions.h"
#include "batch/modelcatalog.h"
#include "batch/optionchoices.h"
#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "support/testenv.h"
#include "support/waitfor.h"
#include "web/newversion.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace
{

// Chooses an item as the user does, which is what the window stores.
void pick(QComboBox* box, int item)
{
    // setCurrentIndex alone emits currentIndexChanged but never activated, which Qt emits only for
    // a user's choice; emitting it by hand takes the path that stores the option.
    box->setCurrentIndex(item);
    // The signal is emitted after the index is set, so a slot that reads currentIndex() sees the
    // new item.
    emit box->activated(item);
}

// What a tooltip reads. A long one is rich text, or it would not wrap.
QString tipText(const QString& tip)
{
    // Plain text cannot wrap, so its width in the tooltip font is checked against 420 scaled for
    // the screen. Rich text is turned into plain text and trimmed, so a comparison ignores markup
    // and surrounding whitespace.
    if (!Qt::mightBeRichText(tip)) {
        EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(tip), scaleDimension(420))
            << "one line too long to read: " << tip.toStdString();
        return tip;
    }
    return QTextDocumentFragment::fromHtml(tip).toPlainText().trimmed();
}

// The window's part of that name; a part that is missing fails the test rather than crash it.
template <typename T> T* part(const QObject& window, const char* name)
{
    // findChild searches recursively by object name. The exception is caught by Google Test, which
    // reports it as a failure of the current test, whereas a null pointer would crash the whole
    // run.
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("the window has no ") + name);
    return found;
}

// Each test gets its own program folder (settings.ini and Languages/ live there) and answers
// every dialog from a script.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trailing slash lets later paths be built by appending a bare file name, as in
        // programFolder + "settings.ini".
        programFolder = testenv::NewFolder(QStringLiteral("program")) + QLatin1Char('/');
        // As installed: an image type without its model would say so in its caption.
        layOutUpscaler();
        // The folder must be set before any window is built, because settings.ini and Languages/
        // are looked up beside the executable.
        platform::SetExecutableFolderForTesting(programFolder);
        // Messages, questions and file dialogs go to `dialogs`: its queued answers are consumed,
        // and what was shown and the beeps are recorded for the checks.
        platform::EnableDialogScriptForTesting(&dialogs);
        // The first hook records each URL handed to the desktop and the third each program
        // started; both report success. The second, for showing a path's properties, is left null
        // here.
        platform::SetShellHooksForTesting({
            [this](const QUrl& url) {
                opened << url;
                return true;
            },
            nullptr,
            [this](const QString& program, const QStringList&) {
                started << program;
                return true;
            },
        });
        // The loaded language is process-wide, so it is unloaded here so that one test's
        // translation cannot leak into the next.
        UnloadLanguageForTesting();
        // The identity is read once per test and passed to every start(), so a test may change it
        // between starts, as the online help test does with productName.
        identity = ReadAppIdentity(ShowUnhandledError);
    }
    void TearDown() override
    {
        // The window goes first, while the hooks and dialog script it may call on destruction
        // still point at this fixture's members.
        window.reset();
        platform::SetShellHooksForTesting({});
        platform::EnableDialogScriptForTesting(nullptr);
        platform::SetExecutableFolderForTesting({});
        UnloadLanguageForTesting();
    }
    void writeSettings(const QByteArray& text)
    {
        // Replaces the whole file, so each call states the complete settings a start will read.
        testenv::WriteFile(programFolder + QStringLiteral("settings.ini"), text);
    }
    MainWindow& start()
    {
        // Without this reset, make_unique would build the new window while the old one still
        // lives, and the old window's last writes would land after the new one has read
        // settings.ini.
        window.reset();
        window = std::make_unique<MainWindow>(identity, QStringList());
        // No update check leaves the machine from these tests.
        part<QTimer>("updateCheckTimer")->stop();
        return *window;
    }
    template <typename T = QWidget> T* part(const char* name) const
    {
        // The leading :: selects the free function; an unqualified call would resolve to this
        // member and recurse.
        return ::part<T>(*window, name);
    }
    QComboBox* box(const char* name) const { return part<QComboBox>(name); }
    QAction* action(const char* name) const { return part<QAction>(name); }
    QLabel* label(const char* name) const { return part<QLabel>(name); }
    OptionsPage* optionsPage() const { return part<OptionsPage>("optionsPage"); }
    ImageListModel* images() const { return part<ImageListModel>("imageListModel"); }
    QTabWidget* pages() const { return part<QTabWidget>("pages"); }
    // What a batch started now would be given.
    TBatchOptions batchOptions() const
    {
        // Combines the page's current choices with the upscaler folder in the same way a batch
        // would be given them, so expected batch values can be checked without starting one.
        return BatchOptionsOf(optionsPage()->choices(), upscalerFolder());
    }

    // settings.ini as it is on disk; empty when there is none.
    std::string storedSettings() const
    {
        // The whole file as text, so a test can compare exact bytes, including key order and the
        // trailing blank line.
        return testenv::ReadFile(programFolder + QStringLiteral("settings.ini")).toStdString();
    }
    bool storedSettingsHold(const char* text) const
    {
        // A plain substring test. For example "JpegQuality" matches whatever value follows the
        // key.
        return storedSettings().find(text) != std::string::npos;
    }
    // What settings.ini holds under `key` now, as the next start reads it.
    QString storedValue(const char* key) const
    {
        // A separate store opened on the folder reads only what reached the disk, not the window's
        // state in memory.
        TSettingsStore store;
        store.Open(programFolder);
        return store.Read(QLatin1String(key));
    }
    QString upscalerFolder() const { return programFolder + QStringLiteral("realesrgan/"); }
    // The upscaler's folder beside the program, with the models of both image types.
    void layOutUpscaler() const
    {
        // /bin/true stands as the upscaler's executable: it exists and exits successfully without
        // doing anything.
        testenv::LayOutUpscalerFolder(upscalerFolder(), QStringLiteral("/bin/true"));
    }
    // Installs or removes the fast model of the image type in the upscaler's folder.
    void setFastModel(TImageType type, bool installed) const
    {
        // Asking MissingModelFiles about an empty folder lists every file the fast model needs;
        // only their file names are used.
        const QString none = testenv::NewFolder(QStringLiteral("none")) + QLatin1Char('/');
        for (const QString& missing : MissingModelFiles(none, type, TSpeed::Fast)) {
            // Each file is placed in the upscaler's model folder. Installing writes placeholder
            // content, and removing deletes it, with any failure ignored.
            const QString file = ModelFolder(upscalerFolder()) + QFileInfo(missing).fileName();
            if (installed)
                testenv::WriteFile(file, "model");
            else
                QFile::remove(file);
        }
    }

    // Ends with '/', so file names are appended directly.
    QString programFolder;
    TAppIdentity identity;
    // Holds the queued answers (answers, fileAnswers) and the record of what was shown (shown,
    // beeps).
    platform::DialogScript dialogs;
    // Filled by the first shell hook, or by a test's own hooks.
    QList<QUrl> opened;
    QStringList started;
    // Null until start(). Reset by tests to flush pending writes, and by TearDown.
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StartsWithDefaultsAndItsOwnTitle)
{
    MainWindow& w = start();
    // The title and the version come from the identity that SetUp read.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zelmora - Grandora"));
    EXPECT_EQ(identity.version, QStringLiteral("1.0"));
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Images [0]"));
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Artwork"));
    EXPECT_EQ(box("actionBox")->currentText(), QStringLiteral("Resize and Create Copies"));
    EXPECT_EQ(box("destinationBox")->currentText(), QStringLiteral("Same Folder as Original"));
    EXPECT_TRUE(box("destinationBox")->isEnabled());
    EXPECT_TRUE(part<QRadioButton>("recycleOriginalsButton")->isChecked());
    EXPECT_TRUE(action("includeSubfoldersAction")->isChecked());
    EXPECT_TRUE(action("updateNotificationsAction")->isChecked());
    // The update notification action is shown checked but cannot be changed here.
    EXPECT_FALSE(action("updateNotificationsAction")->isEnabled());
    EXPECT_TRUE(dialogs.shown.empty());
    // Destroying a window whose options were never changed must leave no settings.ini behind.
    window.reset();
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("settings.ini")))
        << "starting and closing writes nothing: " << storedSettings();
}

// Every stored option comes back in its control, and restoring them writes nothing back.
TEST_F(MainWindowTest, RestoresEveryStoredOption)
{
    // The fast model of Photo is installed so that Speed=Fast can be shown as Fast; without it the
    // box would show best quality.
    layOutUpscaler();
    setFastModel(TImageType::Photo, true);
    const QString destination = testenv::NewFolder(QStringLiteral("dest"));
    // Each key has a value other than the default. JpegQuality=1 sits at the low end, and the
    // blank line at the end matches the file as the store writes it, so the comparison at the end
    // can be byte for byte.
    const QByteArray text =
        "[Settings]\nModel=Photo\nAction=ResizeOriginal\nDestination=" + destination.toUtf8() +
        "\nOriginalFiles=DeletePermanently\nScale=3\nOutputFormat=WebP\n"
        "JpegQuality=1\nSpeed=Fast\nEngine=Upscaler\nKeepMetadata=0\n\n";
    writeSettings(text);
    start();
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Photo"));
    EXPECT_EQ(box("actionBox")->currentText(), QStringLiteral("Resize Original"));
    // Resize Original greys the destination and its browse button, and shows what to do with the
    // originals.
    EXPECT_FALSE(box("destinationBox")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("browseButton")->isEnabled());
    EXPECT_FALSE(label("originalFilesLabel")->isHidden());
    EXPECT_EQ(box("destinationBox")->currentText(), destination);
    EXPECT_TRUE(part<QRadioButton>("deleteOriginalsButton")->isChecked());
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("3x"));
    EXPECT_EQ(box("formatBox")->currentText(), QStringLiteral("WebP"));
    EXPECT_EQ(part<QSpinBox>("qualityBox")->value(), 1);
    EXPECT_EQ(box("speedBox")->currentText(), QStringLiteral("Fast"));
    EXPECT_EQ(box("engineBox")->currentText(), QStringLiteral("Upscaler (Vulkan)"));
    EXPECT_FALSE(part<QCheckBox>("keepMetadataBox")->isChecked());
    window.reset();
    // Restoring the controls must not trigger writes: the file is still byte for byte what was
    // written.
    EXPECT_EQ(storedSettings(), text.toStdString());
}

// What LoadChoices drops comes out as the default in the controls; the table of such values is
// in the tests of the choices.
TEST_F(MainWindowTest, IgnoresStoredValuesThatMatchNothing)
{
    // Each value matches nothing: the lower-case "photo", an unknown action, a folder that does
    // not exist, an unknown originals choice, and a quality of 101.
    writeSettings("[Settings]\nModel=photo\nAction=Something\nDestination=/no/such/folder\n"
                  "OriginalFiles=Other\nJpegQuality=101\n");
    start();
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Artwork"));
    EXPECT_EQ(box("actionBox")->currentText(), QStringLiteral("Resize and Create Copies"));
    EXPECT_TRUE(label("originalFilesLabel")->isHidden());
    EXPECT_EQ(box("destinationBox")->currentText(), QStringLiteral("Same Folder as Original"));
    EXPECT_TRUE(part<QRadioButton>("recycleOriginalsButton")->isChecked());
    // 90 is the quality's default, as the next test also shows.
    EXPECT_EQ(part<QSpinBox>("qualityBox")->value(), 90);
}

TEST_F(MainWindowTest, OptionChangesAreWrittenThrough)
{
    start();
    // Item 1 of the image type is Photo, and item 0 of the action is Resize Original, which also
    // greys the destination.
    pick(box("imageTypeBox"), 1);
    pick(box("actionBox"), 0);
    EXPECT_FALSE(box("destinationBox")->isEnabled());
    part<QRadioButton>("deleteOriginalsButton")->click();
    // Only the keys that were changed are written, in the order of the changes, and each one is
    // written at once.
    EXPECT_EQ(storedSettings(), "[Settings]\nModel=Photo\nAction=ResizeOriginal\n"
                                "OriginalFiles=DeletePermanently\n\n");

    pick(box("actionBox"), 1);
    // Going back to the default action writes CreateCopies rather than removing the key.
    EXPECT_EQ(storedValue("Action"), QStringLiteral("CreateCopies"));
}

// Scale, output format, JPEG quality, speed, engine and metadata go to settings.ini by names that
// no language changes, come back at the next start, and reach the batch.
TEST_F(MainWindowTest, TheNewOptionsAreStoredRestoredAndHandedToTheBatch)
{
    layOutUpscaler();
    setFastModel(TImageType::Photo, true);
    start();
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("4x"));
    EXPECT_EQ(box("formatBox")->currentText(), QStringLiteral("Same as original"));
    EXPECT_EQ(part<QSpinBox>("qualityBox")->value(), 90);
    EXPECT_EQ(box("speedBox")->currentText(), QStringLiteral("Best quality"));
    EXPECT_EQ(box("engineBox")->currentText(), QStringLiteral("Automatic"));
    EXPECT_TRUE(part<QCheckBox>("keepMetadataBox")->isChecked());

    // Indices used: scale 0 is 2x, format 2 is JPEG, speed 1 is Fast and engine 1 is Built-in, as
    // the checks after the restart show.
    pick(box("imageTypeBox"), 1);
    pick(box("scaleBox"), 0);
    pick(box("formatBox"), 2);
    part<QSpinBox>("qualityBox")->setValue(75);
    pick(box("speedBox"), 1);
    pick(box("engineBox"), 1);
    part<QCheckBox>("keepMetadataBox")->click();
    // The quality is written after a pause, so its key is still absent here while the others are
    // already on disk.
    EXPECT_FALSE(storedSettingsHold("JpegQuality")) << "the quality waits until the arrows pause";
    const auto expectChosen = [](const TBatchOptions& options) {
        EXPECT_EQ(options.imageType, TImageType::Photo);
        EXPECT_EQ(options.scale, 2);
        EXPECT_EQ(options.outputFormat, TOutputFormat::Jpeg);
        EXPECT_EQ(options.jpegQuality, 75);
        EXPECT_EQ(options.speed, TSpeed::Fast);
        EXPECT_EQ(options.engine, TEngine::BuiltIn);
        EXPECT_FALSE(options.keepMetadata);
    };
    // The batch sees the quality of 75 at once, even though it has not been written yet.
    expectChosen(batchOptions());
    window.reset();
    // JpegQuality comes last because its pending write is flushed when the window is destroyed,
    // after the others. The stored names differ from the captions: JPEG for "JPEG", BuiltIn for
    // "Built-in (CPU)".
    EXPECT_EQ(storedSettings(), "[Settings]\nModel=Photo\nScale=2\nOutputFormat=JPEG\nSpeed=Fast\n"
                                "Engine=BuiltIn\nKeepMetadata=0\nJpegQuality=75\n\n");

    start();
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("2x"));
    EXPECT_EQ(box("formatBox")->currentText(), QStringLiteral("JPEG"));
    EXPECT_EQ(part<QSpinBox>("qualityBox")->value(), 75);
    EXPECT_EQ(box("speedBox")->currentText(), QStringLiteral("Fast"));
    EXPECT_EQ(box("engineBox")->currentText(), QStringLiteral("Built-in (CPU)"));
    EXPECT_FALSE(part<QCheckBox>("keepMetadataBox")->isChecked());
    // After the restart the same values reach the batch, so storing and restoring lose nothing.
    expectChosen(batchOptions());
}

// "Beside the originals" is kept as no folder at all, which reads back the same in every
// language. The caption that earlier versions kept instead still reads back as beside.
TEST_F(MainWindowTest, BesideTheOriginalsIsStoredAsNoFolder)
{
    const QString folder = testenv::NewFolder(QStringLiteral("dest"));
    writeSettings("[Settings]\nDestination=" + folder.toUtf8() + "\n");
    // The window is shown so that the combo box can open its popup.
    start().show();
    QComboBox* destination = box("destinationBox");
    ASSERT_EQ(destination->currentText(), folder);
    // The typed folder leaves the item current; only its popup brings the caption back.
    destination->showPopup();
    // Item 0 is made current in the popup's view, and Return accepts it just as the user would.
    destination->view()->setCurrentIndex(destination->model()->index(0, 0));
    QTest::keyClick(destination->view(), Qt::Key_Return);
    EXPECT_EQ(destination->currentText(), QStringLiteral("Same Folder as Original"));
    EXPECT_TRUE(optionsPage()->choices().besideOriginals);
    // Beside the originals, the batch gets an empty destination.
    EXPECT_EQ(batchOptions().destination, QString());
    // The destination is written after a pause, so the check polls for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedValue("Destination").isEmpty(); }, 5000));
    EXPECT_TRUE(storedSettingsHold("\nDestination=\n")) << storedSettings();

    // Both the caption and an empty value must read back as item 0, beside the originals.
    for (const char* stored : {"Same Folder as Original", ""}) {
        SCOPED_TRACE(stored);
        window.reset();
        // The trailing blank line makes the text identical to what the store would write, so an
        // unchanged file compares equal.
        const QByteArray text = QByteArray("[Settings]\nDestination=") + stored + "\n\n";
        writeSettings(text);
        start();
        EXPECT_EQ(box("destinationBox")->currentIndex(), 0);
        EXPECT_EQ(box("destinationBox")->currentText(), QStringLiteral("Same Folder as Original"));
        EXPECT_TRUE(optionsPage()->choices().besideOriginals);
        window.reset();
        EXPECT_EQ(storedSettings(), text.toStdString()) << "restoring writes nothing back";
    }
}

// A quality still waiting to be written must not bring the old settings back either.
TEST_F(MainWindowTest, ResetToDefaultsForgetsTheNewOptions)
{
    layOutUpscaler();
    setFastModel(TImageType::Photo, true);
    writeSettings("[Settings]\nModel=Photo\nScale=2\nOutputFormat=PNG\nJpegQuality=50\n"
                  "Speed=Fast\nKeepMetadata=0\n");
    start();
    // 60 is still waiting to be written when the reset is answered Yes.
    part<QSpinBox>("qualityBox")->setValue(60);
    dialogs.answers.push_back(platform::TAnswer::Yes);
    // Answering Yes removes settings.ini. Destroying the window afterwards must not write the
    // pending quality back into a new file.
    action("resetToDefaultsAction")->trigger();
    window.reset();
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("settings.ini")));

    start();
    // All choices equal a default-constructed TOptionChoices, so none of the file's values
    // survived.
    EXPECT_TRUE(optionsPage()->choices() == TOptionChoices());
    EXPECT_EQ(part<QSpinBox>("qualityBox")->value(), 90);
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("4x"));
}

// The output format is that of copies: a replaced original keeps its own, and the box says so.
// The quality counts for JPEG copies only.
TEST_F(MainWindowTest, TheOutputFormatAndQualityApplyToCopiesOnly)
{
    start();
    QComboBox* format = box("formatBox");
    auto* quality = part<QSpinBox>("qualityBox");
    // When a control is enabled its tooltip is empty. When it is greyed it carries this text.
    const QString keepsFormat = QStringLiteral("A replaced original always keeps its own format");
    // Index 0 of the action box is Replace and 1 is Copies. The format indices follow the order of
    // the format box.
    enum { Replace = 0, Copies = 1 };
    enum { Same = 0, Png = 1, Jpeg = 2, WebP = 3 };
    const struct {
        int action;
        int format;
        bool formatEnabled;
        bool qualityEnabled;
    } steps[] = {
        {Copies, Same, true, false},   {Copies, Jpeg, true, true},    {Copies, Png, true, false},
        {Copies, Jpeg, true, true},    {Replace, Jpeg, false, false}, {Copies, Jpeg, true, true},
        {Replace, WebP, false, false}, {Copies, WebP, true, false},
    };
    // The steps run in order on one window, so each one also checks the change from the step
    // before. For example Replace after Copies with JPEG greys both controls, and Copies again
    // re-enables them.
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "action " << step.action << ", format " << step.format);
        // The action is set before the format, because with Replace the format box is greyed.
        pick(box("actionBox"), step.action);
        pick(format, step.format);
        EXPECT_EQ(format->isEnabled(), step.formatEnabled);
        EXPECT_EQ(quality->isEnabled(), step.qualityEnabled);
        const QString tip = step.formatEnabled ? QString() : keepsFormat;
        EXPECT_EQ(format->toolTip(), tip);
        EXPECT_EQ(quality->toolTip(), tip);
    }
}

// Each choice says what it does, on its label and on the control, and "Keep folder structure",
// greyed by the rules, says what it waits for.
TEST_F(MainWindowTest, TheChoicesExplainThemselves)
{
    // Without it the speed's control says why Fast is not offered.
    setFastModel(TImageType::Artwork, true);
    // Without a fast model for Artwork, the speed control's tip would explain why Fast is missing
    // instead of the text listed below.
    start();
    const struct {
        const char* label;
        const char* control;
        const char* tip;
    } explained[] = {
        {"imageTypeLabel", "imageTypeBox",
         "The model that enlarges the images: one made for drawings, anime and graphics, or one "
         "for photographs"},
        {"actionLabel", "actionBox",
         "Replace each original with its enlarged image, or keep the originals and save enlarged "
         "copies"},
        {"scaleLabel", "scaleBox", "How many times wider and taller the images become"},
        {"speedLabel", "speedBox", "The fast model is much quicker but keeps a little less detail"},
        {"engineLabel", "engineBox",
         "The built-in engine runs on the processor, the upscaler on the graphics card. Automatic "
         "takes the graphics card where there is one"},
        {"nameTakenLabel", "nameTakenBox",
         "What to do when a file with the copy's name already exists: add a number to the name, "
         "skip the image, or replace the file"},
    };
    // The label and its control must carry the same explanation, whether the tip is plain or rich
    // text.
    for (const auto& e : explained) {
        SCOPED_TRACE(e.control);
        EXPECT_EQ(tipText(label(e.label)->toolTip()), QLatin1String(e.tip));
        EXPECT_EQ(tipText(part<QWidget>(e.control)->toolTip()), QLatin1String(e.tip));
    }

    // Its tip names what it waits for while it is greyed, and what it does once a folder is set.
    auto* keepTree = part<QCheckBox>("keepFolderStructureBox");
    const QString needsFolder = QStringLiteral(
        "Needs a destination folder: create copies and choose the folder they go to");
    const QString keepsTree =
        QStringLiteral("Copies of images added with a folder go into a folder of the same name "
                       "in the destination, with the subfolders below it");
    enum { Replace = 0, Copies = 1 };
    const struct {
        int action;
        const char* destination; // empty: beside the originals
        bool locked;
        bool enabled;
        // A reference to one of the two strings above, so each row is tied to one tip.
        const QString& tip;
    } steps[] = {
        {Replace, "", false, false, needsFolder},
        {Copies, "", false, false, needsFolder},
        {Copies, "/pictures/enlarged", false, true, keepsTree},
        {Copies, "/pictures/enlarged", true, false, keepsTree},
        {Replace, "/pictures/enlarged", false, false, needsFolder},
    };
    // The rows show that the box is enabled only for copies with a typed folder and no lock.
    // Locking greys it but keeps the folder tip, and Replace brings back the needs-folder tip even
    // with a folder typed.
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "action " << step.action << ", destination '"
                                        << step.destination << "', locked " << step.locked);
        // Each step starts unlocked and applies its own lock last, so one step's lock never
        // carries into the next.
        optionsPage()->setLocked(false);
        pick(box("actionBox"), step.action);
        // An empty destination means choosing item 0, the beside caption, rather than typing empty
        // text.
        if (*step.destination)
            box("destinationBox")->setEditText(QLatin1String(step.destination));
        else
            box("destinationBox")->setCurrentIndex(0);
        optionsPage()->setLocked(step.locked);
        EXPECT_EQ(keepTree->isEnabled(), step.enabled);
        EXPECT_EQ(tipText(keepTree->toolTip()), step.tip);
    }
}

// Fast is offered where the image type has a fast model. Elsewhere the box shows the best quality
// and says why, and the choice waits for a type that has one.
TEST_F(MainWindowTest, FastIsOfferedOnlyWhereTheImageTypeHasAFastModel)
{
    layOutUpscaler();
    setFastModel(TImageType::Photo, true);
    // Starts on Photo, the type with a fast model, so Fast can be chosen first.
    writeSettings("[Settings]\nModel=Photo\n");
    start();
    QComboBox* speed = box("speedBox");
    // The expected tip depends on whether the box is enabled. When greyed, it names the missing
    // files and the model folder where they belong.
    const auto expectSpeed = [&](const char* shown, TSpeed handedOn) {
        const bool offered = speed->isEnabled();
        EXPECT_EQ(speed->currentText(), QLatin1String(shown));
        EXPECT_EQ(tipText(speed->toolTip()),
                  offered ? QStringLiteral("The fast model is much quicker but keeps a little "
                                           "less detail")
                          : QStringLiteral("No fast model is installed for this image type: "
                                           "realesr-animevideov3-x4.param, "
                                           "realesr-animevideov3-x4.bin. Its files belong in the "
                                           "folder ") +
                                ModelFolder(upscalerFolder()));
        // What the batch receives, which may differ from the stored value once Fast is not
        // offered.
        EXPECT_EQ(batchOptions().speed, handedOn);
    };
    EXPECT_TRUE(speed->isEnabled());
    expectSpeed("Best quality", TSpeed::BestQuality);
    pick(speed, 1);
    expectSpeed("Fast", TSpeed::Fast);

    // Artwork has no fast model here, so the box greys and shows best quality.
    pick(box("imageTypeBox"), 0);
    EXPECT_FALSE(speed->isEnabled());
    expectSpeed("Best quality", TSpeed::BestQuality);
    // The stored choice stays Fast while the box shows best quality, so it comes back with a type
    // that has a fast model.
    EXPECT_EQ(storedValue("Speed"), QStringLiteral("Fast"));

    // Back on Photo, Fast reappears without being picked again.
    pick(box("imageTypeBox"), 1);
    EXPECT_TRUE(speed->isEnabled());
    expectSpeed("Fast", TSpeed::Fast);

    // The fast model is installed while the window runs. Choosing Artwork again looks for it anew,
    // and the waiting Fast choice applies.
    setFastModel(TImageType::Artwork, true);
    pick(box("imageTypeBox"), 0);
    EXPECT_TRUE(speed->isEnabled());
    expectSpeed("Fast", TSpeed::Fast);
}

// A burst of typing costs one write, made when the typing pauses or the window goes.
TEST_F(MainWindowTest, TypingADestinationWritesOnceTheTypingPauses)
{
    start();
    const QString settings = programFolder + QStringLiteral("settings.ini");
    QComboBox* destination = box("destinationBox");
    // Clears the text first, so the keystrokes build exactly "/tmp/out"; setting it does not write
    // either.
    destination->setEditText(QString());
    // The keystrokes arrive faster than the pause the write waits for, so no write happens in
    // between.
    QTest::keyClicks(destination->lineEdit(), QStringLiteral("/tmp/out"));
    EXPECT_FALSE(QFile::exists(settings)) << "no write while typing";
    // Polls for up to five seconds for the write that follows the pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(settings); }, 5000));
    EXPECT_EQ(storedValue("Destination"), QStringLiteral("/tmp/out"));

    // One more key starts a new wait. Destroying the window must flush it instead of dropping it.
    QTest::keyClick(destination->lineEdit(), Qt::Key_2);
    window.reset();
    EXPECT_TRUE(storedSettingsHold("Destination=/tmp/out2")) << storedSettings();
}

// A settings.ini that cannot be read still gives the whole window on defaults and one message
// naming it; the file stays as it was through option changes, typing and closing.
struct UnreadableSettings {
    // Becomes the suffix of the instantiated test's name.
    const char* name;
    // Creates the unreadable entry at the settings.ini path before the window starts.
    void (*make)(const QString& path);
};

class MainWindowUnreadableSettingsTest : public MainWindowTest,
                                         public ::testing::WithParamInterface<UnreadableSettings>
{
};

TEST_P(MainWindowUnreadableSettingsTest, StartsWholeOnDefaultsAndLeavesTheFileAlone)
{
    const QString path = programFolder + QStringLiteral("settings.ini");
    // The entry is created before start(), so the window meets it on its first read.
    GetParam().make(path);
    // A snapshot of the entry, compared at the end to show that nothing replaced or rewrote it.
    const QByteArray before = testenv::EntryState(path);

    start();
    // Two items in each box show that the window was built in full despite the failed read.
    EXPECT_EQ(box("imageTypeBox")->count(), 2);
    EXPECT_EQ(box("actionBox")->count(), 2);
    EXPECT_EQ(box("destinationBox")->currentText(), QStringLiteral("Same Folder as Original"));
    EXPECT_FALSE(part<QPushButton>("startStopButton")->text().isEmpty());
    EXPECT_EQ(label("imageTypeLabel")->text(), QStringLiteral("Image Type:"));
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Images [0]"));
    // Exactly one message, and it names the path, so the user knows which file is at fault.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains(path)) << dialogs.shown[0].text.toStdString();

    // Option changes, a radio click and typing would each normally write settings.ini.
    pick(box("imageTypeBox"), 1);
    part<QRadioButton>("deleteOriginalsButton")->click();
    box("destinationBox")->setEditText(QString());
    QTest::keyClicks(box("destinationBox")->lineEdit(), QStringLiteral("/tmp/out"));
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Photo"));
    // Destroying the window flushes pending writes, so this is the last moment a write could
    // happen.
    window.reset();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(testenv::EntryState(path), before);
}

// Three ways to be unreadable: a folder where the file belongs, a link to a device that never
// ends, and a file with every permission removed.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, MainWindowUnreadableSettingsTest,
    ::testing::Values(UnreadableSettings{"Folder", [](const QString& p) { QDir().mkpath(p); }},
                      UnreadableSettings{
                          "LinkToDevZero",
                          [](const QString& p) { QFile::link(QStringLiteral("/dev/zero"), p); }},
                      UnreadableSettings{"NoReadPermission",
                                         [](const QString& p) {
                                             // Holds valid content, so only the missing read
                                             // permission makes it unreadable.
                                             testenv::WriteFile(p, "[Settings]\nModel=Photo\n");
                                             QFile::setPermissions(p, {});
                                         }}),
    [](const ::testing::TestParamInfo<UnreadableSettings>& info) { return info.param.name; });

// The image type is stored by name, whatever the language, and a caption stored by an earlier
// version in any shipped language is still understood.
TEST_F(MainWindowTest, TheImageTypeSurvivesALanguageSwitch)
{
    // Two language files give Artwork and Photo their own captions in each language.
    testenv::WriteFile(programFolder + QStringLiteral("Languages/German.lang.txt"),
                       "{Artwork}Illustration\n{Photo}Foto\n");
    testenv::WriteFile(programFolder + QStringLiteral("Languages/Turkish.lang.txt"),
                       "{Artwork}\xc3\x87izim\n{Photo}Foto\xc4\x9fraf\n");
    // The German file is loaded at the start, so the box shows its captions.
    writeSettings("[Settings]\nLanguageFile=German.lang.txt\n");
    start();
    pick(box("imageTypeBox"), 1);
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Foto"));
    // The stored value is the language-free name, not the caption shown.
    EXPECT_EQ(storedValue("Model"), QStringLiteral("Photo"));
    window.reset();
    UnloadLanguageForTesting();
    // A different language reads the same name back to the same item.
    writeSettings("[Settings]\nLanguageFile=Turkish.lang.txt\nModel=Photo\n");
    start();
    EXPECT_EQ(box("imageTypeBox")->currentIndex(), 1);

    struct Case {
        const char* stored;
        int expected;
    } cases[] = {{"Foto\xc4\x9fraf", 1}, {"Foto", 1}, {"Illustration", 0}, {"Unknown", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        window.reset();
        // Unloaded before each start, so the match does not rely on a language still loaded from
        // an earlier start.
        UnloadLanguageForTesting();
        writeSettings(QByteArray("[Settings]\nModel=") + c.stored + "\n");
        start();
        EXPECT_EQ(box("imageTypeBox")->currentIndex(), c.expected);
    }
}

TEST_F(MainWindowTest, StartsInTheStoredLanguage)
{
    // Translates the tab, the start button, Photo, and a very long Image Type label. "&Next" has
    // no entry.
    testenv::WriteFile(
        programFolder + QStringLiteral("Languages/German.lang.txt"),
        "{Images}Bilder\n{S&tart}&Starten\n{Photo}Foto\n{Image Type:}Ein sehr, sehr langer "
        "Text f\xc3\xbcr den Bildtyp, zu lang f\xc3\xbcr jede Spalte:\n");
    // The stored model is the German caption, and it still selects Photo.
    writeSettings("[Settings]\nLanguageFile=German.lang.txt\nModel=Foto\n");
    start();
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Bilder [0]"));
    EXPECT_EQ(part<QPushButton>("startStopButton")->text(), QStringLiteral("&Starten"));
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Foto"));
    // A text with no translation keeps its source text, accelerator mark included.
    EXPECT_EQ(part<QPushButton>("nextButton")->text(), QStringLiteral("&Next"));
    // A label too long for the widest column is shrunk to fit it, never below one point; the
    // column widens for it, so the others keep their size.
    QLabel* imageType = label("imageTypeLabel");
    const QFontMetrics metrics(imageType->font());
    // The column has widened past its base width of 105 scaled for the screen.
    EXPECT_GT(imageType->width(), scaleDimension(105));
    // The labels share one column, so the action label takes the widened width too.
    EXPECT_EQ(label("actionLabel")->width(), imageType->width());
    // Either the shrunk text fits, or the font has reached its floor of one point.
    EXPECT_TRUE(metrics.horizontalAdvance(imageType->text()) <= imageType->width() ||
                imageType->font().pointSize() == 1);
    // Only the long label is shrunk; the others keep their size.
    EXPECT_LT(imageType->font().pointSize(), label("actionLabel")->font().pointSize());
}

TEST_F(MainWindowTest, LanguageSettingOutsideTheFolderLoadsNothing)
{
    // The file sits in the program folder, one level above Languages, and the setting climbs to it
    // with "../".
    testenv::WriteFile(programFolder + QStringLiteral("Evil.lang.txt"), "{S&tart}Pwned\n");
    writeSettings("[Settings]\nLanguageFile=../Evil.lang.txt\n");
    start();
    // The start button keeps its source caption, so the file was not loaded.
    EXPECT_EQ(part<QPushButton>("startStopButton")->text(), QStringLiteral("S&tart"));
}

TEST(WidgetKit, ShrinkStopsAtOnePoint)
{
    // The text cannot fit a width of 1 at any size, so shrinking must stop at the floor.
    QLabel label(QStringLiteral("A label far too wide for any width"));
    label.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    shrinkFontToFit(&label, 1);
    // One point is the floor reached for a width of 1.
    EXPECT_EQ(label.font().pointSize(), 1);
    label.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    shrinkFontToFit(&label, 10000);
    // With plenty of room the font keeps its 12 points.
    EXPECT_EQ(label.font().pointSize(), 12);
}

TEST_F(MainWindowTest, NextNeedsImagesAndBackReturns)
{
    start();
    auto* next = part<QPushButton>("nextButton");
    // On an empty list, Next stays on the first page and beeps once.
    next->click();
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(dialogs.beeps, 1);

    // The file need not exist to be listed. The tab caption counts the rows.
    images()->appendFiles({QStringLiteral("/x/a.png")});
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Images [1]"));
    next->click();
    EXPECT_EQ(pages()->currentIndex(), 1);
    // The beep count is unchanged, so this time Next went ahead without complaint.
    EXPECT_EQ(dialogs.beeps, 1);
    part<QPushButton>("backButton")->click();
    EXPECT_EQ(pages()->currentIndex(), 0);

    // Clearing empties the model and sets the count in the tab caption back to zero.
    action("fileClearAction")->trigger();
    EXPECT_EQ(images()->count(), 0);
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Images [0]"));
}

// With the keyboard alone: Tab leaves the list, Ctrl+O adds files, Enter goes on to the options
// with the focus on their first control, Tab walks them top to bottom, Ctrl+Return starts.
TEST_F(MainWindowTest, TheKeyboardAloneReachesEveryStep)
{
    MainWindow& w = start();
    w.show();
    // Keyboard focus only follows an active window. processEvents lets the focus and show events
    // finish before keys are sent.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QCoreApplication::processEvents();

    auto* list = part<TImageListView>("imageList");
    auto* next = part<QPushButton>("nextButton");
    list->setFocus();
    // Tab leaves the list straight for Next, and Shift+Tab returns.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
    QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), list);

    // Enter on an empty list does nothing; Ctrl+Return says there is nothing to enlarge.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(pages()->currentIndex(), 0);
    // Ctrl+Return starts a batch. With no images this gives the one message checked below.
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("No image files have been added!"));

    const QString image = testenv::NewFolder(QStringLiteral("images")) + QStringLiteral("/a.png");
    testenv::WriteFile(image, "x");
    // The scripted file dialog answers the Ctrl+O that follows with this file.
    dialogs.fileAnswers.push_back({image});
    QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(images()->count(), 1);

    QComboBox* imageType = box("imageTypeBox");
    // With an image listed, Return moves to the options and puts the focus on their first control.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(pages()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), imageType);
    // Each Tab must land on the next control in the listed order.
    for (QWidget* following : std::initializer_list<QWidget*>{
             box("modelBox"), part<QPushButton>("modelsFolderButton"), box("actionBox")}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), following) << following->objectName().toStdString();
    }
    // Enter on the options page is theirs: it goes nowhere.
    QTest::keyClick(box("actionBox"), Qt::Key_Return);
    EXPECT_EQ(pages()->currentIndex(), 1);

    // Below the first options, the new ones follow in the order they are shown, and each label's
    // accelerator reaches its control.
    layOutUpscaler();
    setFastModel(TImageType::Photo, true);
    pick(imageType, 1);
    pick(box("formatBox"), 2);
    // The browse button sits just above the controls that the chain checks.
    part<QPushButton>("browseButton")->setFocus();
    auto* quality = part<QSpinBox>("qualityBox");
    auto* keepMetadata = part<QCheckBox>("keepMetadataBox");
    for (QWidget* following : std::initializer_list<QWidget*>{
             part<QLineEdit>("copyNameEdit"), box("nameTakenBox"), box("scaleBox"),
             box("formatBox"), quality, box("speedBox"), box("engineBox"), keepMetadata}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), following) << following->objectName().toStdString();
    }
    // Each Alt+letter is a label's accelerator and moves the focus to that label's control,
    // whatever had it before.
    const std::pair<Qt::Key, QWidget*> accelerators[] = {
        {Qt::Key_M, box("modelBox")},
        {Qt::Key_A, box("scaleBox")},
        {Qt::Key_O, box("formatBox")},
        {Qt::Key_Q, quality},
        {Qt::Key_P, box("speedBox")},
        {Qt::Key_N, box("engineBox")},
        {Qt::Key_C, part<QLineEdit>("copyNameEdit")},
        {Qt::Key_W, box("nameTakenBox")}};
    for (const auto& [key, control] : accelerators) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
    }
    // Alt+K toggles the metadata box rather than only focusing it. The change is polled for, and
    // it is stored as "0".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keepMetadata->isChecked(); }, 2000));
    EXPECT_EQ(storedValue("KeepMetadata"), QStringLiteral("0"));
    // Beside the originals there is no tree to keep: the box is off until a folder is chosen.
    auto* keepFolders = part<QCheckBox>("keepFolderStructureBox");
    EXPECT_FALSE(keepFolders->isEnabled());
    // A typed folder enables the folder structure box, which the check after it depends on.
    box("destinationBox")->setEditText(testenv::NewFolder(QStringLiteral("dest")));
    ASSERT_TRUE(keepFolders->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keepFolders->isChecked(); }, 2000));
    // This key is stored as "false", unlike KeepMetadata, which is stored as "0".
    EXPECT_EQ(storedValue("KeepFolderStructure"), QStringLiteral("false"));

    // The shortcuts are the desktop's usual ones, and the menus show them.
    EXPECT_EQ(action("addFilesAction")->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(action("addFolderAction")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    EXPECT_EQ(action("exitAction")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(action("onlineHelpAction")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(action("removeFromListAction")->shortcut(), QKeySequence(QKeySequence::Delete));
}

// The list shows where each file is, keeps a failed row's reason on its status, and tells an
// empty list how to fill it, in the user's language and without the buttons' accelerator marks.
TEST_F(MainWindowTest, ListCellsShowTheFullPathAndTheEmptyListItsHint)
{
    // The hint's %s markers take the two button captions, and the captions carry accelerator marks
    // that the hint must drop.
    testenv::WriteFile(programFolder + QStringLiteral("Languages/German.lang.txt"),
                       "{&Add Files...}D&ateien hinzufügen...\n{Add F&older...}&Ordner "
                       "hinzufügen...\n{Drop images or folders here, or use %s / %s}Hierher "
                       "ziehen oder %s / %s\n");
    writeSettings("[Settings]\nLanguageFile=German.lang.txt\n");
    start();
    // The hint reads "D&ateien…" and "&Ordner…" without their '&'.
    EXPECT_EQ(part<TImageListView>("imageList")->EmptyHint(),
              QStringLiteral("Hierher ziehen oder Dateien hinzufügen... / Ordner hinzufügen..."));

    const QString folder = testenv::NewFolder(QStringLiteral("images"));
    // The current folder is changed so that the relative "a.png" resolves inside `folder`. It is
    // set back at the end.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    // Real images: the background check finds nothing to say of them, whenever it reports.
    testenv::WriteImage(folder + QStringLiteral("/a.png"), 4, 4);
    testenv::WriteImage(folder + QStringLiteral("/b.png"), 4, 4);
    ImageListModel* model = images();
    // One relative and one absolute name; both must show the absolute path.
    model->appendFiles({QStringLiteral("a.png"), folder + QStringLiteral("/b.png")});
    model->setResult(0, QStringLiteral("Failed"), false,
                     QStringLiteral("The upscaler could not read the image"));
    // Reads the tooltip of one cell, which is where the full path and the reason live.
    const auto tip = [&](int row, int column) {
        return model->index(row, column).data(Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(tip(0, ImageListModel::FilenameColumn), folder + QStringLiteral("/a.png"));
    // The size cell shows the same full path as the name cell.
    EXPECT_EQ(tip(0, ImageListModel::SizeColumn), folder + QStringLiteral("/a.png"));
    EXPECT_EQ(tip(0, ImageListModel::StatusColumn),
              QStringLiteral("The upscaler could not read the image"));
    EXPECT_EQ(tip(1, ImageListModel::FilenameColumn), folder + QStringLiteral("/b.png"));
    // A row without a result has no status tooltip.
    EXPECT_EQ(tip(1, ImageListModel::StatusColumn), QString());
    QDir::setCurrent(before);
}

// A screen reader announces every window of the program as a window or a dialog, by its title.
TEST_F(MainWindowTest, EveryWindowIsAnnouncedAsAWindowByItsTitle)
{
    MainWindow& main = start();
    // Built on the heap with main as parent, so main's destruction deletes it. The two dialogs
    // below live on the stack.
    auto* comparison = new ComparisonWindow(TSettingsAccess{}, &main);
    TNewVer notice(&main, QStringLiteral("Grandora"), QStringLiteral("9.9"), QString(), QString());
    ResultDialog result(TBatchSummary{}, QString(), &main);
    const std::pair<const char*, QWidget*> windows[] = {
        {"main", &main}, {"comparison", comparison}, {"new version", &notice}, {"result", &result}};
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        // Qt's accessibility layer gives what a screen reader would see of each window.
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(window);
        ASSERT_TRUE(announced);
        EXPECT_TRUE(announced->role() == QAccessible::Window ||
                    announced->role() == QAccessible::Dialog)
            << announced->role();
        EXPECT_FALSE(window->windowTitle().isEmpty());
        // The announced name is the window's title, which must not be empty.
        EXPECT_EQ(announced->text(QAccessible::Name), window->windowTitle());
    }
}

// Space and Enter compare the completed row that has the keyboard focus, selected or not; Enter
// on a row that is not completed is still Next.
TEST_F(MainWindowTest, SpaceAndEnterCompareTheFocusedCompletedRow)
{
    MainWindow& main = start();
    main.show();
    const QString folder = testenv::NewFolder(QStringLiteral("compared")) + QLatin1Char('/');
    // Row 0 is completed and has an enlarged image to compare with. Row 1, added below, is a plain
    // file.
    TImageEntry done;
    done.path = testenv::WriteImage(folder + QStringLiteral("a.png"), 8, 8);
    done.enlarged = testenv::WriteImage(folder + QStringLiteral("a-big.png"), 32, 32);
    done.status = QStringLiteral("Completed");
    done.completed = true;
    images()->appendEntry(done);
    images()->appendFiles({testenv::WriteImage(folder + QStringLiteral("b.png"), 8, 8)});
    auto* page = main.findChild<ImagesPage*>();
    auto* list = part<TImageListView>("imageList");
    // Records each comparison request together with its row.
    QSignalSpy compared(page, &ImagesPage::compareRequested);
    auto* pages = part<QTabWidget>("pages");

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        list->clearSelection();
        // NoUpdate moves the current index without selecting, so the test shows that focus, not
        // selection, decides.
        list->selectionModel()->setCurrentIndex(images()->index(0, 0),
                                                QItemSelectionModel::NoUpdate);
        list->setFocus();
        compared.clear();
        QTest::keyClick(list, key);
        ASSERT_EQ(compared.size(), 1) << key;
        EXPECT_EQ(compared.first().first().toInt(), 0);
        // Comparing keeps the images page; only the signal fires.
        EXPECT_EQ(pages->currentIndex(), 0);
    }

    // Row 1 has no enlarged image, so Return falls through to Next, and the list is not empty.
    list->selectionModel()->setCurrentIndex(images()->index(1, 0), QItemSelectionModel::NoUpdate);
    compared.clear();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(compared.isEmpty());
    EXPECT_EQ(pages->currentIndex(), 1) << "Enter on a row not enlarged goes on to the options";
}

// A row says why it failed, or what its enlarged image lost, after its status; the path the row
// shows already is left out of the words, and the hover keeps them whole.
TEST_F(MainWindowTest, ARowShowsItsReasonAfterItsStatus)
{
    start();
    ImageListModel* model = images();
    // The row's path is /p/a.png, which the cases strip from the reasons.
    model->appendFiles({QStringLiteral("/p/a.png")});
    const struct {
        const char* status;
        const char* reason;
        const char* shown;
    } cases[] = {
        {"Failed", "Not an image the program can read: /p/a.png",
         "Failed: Not an image the program can read"},
        {"Failed", "The upscaler could not read /p/a.png in time",
         "Failed: The upscaler could not read a.png in time"},
        {"Failed", "The upscaler crashed", "Failed: The upscaler crashed"},
        {"Completed", "The metadata could not be kept",
         "Completed: The metadata could not be kept"},
        {"Completed", "", "Completed"},
    };
    // A full path at the end is dropped together with its colon, and a path inside the text
    // becomes the bare file name. An empty reason leaves the status alone, and the tooltip always
    // keeps the reason whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        model->setResult(0, QString::fromUtf8(c.status), false, QString::fromUtf8(c.reason));
        const QModelIndex cell = model->index(0, ImageListModel::StatusColumn);
        EXPECT_EQ(cell.data().toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromUtf8(c.reason));
    }
}

// The window opens where it was, as large as it was and maximised if it was; a place that lies
// on no screen of today gives way to the middle of the primary screen.
TEST_F(MainWindowTest, TheWindowPlacementRoundTripsAndFallsBackWhereNoScreenShowsIt)
{
    MainWindow& first = start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A first start fits inside the primary screen's available area.
    EXPECT_TRUE(screen.contains(first.geometry()));
    first.show();
    // Sizes the window can take: no smaller than it allows, no larger than the screen.
    const QRect moved(screen.topLeft() + QPoint(20, 10), first.minimumSize() + QSize(40, 10));
    const QSize elsewhere = first.minimumSize() + QSize(20, 5);
    ASSERT_TRUE(screen.contains(moved));
    first.setGeometry(moved);
    // The placement is written after a pause, so the check polls for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedSettingsHold("WindowPlacement"); }, 5000));
    window.reset();
    // start() resets first, so the new window reads the placement the old one left.
    EXPECT_EQ(start().geometry(), moved);

    window.reset();
    // A place far outside every screen, with the maximised flag set to 1.
    writeSettings(QStringLiteral("[Settings]\nWindowPlacement=-20000,-20000,%1,%2,1\n")
                      .arg(elsewhere.width())
                      .arg(elsewhere.height())
                      .toUtf8());
    MainWindow& offScreen = start();
    // The stored size survives, only the position is replaced: centred on the primary screen, and
    // maximised.
    EXPECT_EQ(offScreen.geometry().size(), elsewhere);
    EXPECT_EQ(offScreen.geometry().center(), screen.center());
    EXPECT_TRUE(offScreen.windowState() & Qt::WindowMaximized);
}

TEST(WindowPlacement, ParsesOnlyWholePlacementsAndPlacesOnlyWhereAScreenShows)
{
    // Stored as x,y,width,height and then 1 for maximised, negative positions included.
    EXPECT_EQ(WindowPlacementText({QRect(-5, 7, 900, 600), true}),
              QStringLiteral("-5,7,900,600,1"));
    const auto parsed = ParseWindowPlacement(QStringLiteral("-5,7,900,600,1"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->geometry, QRect(-5, 7, 900, 600));
    EXPECT_TRUE(parsed->maximized);
    // Rejected: empty text, four fields, a zero width, a flag other than 0 or 1, a non-number, and
    // six fields.
    for (const char* bad : {"", "1,2,3,4", "1,2,0,4,0", "1,2,3,4,2", "a,2,3,4,0", "1,2,3,4,0,5"})
        EXPECT_FALSE(ParseWindowPlacement(QLatin1String(bad))) << bad;

    // A primary screen and a second one to its right.
    const QList<QRect> screens = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    const QSize firstStart(960, 640);
    const struct {
        std::optional<QRect> stored;
        QRect expected;
    } cases[] = {
        {std::nullopt, QRect(320, 180, 960, 640)},                // first start
        {QRect(100, 50, 800, 600), QRect(100, 50, 800, 600)},     // where it was
        {QRect(1700, 100, 800, 600), QRect(1700, 100, 800, 600)}, // on the second screen
        {QRect(1500, 100, 800, 600), QRect(400, 200, 800, 600)},  // across both: centred
        {QRect(5000, 5000, 800, 600), QRect(400, 200, 800, 600)}, // a screen that is gone
        {QRect(0, 0, 3000, 2000), QRect(320, 180, 960, 640)},     // larger than any screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceWindow(c.stored, screens, firstStart), c.expected);
    // A primary screen smaller than the first-start size gets the window at the screen's own
    // rectangle, 800×500 at the origin.
    EXPECT_EQ(PlaceWindow(std::nullopt, {QRect(0, 0, 800, 500)}, firstStart),
              QRect(0, 0, 800, 500));
}

// A second window goes beside the first where the screen has room: right of it, else left, its
// top level with the first's as far as the screen allows.
TEST(WindowPlacement, ASecondWindowGoesBesideTheFirstWhereTheScreenHasRoom)
{
    // A 1920×1080 screen, and a second window of 800×600 in every case.
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(800, 600);
    const struct {
        const char* name;
        QRect main;
        std::optional<QRect> expected;
    } cases[] = {
        {"room on the right", QRect(100, 100, 800, 600), QRect(900, 100, 800, 600)},
        {"room only on the left", QRect(1000, 100, 800, 600), QRect(200, 100, 800, 600)},
        {"low on the screen", QRect(100, 700, 800, 300), QRect(900, 480, 800, 600)},
        {"no room either side", QRect(500, 100, 900, 600), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceBeside(c.main, size, screen), c.expected);
    }
    // A window taller than the screen has no place beside the other.
    EXPECT_EQ(PlaceBeside(QRect(0, 0, 100, 100), QSize(800, 2000), screen), std::nullopt);
}

TEST(StartArguments, OnlyTheOptionFirstWithAListOfOursIsTheRestartList)
{
    // The folder in which this instance looks for restart lists.
    const QString ours = QStringLiteral("/cache/tmp/");
    const QString list = ours + QStringLiteral("restart-list-abc123");
    // Puts the restart list first, even when empty, so each expectation shows both results in one
    // list.
    const auto parse = [&](const QStringList& arguments) {
        const TStartArguments start = ParseStartArguments(arguments, ours);
        return QStringList{start.restartList} + start.names;
    };
    const QString option = QStringLiteral("--restore-list");
    const QString a = QStringLiteral("a.png");
    // The option first, followed by a list in our folder, is taken as the restart list. Files
    // after it remain names.
    EXPECT_EQ(parse({option, list}), (QStringList{list}));
    EXPECT_EQ(parse({option, list, a}), (QStringList{list, a}));
    // Files that merely look like the option are names.
    EXPECT_EQ(parse({a, option, list}), (QStringList{QString(), a, option, list}));
    // The same name in another folder, another file in our folder, and the option with no path all
    // leave the restart list empty.
    EXPECT_EQ(parse({option, QStringLiteral("/elsewhere/restart-list-abc123")}),
              (QStringList{QString(), option, QStringLiteral("/elsewhere/restart-list-abc123")}));
    EXPECT_EQ(parse({option, ours + QStringLiteral("other")}),
              (QStringList{QString(), option, ours + QStringLiteral("other")}));
    EXPECT_EQ(parse({option}), (QStringList{QString(), option}));
    // With no folder of our own given, nothing is taken as a restart list.
    EXPECT_EQ(ParseStartArguments({option, list}, QString()).restartList, QString());
}

// The list handed to the next instance keeps each image's folder of origin; a list that an
// earlier version wrote, without origins, still reads.
TEST(RestartList, KeepsOriginsAndReadsEarlierLists)
{
    const QString folder = testenv::NewFolder(QStringLiteral("restart")) + QLatin1Char('/');
    // Two images share the same origin and file name in different subfolders. The one in between
    // has no origin.
    TImageEntries images(3);
    images[0].path = QStringLiteral("/lib/Trip/a/IMG_1.png");
    images[0].origin = QStringLiteral("/lib/Trip");
    images[0].completed = true;
    images[1].path = QStringLiteral("/loose/single.png");
    images[2].path = QStringLiteral("/lib/Trip/b/IMG_1.png");
    images[2].origin = QStringLiteral("/lib/Trip");
    // Page 1 is written with the images. The result is the arguments for the next start: the
    // option and the list's path.
    const QStringList arguments = WriteRestartList(images, 1, folder);
    ASSERT_EQ(arguments.size(), 2);
    const std::optional<TRestartList> list = TakeRestartList(arguments[1]);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->page, 1);
    ASSERT_EQ(list->images.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->images[i].path, images[i].path);
        EXPECT_EQ(list->images[i].origin, images[i].origin);
        EXPECT_EQ(list->images[i].completed, images[i].completed);
    }
    // Taking the list deletes its file, so one list is used only once.
    EXPECT_FALSE(QFile::exists(arguments[1]));

    const QString earlier = folder + QStringLiteral("restart-list-earlier");
    // A header, the page, then entries that each begin with 1 or 0 for completed. \000 is a NUL
    // that separates them, and sizeof keeps the final NUL as well.
    static const char earlierList[] = "Grandora image list 1\n0\n1/p/a.png\0000/p/b c.png";
    testenv::WriteFile(earlier, QByteArray(earlierList, sizeof earlierList));
    const std::optional<TRestartList> old = TakeRestartList(earlier);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->images.size(), 2u);
    EXPECT_EQ(old->images[0].path, QStringLiteral("/p/a.png"));
    EXPECT_TRUE(old->images[0].completed);
    EXPECT_EQ(old->images[1].path, QStringLiteral("/p/b c.png"));
    EXPECT_FALSE(old->images[1].completed);
    // An entry from this older format has an empty origin.
    EXPECT_EQ(old->images[1].origin, QString());

    // A version this one does not know is not read as something else.
    testenv::WriteFile(earlier, "Grandora image list 3\n0\n0/p/a.png");
    EXPECT_FALSE(TakeRestartList(earlier));
}

TEST_F(MainWindowTest, OnlineHelpOpensTheProductsPage)
{
    start();
    // The help address is built from the identity's web host and the product name.
    action("onlineHelpAction")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(),
              QStringLiteral("http://%1/help/grandora/").arg(identity.webHost));
    // A product name with a space and capitals becomes a lower-case, hyphenated path segment.
    identity.productName = QStringLiteral("Grandora Pro");
    // start() destroys the previous window, so the new one reads the changed identity.
    start();
    action("onlineHelpAction")->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].path(), QStringLiteral("/help/grandora-pro/"));
}

TEST_F(MainWindowTest, ResetToDefaultsAsksFirst)
{
    writeSettings("[Settings]\nModel=Photo\n");
    start();
    QAction* reset = action("resetToDefaultsAction");
    // No keeps settings.ini and starts nothing. The question is still recorded once.
    dialogs.answers.push_back(platform::TAnswer::No);
    reset->trigger();
    EXPECT_TRUE(QFile::exists(programFolder + QStringLiteral("settings.ini")));
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Restart Application?"));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("Confirmation"));

    // Yes removes settings.ini and starts the program's executable again.
    dialogs.answers.push_back(platform::TAnswer::Yes);
    reset->trigger();
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("settings.ini")));
    EXPECT_EQ(started, QStringList{platform::ExecutablePath()});
}

TEST_F(MainWindowTest, AboutShowsTheAboutBoxModallyWithTheProgramsValues)
{
    MainWindow& w = start();
    // The license file must exist beside the program for the license action to hand it to the
    // shell hook.
    testenv::WriteFile(programFolder + QStringLiteral("license.txt"), "MIT License\n");
    QString title, name, link;
    // Runs inside the modal loop of the box; whatever is modal is closed so the test never hangs.
    QTimer::singleShot(0, &w, [&] {
        // A zero-delay timer fires only once the about box's modal loop runs events, so the box is
        // up by then.
        QWidget* modal = QApplication::activeModalWidget();
        auto* about = qobject_cast<TAboutBox*>(modal);
        if (!about) {
            ADD_FAILURE() << "no about box is shown";
            if (modal)
                modal->close();
            return;
        }
        title = about->windowTitle();
        name = about->nameLabel->text();
        link = about->webLink->text();
        // The license action opens the file through the shell hook, checked below as the one URL
        // opened.
        about->licenseAction->trigger();
        // OK ends the modal loop, so trigger() below returns.
        about->okButton->click();
    });
    action("aboutAction")->trigger();
    EXPECT_EQ(title, QStringLiteral("About Grandora"));
    EXPECT_EQ(name, QStringLiteral("Grandora 1.0"));
    EXPECT_EQ(link, identity.webHost);
    EXPECT_EQ(opened,
              QList<QUrl>{QUrl::fromLocalFile(programFolder + QStringLiteral("license.txt"))});
    // The box's deletion is deferred, so it is run here before the check that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.findChildren<TAboutBox*>().isEmpty());
}

} // namespace

// An image type without its model says so in the list it is chosen from, and what to install
// where; a model installed while the program runs shows when the page comes back.
TEST_F(MainWindowTest, AnImageTypeWithoutItsModelSaysSoWhereItIsChosen)
{
    // An empty folder makes MissingModelFiles list every file of the Artwork model, not only those
    // of its fast model.
    const QString none = testenv::NewFolder(QStringLiteral("none")) + QLatin1Char('/');
    const QStringList artworkModel = MissingModelFiles(none, TImageType::Artwork);
    for (const QString& file : artworkModel)
        QFile::remove(ModelFolder(upscalerFolder()) + QFileInfo(file).fileName());
    writeSettings("[Settings]\nModel=Artwork\n");
    start();
    QComboBox* type = box("imageTypeBox");
    // The tip names the missing files and then the folder where they belong.
    const QString tip =
        QStringLiteral("The model of this image type is missing: "
                       "realesrgan-x4plus-anime.param, realesrgan-x4plus-anime.bin. "
                       "Its files belong in the folder ") +
        ModelFolder(upscalerFolder());
    // The missing model shows as a caption suffix on the item, and its tip is on both the item and
    // the box.
    EXPECT_EQ(type->itemText(0), QStringLiteral("Artwork (model not installed)"));
    EXPECT_EQ(tipText(type->itemData(0, Qt::ToolTipRole).toString()), tip);
    EXPECT_EQ(tipText(type->toolTip()), tip);
    EXPECT_EQ(type->itemText(1), QStringLiteral("Photo"));
    EXPECT_TRUE(type->itemData(1, Qt::ToolTipRole).toString().isEmpty());
    // With Photo chosen, the box's tip goes back to the general explanation.
    pick(type, 1);
    EXPECT_EQ(tipText(type->toolTip()),
              QStringLiteral("The model that enlarges the images: one made for drawings, anime "
                             "and graphics, or one for photographs"));
    EXPECT_EQ(storedValue("Model"), QStringLiteral("Photo"));

    for (const QString& file : artworkModel)
        testenv::WriteFile(ModelFolder(upscalerFolder()) + QFileInfo(file).fileName(), "model");
    // Showing the page again after installing the files checks the model once more, which brings
    // back the plain caption.
    window->show();
    pages()->setCurrentIndex(1);
    EXPECT_EQ(type->itemText(0), QStringLiteral("Artwork"));
    EXPECT_TRUE(type->itemData(0, Qt::ToolTipRole).toString().isEmpty());
}

// When nothing on the desktop opens a link or shows a file's properties, a message shows the
// address or path to copy, and says so in the user's language.
TEST_F(MainWindowTest, DesktopLinksThatOpenNothingShowWhatToCopy)
{
    QStringList asked;
    // Each hook records what it was asked and reports failure. The first opens URLs, the second
    // shows a path's properties, and the third is left null.
    platform::SetShellHooksForTesting({[&asked](const QUrl& url) {
                                           asked << url.toString();
                                           return false;
                                       },
                                       [&asked](const QString& path) {
                                           asked << path;
                                           return false;
                                       },
                                       nullptr});
    start();
    action("onlineHelpAction")->trigger();
    const QString help = QStringLiteral("http://%1/help/grandora/").arg(identity.webHost);
    ASSERT_EQ(asked, QStringList{help});
    // One warning gives the address to copy after a blank line.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Nothing on this computer could open the page. Its address, to "
                             "copy:\n\n") +
                  help);
    EXPECT_EQ(dialogs.shown[0].icon, platform::TMessageIcon::Warning);

    const QString image = testenv::NewFolder(QStringLiteral("images")) + QStringLiteral("/a.png");
    images()->appendFiles({image});
    auto* list = part<QAbstractItemView>("imageList");
    // Properties act on the selected row, so row 0 is selected whole.
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    action("propertiesAction")->trigger();
    ASSERT_EQ(asked.size(), 2);
    // The second hook was asked for the row's path.
    EXPECT_EQ(asked[1], image);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text,
              QStringLiteral("No file manager could show the properties of the file. Its path, "
                             "to copy:\n\n") +
                  image);
}

// The window with models to choose: the built-in engine answers for them, as it would beside the
// program, and the user's models folder is the test's own.
class ModelChoiceTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The previous value is kept so TearDown can restore it.
        savedData_ = qgetenv("XDG_DATA_HOME");
        // UserModelFolder derives from XDG_DATA_HOME, so models land in this test's fresh folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(testenv::NewFolder(QStringLiteral("data"))));
        SetBuiltInEngineForTesting(QStringLiteral(GRANDORA_ENLARGE));
        userModels = UserModelFolder();
        // One model beside the upscaler, two in the user's folder, and a pair of files that are
        // not a model.
        writeModel(ModelFolder(upscalerFolder()), "realcugan-up2x-conservative", 2);
        writeModel(userModels, "eight", 8);
        writeModel(userModels, "one", 1);
        testenv::WriteFile(userModels + QStringLiteral("broken.param"), "no model");
        testenv::WriteFile(userModels + QStringLiteral("broken.bin"), "no weights");
    }
    void TearDown() override
    {
        // The window goes first, before the engine and environment it used are changed back.
        MainWindowTest::TearDown();
        SetBuiltInEngineForTesting(std::nullopt);
        qputenv("XDG_DATA_HOME", savedData_);
    }
    // A model that enlarges by repeating pixels `factor` times.
    static void writeModel(const QString& folder, const char* name, int factor)
    {
        // Both files share the stem, which is the name the model is listed and stored by.
        const QString stem = folder + QLatin1String(name);
        // %1 fills both scale fields with the factor, for example 8 gives 8.0 and 8.0. The weights
        // file is empty.
        testenv::WriteFile(stem + QStringLiteral(".param"),
                           QStringLiteral("7767517\n2 2\nInput input 0 1 data\nInterp up 1 1 data "
                                          "out 0=1 1=%1.0 2=%1.0\n")
                               .arg(factor)
                               .toUtf8());
        testenv::WriteFile(stem + QStringLiteral(".bin"), QByteArray());
    }
    // Shows the options page, which asks the engine about the models, and waits for its answers.
    void showModels()
    {
        window->show();
        // An image must be listed for the options page to be reached.
        images()->appendFiles({testenv::WriteImage(
            testenv::NewFolder(QStringLiteral("images")) + QStringLiteral("/a.png"), 8, 8)});
        pages()->setCurrentIndex(1);
        QComboBox* models = box("modelBox");
        // Item 0 is "By image type" and is never checked. The wait lasts until no other item's tip
        // still says "Checking", for up to a minute.
        ASSERT_TRUE(testenv::WaitFor(
            [models] {
                for (int item = 1; item < models->count(); ++item) {
                    if (models->itemData(item, Qt::ToolTipRole)
                            .toString()
                            .contains(QStringLiteral("Checking")))
                        return false;
                }
                return true;
            },
            60000));
    }
    void pickModel(const char* name)
    {
        QComboBox* models = box("modelBox");
        // Items carry the model's name as data, so the lookup works whatever the caption.
        const int item = models->findData(QLatin1String(name));
        // An ASSERT in a helper returns only from the helper; the test goes on without the pick.
        ASSERT_GE(item, 0) << name;
        pick(models, item);
    }
    QStringList items(const char* name) const
    {
        QStringList texts;
        for (int item = 0; item < box(name)->count(); ++item)
            texts << box(name)->itemText(item);
        return texts;
    }

    QString userModels;
    QByteArray savedData_;
};

// "By image type" is the default and changes nothing; a model chosen decides the scales offered
// and greys the image type and speed, saying why; one the engine refused cannot be chosen.
TEST_F(ModelChoiceTest, AChosenModelDecidesTheScalesAndGreysTheTypeAndSpeed)
{
    // The user's scale of 3 should outlive a model choice and come back after it.
    writeSettings("[Settings]\nScale=3\n");
    start();
    showModels();
    QComboBox* models = box("modelBox");
    EXPECT_EQ(models->currentText(), QStringLiteral("By image type"));
    EXPECT_EQ(items("modelBox"),
              (QStringList{QStringLiteral("By image type"),
                           QStringLiteral("Real-CUGAN 2x, conservative"), QStringLiteral("broken"),
                           QStringLiteral("eight (8x)"), QStringLiteral("one (1x)")}));
    const auto* entries = static_cast<QStandardItemModel*>(models->model());
    // The refused model is listed but disabled, with the engine's reason in its tip.
    EXPECT_FALSE(entries->item(2)->isEnabled());
    EXPECT_TRUE(tipText(entries->item(2)->toolTip())
                    .startsWith(QStringLiteral("The built-in engine cannot use this model: ")))
        << entries->item(2)->toolTip().toStdString();
    EXPECT_TRUE(entries->item(3)->isEnabled());
    EXPECT_TRUE(box("imageTypeBox")->isEnabled());
    // By image type, the scales offered are 2x, 3x and 4x.
    EXPECT_EQ(items("scaleBox"),
              (QStringList{QStringLiteral("2x"), QStringLiteral("3x"), QStringLiteral("4x")}));

    pickModel("eight");
    EXPECT_EQ(storedValue("ChosenModel"), QStringLiteral("eight"));
    // Choosing a model writes its own key and leaves Model untouched.
    EXPECT_EQ(storedValue("Model"), QString()) << "the image type's key is left alone";
    for (const char* greyed : {"imageTypeBox", "speedBox"}) {
        EXPECT_FALSE(box(greyed)->isEnabled()) << greyed;
        EXPECT_EQ(tipText(box(greyed)->toolTip()),
                  QStringLiteral("The model chosen decides: choose \"By image type\" to set this"));
    }
    EXPECT_EQ(items("scaleBox"), (QStringList{QStringLiteral("2x"), QStringLiteral("3x"),
                                              QStringLiteral("4x"), QStringLiteral("8x")}));
    // The 8x model adds 8x to the list and keeps the user's 3x as the current scale.
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("3x"));
    EXPECT_EQ(batchOptions().model.name, QStringLiteral("eight"));
    EXPECT_EQ(batchOptions().model.scale, 8);

    pickModel("one");
    EXPECT_EQ(items("scaleBox"), QStringList{QStringLiteral("1x")});
    // The 1x model offers only 1x, and the stored scale follows, because that is what a batch
    // would take.
    EXPECT_EQ(storedValue("Scale"), QStringLiteral("1")) << "what a batch would now take";

    pick(models, 0);
    EXPECT_EQ(storedValue("ChosenModel"), QString());
    EXPECT_TRUE(box("imageTypeBox")->isEnabled());
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("3x")) << "the user's scale is back";
    // Back on "By image type", 3 is shown again and written again.
    EXPECT_EQ(storedValue("Scale"), QStringLiteral("3"));
    EXPECT_EQ(batchOptions().model, TModel());

    // Chosen again, it is there at the next start, with the engine's answer remembered.
    pickModel("eight");
    // start() resets the window, and the new one must restore the model without waiting for the
    // checks.
    start();
    EXPECT_EQ(box("modelBox")->currentText(), QStringLiteral("eight (8x)"));
    EXPECT_EQ(box("scaleBox")->currentText(), QStringLiteral("3x"));
    EXPECT_FALSE(box("imageTypeBox")->isEnabled());
}

TEST_F(ModelChoiceTest, AStoredModelThatIsGoneReadsAsByImageTypeAndIsSaidOnce)
{
    writeSettings("[Settings]\nChosenModel=vanished\nModel=Photo\n");
    start();
    // The vanished model reads as item 0, and the stored image type applies.
    EXPECT_EQ(box("modelBox")->currentIndex(), 0);
    EXPECT_EQ(box("imageTypeBox")->currentText(), QStringLiteral("Photo"));
    EXPECT_FALSE(batchOptions().model.chosen());
    // The status line says it, and nothing is shown as a dialog.
    EXPECT_EQ(label("statusText")->text(),
              QStringLiteral("The model vanished is no longer there: the image type chooses the "
                             "model"));
    showModels();
    // After the engine's checks, the vanished model is not listed.
    EXPECT_EQ(box("modelBox")->findData(QStringLiteral("vanished")), -1);
}

// The upscaler runs only its own family: Start refuses it for another model and names both;
// Automatic takes the built-in engine for it.
TEST_F(ModelChoiceTest, TheUpscalerIsRefusedAtStartForAModelItCannotRun)
{
    writeSettings("[Settings]\nEngine=Upscaler\n");
    // Pretends a graphics card exists, so the upscaler engine is a valid choice here.
    SetVulkanDevicesForTesting(TVulkanDevices::Graphics);
    start();
    showModels();
    pickModel("realcugan-up2x-conservative");
    part<QPushButton>("startStopButton")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The message names both the engine and the model, and offers the two engines that can run it.
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("The engine \"Upscaler (Vulkan)\" cannot run the model Real-CUGAN 2x, "
                             "conservative. Choose \"Built-in (CPU)\" or \"Automatic\"."));
    // The button still reads Start, so no batch began.
    EXPECT_EQ(part<QPushButton>("startStopButton")->text(), QStringLiteral("S&tart"));

    pick(box("engineBox"), 0);
    // Engine item 0, Automatic, takes the built-in engine for this model.
    EXPECT_EQ(ResolvedEngine(batchOptions()), TEngine::BuiltIn);
    pick(box("modelBox"), 0);
    // Back on "By image type", Automatic takes the upscaler, because a graphics card is reported.
    EXPECT_EQ(ResolvedEngine(batchOptions()), TEngine::Upscaler) << "by image type as before";
    SetVulkanDevicesForTesting(std::nullopt);
}

// "Models Folder..." makes the folder and opens it; where nothing opens it, its path is shown.
TEST_F(ModelChoiceTest, TheModelsFolderButtonOpensTheFolderOrShowsItsPath)
{
    // The folder is removed, so the button must create it before opening it.
    QDir(userModels).removeRecursively();
    start();
    part<QPushButton>("modelsFolderButton")->click();
    EXPECT_TRUE(QFileInfo(userModels).isDir());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(userModels));

    // From now on the desktop opens nothing, so the second click must show the path instead.
    platform::SetShellHooksForTesting({[](const QUrl&) { return false; }, nullptr, nullptr});
    part<QPushButton>("modelsFolderButton")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Nothing on this computer could open the folder. Its path, to "
                             "copy:\n\n") +
                  userModels);
}
