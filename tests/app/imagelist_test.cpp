// The batch list: what counts as an image, how folders are scanned, the ways files come in, and
// the list view's commands.
#include "app/appidentity.h"
#include "app/application.h"
#include "app/imagecheck.h"
#include "app/imageentry.h"
#include "app/imagelist.h"
#include "app/imagelistmodel.h"
#include "app/imagelistview.h"
#include "app/mainwindow.h"
#include "batch/imageformats.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "support/testenv.h"
#include "support/waitfor.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Paths read as paths in a failure's message.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}

namespace
{

// Collects each entry's path in list order, so a list can be compared as plain strings; no entries
// give an empty list.
QStringList namesOf(const TImageEntries& records)
{
    QStringList names;
    for (const TImageEntry& record : records)
        names << record.path;
    return names;
}

// Writes an empty file, then resizes it to `size` bytes, so the file holds only zero bytes and is
// never a real image; the default of 1 keeps it non-empty. An ASSERT inside this void helper ends
// only the helper, not the calling test.
void touch(const QString& path, qint64 size = 1)
{
    testenv::WriteFile(path, QByteArray());
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
}

// The folder's entries in the order the file system lists them.
QStringList listed(const QString& folder)
{
    // Unsorted, with hidden and system entries, so the result follows the file system's own order
    // rather than any order the scanner imposes; it is used to find which subfolder a scan meets
    // first.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Every raster format that Qt reads, not the vector ones.
TEST(IsSupportedImageName, TestsTheNameOnly)
{
    // The name alone decides: a path that does not exist still counts. A folder part that looks
    // like an image ("dir.png/file"), a trailing dot, a ":stream" suffix, a double extension
    // ending in ".txt", the empty name and the vector formats do not count.
    const struct {
        const char* name;
        bool supported;
    } cases[] = {
        {"a.png", true},  {"b.JPG", true},         {"c.WebP", true},
        {"d.jpeg", true}, {"/x/.png", true},       {"no/such/dir/e.jpg", true},
        {"f.jpe", false}, {"g.png.txt", false},    {"noextension", false},
        {"h.bmp", true},  {"dir.png/file", false}, {"dir.jpg:stream", false},
        {"", false},      {"i.png.", false},       {"j.TIFF", true},
        {"k.gif", true},  {"l.svg", false},        {"m.pdf", false},
    };
    // The name is streamed into any failure so the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(IsSupportedImageName(QString::fromUtf8(c.name)), c.supported) << c.name;
}

TEST(QtFileFilter, KeepsTheTextAndMatchesAnyCase)
{
    // A "description|patterns" pair becomes Qt's "description (patterns)" entry, with entries
    // joined by ";;". Each extension letter becomes a bracket class of both cases, and "*.*"
    // becomes "*". For example, "*.jpg" turns into "*.[jJ][pP][gG]".
    const QString filter =
        QtFileFilter(QStringLiteral("Image Files (*.jpg;*.png)|*.jpg;*.png|All Files (*.*)|*.*"));
    EXPECT_EQ(filter, QStringLiteral("Image Files (*.jpg;*.png) (*.[jJ][pP][gG] *.[pP][nN][gG]);;"
                                     "All Files (*.*) (*)"));
    // The pattern is matched as a file dialog would match it. The wildcard is anchored to the
    // whole name, so ".JPG" and ".Jpg" match, but ".jpeg" does not.
    const QRegularExpression jpg(
        QRegularExpression::wildcardToRegularExpression(QStringLiteral("*.[jJ][pP][gG]")));
    EXPECT_TRUE(jpg.match(QStringLiteral("IMG_0001.JPG")).hasMatch());
    EXPECT_TRUE(jpg.match(QStringLiteral("photo.Jpg")).hasMatch());
    EXPECT_FALSE(jpg.match(QStringLiteral("photo.jpeg")).hasMatch());
}

// A small tree with the cases a scan must get right.
class FolderScan : public ::testing::Test
{
protected:
    // Builds top-level images with mixed case and a hidden one, and a text file. It adds two
    // levels of subfolders, a folder whose own name looks like an image, and an unreadable folder.
    // It also adds a symlink loop back to the root, a symlink to a file and a name that cannot be
    // decoded.
    void SetUp() override
    {
        root = testenv::NewFolder(QStringLiteral("scan"));
        touch(root + QStringLiteral("/a.png"));
        touch(root + QStringLiteral("/b.JPG"));
        touch(root + QStringLiteral("/c.txt"));
        touch(root + QStringLiteral("/d.tif"));
        touch(root + QStringLiteral("/.hidden.webp"));
        touch(root + QStringLiteral("/sub/e.jpeg"));
        touch(root + QStringLiteral("/sub/deeper/f.webp"));
        touch(root + QStringLiteral("/folder.png/g.png"));
        touch(root + QStringLiteral("/locked/h.png"));
        // Owner write only, with no read or execute, so the folder can be neither listed nor
        // entered; h.png inside it must not be found.
        QFile::setPermissions(root + QStringLiteral("/locked"), QFile::WriteOwner);
        // A link inside the root that points at the root; a scan that followed it without a guard
        // would never end.
        QFile::link(root, root + QStringLiteral("/loop"));
        // A symlink to a file; the expected lists include it under its own name, next to a.png.
        QFile::link(root + QStringLiteral("/a.png"), root + QStringLiteral("/link.png"));
        // A name whose bytes are not valid in the user's (UTF-8) encoding.
        const int fd = ::open(badName().constData(), O_CREAT | O_WRONLY, 0600);
        // A failed open returns a negative descriptor.
        ASSERT_GE(fd, 0);
        ::close(fd);
        // Counts each time the filler reports its progress; a scan that finds images should report
        // at least once, and a missing folder never.
        filler.ShowCount = [this] { ++shown; };
    }
    // Gives the locked folder its permissions back, so the folder tree can be removed afterwards;
    // the undecodable file is removed by its raw bytes.
    void TearDown() override
    {
        QFile::setPermissions(root + QStringLiteral("/locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::unlink(badName().constData());
    }
    // encodeName gives the root in the local 8-bit encoding, and the appended 0xff byte is never
    // valid UTF-8.
    QByteArray badName() const { return QFile::encodeName(root) + "/bad\xff.png"; }

    QStringList recordNames() const { return namesOf(records); }

    QString root;
    TImageEntries records;
    // Members are built in the order they are declared, so `records` exists before the filler is
    // given it.
    ImageListFiller filler{records};
    int shown = 0;
};

// Each folder as a file manager shows it: subfolders first, then images, by name. The loop back
// to the root and the unreadable folder add nothing, the link to a folder is scanned once.
TEST_F(FolderScan, DepthFirstInNameOrderWithSubfolders)
{
    // The filler asks this callback whether to descend; here it always answers yes.
    filler.IncludeSubfolders = [] { return true; };
    filler.AddFolder(root);
    const QStringList found = recordNames();
    // Subfolders come before files, and the search is depth first: sub/deeper's image comes before
    // sub's own. ".hidden" sorts before "a" because '.' comes first. c.txt, the undecodable name,
    // locked/h.png and anything through the loop are absent.
    const QStringList wanted = {root + QStringLiteral("/folder.png/g.png"),
                                root + QStringLiteral("/sub/deeper/f.webp"),
                                root + QStringLiteral("/sub/e.jpeg"),
                                root + QStringLiteral("/.hidden.webp"),
                                root + QStringLiteral("/a.png"),
                                root + QStringLiteral("/b.JPG"),
                                root + QStringLiteral("/d.tif"),
                                root + QStringLiteral("/link.png")};
    EXPECT_EQ(found, wanted);
    // At least one progress report came during the scan.
    EXPECT_GE(shown, 1);

    // The same folder again, however written, adds nothing and counts every image it left out.
    filler.AddFolder(root + QStringLiteral("/sub/../"));
    EXPECT_EQ(recordNames(), found);
    const TLeftOut leftOut = filler.TakeLeftOut();
    // All eight images the first scan found are counted as left out. The first one is kept as it
    // was written, with "/sub/../" and not cleaned.
    EXPECT_EQ(leftOut.alreadyListed, 8);
    EXPECT_EQ(leftOut.firstAlreadyListed, root + QStringLiteral("/sub/../folder.png/g.png"));
    // TakeLeftOut hands the counts over and resets them, so a second call reports nothing.
    EXPECT_EQ(filler.TakeLeftOut().alreadyListed, 0);
}

TEST_F(FolderScan, TopFolderOnlyWithoutSubfolders)
{
    // With the callback saying no, neither folder.png/g.png nor sub's images are taken.
    filler.IncludeSubfolders = [] { return false; };
    filler.AddFolder(root);
    EXPECT_EQ(recordNames(),
              QStringList({root + QStringLiteral("/.hidden.webp"), root + QStringLiteral("/a.png"),
                           root + QStringLiteral("/b.JPG"), root + QStringLiteral("/d.tif"),
                           root + QStringLiteral("/link.png")}));
}

TEST(CompareNaturally, NumbersByValueLettersWithoutCase)
{
    // Each pair must order "before" first, and the reversed call must order it after, so the
    // comparison is checked for symmetry too. Numbers compare by value: 7 before 8 in "img007"
    // against "img8". Equal values put leading zeros first ("img02" before "img2"). Equal letters
    // without case put upper case first ("IMG" before "img"). A prefix comes first. The 20-digit
    // numbers are larger than a 64-bit integer holds, yet they still compare by value.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"img2.png", "img10.png"},
        {"IMG1.png", "img2.png"},
        {"img007.png", "img8.png"},
        {"img02.png", "img2.png"},
        {"a.png", "B.png"},
        {"IMG.png", "img.png"},
        {"photo 9 b", "photo 10 a"},
        {"x", "x1"},
        {"99999999999999999999a", "100000000000000000000a"},
    };
    for (const auto& c : cases) {
        const QString before = QString::fromUtf8(c.before);
        const QString after = QString::fromUtf8(c.after);
        EXPECT_LT(CompareNaturally(before, after), 0) << c.before << " < " << c.after;
        EXPECT_GT(CompareNaturally(after, before), 0) << c.after << " > " << c.before;
    }
    // Identical names compare as equal.
    EXPECT_EQ(CompareNaturally(QStringLiteral("same 1"), QStringLiteral("same 1")), 0);
}

TEST(ListedName, IsAbsoluteAndClean)
{
    // Relative names are expected to resolve against the current directory.
    const QString here = QDir::currentPath();
    const struct {
        QString given;
        QString listed;
    } cases[] = {
        {QStringLiteral("/p/a.png"), QStringLiteral("/p/a.png")},
        {QStringLiteral("/p//q/./a.png"), QStringLiteral("/p/q/a.png")},
        {QStringLiteral("/p/q/../a.png"), QStringLiteral("/p/a.png")},
        {QStringLiteral("a.png"), here + QStringLiteral("/a.png")},
        {QStringLiteral("./x/../a.png"), here + QStringLiteral("/a.png")},
    };
    // Double slashes and "." are dropped and ".." is folded away; a relative name becomes
    // absolute.
    for (const auto& c : cases)
        EXPECT_EQ(ListedName(c.given), c.listed) << c.given.toStdString();
}

TEST(LeftOutText, OneByItsNameSeveralByTheirCount)
{
    // LeftOutText takes the names that were not images, the count of names already listed, and the
    // first of those as written.
    const QStringList one{QStringLiteral("/p/notes.txt")};
    const QStringList two{QStringLiteral("/p/notes.txt"), QStringLiteral("/p/scan.pdf")};
    const QString notImage = QStringLiteral("Not an image the program can enlarge: /p/notes.txt");
    const QString listedOnce = QStringLiteral("Already in the list, not added again: /p/a.png");
    const struct {
        QStringList notImages;
        int alreadyListed;
        QString text;
    } cases[] = {
        {{}, 0, QString()},
        {one, 0, notImage},
        {two, 0, QStringLiteral("2 names skipped: not images the program can enlarge")},
        {{}, 1, listedOnce},
        {{}, 3, QStringLiteral("3 files already in the list, not added again")},
        {one, 1, notImage + QStringLiteral(" \u00b7 ") + listedOnce},
    };
    // Nothing left out gives an empty text. One non-image is named, and several are counted. One
    // duplicate is named through the first-listed path, and several are counted. When both kinds
    // occur, the two parts are joined by " · ".
    for (const auto& c : cases)
        EXPECT_EQ(LeftOutText({c.notImages, c.alreadyListed, QStringLiteral("/p/a.png")}), c.text)
            << c.text.toStdString();
}

// The check judges a file as the batch would before it starts the upscaler: by its content, and
// only a regular file counts as there.
TEST(CheckFile, FindsWhatIsThereAndReadable)
{
    // misnamed.jpg holds PNG content under a JPEG name, so it is Readable; the content decides.
    // text.png and the empty png carry image names but are NotAnImage. A folder and a FIFO count
    // as Missing, because only a regular file counts as there.
    const QString folder = testenv::NewFolder(QStringLiteral("check")) + QLatin1Char('/');
    testenv::WriteImage(folder + QStringLiteral("photo.png"), 4, 4);
    testenv::WriteImage(folder + QStringLiteral("photo.jpg"), 4, 4);
    QFile::copy(folder + QStringLiteral("photo.png"), folder + QStringLiteral("misnamed.jpg"));
    testenv::WriteFile(folder + QStringLiteral("text.png"), "not an image");
    touch(folder + QStringLiteral("empty.png"), 0);
    QDir().mkdir(folder + QStringLiteral("folder.png"));
    // A FIFO with no writer: a plain open for reading would wait on it, so the check must judge it
    // without reading it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("pipe.png")).constData(), 0600),
              0);
    const struct {
        const char* name;
        TFileCheck check;
    } cases[] = {
        {"photo.png", TFileCheck::Readable},    {"photo.jpg", TFileCheck::Readable},
        {"misnamed.jpg", TFileCheck::Readable}, {"text.png", TFileCheck::NotAnImage},
        {"empty.png", TFileCheck::NotAnImage},  {"absent.png", TFileCheck::Missing},
        {"folder.png", TFileCheck::Missing},    {"pipe.png", TFileCheck::Missing},
    };
    for (const auto& c : cases) {
        const QString path = folder + QLatin1String(c.name);
        const TFileFinding finding = CheckFile(path);
        EXPECT_EQ(finding.check, c.check) << c.name;
        // A size is only expected for a file that exists, and it must match the file's size on
        // disk.
        if (c.check != TFileCheck::Missing) {
            EXPECT_EQ(finding.size, QFileInfo(path).size()) << c.name;
        }
    }
}

// A file that appeared or changed after the check is the batch's to judge again.
TEST(ChangedSinceCheck, WhenTheFileAppearsGoesOrChanges)
{
    const QString folder = testenv::NewFolder(QStringLiteral("changed")) + QLatin1Char('/');
    const QString late = folder + QStringLiteral("late.png");
    const QString text = folder + QStringLiteral("text.png");
    testenv::WriteFile(text, "not an image");
    // Builds an entry as the list would hold it after a check, carrying the finding's result, size
    // and time.
    const auto checked = [](const QString& path) {
        const TFileFinding finding = CheckFile(path);
        TImageEntry entry{path, {}, false, {}};
        entry.check = finding.check;
        entry.checkedSize = finding.size;
        entry.checkedTime = finding.time;
        return entry;
    };
    const TImageEntry missing = checked(late);
    const TImageEntry notImage = checked(text);
    ASSERT_EQ(missing.check, TFileCheck::Missing);
    ASSERT_EQ(notImage.check, TFileCheck::NotAnImage);
    // Right after the check, nothing has changed for either entry.
    EXPECT_FALSE(ChangedSinceCheck(missing));
    EXPECT_FALSE(ChangedSinceCheck(notImage));

    testenv::WriteImage(late, 4, 4);
    // The file that was Missing now exists, so the entry must be checked again.
    EXPECT_TRUE(ChangedSinceCheck(missing));
    // The new content is longer, so the change shows in the size as well as the time.
    testenv::WriteFile(text, "still no image, but longer");
    EXPECT_TRUE(ChangedSinceCheck(notImage));
    QFile::remove(text);
    // A file that went away after its check also counts as changed.
    EXPECT_TRUE(ChangedSinceCheck(notImage));
}

// Findings come back in order on the window's thread; none after Cancel, none once the check is
// gone, even one it had already sent on its way.
TEST(ImageCheck, ReportsInOrderAndNothingOnceCancelledOrGone)
{
    const QString folder = testenv::NewFolder(QStringLiteral("checked")) + QLatin1Char('/');
    testenv::WriteImage(folder + QStringLiteral("a.png"), 4, 4);
    testenv::WriteFile(folder + QStringLiteral("b.png"), "text");
    std::vector<TImageCheck::TResult> seen;
    // Files go in through Enqueue as (serial, path) pairs, and results come back in batches
    // through Checked; IsIdle tells when nothing is left.
    auto check = std::make_unique<TImageCheck>();
    // The connection's context is the check object, so the slot goes with the check when it is
    // destroyed.
    QObject::connect(check.get(), &TImageCheck::Checked,
                     [&](const std::vector<TImageCheck::TResult>& results) {
                         // Findings are checked to arrive on the application's main thread, not
                         // the worker's.
                         EXPECT_EQ(QThread::currentThread(), qApp->thread());
                         // Results come in batches, so they are appended rather than assigned.
                         seen.insert(seen.end(), results.begin(), results.end());
                     });
    check->Enqueue({{1, folder + QStringLiteral("a.png")},
                    {2, folder + QStringLiteral("b.png")},
                    {3, folder + QStringLiteral("c.png")}});
    ASSERT_TRUE(testenv::WaitFor([&] { return check->IsIdle(); }));
    ASSERT_EQ(seen.size(), 3u);
    const TFileCheck found[] = {TFileCheck::Readable, TFileCheck::NotAnImage, TFileCheck::Missing};
    for (size_t i = 0; i < 3; ++i) {
        // Serials come back in the order they were queued: a readable image, a text file, and a
        // file that does not exist.
        EXPECT_EQ(seen[i].serial, i + 1);
        EXPECT_EQ(seen[i].finding.check, found[i]);
    }

    seen.clear();
    std::vector<TImageCheck::TFile> many;
    // With 20000 absent files queued, the check is still running when Cancel comes straight after.
    for (std::uint64_t i = 0; i < 20000; ++i)
        many.push_back({i, folder + QStringLiteral("absent%1.png").arg(i)});
    check->Enqueue(many);
    check->Cancel();
    ASSERT_TRUE(testenv::WaitFor([&] { return check->IsIdle(); }));
    // At most the file under check when Cancel came.
    EXPECT_LE(seen.size(), 1u);

    seen.clear();
    // `many` was copied into the earlier Enqueue, so it is still whole here.
    check->Enqueue(std::move(many));
    // The window does not take the findings yet; the check goes with a delivery on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The check is not idle while a delivery waits to be taken.
    EXPECT_FALSE(check->IsIdle());
    check.reset();
    // Runs whatever was posted; after the check object is destroyed, none of it may reach the
    // slot.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
}

// Numbers in names count by their value and case does not matter, whatever order the file
// system keeps and whatever the locale.
TEST_F(FolderScan, NamesSortAsPeopleReadThem)
{
    // The `filler` is reused on a new folder whose names are not in natural order on disk.
    const QString folder = testenv::NewFolder(QStringLiteral("natural"));
    for (const char* name : {"img10.png", "img2.png", "IMG1.png", "z/x.png"})
        touch(folder + QLatin1Char('/') + QLatin1String(name));
    filler.IncludeSubfolders = [] { return true; };
    filler.AddFolder(folder);
    // The subfolder's image comes first, then 1, 2 and 10 by value, whatever their case.
    EXPECT_EQ(
        recordNames(),
        QStringList({folder + QStringLiteral("/z/x.png"), folder + QStringLiteral("/IMG1.png"),
                     folder + QStringLiteral("/img2.png"), folder + QStringLiteral("/img10.png")}));
}

TEST_F(FolderScan, SubfolderChoiceIsReadAtEachFolder)
{
    // Switched off after the first subfolder the file system lists has been taken.
    int asked = 0;
    // Yes only on the first question, so only the first subfolder the scan meets is entered, and
    // none of that subfolder's own subfolders.
    filler.IncludeSubfolders = [&] { return ++asked == 1; };
    filler.AddFolder(root);
    QString first;
    // Finds the first directory in the file system's own order; isDir follows links, so this can
    // be "loop".
    for (const QString& name : listed(root)) {
        if (QFileInfo(root + QLatin1Char('/') + name).isDir()) {
            first = name;
            break;
        }
    }
    // Loop and locked add nothing; sub's own subfolder is no longer taken.
    const QStringList inFirst =
        QMap<QString, QStringList>{
            {QStringLiteral("folder.png"), {root + QStringLiteral("/folder.png/g.png")}},
            {QStringLiteral("sub"), {root + QStringLiteral("/sub/e.jpeg")}},
        }
            .value(first);
    EXPECT_EQ(recordNames(),
              inFirst + QStringList(
                            {root + QStringLiteral("/.hidden.webp"),
                             root + QStringLiteral("/a.png"), root + QStringLiteral("/b.JPG"),
                             root + QStringLiteral("/d.tif"), root + QStringLiteral("/link.png")}));
    // The callback was asked more than once, so the choice is read again during the scan rather
    // than once at its start.
    EXPECT_GT(asked, 1);
}

TEST_F(FolderScan, MissingFolderAddsNothing)
{
    // A folder that does not exist adds no rows and gives no progress report.
    filler.IncludeSubfolders = [] { return true; };
    filler.AddFolder(root + QStringLiteral("/absent"));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(shown, 0);
}

// The main window with dialogs and the shell answered by the test.
class ListWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Dialogs are answered from `script`, which also records each one shown.
        platform::EnableDialogScriptForTesting(&script);
        // The shell hooks record opened files and property requests instead of handing them to the
        // desktop; the third hook is left empty.
        platform::SetShellHooksForTesting({[this](const QUrl& url) {
                                               opened << url.toLocalFile();
                                               return true;
                                           },
                                           [this](const QString& path) {
                                               properties << path;
                                               return true;
                                           },
                                           {}});
        open({});
        // No dialog may appear at start. The message after `<<` is only built when the assertion
        // fails, that is, when `shown` is not empty.
        ASSERT_TRUE(script.shown.empty()) << script.shown.front().text.toStdString();
        // Folder additions in these tests scan subfolders.
        action("includeSubfoldersAction")->setChecked(true);
    }
    // A new window started with `arguments`.
    void open(const QStringList& arguments)
    {
        // Assigning replaces any earlier window only after the new one is built, so the pointers
        // below are looked up again each time.
        form = std::make_unique<MainWindow>(ReadAppIdentity(ShowUnhandledError), arguments);
        // No update check leaves the machine from these tests.
        form->findChild<QTimer*>(QStringLiteral("updateCheckTimer"))->stop();
        // Widgets are found by object name; a renamed one makes SetUp fail here instead of
        // crashing later.
        view = form->findChild<QTableView*>(QStringLiteral("imageList"));
        pages = form->findChild<QTabWidget*>(QStringLiteral("pages"));
        images = form->findChild<ImageListModel*>(QStringLiteral("imageListModel"));
        statusText = form->findChild<QLabel*>(QStringLiteral("statusText"));
        ASSERT_TRUE(view && pages && images && statusText);
    }
    void TearDown() override
    {
        // The window goes before the hooks and the script are removed, so nothing it does while
        // closing reaches the real dialogs or shell.
        form.reset();
        platform::SetShellHooksForTesting({});
        platform::EnableDialogScriptForTesting(nullptr);
    }

