/*
 * Checks how the batch judges and places an enlarged result. The OutputJudgement tests hand pairs
 * of input and result images to MeasureLikeness, JudgeLikeness and OutputIsEnlarged.
 * UniqueFileName is checked against a folder that already holds some names. PlacementTest points
 * XDG_DATA_HOME at a scratch folder, so the trash lands under trash_, and writes an 8x8 original
 * and a 32x32 enlarged image. ReplaceOriginal and PlaceCopy are then checked for content,
 * permissions, trash records and stray files. A file-step hook throws before each step in turn,
 * and TPlacementJournal::Recover must then tidy up.
 */
#include "batch/outputcheck.h"
#include "batch/placement.h"
#include "batch/placementjournal.h"
#include "platform/filestep.h"
#include "platform/trash.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace
{

// Changes the mode or fails; an ASSERT in a void helper ends only the helper, and the calling test
// goes on.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A result rolled by half its size each way: every part of the picture in another place.
QImage shiftedByHalf(const QImage& image)
{
    // Same size and format as the input, so the likeness measure compares every pixel against a
    // moved one and nothing else differs.
    QImage shifted(image.size(), image.format());
    // Each pixel moves by half the size and wraps round: in an 8-wide image, x = 5 lands at (5 +
    // 4) % 8 = 1.
    const int dx = image.width() / 2;
    const int dy = image.height() / 2;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            shifted.setPixel((x + dx) % image.width(), (y + dy) % image.height(),
                             image.pixel(x, y));
    return shifted;
}

QImage filled(QSize size, QRgb colour)
{
    // ARGB32 keeps alpha, so a filled image can stand beside a transparent input without a format
    // change.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Real results of the upscaler on this kind of machine (likeness/*.x4plus.png with Best quality,
// *.x4fast.png with Fast, whose dark areas came back as bright noise, or as red noise that left
// them dark on the whole) and results spoiled on purpose, each against its input. coast.png and
// strait.png are drawn like crops of a satellite picture, navy sea beside land; the upscaler gave
// them red noise through Vulkan's software driver, and the built-in engine gave strait.png back
// whole with the same model (strait.x4fast-builtin.png).
TEST(OutputJudgement, AResultMustShowWhatItsInputShows)
{
    // The likeness pictures are read from the folder the build names in GRANDORA_LIKENESS_DATA.
    const QString data = QStringLiteral(GRANDORA_LIKENESS_DATA "/");
    const auto read = [&](const char* name) {
        const QImage image = StoredPixels(data + QLatin1String(name));
        // EXPECT rather than ASSERT: a missing picture is reported by name, and the remaining
        // cases still run.
        EXPECT_FALSE(image.isNull()) << name;
        return image;
    };
    const QImage photo = read("photo.png");
    const QImage photoResult = read("photo.x4plus.png");
    // One brown pixel serves two cases: as a 4x4 of the same brown it is Alike, and as a 4x4 of
    // (0, 0, 1) it is Damaged.
    const QImage brown = filled({1, 1}, qRgb(120, 80, 40));
    struct Case {
        const char* name;
        QImage input;
        QImage result;
        TLikeness likeness;
    } cases[] = {
        {"photo", photo, photoResult, TLikeness::Alike},
        {"dark photo with lights", read("night.png"), read("night.x4plus.png"), TLikeness::Alike},
        {"drawing", read("drawing.png"), read("drawing.x4plus.png"), TLikeness::Alike},
        {"transparent icon", read("icon.png"), read("icon.x4plus.png"), TLikeness::Alike},
        {"grey", read("grey.png"), read("grey.x4plus.png"), TLikeness::Alike},
        {"dark sea between deserts", read("strait.png"), read("strait.x4fast-builtin.png"),
         TLikeness::Alike},
        {"1x1", brown, filled({4, 4}, qRgb(120, 80, 40)), TLikeness::Alike},
        {"black from black", filled({8, 8}, qRgb(0, 0, 0)), filled({32, 32}, qRgb(0, 0, 0)),
         TLikeness::Alike},
        {"all black", photo, filled(photoResult.size(), qRgb(0, 0, 0)), TLikeness::Empty},
        {"all one colour", photo, filled(photoResult.size(), qRgb(90, 140, 60)), TLikeness::Empty},
        {"1x1 come back black", brown, filled({4, 4}, qRgb(0, 0, 1)), TLikeness::Damaged},
        {"space turned to noise", read("space.png"), read("space.x4fast.png"), TLikeness::Damaged},
        {"dark lettering turned to noise", read("lettering.png"), read("lettering.x4fast.png"),
         TLikeness::Damaged},
        {"dark sea by the coast turned to red noise", read("coast.png"), read("coast.x4fast.png"),
         TLikeness::Damaged},
        {"dark sea between deserts turned to red noise", read("strait.png"),
         read("strait.x4fast.png"), TLikeness::Damaged},
        {"colours swapped", photo, photoResult.rgbSwapped(), TLikeness::Damaged},
        {"shifted by half", read("drawing.png"), shiftedByHalf(read("drawing.x4plus.png")),
         TLikeness::Damaged},
    };
    // A result of one colour is Alike when the input is that colour too (black from black) and
    // Empty when the input is the photo.
    for (const Case& c : cases) {
        const TLikenessFigures figures = MeasureLikeness(c.input, c.result);
        // The figures are printed for every case, passing or not, so the margin to LeastLikeness
        // can be read from the log.
        std::printf("%s: likeness %.1f dB (damaged below %.0f), of %d dark squares %d came back "
                    "bright and %d colourful\n",
                    c.name, figures.likeness, LeastLikeness, figures.darkSquares,
                    figures.turnedBright, figures.turnedColourful);
        // The verdict is taken from the figures alone; the name is streamed so a failure shows
        // which case it was.
        EXPECT_EQ(JudgeLikeness(figures), c.likeness) << c.name;
    }
}

// A 4x result of a 2.3-megapixel photo is beyond what Qt decodes by default (128 MB of pixels);
// the batch reads it whole all the same, and judges it.
TEST(OutputJudgement, ResultsOfOrdinaryPhotosAreReadWhole)
{
    // 1500x1500 is 2.25 megapixels; four times each way gives 6000x6000, which as RGB32 is
    // 36,000,000 x 4 = 144,000,000 bytes, over the 128 MB limit.
    const QString folder = testenv::NewFolder(QStringLiteral("large")) + QLatin1Char('/');
    const QString input = testenv::WriteImage(folder + QStringLiteral("photo.png"), 1500, 1500);
    QImage result(6000, 6000, QImage::Format_RGB32);
    result.fill(Qt::darkCyan);
    const QString output = folder + QStringLiteral("result.png");
    ASSERT_TRUE(result.save(output));
    // Both sizes have to be read to compare them, so this fails if the large output cannot be
    // decoded.
    EXPECT_TRUE(OutputIsEnlarged(input, output));
    // StoredPixels must return the full 6000x6000 image, not a refusal or a scaled one.
    EXPECT_EQ(StoredPixels(output).size(), QSize(6000, 6000));
}

TEST(OutputJudgement, OnlyAReadableImageLargerInBothDimensionsCounts)
{
    const QString folder = testenv::NewFolder() + QLatin1Char('/');
    const QString input = testenv::WriteImage(folder + QStringLiteral("in.png"), 16, 10);
    testenv::WriteImage(folder + QStringLiteral("x4.png"), 64, 40);
    testenv::WriteImage(folder + QStringLiteral("wider.png"), 64, 10);
    testenv::WriteImage(folder + QStringLiteral("same.png"), 16, 10);
    testenv::WriteFile(folder + QStringLiteral("empty.png"), {});
    // The first 12 bytes of a valid PNG: a header with no image after it.
    testenv::WriteFile(folder + QStringLiteral("cut.png"),
                       testenv::ReadFile(folder + QStringLiteral("x4.png")).left(12));
    testenv::WriteFile(folder + QStringLiteral("text.png"), "not an image at all");
    testenv::WriteFile(folder + QStringLiteral("unreadable-input.png"), "garbage");
    // A folder with an image's name must not count as an output.
    QDir().mkpath(folder + QStringLiteral("folder.png"));

    struct Case {
        const char* input;
        const char* output;
        bool enlarged;
    } cases[] = {
        {"in.png", "x4.png", true},
        {"in.png", "wider.png", false},
        {"in.png", "same.png", false},
        {"in.png", "empty.png", false},
        {"in.png", "cut.png", false},
        {"in.png", "text.png", false},
        {"in.png", "missing.png", false},
        {"in.png", "folder.png", false},
        {"unreadable-input.png", "same.png", true},
        {"unreadable-input.png", "text.png", false},
    };
    // Wider in one dimension only is not enough, and neither is an equal size. When the input
    // cannot be read, any readable output counts. An unreadable output never counts.
    for (const Case& c : cases)
        EXPECT_EQ(
            OutputIsEnlarged(folder + QLatin1String(c.input), folder + QLatin1String(c.output)),
            c.enlarged)
            << c.input << " -> " << c.output;
}

TEST(UniqueFileNameTest, CountsUpFromTheFirstBaseAndTreatsAnyEntryAsTaken)
{
    const QString folder = testenv::NewFolder() + QLatin1Char('/');
    // "a (2).png" is already taken, so a copy of "a.png" has to skip to 3.
    for (const char* name : {"a.png", "a (2).png", "b.tar.gz", "noext"})
        testenv::WriteFile(folder + QLatin1String(name), "x");
    // A folder counts as taken just as a file does.
    QDir().mkpath(folder + QStringLiteral("dir.png"));

    struct Case {
        const char* path;
        const char* unique;
    } cases[] = {
        {"free.png", "free.png"}, {"a.png", "a (3).png"},     {"b.tar.gz", "b.tar (2).gz"},
        {"noext", "noext (2)"},   {"dir.png", "dir (2).png"},
    };
    // The number goes before the last suffix only ("b.tar.gz" becomes "b.tar (2).gz"), goes at the
    // end when there is no suffix, and a free name comes back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(UniqueFileName(folder + QLatin1String(c.path)), folder + QLatin1String(c.unique));
}

// Every test gets a fresh photos folder holding a.png and an enlarged image kept in its own tmp
// folder, so the enlarged file is never an entry of the folder under test.
class PlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before it is changed, so TearDown can put it back.
        savedData_ = qgetenv("XDG_DATA_HOME");
        trash_ = testenv::NewFolder(QStringLiteral("data")) + QStringLiteral("/Trash");
        // The trash lives in $XDG_DATA_HOME/Trash; pointing the variable at trash_'s parent keeps
        // every trashed file inside the test's scratch space. The Trash folder itself is not made
        // here.
        qputenv("XDG_DATA_HOME", QFile::encodeName(QFileInfo(trash_).absolutePath()));
        folder = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
        original = testenv::WriteImage(folder + QStringLiteral("a.png"), 8, 8);
        originalBytes = testenv::ReadFile(original);
        enlarged = testenv::WriteImage(
            testenv::NewFolder(QStringLiteral("tmp")) + QStringLiteral("/up.png"), 32, 32);
        enlargedBytes = testenv::ReadFile(enlarged);
    }
    void TearDown() override
    {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        qputenv("XDG_DATA_HOME", savedData_);
    }

    QByteArray savedData_;
    // Where trashed files are expected, under files/ and info/.
    QString trash_;
    // folder ends with '/', so names are appended to it directly.
    QString folder, original, enlarged;
    // The starting bytes of both images, to tell afterwards which one a name holds.
    QByteArray originalBytes, enlargedBytes;
};

