/*
 * Checks the batch controller's start rules and counts against tables of cases. CheckStart must
 * return the expected refusal and user message for an empty list, a fully enlarged list,
 * destinations that are empty, cannot be made, cannot be written or can be created, a missing
 * model, and a copy name holding a folder separator. NothingLeftToEnlarge, the enlarge-again flag,
 * OriginalsDeletedForGood and ResultsFolderOf are checked the same way. The CheckStart tests use
 * an upscaler folder laid out by testenv. Checks on disk then show which destination folders the
 * check did or did not create.
 */
#include "app/batchcontroller.h"
#include "support/testenv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// A folder the test process may read but not write into, writable again when the test ends.
class ReadOnlyFolder
{
public:
    // 0555 leaves read and search for everyone but no write, so creating anything inside fails;
    // the destructor's 0755 gives the owner write access back once the guard goes out of scope.
    explicit ReadOnlyFolder(const QString& path) : path_(path) { setMode(0555); }
    ~ReadOnlyFolder() { setMode(0755); }
    // Copying is deleted because each copy's destructor would restore write access, so a copy
    // dying early would unlock the folder while the test still relies on it.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    void setMode(mode_t mode) { ::chmod(QFile::encodeName(path_).constData(), mode); }
    QString path_;
};

// Choices that write copies into `folder` instead of beside the originals; every other field keeps
// its default.
TOptionChoices copiesTo(const QString& folder)
{
    TOptionChoices choices;
    choices.besideOriginals = false;
    choices.destinationFolder = folder;
    return choices;
}