    QStringList recordNames() const { return namesOf(images->entries()); }
    QAction* action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    QString caption() const { return pages->tabText(0); }
    // Appends straight to the model, without a dialog, a drop or a scan.
    void fill(const QStringList& names) { images->appendFiles(names); }
    QPushButton* button(const char* name)
    {
        return form->findChild<QPushButton*>(QLatin1String(name));
    }
    // Selects whole rows in the order given, after clearing any earlier selection.
    void selectRows(std::initializer_list<int> rows)
    {
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The display text of one cell.
    QString cell(int row, int column) const
    {
        return view->model()->index(row, column).data().toString();
    }

    platform::DialogScript script;
    QStringList opened;
    QStringList properties;
    std::unique_ptr<MainWindow> form;
    QTableView* view = nullptr;
    QTabWidget* pages = nullptr;
    ImageListModel* images = nullptr;
    QLabel* statusText = nullptr;
};

// Folders are scanned and images taken as written, dropped or named on the command line alike.
// Names that are neither are told in the status bar: one by its name, several by their count.
TEST_F(ListWindow, FolderThenFilesByDropAndByCommandLine)
{
    const QString folder = testenv::NewFolder(QStringLiteral("given"));
    touch(folder + QStringLiteral("/one.png"));
    touch(folder + QStringLiteral("/inner/two.webp"));
    touch(folder + QStringLiteral("/skip.txt"));
    // Absolute and relative image names, neither of which is created; only the folder and its
    // contents exist on disk.
    const QString file1 = testenv::Root() + QStringLiteral("/x.JPG");
    const QString file2 = QStringLiteral("relative/y.png"); // need not exist
    const QString file3 = QStringLiteral("z.bmp");
    // Two names that are not images: one absolute, one relative.
    const QString notes = testenv::Root() + QStringLiteral("/notes.txt");
    const QString document = QStringLiteral("scan.pdf");

    // Each case adds the same names by drop or by command line, with zero, one or two names that
    // are not images in the middle.
    const struct {
        bool dropped;
        QStringList others;
        QString status;
    } cases[] = {
        // What the status bar said about the list before goes as rows come.
        {true, {}, QString()},
        {true, {notes}, QStringLiteral("Not an image the program can enlarge: ") + notes},
        {false, {notes}, QStringLiteral("Not an image the program can enlarge: ") + notes},
        {false,
         {notes, document},
         QStringLiteral("2 names skipped: not images the program can enlarge")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped ? "drop" : "command line");
        SCOPED_TRACE(c.status.toStdString());
        // What is skipped does not disturb the order of the rest.
        const QStringList given = QStringList{folder, file1} + c.others + QStringList{file2, file3};
        if (c.dropped) {
            // The window stays between the drop cases, so it is cleared first; command-line cases
            // open a new window instead.
            action("fileClearAction")->trigger();
            // Text set before the drop must be gone afterwards, and the first case expects an
            // empty status.
            statusText->setText(QStringLiteral("before"));
            // The drop is expected to bring the list's page back to the front.
            pages->setCurrentIndex(1);
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString& name : given)
                urls << QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath());
            mime.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(form.get(), &enter);
            // Unless the enter event is accepted, the drop would not be taken.
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.get(), &drop);
            QCoreApplication::processEvents();
            EXPECT_EQ(pages->currentIndex(), 0);
        } else {
            open(given);
            const auto* startArguments =
                form->findChild<QTimer*>(QStringLiteral("startArgumentsTimer"));
            // Command-line names are taken on a timer after the window is built; waiting until it
            // stops means they have been handled.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !startArguments->isActive(); }));
        }
        const QStringList found = recordNames();
        ASSERT_EQ(found.size(), 5);
        // The folder's two images come first; their order between themselves is not checked.
        EXPECT_EQ(QSet<QString>(found.begin(), found.begin() + 2),
                  QSet<QString>({folder + QStringLiteral("/one.png"),
                                 folder + QStringLiteral("/inner/two.webp")}));
        EXPECT_EQ(found[2], file1);
        // A command-line name is listed as written, a dropped one in its absolute form.
        EXPECT_EQ(found[3], c.dropped ? QFileInfo(file2).absoluteFilePath() : file2);
        EXPECT_EQ(found[4], c.dropped ? QFileInfo(file3).absoluteFilePath() : file3);
        // The folder's images remember it; files given by themselves have no folder of origin.
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(images->entries()[i].origin, i < 2 ? folder : QString()) << i;
        // The tab caption shows the row count.
        EXPECT_EQ(caption(), QStringLiteral("Images [5]"));
        EXPECT_EQ(view->model()->rowCount(), 5);
        EXPECT_EQ(statusText->text(), c.status);
    }
}