TEST_F(PlacementTest, ReplacingKeepsPermissionsAndPutsTheOriginalInTheTrash)
{
    // An unusual mode on the original shows whether the new file takes over the original's
    // permissions or keeps its own.
    setMode(original, 0640);

    const TPlacement placed = ReplaceOriginal(original, enlarged, TDisposal::RecycleBin);

    ASSERT_TRUE(placed.ok) << placed.reason.toStdString();
    EXPECT_EQ(placed.target, original);
    EXPECT_EQ(testenv::ReadFile(original), enlargedBytes);
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(original).constData(), &st), 0);
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(testenv::ReadFile(trash_ + QStringLiteral("/files/a.png")), originalBytes);
    // Only a.png is left, so no temporary or backup file is left beside it.
    EXPECT_EQ(testenv::FolderEntries(folder), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(testenv::ReadFile(enlarged), enlargedBytes); // the temporary output is the caller's
}

TEST_F(PlacementTest, DeletingPermanentlyReplacesInOneStepWithoutTrash)
{
    const TPlacement placed = ReplaceOriginal(original, enlarged, TDisposal::DeletePermanently);

    ASSERT_TRUE(placed.ok) << placed.reason.toStdString();
    EXPECT_EQ(testenv::ReadFile(original), enlargedBytes);
    EXPECT_EQ(testenv::FolderEntries(folder), QStringList{QStringLiteral("a.png")});
    // Deleting permanently must not touch the trash at all.
    EXPECT_FALSE(QFileInfo::exists(trash_ + QStringLiteral("/files/a.png")));
}

