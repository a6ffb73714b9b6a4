/*
 * Tests how the batch page's option choices become shown or enabled controls, how each choice is
 * written to and read back from settings.ini-style key/value text, the notices for missing
 * upscaler models, and how choices are handed to TBatchOptions. Stored settings are modelled as a
 * QMap from key to text. storedFor builds one by calling StoredChoice for every field in
 * allFields, and load feeds one back through LoadChoices as a lookup function. upscalerWith makes
 * a fresh upscaler folder holding placeholder files for exactly the models asked for, so answers
 * that depend on models can be checked against a known install. Most tests are table-driven, with
 * a SCOPED_TRACE naming the failing row.
 */
#include "batch/batchoptions.h"
#include "batch/choicedescription.h"
#include "batch/optionchoices.h"
#include "support/testenv.h"

#include <QMap>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

namespace
{

// Every field that PrintTo and storedFor walk, in this order; a field left out here is neither
// printed nor stored by those helpers, so the round-trip tests built on them would not see it.
constexpr TChoiceField allFields[] = {TChoiceField::ImageType,
                                      TChoiceField::Action,
                                      TChoiceField::Destination,
                                      TChoiceField::Disposal,
                                      TChoiceField::Scale,
                                      TChoiceField::OutputFormat,
                                      TChoiceField::JpegQuality,
                                      TChoiceField::Speed,
                                      TChoiceField::Engine,
                                      TChoiceField::KeepMetadata,
                                      TChoiceField::KeepFolderStructure,
                                      TChoiceField::CopyName,
                                      TChoiceField::WhenNameTaken};

} // namespace

// Readable failure messages: every choice, as settings.ini would keep it.
void PrintTo(const TOptionChoices& choices, std::ostream* out)
{
    *out << "{beside " << choices.besideOriginals;
    for (const TChoiceField field : allFields) {
        // StoredChoice gives the key and its text for one field, so a failure shows each choice as
        // its stored pair rather than as enum numbers.
        const auto [key, value] = StoredChoice(choices, field);
        *out << ", " << key.toStdString() << '=' << value.toStdString();
    }
    *out << '}';
}

namespace
{

using TStored = QMap<QString, QString>;

// Keys are taken as Latin-1 and values as UTF-8, so a value can hold non-ASCII text; a duplicate
// key keeps the later value, since QMap::insert replaces.
TStored settingsOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    TStored result;
    for (const auto& [key, value] : values)
        result.insert(QLatin1String(key), QString::fromUtf8(value));
    return result;
}

// QMap iterates in key order, so equal maps give the same trace text; an empty map gives an empty
// string.
std::string describe(const TStored& stored)
{
    std::string text;
    for (auto at = stored.begin(); at != stored.end(); ++at)
        text += at.key().toStdString() + '=' + at.value().toStdString() + ' ';
    return text;
}

// Gives the full set of keys a save would write; the key test below expects 13 distinct keys, so
// no field's insert overwrites another's.
TStored storedFor(const TOptionChoices& choices)
{
    TStored result;
    for (const TChoiceField field : allFields) {
        const auto [key, value] = StoredChoice(choices, field);
        result.insert(key, value);
    }
    return result;
}

TOptionChoices load(const TStored& stored, const QString& upscalerFolder)
{
    // QMap::value returns a null QString for an absent key, so a key missing from the map reads as
    // never stored; the empty-map case below expects that to give every default.
    return LoadChoices([&stored](const QString& key) { return stored.value(key); }, upscalerFolder);
}

// An upscaler folder that holds exactly the models named.
QString upscalerWith(std::initializer_list<std::pair<TImageType, TSpeed>> models)
{
    // A new folder per call keeps the cases from seeing one another's models; the returned path
    // ends in a slash.
    const QString folder = testenv::NewFolder(QStringLiteral("upscaler")) + QLatin1Char('/');
    for (const auto& [type, speed] : models) {
        // MissingModelFiles names the files a type and speed still lack; in a new folder that is
        // all of them, so writing each one installs exactly that model, and an empty list installs
        // nothing.
        for (const QString& file : MissingModelFiles(folder, type, speed))
            testenv::WriteFile(file, "model");
    }
    return folder;
}