// What was left out of an addition is a note: it goes after a while, and a later message replaces
// it rather than the other way round.
TEST_F(ListWindow, ANoteOnWhatWasLeftOutGoesAfterAWhile)
{
    const QString folder = testenv::NewFolder(QStringLiteral("notes")) + QLatin1Char('/');
    const QString notes = folder + QStringLiteral("notes.txt");
    testenv::WriteFile(notes, "text");
    open({notes});
    auto* noteTimer = form->findChild<QTimer*>(QStringLiteral("statusNoteTimer"));
    ASSERT_TRUE(noteTimer);
    // A short interval keeps the wait for the note to go brief.
    noteTimer->setInterval(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statusText->text().isEmpty(); }));
    EXPECT_EQ(statusText->text(), QStringLiteral("Not an image the program can enlarge: ") + notes);
    // The note must clear by itself within three seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusText->text().isEmpty(); }, 3000));
}

// The box that says settings.ini cannot be read runs the event loop while the window starts; the
// images given on the command line still land in the list.
TEST_F(ListWindow, ImagesGivenAtStartOutliveAnUnreadableSettingsFile)
{
    const QString program = testenv::NewFolder(QStringLiteral("program")) + QLatin1Char('/');
    // A folder named settings.ini cannot be read as a file, so the window shows one message box
    // while it starts.
    ASSERT_TRUE(QDir().mkdir(program + QStringLiteral("settings.ini")));
    platform::SetExecutableFolderForTesting(program);
    // The scripted box waits 50 ms with events running, so the start-arguments timer can fire
    // while the window is still being built.
    script.whileShown = [] { QTest::qWait(50); };
    const QStringList given{QStringLiteral("/p/1.png"), QStringLiteral("/p/2.png")};
    open(given);
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return !form->findChild<QTimer*>(QStringLiteral("startArgumentsTimer"))->isActive();
    }));
    // The executable folder is restored before any ASSERT below can end the test early.
    platform::SetExecutableFolderForTesting({});
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].kind, platform::DialogRecord::Message);
    // Neither name exists on disk, yet both are listed as given.
    EXPECT_EQ(recordNames(), given);
    EXPECT_EQ(caption(), QStringLiteral("Images [2]"));
}