TEST_F(PlacementTest, AnyFailureLeavesTheOriginalAndNoStrayFile)
{
    // Read-only folder: nothing can be written beside the original.
    setMode(folder, 0555);
    for (TDisposal disposal : {TDisposal::RecycleBin, TDisposal::DeletePermanently}) {
        const TPlacement placed = ReplaceOriginal(original, enlarged, disposal);
        EXPECT_FALSE(placed.ok);
        EXPECT_FALSE(placed.reason.isEmpty());
    }
    const TPlacement copy = PlaceCopy(folder, original, enlarged);
    EXPECT_FALSE(copy.ok);
    // Made writable again before listing, so the listing and reading themselves cannot fail.
    setMode(folder, 0755);
    EXPECT_EQ(testenv::ReadFile(original), originalBytes);
    EXPECT_EQ(testenv::FolderEntries(folder), QStringList{QStringLiteral("a.png")});

    // A trash that cannot be made (its place is taken by a file): the original stays, the copy
    // made for it is removed again.
    QDir().mkpath(QFileInfo(trash_).absolutePath());
    // A plain file where the Trash folder should be: the trash cannot be made, so the replacement
    // has to be undone after the copy is written.
    testenv::WriteFile(trash_, "not a folder");
    const TPlacement placed = ReplaceOriginal(original, enlarged, TDisposal::RecycleBin);
    EXPECT_FALSE(placed.ok);
    // The reason has to mention the trash, so the user can tell why the original stayed.
    EXPECT_TRUE(placed.reason.contains(QStringLiteral("trash"))) << placed.reason.toStdString();
    EXPECT_EQ(testenv::ReadFile(original), originalBytes);
    EXPECT_EQ(testenv::FolderEntries(folder), QStringList{QStringLiteral("a.png")});
}