TEST(CheckStart, RefusesWhatCannotRunAndMakesAMissingDestination)
{
    const QString upscaler = testenv::NewFolder(QStringLiteral("upscaler")) + QLatin1Char('/');
    testenv::LayOutUpscalerFolder(upscaler, QStringLiteral(GRANDORA_FAKE_UPSCALER));
    // A second folder laid out the same way, then stripped of both files of the anime model, so
    // the model check fails and the message names both files; the trailing slash lets the expected
    // message append "models/" directly.
    const QString noArtwork = testenv::NewFolder(QStringLiteral("upscaler")) + QLatin1Char('/');
    testenv::LayOutUpscalerFolder(noArtwork, QStringLiteral(GRANDORA_FAKE_UPSCALER));
    QFile::remove(noArtwork + QStringLiteral("models/realesrgan-x4plus-anime.param"));
    QFile::remove(noArtwork + QStringLiteral("models/realesrgan-x4plus-anime.bin"));

    const QString photos = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
    // The aggregate holds the path, the status text, the enlarged flag and a last field left
    // empty; a waiting row has no status and is not enlarged, the enlarged one carries "Completed"
    // and true.
    const TImageEntry waiting{photos + QStringLiteral("a.png"), {}, false, {}};
    const TImageEntry enlarged{
        photos + QStringLiteral("b.png"), QStringLiteral("Completed"), true, {}};
    const QString locked = testenv::NewFolder(QStringLiteral("locked"));
    // Held to the end of the test, so the locked folder stays unwritable through every case and
    // through the checks after the loop.
    const ReadOnlyFolder lockedGuard(locked);
    // Two levels below a fresh folder, neither yet existing; its case expects no refusal, and the
    // check after the loop shows CheckStart created the whole path.
    const QString creatable = testenv::NewFolder(QStringLiteral("out")) + QStringLiteral("/x/y");
    // A destination that could not be made inside the locked folder, paired with replacing
    // originals; the case expects no refusal and the folder must never appear, so the destination
    // is ignored when replacing.
    TOptionChoices replace = copiesTo(locked + QStringLiteral("/never"));
    replace.action = TAction::ResizeOriginal;
    const QString notMade = testenv::NewFolder(QStringLiteral("out")) + QStringLiteral("/made");
    // A usable destination with a copy name containing "/"; the refusal must come without
    // `notMade` being created, as checked after the loop.
    TOptionChoices badName = copiesTo(notMade);
    badName.copyName = QStringLiteral("big/{name}");
    // Replacing with an emptied copy name still starts, so the copy name only matters when copies
    // are made.
    TOptionChoices replaceBadName = replace;
    replaceBadName.copyName = QString();

    // Both ways of lacking a destination, an empty box and a folder that cannot be created, share
    // this message.
    const QString noDirectory = QStringLiteral("Directory does not exist!");
    const struct {
        const char* name;
        TImageEntries entries;
        TOptionChoices choices;
        QString upscaler;
        TStartRefusal refusal;
        QString message;
    } cases[] = {
        {"no images",
         {},
         {},
         upscaler,
         TStartRefusal::NoImages,
         QStringLiteral("No image files have been added!")},
        {"every image enlarged",
         {enlarged, enlarged},
         {},
         upscaler,
         TStartRefusal::AllEnlarged,
         QStringLiteral("Every image in the list has been enlarged already.")},
        {"one image left", {enlarged, waiting}, {}, upscaler, TStartRefusal::None, {}},
        {"copies to a folder that can be made",
         {waiting},
         copiesTo(creatable),
         upscaler,
         TStartRefusal::None,
         {}},
        {"copies to an emptied folder box",
         {waiting},
         copiesTo({}),
         upscaler,
         TStartRefusal::NoDestination,
         noDirectory},
        {"copies to a folder that cannot be made",
         {waiting},
         copiesTo(locked + QStringLiteral("/new/deeper")),
         upscaler,
         TStartRefusal::NoDestination,
         noDirectory},
        {"copies to a folder that cannot be written",
         {waiting},
         copiesTo(locked),
         upscaler,
         TStartRefusal::DestinationNotWritable,
         QStringLiteral("Unable to write to directory!")},
        {"the image type's model missing",
         {waiting},
         {},
         noArtwork,
         TStartRefusal::ModelMissing,
         QStringLiteral("The model of this image type is missing: realesrgan-x4plus-anime.param, "
                        "realesrgan-x4plus-anime.bin. Its files belong in the folder ") +
             noArtwork + QStringLiteral("models/")},
        {"replacing, whatever the destination says",
         {waiting},
         replace,
         upscaler,
         TStartRefusal::None,
         {}},
        {"a copy name that leads into a folder",
         {waiting},
         badName,
         upscaler,
         TStartRefusal::BadCopyName,
         QStringLiteral("The copy name \"big/{name}\" contains \"/\", which separates folders.")},
        {"replacing, whatever the copy name says",
         {waiting},
         replaceBadName,
         upscaler,
         TStartRefusal::None,
         {}},
    };
    // SCOPED_TRACE adds the case name to any failure inside the loop body, telling the table rows
    // apart in the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TStartCheck check = CheckStart(c.entries, c.choices, c.upscaler);
        EXPECT_EQ(check.refusal, c.refusal);
        EXPECT_EQ(check.message, c.message);
    }
    // The creatable path was made by its case, while neither the destination ignored for replacing
    // nor the one behind the bad copy name was created.
    EXPECT_TRUE(QFileInfo(creatable).isDir());
    EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/never")));
    EXPECT_FALSE(QFileInfo::exists(notMade));
}

// A file the check refused is no work for the upscaler, yet it is not enlarged: Start goes ahead
// and counts it failed, and only a list that is all enlarged is refused, unless the user chose to
// enlarge it again. Whether only enlarging again is left ignores the refused rows.
TEST(CheckStart, FilesTheCheckRefusedAreNotEnlarged)
{
    const QString upscaler = testenv::NewFolder(QStringLiteral("upscaler")) + QLatin1Char('/');
    testenv::LayOutUpscalerFolder(upscaler, QStringLiteral(GRANDORA_FAKE_UPSCALER));
    // Rows the list check refused: neither enlarged nor work for the upscaler.
    TImageEntry missing{QStringLiteral("/gone/a.png"), {}, false, {}};
    missing.check = TFileCheck::Missing;
    TImageEntry notImage{QStringLiteral("/p/b.png"), {}, false, {}};
    notImage.check = TFileCheck::NotAnImage;
    const TImageEntry enlarged{QStringLiteral("/p/c.png"), QStringLiteral("Completed"), true, {}};
    const struct {
        const char* name;
        TImageEntries entries;
        TStartRefusal refusal;
        bool nothingLeft;
    } cases[] = {
        {"only refused files", {missing, notImage}, TStartRefusal::None, false},
        {"enlarged and refused", {enlarged, missing}, TStartRefusal::None, true},
        {"all enlarged", {enlarged}, TStartRefusal::AllEnlarged, true},
        {"one still waiting",
         {enlarged, {QStringLiteral("/p/d.png"), {}, false, {}}},
         TStartRefusal::None,
         false},
        {"empty", {}, TStartRefusal::NoImages, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckStart(c.entries, TOptionChoices(), upscaler).refusal, c.refusal);
        // By the table it is true only when an enlarged row exists and no row is waiting; refused
        // rows are ignored, and an empty list gives false even though CheckStart refuses it.
        EXPECT_EQ(NothingLeftToEnlarge(c.entries), c.nothingLeft);
        if (c.nothingLeft) {
            // The fourth argument asks to enlarge again; in every case with nothing left it lifts
            // the refusal, the all-enlarged one included.
            EXPECT_EQ(CheckStart(c.entries, TOptionChoices(), upscaler, true).refusal,
                      TStartRefusal::None);
        }
    }
}