TEST_F(ListWindow, DialogsAddFilesAsChosenAndFoldersFromLastFolder)
{
    // With LastFolder empty, the first folder dialog starts without a folder.
    LastFolder.clear();
    // Files chosen in the dialog are taken as chosen: b.txt is listed although it is no image.
    script.fileAnswers.push_back({QStringLiteral("/p/a.bmp"), QStringLiteral("/p/b.txt")});
    button("addFilesButton")->click();
    EXPECT_EQ(recordNames(), QStringList({QStringLiteral("/p/a.bmp"), QStringLiteral("/p/b.txt")}));
    EXPECT_EQ(caption(), QStringLiteral("Images [2]"));
    // No answer is queued, so the dialog counts as cancelled and the list keeps its two rows.
    button("addFilesButton")->click(); // cancelled
    EXPECT_EQ(images->count(), 2);

    const QString first = testenv::NewFolder(QStringLiteral("first"));
    const QString second = testenv::NewFolder(QStringLiteral("second"));
    touch(first + QStringLiteral("/1.png"));
    touch(second + QStringLiteral("/2.png"));
    // One folder answer holds two folders; each folder's image keeps that folder as its origin.
    script.fileAnswers.push_back({first, second});
    action("addFolderAction")->trigger();
    EXPECT_EQ(recordNames().mid(2),
              QStringList({first + QStringLiteral("/1.png"), second + QStringLiteral("/2.png")}));
    EXPECT_EQ(images->entries()[0].origin, QString());
    EXPECT_EQ(images->entries()[2].origin, first);
    EXPECT_EQ(images->entries()[3].origin, second);
    EXPECT_EQ(caption(), QStringLiteral("Images [4]"));
    button("addFolderButton")->click();
    // The four dialogs are: two file dialogs, then the folder dialogs of the action and of the
    // button.
    ASSERT_EQ(script.shown.size(), 4u);
    // The third dialog is recorded with an empty `caption`, and the fourth with `first`.
    EXPECT_EQ(script.shown[2].caption, QString());
    EXPECT_EQ(script.shown[3].caption, first); // the next folder dialog starts at LastFolder
}