TEST_F(PlacementTest, CopiesTakeTheNextFreeNameAndLeaveNoPartialFile)
{
    const QString destination = testenv::NewFolder(QStringLiteral("dest")) + QLatin1Char('/');
    // An unrelated file already holds the original's name and must survive.
    testenv::WriteFile(destination + QStringLiteral("a.png"), "someone else's");

    // Two copies in a row: the second has to see the first one's name as taken.
    const TPlacement first = PlaceCopy(destination, original, enlarged);
    const TPlacement second = PlaceCopy(destination, original, enlarged);

    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.target, destination + QStringLiteral("a (2).png"));
    EXPECT_EQ(second.target, destination + QStringLiteral("a (3).png"));
    EXPECT_EQ(testenv::ReadFile(destination + QStringLiteral("a.png")), "someone else's");
    EXPECT_EQ(testenv::ReadFile(first.target), enlargedBytes);
    EXPECT_EQ(testenv::FolderEntries(destination),
              (QStringList{QStringLiteral("a (2).png"), QStringLiteral("a (3).png"),
                           QStringLiteral("a.png")}));
    EXPECT_EQ(testenv::ReadFile(original), originalBytes);
}

} // namespace

namespace
{

// Thrown by the file-step hook to unwind out of a placement at a chosen step, as a kill at that
// point would.
struct StopHere {
};

// The names a folder holds, hidden ones included, and the trash's entries by kind.
QStringList trashEntries(const QString& trash, const char* kind)
{
    // For example "info" or "files"; the listing includes hidden names.
    return testenv::FolderEntries(trash + QLatin1Char('/') + QLatin1String(kind));
}

} // namespace