// The four models used below: each image type with its best-quality model and with its fast model.
constexpr std::pair<TImageType, TSpeed> artwork{TImageType::Artwork, TSpeed::BestQuality};
constexpr std::pair<TImageType, TSpeed> photo{TImageType::Photo, TSpeed::BestQuality};
constexpr std::pair<TImageType, TSpeed> fastArtwork{TImageType::Artwork, TSpeed::Fast};
constexpr std::pair<TImageType, TSpeed> fastPhoto{TImageType::Photo, TSpeed::Fast};

TEST(OptionRules, FollowTheActionTheFormatAndTheInstalledModels)
{
    // Short names keep each row below to one line of values, in the order the struct declares its
    // fields.
    constexpr auto Copies = TAction::CreateCopies;
    constexpr auto Replace = TAction::ResizeOriginal;
    constexpr auto Best = TSpeed::BestQuality;
    constexpr auto Fast = TSpeed::Fast;
    const struct {
        TAction action;
        TOutputFormat format;
        bool fastInstalled;
        TSpeed chosen;
        bool disposalShown, destinationEnabled, formatEnabled, qualityEnabled, fastOffered;
        TSpeed shown;
    } cases[] = {
        {Copies, TOutputFormat::SameAsOriginal, true, Best, false, true, true, false, true, Best},
        {Copies, TOutputFormat::Jpeg, true, Fast, false, true, true, true, true, Fast},
        {Copies, TOutputFormat::Png, false, Fast, false, true, true, false, false, Best},
        {Copies, TOutputFormat::WebP, false, Best, false, true, true, false, false, Best},
        {Copies, TOutputFormat::Jpeg, false, Best, false, true, true, true, false, Best},
        // A replaced original keeps its own format, so JPEG's quality has nothing to set.
        {Replace, TOutputFormat::Jpeg, true, Fast, true, false, false, false, true, Fast},
        {Replace, TOutputFormat::SameAsOriginal, false, Fast, true, false, false, false, false,
         Best},
        {Replace, TOutputFormat::Png, true, Best, true, false, false, false, true, Best},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "action " << int(c.action) << ", format " << int(c.format)
                     << ", fast installed " << c.fastInstalled << ", chosen " << int(c.chosen));
        // Only the three fields under test are set; the rest keep the defaults of TOptionChoices.
        TOptionChoices choices;
        choices.action = c.action;
        choices.outputFormat = c.format;
        choices.speed = c.chosen;
        // Whether the fast model is installed is passed as a flag, so these rows need no upscaler
        // folder.
        const TOptionRules rules = OptionRulesOf(choices, c.fastInstalled);
        EXPECT_EQ(rules.disposalShown, c.disposalShown);
        EXPECT_EQ(rules.destinationEnabled, c.destinationEnabled);
        EXPECT_EQ(rules.formatEnabled, c.formatEnabled);
        EXPECT_EQ(rules.qualityEnabled, c.qualityEnabled);
        EXPECT_EQ(rules.fastOffered, c.fastOffered);
        EXPECT_EQ(rules.shownSpeed, c.shown);
    }
}

// Keeping the tree needs a destination folder to keep it in; naming and the name-taken choice
// belong to copies, wherever they go.
TEST(OptionRules, FolderStructureNeedsADestinationAndNamingNeedsCopies)
{
    const struct {
        TAction action;
        bool beside;
        bool structureEnabled, namingEnabled;
    } cases[] = {
        {TAction::CreateCopies, false, true, true},
        {TAction::CreateCopies, true, false, true},
        {TAction::ResizeOriginal, false, false, false},
        {TAction::ResizeOriginal, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << int(c.action) << ", beside " << c.beside);
        TOptionChoices choices;
        choices.action = c.action;
        choices.besideOriginals = c.beside;
        // A folder is set only when not beside, so the rows expect folder structure only for
        // copies into a named folder.
        choices.destinationFolder = c.beside ? QString() : QStringLiteral("/tmp");
        // The fast-model flag plays no part in these two rules and is fixed at true.
        const TOptionRules rules = OptionRulesOf(choices, true);
        EXPECT_EQ(rules.folderStructureEnabled, c.structureEnabled);
        EXPECT_EQ(rules.copyNamingEnabled, c.namingEnabled);
    }
}