// The dialog offers the images of every format the program takes, in any case, and all files.
TEST_F(ListWindow, AddFilesOffersEveryImageFormatAndAllFiles)
{
    // With no answer queued, the dialog is recorded with its filter and cancelled.
    button("addFilesButton")->click();
    ASSERT_EQ(script.shown.size(), 1u);
    // Qt's filter separates its entries with ";;"; the images come first and all files last.
    const QStringList entries = script.shown[0].filter.split(QStringLiteral(";;"));
    ASSERT_EQ(entries.size(), 2) << script.shown[0].filter.toStdString();
    EXPECT_EQ(entries[1], QStringLiteral("All Files (*.*) (*)"));
    const QString images = QStringLiteral("Image Files (");
    ASSERT_TRUE(entries[0].startsWith(images) && entries[0].endsWith(QLatin1Char(')')))
        << entries[0].toStdString();
    std::vector<QRegularExpression> patterns;
    // The text between "Image Files (" and the last ')' is split on spaces into one wildcard per
    // pattern.
    for (const QString& pattern : entries[0].mid(images.size()).chopped(1).split(QLatin1Char(' ')))
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern));
    const auto offered = [&](const QString& name) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const QRegularExpression& p) { return p.match(name).hasMatch(); });
    };
    // One pattern is expected for each supported extension.
    EXPECT_EQ(patterns.size(), size_t(SupportedImageExtensions().size()));
    for (const QString& extension : SupportedImageExtensions()) {
        // Each extension must match both in lower case and in upper case.
        EXPECT_TRUE(offered(QStringLiteral("a.") + extension)) << extension.toStdString();
        EXPECT_TRUE(offered(QStringLiteral("B.") + extension.toUpper())) << extension.toStdString();
    }
    // The negatives are a text file, a vector format, a double extension ending in .txt, and a
    // bare word with no dot.
    for (const char* other : {"a.txt", "a.svg", "a.png.txt", "png"})
        EXPECT_FALSE(offered(QLatin1String(other))) << other;
}