// A kill right before any step of a placement, for every step: the original's name holds the
// original or the complete enlarged image at once, and the next start's recovery leaves no
// leftover and a trash whose records and files match.
TEST_F(PlacementTest, AKillBeforeAnyStepLeavesTheNameWholeAndRecoveryTidiesUp)
{
    enum Way { Recycle, Delete, Copy };
    for (Way way : {Recycle, Delete, Copy}) {
        int steps = 0;
        // stopAt counts up from 1 with no upper bound; the loop ends at the first round in which
        // the hook never fires, which means the placement ran to its end.
        for (int stopAt = 1;; ++stopAt) {
            SCOPED_TRACE(testing::Message() << "way " << way << ", stopped before step " << stopAt);
            // Each round starts from the same state: no trash, and a folder holding only the
            // original.
            QDir(trash_).removeRecursively();
            QDir(folder).removeRecursively();
            testenv::WriteFile(original, originalBytes);
            int step = 0;
            // Counts every file step the placement takes and throws before step stopAt, so step 1
            // is stopped before anything happens.
            platform::SetFileStepHookForTesting([&] {
                if (++step == stopAt)
                    throw StopHere{};
            });
            bool stopped = false;
            try {
                if (way == Copy)
                    PlaceCopy(folder, original, enlarged);
                else
                    ReplaceOriginal(original, enlarged,
                                    way == Recycle ? TDisposal::RecycleBin
                                                   : TDisposal::DeletePermanently);
            } catch (const StopHere&) {
                stopped = true;
            }
            // Cleared before recovery, so recovery's own file steps are neither counted nor
            // stopped.
            platform::SetFileStepHookForTesting(nullptr);
            const QByteArray atTheKill = testenv::ReadFile(original);
            // Even mid-placement, the original's name must hold one whole image, never a partial
            // one.
            EXPECT_TRUE(atTheKill == originalBytes || atTheKill == enlargedBytes);

            // Recovery runs as it would at the next start, from the journal's own folder.
            TPlacementJournal::Recover(TPlacementJournal::Folder());

            const QByteArray after = testenv::ReadFile(original);
            EXPECT_TRUE(after == originalBytes || after == enlargedBytes);
            QStringList expected{QStringLiteral("a.png")};
            // A stopped copy may or may not have got its name "a (2).png"; if it did, that file
            // must hold the whole enlarged image.
            if (way == Copy && QFileInfo::exists(folder + QStringLiteral("a (2).png"))) {
                expected.prepend(QStringLiteral("a (2).png"));
                EXPECT_EQ(testenv::ReadFile(folder + QStringLiteral("a (2).png")), enlargedBytes);
            }
            EXPECT_EQ(testenv::FolderEntries(folder), expected) << "no leftover beside it";
            QStringList records;
            for (const QString& info : trashEntries(trash_, "info"))
                records << info.chopped(QStringLiteral(".trashinfo").size());
            EXPECT_EQ(records, trashEntries(trash_, "files")) << "every record has its file";
            // An original that gave up its name is in the trash, whole.
            const bool replaced = way != Copy && after == enlargedBytes;
            EXPECT_EQ(testenv::ReadFile(trash_ + QStringLiteral("/files/a.png")),
                      replaced && way == Recycle ? originalBytes : QByteArray());
            // Recovery must leave no journal entries behind.
            EXPECT_TRUE(testenv::FolderEntries(TPlacementJournal::Folder()).isEmpty());
            if (!stopped) {
                EXPECT_TRUE(after == (way == Copy ? originalBytes : enlargedBytes));
                // This round ran the whole placement, so the number of steps is one less than
                // stopAt.
                steps = stopAt - 1;
                break;
            }
        }
        // A lower bound on the steps, so that a hook that never fires cannot pass the test after
        // trying only a few stops.
        EXPECT_GE(steps, way == Copy ? 3 : 5) << "every step was tried";
    }
}

// A copy of a name near the file-name limit still fits: the stem gives way to " (n)".
TEST_F(PlacementTest, CopiesOfALongNameFitTheFileNameLimit)
{
    // 125 two-byte letters and ".png": 254 bytes, so " (2)" would not fit as it is.
    const QString longName = QString(125, QChar(0x00e9)) + QStringLiteral(".png");
    // 125 x 2 + 4 = 254 bytes; adding " (2)" would make it 258, over the 255-byte limit.
    ASSERT_EQ(QFile::encodeName(longName).size(), 254);
    const QString longOriginal = testenv::WriteImage(folder + longName, 8, 8);

    for (const char* expectedTail : {" (2).png", " (3).png"}) {
        SCOPED_TRACE(expectedTail);
        // The first copy takes " (2)"; the second sees that name taken and takes " (3)".
        const TPlacement placed = PlaceCopy(folder, longOriginal, enlarged);
        ASSERT_TRUE(placed.ok) << placed.reason.toStdString();
        const QString placedName = QFileInfo(placed.target).fileName();
        EXPECT_TRUE(placedName.endsWith(QLatin1String(expectedTail)));
        // The stem has to lose at least 3 bytes, so at least 2 letters; the test accepts any cut
        // that keeps 120 of them.
        EXPECT_LE(QFile::encodeName(placedName).size(), 255);
        EXPECT_TRUE(placedName.startsWith(QString(120, QChar(0x00e9))))
            << "cut on a character boundary, not inside one";
        EXPECT_EQ(testenv::ReadFile(placed.target), enlargedBytes);
    }
}