// Only originals that a batch would replace and delete are counted: the rows it enlarges, not
// those refused by the list check, nor those already enlarged unless they are enlarged again.
TEST(OriginalsDeletedForGood, CountsTheRowsABatchWouldReplaceAndDelete)
{
    TImageEntry waiting{QStringLiteral("/p/a.png"), {}, false, {}};
    TImageEntry refused{QStringLiteral("/p/b.png"), {}, false, {}};
    refused.check = TFileCheck::NotAnImage;
    const TImageEntry enlarged{QStringLiteral("/p/c.png"), QStringLiteral("Completed"), true, {}};
    // Two waiting rows, one refused and one enlarged, so each kind of row is counted or skipped in
    // every case.
    const TImageEntries entries{waiting, refused, enlarged, waiting};
    // Replacing with permanent deletion counts the two waiting rows, and enlarging again adds the
    // enlarged one for 3; the refused row never counts, and the recycle bin or making copies gives
    // 0.
    const struct {
        TAction action;
        TDisposal disposal;
        bool again;
        int count;
    } cases[] = {
        {TAction::ResizeOriginal, TDisposal::DeletePermanently, false, 2},
        {TAction::ResizeOriginal, TDisposal::DeletePermanently, true, 3},
        {TAction::ResizeOriginal, TDisposal::RecycleBin, true, 0},
        {TAction::CreateCopies, TDisposal::DeletePermanently, true, 0},
    };
    for (const auto& c : cases) {
        TOptionChoices choices;
        choices.action = c.action;
        choices.disposal = c.disposal;
        // With no SCOPED_TRACE here, the case is streamed into the failure message, the enums as
        // their integer values.
        EXPECT_EQ(OriginalsDeletedForGood(entries, choices, c.again), c.count)
            << static_cast<int>(c.action) << " " << static_cast<int>(c.disposal) << " " << c.again;
    }
}

TEST(ResultsFolderOf, IsTheFirstImagesFolderUnlessCopiesWentIntoAFolder)
{
    // Two images in different folders, showing that only the first entry's folder is used.
    const TImageEntries two{{QStringLiteral("/photos/trip/a.png"), {}, false, {}},
                            {QStringLiteral("/photos/home/b.png"), {}, false, {}}};
    // Builds TBatchOptions that differ only in action and destination.
    const auto options = [](TAction action, const QString& destination) {
        TBatchOptions options;
        options.action = action;
        options.destination = destination;
        return options;
    };
    // The folder comes back without a trailing slash; a replacing batch ignores its destination,
    // copies use it only when it is set, and an empty list yields an empty string.
    const struct {
        const char* name;
        TImageEntries entries;
        TBatchOptions options;
        QString expected;
    } cases[] = {
        {"replaced", two, options(TAction::ResizeOriginal, QStringLiteral("/out")),
         QStringLiteral("/photos/trip")},
        {"copies beside", two, options(TAction::CreateCopies, {}), QStringLiteral("/photos/trip")},
        {"copies into a folder", two, options(TAction::CreateCopies, QStringLiteral("/out")),
         QStringLiteral("/out")},
        {"no images", {}, options(TAction::CreateCopies, {}), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultsFolderOf(c.entries, c.options), c.expected);
    }
}

} // namespace