TEST_F(ListWindow, CountAndCaptionAreCurrentWheneverEventsRunDuringAScan)
{
    const QString folder = testenv::NewFolder(QStringLiteral("long"));
    // Fifty images, so the scan has rows left to add when it first lets events through.
    for (int i = 0; i < 50; ++i)
        touch(folder + QStringLiteral("/%1.png").arg(i));
    struct Seen {
        QString caption;
        int rows;
        size_t records;
    };
    std::vector<Seen> seen;
    // Runs at the first moment the scan lets events through, and clears the list there.
    QTimer::singleShot(0, form.get(), [&] {
        seen.push_back({caption(), view->model()->rowCount(), images->entries().size()});
        action("fileClearAction")->trigger();
    });
    images->filler().AddFolder(folder);
    // AddFolder returns only after the scan, so the timer fired exactly once inside it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LT(seen[0].records, 50u);
    // At that moment the caption and the row count already match the rows added so far.
    EXPECT_EQ(seen[0].caption, QStringLiteral("Images [%1]").arg(seen[0].records));
    EXPECT_EQ(size_t(seen[0].rows), seen[0].records);
    // The scan goes on after the list was cleared, so only the images added after that remain; for
    // example, 12 seen leaves 38.
    const size_t after = 50 - seen[0].records;
    EXPECT_EQ(images->entries().size(), after);
    EXPECT_EQ(caption(), QStringLiteral("Images [%1]").arg(after));
    EXPECT_EQ(size_t(view->model()->rowCount()), after);
}

TEST_F(ListWindow, DeleteRemovesTheSelectedRowsWithAnyModifier)
{
    const QStringList five{QStringLiteral("1.png"), QStringLiteral("2.png"),
                           QStringLiteral("3.png"), QStringLiteral("4.png"),
                           QStringLiteral("5.png")};
    // Selection order and modifiers make no difference, and with no selection nothing is removed.
    const struct {
        std::initializer_list<int> rows;
        Qt::KeyboardModifiers modifiers;
        QStringList left;
    } cases[] = {
        {{1, 3}, Qt::NoModifier, {five[0], five[2], five[4]}},
        {{3, 1}, Qt::ShiftModifier, {five[0], five[2], five[4]}},
        {{0, 1, 2, 3, 4}, Qt::ControlModifier | Qt::AltModifier, {}},
        {{}, Qt::NoModifier, five},
    };
    for (const auto& c : cases) {
        // The list is emptied before each case, so each starts from the same five rows.
        action("clearListAction")->trigger();
        fill(five);
        selectRows(c.rows);
        QTest::keyClick(view, Qt::Key_Delete, c.modifiers);
        EXPECT_EQ(recordNames(), c.left);
        EXPECT_EQ(view->model()->rowCount(), c.left.size());
        EXPECT_EQ(caption(), QStringLiteral("Images [%1]").arg(c.left.size()));
        // No selection is left behind after a removal.
        EXPECT_FALSE(view->selectionModel()->hasSelection());
    }
}