// Going through an image type without a fast model shows the best quality but keeps Fast, in
// the choices and in settings.ini, for the next type that has one.
TEST(OptionRules, TheFastChoiceOutlastsATypeWithoutAFastModel)
{
    TOptionChoices choices;
    choices.speed = TSpeed::Fast;
    // In order: shown as Best without a fast model, still stored as "Fast", still loaded as Fast
    // with only best-quality models installed, and shown as Fast again once a fast model is
    // reported.
    EXPECT_EQ(OptionRulesOf(choices, false).shownSpeed, TSpeed::BestQuality);
    EXPECT_EQ(StoredChoice(choices, TChoiceField::Speed).second, QStringLiteral("Fast"));
    EXPECT_EQ(load(storedFor(choices), upscalerWith({artwork, photo})).speed, TSpeed::Fast);
    EXPECT_EQ(OptionRulesOf(choices, true).shownSpeed, TSpeed::Fast);
}

// The names are settings.ini's: files written by earlier versions must keep reading the same.
// What is not installed says so where it is chosen: the missing files by name, and their folder.
TEST(ModelNotices, NameTheMissingFilesAndWhereTheyGo)
{
    const struct {
        const char* what;
        QString upscaler;
        TImageType type;
        const char* caption;
        const char* missing;     // in the image type's tooltip; nullptr: none
        const char* missingFast; // in Speed's tooltip; nullptr: none
    } cases[] = {
        {"all", upscalerWith({artwork, photo, fastArtwork, fastPhoto}), TImageType::Artwork,
         "Artwork", nullptr, nullptr},
        {"artwork without any model", upscalerWith({photo, fastPhoto}), TImageType::Artwork,
         "Artwork (model not installed)",
         "realesrgan-x4plus-anime.param, "
         "realesrgan-x4plus-anime.bin",
         "realesr-animevideov3-x4.param, realesr-animevideov3-x4.bin"},
        {"artwork without its fast model", upscalerWith({artwork, photo}), TImageType::Artwork,
         "Artwork", nullptr, "realesr-animevideov3-x4.param, realesr-animevideov3-x4.bin"},
        {"photo without its model", upscalerWith({artwork, fastPhoto}), TImageType::Photo,
         "Photo (model not installed)", "realesrgan-x4plus.param, realesrgan-x4plus.bin", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ModelFolder gives the folder the tips name for this upscaler folder, so the expected
        // text follows it.
        const QString folder = ModelFolder(c.upscaler);
        const TImageTypeItem item = ImageTypeItemOf(c.type, c.upscaler);
        EXPECT_EQ(item.caption, QLatin1String(c.caption));
        EXPECT_EQ(item.toolTip,
                  c.missing ? QStringLiteral("The model of this image type is missing: ") +
                                  QLatin1String(c.missing) +
                                  QStringLiteral(". Its files belong in the folder ") + folder
                            : QString());
        // Scale 4 is passed because the fast Artwork files expected here carry the x4 in their
        // names.
        EXPECT_EQ(NoFastModelTip(c.type, 4, c.upscaler),
                  c.missingFast
                      ? QStringLiteral("No fast model is installed for this image type: ") +
                            QLatin1String(c.missingFast) +
                            QStringLiteral(". Its files belong in the folder ") + folder
                      : QString());
    }
    // The fast Artwork model comes for each scale; only the 4x one is laid out here.
    const QString upscaler = upscalerWith({artwork, fastArtwork});
    // At scale 3, with only the x4 fast Artwork model laid out, the tip is expected to name the x3
    // files.
    EXPECT_TRUE(NoFastModelTip(TImageType::Artwork, 3, upscaler)
                    .contains(QLatin1String("realesr-animevideov3-x3.param, "
                                            "realesr-animevideov3-x3.bin")));
    // Photo at scale 3 with its fast model installed is expected to give no tip, unlike Artwork.
    EXPECT_TRUE(NoFastModelTip(TImageType::Photo, 3, upscalerWith({photo, fastPhoto})).isEmpty());
}

TEST(StoredChoices, EachFieldHasItsOwnKeyAndLanguageFreeNames)
{
    const QString folder = testenv::NewFolder(QStringLiteral("dest"));
    // KeepMetadata is stored as 1 or 0 while KeepFolderStructure is stored as true or false, and
    // OutputFormat as Same or PNG, so each field's texts are fixed one by one rather than by a
    // shared rule.
    const TStored defaults = settingsOf({{"Model", "Artwork"},
                                         {"Action", "CreateCopies"},
                                         {"Destination", ""},
                                         {"OriginalFiles", "SendToRecycleBin"},
                                         {"Scale", "4"},
                                         {"OutputFormat", "Same"},
                                         {"JpegQuality", "90"},
                                         {"Speed", "Best"},
                                         {"Engine", "Automatic"},
                                         {"KeepMetadata", "1"},
                                         {"KeepFolderStructure", "true"},
                                         {"CopyName", "{name}"},
                                         {"WhenNameTaken", "AddNumber"}});
    // Default choices store an empty Destination; the destination test below reads an empty value
    // as beside the originals.
    EXPECT_EQ(storedFor(TOptionChoices()), defaults);
    TStored others = settingsOf({{"Model", "Photo"},
                                 {"Action", "ResizeOriginal"},
                                 {"OriginalFiles", "DeletePermanently"},
                                 {"Scale", "2"},
                                 {"OutputFormat", "PNG"},
                                 {"JpegQuality", "1"},
                                 {"Speed", "Fast"},
                                 {"Engine", "BuiltIn"},
                                 {"KeepMetadata", "0"},
                                 {"KeepFolderStructure", "false"},
                                 {"CopyName", "{name} x{scale}"},
                                 {"WhenNameTaken", "Skip"}});
    // The destination folder is only known at run time, so it is added after the literal pairs.
    others.insert(QStringLiteral("Destination"), folder);
    // Designated initializers must follow the declaration order of the fields in TOptionChoices.
    EXPECT_EQ(storedFor({.imageType = TImageType::Photo,
                         .action = TAction::ResizeOriginal,
                         .besideOriginals = false,
                         .destinationFolder = folder,
                         .disposal = TDisposal::DeletePermanently,
                         .scale = 2,
                         .outputFormat = TOutputFormat::Png,
                         .jpegQuality = 1,
                         .speed = TSpeed::Fast,
                         .engine = TEngine::BuiltIn,
                         .keepMetadata = false,
                         .keepFolderStructure = false,
                         .copyName = QStringLiteral("{name} x{scale}"),
                         .whenNameTaken = TNameTaken::Skip}),
              others);
}

TEST(StoredChoices, EveryChoiceReadsBackAsItWasStored)
{
    const QString upscaler = upscalerWith({artwork, photo});
    const QString folder = testenv::NewFolder(QStringLiteral("dest"));
    // Each case is stored, loaded and compared whole, so any field a round trip loses fails it.
    // The destination is a real folder because a path that is no folder loads as beside.
    const TOptionChoices cases[] = {
        {},
        {.imageType = TImageType::Photo,
         .action = TAction::ResizeOriginal,
         .besideOriginals = false,
         .destinationFolder = folder,
         .disposal = TDisposal::DeletePermanently,
         .scale = 2,
         .outputFormat = TOutputFormat::Png,
         .jpegQuality = 1,
         .speed = TSpeed::Fast,
         .engine = TEngine::BuiltIn,
         .keepMetadata = false,
         .keepFolderStructure = false,
         .copyName = QStringLiteral("{model}-{type}_{name}"),
         .whenNameTaken = TNameTaken::Replace},
        {.besideOriginals = false,
         .destinationFolder = folder,
         .scale = 3,
         .outputFormat = TOutputFormat::WebP,
         .jpegQuality = 100,
         .engine = TEngine::Upscaler},
        {.imageType = TImageType::Photo,
         .destinationFolder = QString(),
         .outputFormat = TOutputFormat::Jpeg,
         .jpegQuality = 57,
         .speed = TSpeed::Fast,
         .keepMetadata = false,
         .whenNameTaken = TNameTaken::Skip},
    };
    for (const TOptionChoices& choices : cases) {
        // PrintToString uses the PrintTo above, so the trace lists every stored pair.
        SCOPED_TRACE(testing::PrintToString(choices));
        EXPECT_EQ(load(storedFor(choices), upscaler), choices);
    }
}

// A value that names no item, or a quality out of range, leaves the default; names are matched
// as written.
TEST(StoredChoices, ValuesThatNameNothingGiveTheDefaults)
{
    const QString upscaler = upscalerWith({artwork, photo});
    // Case changes, out-of-range numbers, extra characters and empty values, none of which may
    // move a field off its default. JpegQuality 0, 101, "9x" and "-5" all keep 90, Scale 1, 5,
    // "4x" and "" all keep 4, and " Automatic" fails on its leading space.
    const TStored cases[] = {
        {},
        settingsOf({{"Model", "photo"},
                    {"Action", "Something"},
                    {"OriginalFiles", "Other"},
                    {"Scale", "5"},
                    {"OutputFormat", "jpeg"},
                    {"JpegQuality", "0"},
                    {"Speed", "fast"},
                    {"Engine", "builtin"},
                    {"KeepMetadata", "no"},
                    {"KeepFolderStructure", "True"},
                    {"CopyName", ""},
                    {"WhenNameTaken", "skip"}}),
        settingsOf({{"Action", "resizeoriginal"},
                    {"OriginalFiles", "deletepermanently"},
                    {"Scale", "4x"},
                    {"OutputFormat", "Gif"},
                    {"JpegQuality", "101"},
                    {"Speed", "Quick"},
                    {"Engine", "Vulkan"},
                    {"KeepMetadata", "2"},
                    {"KeepFolderStructure", "0"},
                    {"WhenNameTaken", "Overwrite"}}),
        settingsOf({{"Model", ""},
                    {"Scale", "1"},
                    {"OutputFormat", ""},
                    {"JpegQuality", "9x"},
                    {"Speed", ""},
                    {"KeepMetadata", ""}}),
        settingsOf({{"Scale", ""}, {"JpegQuality", "-5"}, {"Engine", " Automatic"}}),
    };
    for (const TStored& values : cases) {
        SCOPED_TRACE(describe(values));
        EXPECT_EQ(load(values, upscaler), TOptionChoices());
    }
}

// Over the whole description, so that a choice added to it is checked too: every stored word and
// number reads back as it was stored, and a value that names none keeps the default and is
// refused in the words grandora-batch uses for a flag.
TEST(OptionDescription, StoredValuesReadBackAndOthersKeepTheDefaultWithTheirReason)
{
    const QString upscaler = upscalerWith({artwork, photo});
    const TOptionChoices defaults;
    // Walking OptionDescription means a choice added to it is tried here without being listed.
    for (const TChoiceDescription& choice : OptionDescription()) {
        const QString key = QLatin1String(choice.key);
        SCOPED_TRACE(key.toStdString());
        QStringList goodValues;
        for (const TChoiceWord& word : choice.words)
            goodValues << QLatin1String(word.stored);
        // A number choice with a positive maximum also has its two bounds tried, and each must
        // read back unchanged.
        if (choice.kind == TChoiceKind::Number && choice.maximum > 0)
            goodValues << QString::number(choice.minimum) << QString::number(choice.maximum);
        for (const QString& stored : goodValues) {
            if (stored.isEmpty())
                continue;
            QStringList refused;
            // The lookup answers only the key under test, so every other field reads as absent and
            // anything refused can only be about this key.
            const TOptionChoices read =
                LoadChoices([&](const QString& asked) { return asked == key ? stored : QString(); },
                            upscaler, nullptr, &refused);
            // StoredTextOf turns the loaded field back into stored text, so a word must come back
            // spelled exactly as stored.
            EXPECT_EQ(StoredTextOf(choice, read), stored);
            EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
        }
        // Only word and number choices are tried with values that name nothing; other kinds are
        // not checked for refusals here.
        if (choice.kind != TChoiceKind::Words && choice.kind != TChoiceKind::Number)
            continue;
        QStringList badValues = {QStringLiteral("bogus")};
        // Besides "bogus", a ranged choice is tried one below its minimum and one above its
        // maximum.
        if (choice.maximum > 0)
            badValues << QString::number(choice.minimum - 1) << QString::number(choice.maximum + 1);
        for (const QString& stored : badValues) {
            QStringList refused;
            const TOptionChoices read =
                LoadChoices([&](const QString& asked) { return asked == key ? stored : QString(); },
                            upscaler, nullptr, &refused);
            EXPECT_EQ(read, defaults) << stored.toStdString();
            // Only one key has a value, so exactly one refusal is expected; ASSERT ends the test
            // on failure, so front() below is never read from an empty list.
            ASSERT_EQ(refused.size(), 1) << stored.toStdString();
            // A ranged choice is refused with NumberFault, any other with WordFault given the good
            // values as the allowed words.
            const QString expected = choice.maximum > 0
                                         ? NumberFault(choice, key, stored)
                                         : WordFault(key, QStringList(goodValues), stored);
            // Scale's exact wording is not compared; for every field the message must still begin
            // with the key.
            if (choice.field != TChoiceField::Scale) {
                EXPECT_EQ(refused.front(), expected);
            }
            EXPECT_TRUE(refused.front().startsWith(key)) << refused.front().toStdString();
        }
    }
}

// Only a folder that is there counts as a destination: a folder that has gone, a file, and the
// captions that earlier versions kept for "beside the originals" all read as beside.
TEST(StoredChoices, ADestinationThatIsNoFolderReadsAsBeside)
{
    const QString upscaler = upscalerWith({artwork, photo});
    const QString folder = testenv::NewFolder(QStringLiteral("dest"));
    const QString file = folder + QStringLiteral("/image.png");
    testenv::WriteFile(file, "x");
    // A real folder, an empty value, a missing path under it, a file and two older captions: only
    // the real folder keeps a destination, and each beside case clears the folder to a null
    // QString.
    const struct {
        QString stored;
        bool beside;
    } cases[] = {
        {folder, false},
        {QString(), true},
        {folder + QStringLiteral("/gone"), true},
        {file, true},
        {QStringLiteral("Same Folder as Original"), true},
        {QStringLiteral("Gleicher Ordner wie das Original"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        const TOptionChoices choices = load({{QStringLiteral("Destination"), c.stored}}, upscaler);
        EXPECT_EQ(choices.besideOriginals, c.beside);
        EXPECT_EQ(choices.destinationFolder, c.beside ? QString() : c.stored);
    }
}

// A new user starts with an image type whose model is there; a stored type is kept whatever is
// installed.
TEST(StoredChoices, TheFirstImageTypeFollowsTheInstalledModels)
{
    const struct {
        const char* what;
        QString upscaler;
        QString stored;
        TImageType expected;
    } cases[] = {
        {"both", upscalerWith({artwork, photo}), QString(), TImageType::Artwork},
        {"photo only", upscalerWith({photo}), QString(), TImageType::Photo},
        {"artwork only", upscalerWith({artwork}), QString(), TImageType::Artwork},
        {"none", upscalerWith({}), QString(), TImageType::Artwork},
        {"only photo's fast model", upscalerWith({fastPhoto}), QString(), TImageType::Artwork},
        {"photo only, artwork stored", upscalerWith({photo}), QStringLiteral("Artwork"),
         TImageType::Artwork},
        {"artwork only, photo stored", upscalerWith({artwork}), QStringLiteral("Photo"),
         TImageType::Photo},
        {"photo only, nothing named", upscalerWith({photo}), QStringLiteral("Painting"),
         TImageType::Photo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStored values;
        // A null value leaves the key absent; "Painting" is stored yet names no type, and the test
        // expects it to follow the installed models like an absent key.
        if (!c.stored.isNull())
            values.insert(QStringLiteral("Model"), c.stored);
        EXPECT_EQ(load(values, c.upscaler).imageType, c.expected);
    }
}

TEST(BatchOptions, CarryEveryChoiceAndTheUpscalerFolder)
{
    // Every field differs from its default and Photo's fast model is installed, so Fast survives
    // the check on installed models and each field's hand-over can be seen.
    const QString upscaler = upscalerWith({artwork, photo, fastPhoto});
    const QString folder = testenv::NewFolder(QStringLiteral("dest"));
    const TOptionChoices choices{.imageType = TImageType::Photo,
                                 .action = TAction::ResizeOriginal,
                                 .besideOriginals = false,
                                 .destinationFolder = folder,
                                 .disposal = TDisposal::DeletePermanently,
                                 .scale = 3,
                                 .outputFormat = TOutputFormat::WebP,
                                 .jpegQuality = 42,
                                 .speed = TSpeed::Fast,
                                 .engine = TEngine::Automatic,
                                 .keepMetadata = false,
                                 .keepFolderStructure = false,
                                 .copyName = QStringLiteral("{name}-{scale}"),
                                 .whenNameTaken = TNameTaken::Replace};
    // The upscaler folder is passed separately and is expected back unchanged in the options.
    const TBatchOptions options = BatchOptionsOf(choices, upscaler);
    EXPECT_EQ(options.imageType, TImageType::Photo);
    EXPECT_EQ(options.action, TAction::ResizeOriginal);
    EXPECT_EQ(options.disposal, TDisposal::DeletePermanently);
    EXPECT_EQ(options.destination, folder);
    EXPECT_EQ(options.upscalerFolder, upscaler);
    EXPECT_EQ(options.scale, 3);
    EXPECT_EQ(options.outputFormat, TOutputFormat::WebP);
    EXPECT_EQ(options.jpegQuality, 42);
    EXPECT_EQ(options.speed, TSpeed::Fast);
    // A batch left to itself takes the upscaler; the page's default leaves the choice open.
    EXPECT_EQ(options.engine, TEngine::Automatic);
    EXPECT_FALSE(options.keepMetadata);
    EXPECT_FALSE(options.keepFolderStructure);
    EXPECT_EQ(options.copyName, QStringLiteral("{name}-{scale}"));
    EXPECT_EQ(options.whenNameTaken, TNameTaken::Replace);
}

// Beside the originals is no destination, whatever folder the box held before.
TEST(BatchOptions, BesideTheOriginalsGivesNoDestination)
{
    const QString upscaler = upscalerWith({artwork, photo});
    TOptionChoices choices;
    choices.destinationFolder = QStringLiteral("/left/over");
    // Default choices are beside the originals, so the leftover folder is not handed on; clearing
    // beside alone brings it back.
    EXPECT_EQ(BatchOptionsOf(choices, upscaler).destination, QString());
    choices.besideOriginals = false;
    EXPECT_EQ(BatchOptionsOf(choices, upscaler).destination, QStringLiteral("/left/over"));
}

// Fast is handed on only where the type's fast model is there when the batch starts; one that has
// gone since it was chosen gives the best quality.
TEST(BatchOptions, FastOnlyWhereTheFastModelIsInstalled)
{
    const struct {
        const char* what;
        TImageType type;
        TSpeed chosen;
        QString upscaler;
        TSpeed expected;
    } cases[] = {
        {"photo, fast", TImageType::Photo, TSpeed::Fast, upscalerWith({photo, fastPhoto}),
         TSpeed::Fast},
        {"photo, best", TImageType::Photo, TSpeed::BestQuality, upscalerWith({photo, fastPhoto}),
         TSpeed::BestQuality},
        {"photo, fast, none there", TImageType::Photo, TSpeed::Fast, upscalerWith({photo}),
         TSpeed::BestQuality},
        {"artwork, fast, photo's only", TImageType::Artwork, TSpeed::Fast,
         upscalerWith({artwork, fastPhoto}), TSpeed::BestQuality},
        {"artwork, fast", TImageType::Artwork, TSpeed::Fast, upscalerWith({artwork, fastArtwork}),
         TSpeed::Fast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TOptionChoices choices;
        choices.imageType = c.type;
        choices.speed = c.chosen;
        // Speed is judged against the files in the upscaler folder when BatchOptionsOf runs, not
        // against any flag kept in the choices.
        EXPECT_EQ(BatchOptionsOf(choices, c.upscaler).speed, c.expected);
    }
}

} // namespace