TEST_F(ListWindow, CtrlASelectsAllOnlyWithCtrlAlone)
{
    fill({QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("3.png")});
    // Ctrl+A selects every row only with Ctrl alone; adding Shift or Alt selects nothing.
    const struct {
        Qt::KeyboardModifiers modifiers;
        int selected;
    } cases[] = {
        {Qt::ControlModifier, 3},
        {Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::ControlModifier | Qt::AltModifier, 0},
    };
    for (const auto& c : cases) {
        view->clearSelection();
        QTest::keyClick(view, Qt::Key_A, c.modifiers);
        EXPECT_EQ(view->selectionModel()->selectedRows().size(), c.selected) << c.modifiers;
    }
}

TEST_F(ListWindow, SizeColumnShowsTheFileAsItIsNow)
{
    const QString folder = testenv::NewFolder(QStringLiteral("sizes"));
    const QString big = folder + QStringLiteral("/big.png");
    const QString gone = folder + QStringLiteral("/gone.jpg");
    // 12,345,678 bytes of zeros, enough to show the digit grouping.
    touch(big, 12345678);
    touch(gone, 10);
    fill({big, gone});
    EXPECT_EQ(cell(0, ImageListModel::SizeColumn), QStringLiteral("12,345,678"));
    EXPECT_EQ(cell(1, ImageListModel::SizeColumn), QStringLiteral("10"));
    QFile::remove(gone);
    // The size column reads the file as it is now, so a removed file shows no size.
    EXPECT_EQ(cell(1, ImageListModel::SizeColumn), QString());
    EXPECT_EQ(cell(0, ImageListModel::FilenameColumn), big);
    // Column 0 carries an icon next to the path.
    EXPECT_FALSE(view->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(ListWindow, OpenAndPropertiesActOnTheFirstSelectedRow)
{
    fill({QStringLiteral("/p/1.png"), QStringLiteral("/p/2.png"), QStringLiteral("/p/3.png")});
    // With no row selected, neither action reaches the shell.
    action("openFileAction")->trigger();
    action("propertiesAction")->trigger();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(properties.isEmpty());

    // Rows 2 and 1 are selected in that order, yet the file acted on is row 1's, the topmost
    // selected row.
    selectRows({2, 1});
    action("openFileAction")->trigger();
    action("propertiesAction")->trigger();
    EXPECT_EQ(opened, QStringList({QStringLiteral("/p/2.png")}));
    EXPECT_EQ(properties, QStringList({QStringLiteral("/p/2.png")}));

    // The window must be shown and exposed so the rows have real places on screen for the mouse.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect third = view->visualRect(view->model()->index(2, 0));
    // A double click arrives after the first click of the pair.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third.center());
    // Two opens are counted: the earlier action, and this double click on the third row. The
    // single click before it opens nothing.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.value(1), QStringLiteral("/p/3.png"));
}

TEST_F(ListWindow, ClearEmptiesTheListAndTheCaption)
{
    fill({QStringLiteral("1.png"), QStringLiteral("2.png")});
    EXPECT_EQ(caption(), QStringLiteral("Images [2]"));
    // The clear resets both the rows and the caption's count.
    action("fileClearAction")->trigger();
    EXPECT_EQ(images->count(), 0);
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(caption(), QStringLiteral("Images [0]"));
}

// A name already listed is not listed again, however it comes and however it is written; the
// status bar says how many were left out. A name removed from the list may come again.
TEST_F(ListWindow, EachFileIsListedOnce)
{
    const QString folder = testenv::NewFolder(QStringLiteral("once"));
    const QString one = folder + QStringLiteral("/one.png");
    const QString two = folder + QStringLiteral("/two.png");
    touch(one);
    touch(two);
    const QString notes = folder + QStringLiteral("/notes.txt");
    touch(notes);
    // The status names the duplicate as it was written.
    const QString again = QStringLiteral("Already in the list, not added again: ");
    // Unlike the earlier drop, these names are already absolute, so they go in unchanged.
    const auto drop = [this](const QStringList& names) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(name);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
        QCoreApplication::processEvents();
    };
    // The cases run in turn on one list, so each builds on the rows the one before left.
    const struct {
        const char* name;
        std::function<void()> add;
        QStringList listed;
        QString status;
    } cases[] = {
        {"files, one written twice",
         [&] {
             // The second spelling resolves to the same file, so only one row is added and the
             // status names that spelling.
             script.fileAnswers.push_back({one, folder + QStringLiteral("//./one.png")});
             button("addFilesButton")->click();
         },
         {one},
         again + folder + QStringLiteral("//./one.png")},
        {"a folder holding it",
         [&] {
             // The folder adds two.png; one.png is already there and is named as left out.
             script.fileAnswers.push_back({folder});
             action("addFolderAction")->trigger();
         },
         {one, two},
         again + one},
        {"a drop of the folder and a file",
         [&] {
             // The folder brings one.png and two.png again, and the file brings one.png once more:
             // three duplicates, told by count.
             drop({folder, one});
         },
         {one, two},
         QStringLiteral("3 files already in the list, not added again")},
        {"a drop with a name that is no image",
         [&] {
             // Both reasons are joined: the text file is named, then the duplicate.
             drop({notes, two});
         },
         {one, two},
         QStringLiteral("Not an image the program can enlarge: ") + notes +
             QStringLiteral(" \u00b7 ") + again + two},
        {"a removed row's file",
         [&] {
             // Once its row is gone, one.png may come again; it is appended after two.png, and
             // nothing is reported.
             selectRows({0});
             QTest::keyClick(view, Qt::Key_Delete);
             fill({one});
         },
         {two, one},
         QString()},
        {"a cleared list's files",
         [&] {
             action("fileClearAction")->trigger();
             // After a clear, any name may come again; the second two.png in the same answer is
             // still a duplicate.
             script.fileAnswers.push_back({two, one, two});
             button("addFilesButton")->click();
         },
         {two, one},
         again + two},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so no earlier text is mistaken for this case's status.
        statusText->clear();
        c.add();
        EXPECT_EQ(recordNames(), c.listed);
        EXPECT_EQ(caption(), QStringLiteral("Images [%1]").arg(c.listed.size()));
        EXPECT_EQ(statusText->text(), c.status);
    }
    // From the command line, the second name of one file is left out, and said so.
    open({one, folder + QStringLiteral("/x/../one.png")});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !form->findChild<QTimer*>(QStringLiteral("startArgumentsTimer"))->isActive();
    }));
    EXPECT_EQ(recordNames(), QStringList{one});
    EXPECT_EQ(statusText->text(), again + folder + QStringLiteral("/x/../one.png"));
}

// The words the status bar ended a batch with describe the list the batch left: they go when it
// is cleared or rows come or go.
TEST_F(ListWindow, StaleWordsGoWithTheList)
{
    // Words a batch would end with, set by hand here.
    const QString ending = QStringLiteral("2 failed; the reasons are on the rows");
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"cleared", [&] { action("fileClearAction")->trigger(); }},
        {"cleared from the list's menu", [&] { action("clearListAction")->trigger(); }},
        {"a new list", [&] { fill({QStringLiteral("/new/1.png")}); }},
        {"a row removed",
         [&] {
             selectRows({0});
             QTest::keyClick(view, Qt::Key_Delete);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are added again each time, so every change has rows to act on.
        fill({QStringLiteral("/p/1.png"), QStringLiteral("/p/2.png")});
        statusText->setText(ending);
        c.change();
        EXPECT_EQ(statusText->text(), QString());
    }
}

// Every listed file is checked once, in the background: a missing one and one that is no image
// say so on their row at once, with the reason when hovered; the others show nothing yet.
TEST_F(ListWindow, MissingAndUnreadableFilesSaySoAtOnce)
{
    const QString folder = testenv::NewFolder(QStringLiteral("checked")) + QLatin1Char('/');
    // WriteImage returns the path it wrote, so it can stand in the list.
    const QStringList files{testenv::WriteImage(folder + QStringLiteral("photo.jpg"), 4, 4),
                            folder + QStringLiteral("absent.png"),
                            folder + QStringLiteral("text.png")};
    testenv::WriteFile(files[2], "not an image");
    // Named on the command line, as a file manager passes them.
    open(files);
    // Waits until all three rows are listed and the background check has ended.
    ASSERT_TRUE(testenv::WaitFor([&] { return images->count() == 3 && !images->checking(); }));
    const struct {
        QString status, reason, size;
    } rows[] = {
        {QString(), QString(), QStringLiteral("%1").arg(QFileInfo(files[0]).size())},
        {QStringLiteral("File not found"), QStringLiteral("Image file not found: ") + files[1],
         QString()},
        {QStringLiteral("Not an image the program can read"),
         QStringLiteral("Not an image the program can read: ") + files[2], QStringLiteral("12")},
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, ImageListModel::StatusColumn), rows[row].status);
        EXPECT_EQ(view->model()->index(row, ImageListModel::StatusColumn).data(Qt::ToolTipRole),
                  rows[row].reason.isEmpty() ? QVariant() : QVariant(rows[row].reason));
        EXPECT_EQ(cell(row, ImageListModel::SizeColumn), rows[row].size);
    }
    // The words of the check follow the language; the state is kept, not its text.
    EXPECT_EQ(images->entries()[1].check, TFileCheck::Missing);
    EXPECT_TRUE(images->entries()[1].status.isEmpty());
}

// Rows removed or a list cleared while the check runs: its findings land on the rows they are
// about, or nowhere; a window closed meanwhile takes the check along.
TEST_F(ListWindow, TheCheckFollowsRemovedRowsAndAClearedList)
{
    const QString folder = testenv::NewFolder(QStringLiteral("moving")) + QLatin1Char('/');
    QStringList names;
    // Even indexes are missing and odd ones hold text, so each row's expected status follows from
    // its name.
    for (int i = 0; i < 3000; ++i) {
        if (i % 2) {
            names << folder + QStringLiteral("text%1.png").arg(i);
            testenv::WriteFile(names.last(), "not an image");
        } else {
            names << folder + QStringLiteral("missing%1.png").arg(i);
        }
    }
    // Three thousand files keep the check busy while rows are removed.
    fill(names);
    ASSERT_TRUE(images->checking()) << "the check ended before the test could remove rows";
    // One flag per row: every third row, starting at row 0, is marked, so 1000 rows go and 2000
    // stay.
    std::vector<char> marked(names.size(), 0);
    for (size_t row = 0; row < marked.size(); row += 3)
        marked[row] = 1;
    images->removeMarked(marked);
    ASSERT_TRUE(testenv::WaitFor([&] { return !images->checking(); }, 60000));
    ASSERT_EQ(images->count(), 2000);
    int wrong = 0;
    for (int row = 0; row < images->count(); ++row) {
        // Column 0 holds the path, and the name tells which finding belongs on the row.
        const bool missing = cell(row, 0).contains(QStringLiteral("missing"));
        const QString expected = missing ? QStringLiteral("File not found")
                                         : QStringLiteral("Not an image the program can read");
        // Any finding that landed on a shifted row counts as wrong.
        wrong += cell(row, ImageListModel::StatusColumn) != expected;
    }
    EXPECT_EQ(wrong, 0);

    // Cleared while it runs: nothing it found about the old rows reaches the new ones.
    fill(names);
    action("fileClearAction")->trigger();
    const QString photo = testenv::WriteImage(folder + QStringLiteral("photo.png"), 4, 4);
    fill({photo});
    ASSERT_TRUE(testenv::WaitFor([&] { return !images->checking(); }, 60000));
    EXPECT_EQ(images->count(), 1);
    EXPECT_EQ(cell(0, ImageListModel::StatusColumn), QString());
    EXPECT_EQ(images->entries()[0].check, TFileCheck::Readable);

    // Under the sanitizers, a finding that reached the gone list would show here.
    fill(names);
    ASSERT_TRUE(images->checking());
    // The window goes while the check is still running; running events afterwards must not touch
    // the list that went with it.
    form.reset();
    QCoreApplication::processEvents();
}

} // namespace
