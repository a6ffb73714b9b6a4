// grandora-batch's command line: each flag lands on its choice, and everything that would make a
// batch go wrong is refused with a message that names the fault, before anything is made.
#include "batch/choicedescription.h"
#include "cli/batchcommand.h"
#include "cli/imagequeue.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{

// Every test gets its own folder with an upscaler laid out in realesrgan/ and an empty watched/
// folder.
class BatchCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testenv::NewFolder(QStringLiteral("command")) + QLatin1Char('/');
        upscaler = folder + QStringLiteral("realesrgan/");
        testenv::LayOutUpscalerFolder(upscaler, QStringLiteral(GRANDORA_FAKE_UPSCALER));
        QDir().mkpath(folder + QStringLiteral("watched"));
        // Automatic takes the upscaler, which is laid out here.
        SetVulkanDevicesForTesting(TVulkanDevices::Graphics);
    }
    // The Vulkan device choice is cleared, so later tests see the machine's own devices again.
    void TearDown() override { SetVulkanDevicesForTesting(std::nullopt); }

    TParsedCommand parse(QStringList arguments) const
    {
        // "@" stands for the test folder, which ends in '/': "@out" becomes folder + "out", and
        // "@./new/" becomes folder + "./new/".
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("@"), folder);
        return ParseBatchCommand(arguments, upscaler);
    }

    QString folder;
    QString upscaler;
};

TEST_F(BatchCommandTest, FlagsLandOnTheirChoicesOverTheProgramsDefaults)
{
    // A name alone must give exactly the default-built choices.
    const TParsedCommand plain = parse({QStringLiteral("a.png")});
    ASSERT_TRUE(plain.command) << plain.error.toStdString();
    // The program's defaults, whatever this machine's settings.ini says.
    EXPECT_EQ(plain.command->choices, TOptionChoices{});
    EXPECT_EQ(plain.command->names, QStringList{QStringLiteral("a.png")});

    // Covers both the "--scale=2" and "--scale 2" forms. "-r" and "-0" turn on subfolders and
    // NUL-separated names. "-" before "--" and "--odd.png" after it are both taken as names.
    const TParsedCommand all = parse({QStringLiteral("--type"),     QStringLiteral("photo"),
                                      QStringLiteral("--scale=2"),  QStringLiteral("--format"),
                                      QStringLiteral("jpeg"),       QStringLiteral("--quality"),
                                      QStringLiteral("70"),         QStringLiteral("--speed"),
                                      QStringLiteral("fast"),       QStringLiteral("--engine"),
                                      QStringLiteral("upscaler"),   QStringLiteral("--no-metadata"),
                                      QStringLiteral("--flat"),     QStringLiteral("--name"),
                                      QStringLiteral("{name}-big"), QStringLiteral("--when-taken"),
                                      QStringLiteral("skip"),       QStringLiteral("--destination"),
                                      QStringLiteral("@out"),       QStringLiteral("-r"),
                                      QStringLiteral("--json"),     QStringLiteral("-0"),
                                      QStringLiteral("-"),          QStringLiteral("--"),
                                      QStringLiteral("--odd.png")});
    ASSERT_TRUE(all.command) << all.error.toStdString();
    const TBatchCommand& command = *all.command;
    EXPECT_EQ(command.choices.imageType, TImageType::Photo);
    EXPECT_EQ(command.choices.scale, 2);
    EXPECT_EQ(command.choices.outputFormat, TOutputFormat::Jpeg);
    EXPECT_EQ(command.choices.jpegQuality, 70);
    EXPECT_EQ(command.choices.speed, TSpeed::Fast);
    EXPECT_EQ(command.choices.engine, TEngine::Upscaler);
    EXPECT_FALSE(command.choices.keepMetadata);
    EXPECT_FALSE(command.choices.keepFolderStructure);
    EXPECT_EQ(command.choices.copyName, QStringLiteral("{name}-big"));
    EXPECT_EQ(command.choices.whenNameTaken, TNameTaken::Skip);
    EXPECT_FALSE(command.choices.besideOriginals);
    EXPECT_EQ(command.choices.destinationFolder, folder + QStringLiteral("out"));
    // A command that parses makes its destination folder; the faults test below checks that a
    // refused one does not.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("out")).isDir());
    EXPECT_TRUE(command.subfolders && command.json && command.nulSeparated);
    // After "--" a name that looks like a flag is a name.
    EXPECT_EQ(command.names, (QStringList{QStringLiteral("-"), QStringLiteral("--odd.png")}));
    // The chosen speed survives into the batch options.
    EXPECT_EQ(BatchOptionsOf(command, upscaler).speed, TSpeed::Fast);

    const TParsedCommand replacing =
        parse({QStringLiteral("--replace"), QStringLiteral("--delete-permanently"),
               QStringLiteral("a.png")});
    ASSERT_TRUE(replacing.command) << replacing.error.toStdString();
    // --replace is stored as the ResizeOriginal action.
    EXPECT_EQ(replacing.command->choices.action, TAction::ResizeOriginal);
    EXPECT_EQ(replacing.command->choices.disposal, TDisposal::DeletePermanently);

    // A watched folder skips what has its copy already, so a restart repeats nothing.
    const TParsedCommand watching =
        parse({QStringLiteral("--watch"), QStringLiteral("@watched"),
               QStringLiteral("--destination"), QStringLiteral("@out")});
    ASSERT_TRUE(watching.command) << watching.error.toStdString();
    EXPECT_EQ(watching.command->watchFolder, folder + QStringLiteral("watched"));
    // Skip comes from --watch itself, since no --when-taken is given.
    EXPECT_EQ(watching.command->choices.whenNameTaken, TNameTaken::Skip);
}

TEST_F(BatchCommandTest, ASettingsFileLaysTheGroundAndFlagsGoOverIt)
{
    const QString settings = folder + QStringLiteral("settings.ini");
    // The settings file gives Photo and scale 3. The flag's 2 must win although --settings comes
    // after it, so the order of flags does not decide.
    testenv::WriteFile(settings, "[Settings]\nModel=Photo\nScale=3\nOutputFormat=2\n");
    const TParsedCommand parsed =
        parse({QStringLiteral("--scale"), QStringLiteral("2"), QStringLiteral("a.png"),
               QStringLiteral("--settings"), settings});
    ASSERT_TRUE(parsed.command) << parsed.error.toStdString();
    EXPECT_EQ(parsed.command->choices.imageType, TImageType::Photo);
    EXPECT_EQ(parsed.command->choices.scale, 2);
    // The path after --settings is the flag's value and is not taken as an image name.
    EXPECT_EQ(parsed.command->names, QStringList{QStringLiteral("a.png")});
}

TEST_F(BatchCommandTest, FaultsAreRefusedByNameBeforeAnythingIsMade)
{
    // The model file that the default image type needs is removed. Most cases pass --type photo to
    // avoid it, and the others must report their own fault before this one.
    QDir(upscaler + QStringLiteral("models")).remove(QStringLiteral("realesrgan-x4plus-anime.bin"));
    struct TCase {
        QStringList arguments;
        const char* fault; // a part of the message
    };
    // Each case is matched on a part of its message, not the whole text.
    const TCase cases[] = {
        {{QStringLiteral("--bogus"), QStringLiteral("a.png")}, "Unknown option: --bogus"},
        {{QStringLiteral("--scale"), QStringLiteral("5"), QStringLiteral("a.png")},
         "--scale must be one of 2, 3, 4, not \"5\""},
        {{QStringLiteral("a.png"), QStringLiteral("--scale")}, "--scale needs a value"},
        {{QStringLiteral("--quality"), QStringLiteral("0"), QStringLiteral("a.png")},
         "--quality must be a whole number from 1 to 100"},
        {{QStringLiteral("--json=yes"), QStringLiteral("a.png")}, "--json takes no value"},
        {{QStringLiteral("--type"), QStringLiteral("photo")}, "No images named"},
        {{QStringLiteral("--replace"), QStringLiteral("--destination"), QStringLiteral("@new"),
          QStringLiteral("a.png")},
         "--replace and --destination do not go together"},
        {{QStringLiteral("--delete-permanently"), QStringLiteral("a.png")},
         "--delete-permanently goes only with --replace"},
        {{QStringLiteral("--replace"), QStringLiteral("--name"), QStringLiteral("x"),
          QStringLiteral("a.png")},
         "they do not go with --replace"},
        {{QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--destination"),
          QStringLiteral("@new"), QStringLiteral("--name"), QStringLiteral("{bogus}"),
          QStringLiteral("a.png")},
         "{bogus}"},
        {{QStringLiteral("a.png")}, "realesrgan-x4plus-anime.bin"},
        {{QStringLiteral("--scale"), QStringLiteral("2"), QStringLiteral("--speed"),
          QStringLiteral("fast"), QStringLiteral("a.png")},
         "No fast model"},
        {{QStringLiteral("--settings"), QStringLiteral("@none.ini"), QStringLiteral("a.png")},
         "The settings file cannot be read"},
        {{QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--watch"),
          QStringLiteral("@watched"), QStringLiteral("--replace")},
         "--replace does not go with --watch"},
        {{QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--watch"),
          QStringLiteral("@watched")},
         "--watch needs --destination"},
        {{QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--watch"),
          QStringLiteral("@watched"), QStringLiteral("--destination"),
          QStringLiteral("@watched/new")},
         "lies in the watched folder"},
        {{QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--watch"),
          QStringLiteral("@gone"), QStringLiteral("--destination"), QStringLiteral("@new")},
         "The folder to watch does not exist"},
        {{QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--watch"),
          QStringLiteral("@watched"), QStringLiteral("--destination"), QStringLiteral("@new"),
          QStringLiteral("a.png")},
         "name no others"},
    };
    for (const TCase& c : cases) {
        const TParsedCommand parsed = parse(c.arguments);
        // Refused means no command at all, not a command carrying an error.
        EXPECT_FALSE(parsed.command) << c.fault;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.fault)))
            << parsed.error.toStdString() << " lacks " << c.fault;
    }
    // Several cases name @new or @watched/new as the destination; a refused command must make
    // neither.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("new")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("watched/new")));
}

// Two flags that ask for opposite things are refused whichever comes last, and so is one flag
// given twice with two values; given twice with the same value, it is given once.
TEST_F(BatchCommandTest, FlagsThatContradictAreRefusedInEitherOrder)
{
    // Builds an argument list from UTF-8 words.
    const auto args = [](std::initializer_list<const char*> words) {
        QStringList list;
        for (const char* word : words)
            list << QString::fromUtf8(word);
        return list;
    };
    struct TPair {
        QStringList one;
        QStringList other;
        const char* fault; // a part of the message, in both orders
        // Most pairs run with one image name. The --watch pairs pass none, because --watch refuses
        // named images.
        QStringList names = {QStringLiteral("a.png")};
    };
    const QStringList watching = args({"--watch", "@watched", "--destination", "@new"});
    const TPair pairs[] = {
        {args({"--replace"}), args({"--copies"}), "--replace and --copies do not go together"},
        {args({"--replace"}), args({"--destination", "@new"}),
         "--replace and --destination do not go together"},
        {args({"--delete-permanently"}), args({"--copies"}),
         "--delete-permanently goes only with --replace"},
        {args({"--replace"}), args({"--format", "png"}), "they do not go with --replace"},
        {args({"--replace"}), args({"--name", "x"}), "they do not go with --replace"},
        {args({"--replace"}), args({"--when-taken", "skip"}), "they do not go with --replace"},
        {args({"--replace"}), args({"--flat"}), "they do not go with --replace"},
        {args({"--replace"}),
         args({"--watch", "@watched"}),
         "--replace does not go with --watch",
         {}},
        {watching, args({"a.png"}), "name no others", {}},
        {watching, args({"-"}), "name no others", {}},
        {args({"--model", "mine"}), args({"--type", "photo"}), "--type does not go with --model"},
        {args({"--model", "mine"}), args({"--speed", "fast"}), "--speed does not go with --model"},
        {args({"--quality", "70"}), args({"--format", "png"}),
         "--quality is for JPEG copies; it does not go with --format png"},
        {args({"--quality", "70"}), args({"--format", "webp"}),
         "--quality is for JPEG copies; it does not go with --format webp"},
        {args({"--type", "artwork"}), args({"--type", "photo"}), "--type is given twice"},
        {args({"--model", "mine"}), args({"--model="}), "--model is given twice"},
        {args({"--scale", "2"}), args({"--scale=4"}), "--scale is given twice"},
        {args({"--format", "png"}), args({"--format", "jpeg"}), "--format is given twice"},
        {args({"--quality", "70"}), args({"--quality", "80"}), "--quality is given twice"},
        {args({"--speed", "best"}), args({"--speed", "fast"}), "--speed is given twice"},
        {args({"--engine", "auto"}), args({"--engine", "builtin"}), "--engine is given twice"},
        {args({"--destination", "@new"}), args({"--destination", "@other"}),
         "--destination is given twice"},
        {args({"--name", "{name}-a"}), args({"--name", "{name}-b"}), "--name is given twice"},
        {args({"--when-taken", "skip"}), args({"--when-taken", "replace"}),
         "--when-taken is given twice"},
        {args({"--watch", "@watched"}), args({"--watch", "@other"}), "--watch is given twice", {}},
        {args({"--settings", "@a.ini"}), args({"--settings", "@b.ini"}),
         "--settings is given twice"},
    };
    for (const TPair& pair : pairs) {
        // Each pair is tried in both orders, so a refusal cannot depend on which flag is parsed
        // last.
        for (const bool swapped : {false, true}) {
            const QStringList arguments =
                (swapped ? pair.other + pair.one : pair.one + pair.other) + pair.names;
            SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
            const TParsedCommand parsed = parse(arguments);
            EXPECT_FALSE(parsed.command);
            EXPECT_TRUE(parsed.error.contains(QLatin1String(pair.fault)))
                << parsed.error.toStdString();
        }
    }
    // The full message quotes both values in the order given.
    EXPECT_EQ(parse(args({"--scale", "4", "--scale", "2", "a.png"})).error,
              QStringLiteral("--scale is given twice, as \"4\" and as \"2\""));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("new")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("other")));

    // Repeats that mean the same thing are accepted: "070" is the number 70, and "--scale=2"
    // equals "--scale 2".
    const TParsedCommand same =
        parse(args({"--replace", "--replace", "--scale", "2", "--scale=2", "--quality", "70",
                    "--quality", "070", "--type", "photo", "--type", "photo", "a.png"}));
    ASSERT_TRUE(same.command) << same.error.toStdString();
    EXPECT_EQ(same.command->choices.scale, 2);
    EXPECT_EQ(same.command->choices.jpegQuality, 70);
    const TParsedCommand sameFolder =
        parse(args({"--destination", "@new", "--destination", "@./new/", "a.png"}));
    ASSERT_TRUE(sameFolder.command) << sameFolder.error.toStdString();
    EXPECT_EQ(sameFolder.command->choices.destinationFolder, folder + QStringLiteral("new"));
}

// Over the whole description: each flag's word gives what its stored word gives in settings.ini,
// a value out of range is refused in the settings reader's words, and --help names the default.
TEST_F(BatchCommandTest, EveryFlagMeansWhatItsStoredWordMeansAndHelpNamesTheDefault)
{
    // The built-in engine, as --engine builtin asks for it.
    struct TEngineHere {
        // Sets the built-in engine for this test and clears it when the test leaves scope, even
        // through a failed ASSERT.
        TEngineHere() { SetBuiltInEngineForTesting(QStringLiteral(GRANDORA_ENLARGE)); }
        ~TEngineHere() { SetBuiltInEngineForTesting(std::nullopt); }
    } engineHere;
    // Fast, as the flag asks for it, with the default image type.
    for (const QString& file : MissingModelFiles(upscaler, TImageType::Artwork, TSpeed::Fast))
        testenv::WriteFile(file, "model");
    const QString help = BatchCommandHelp();
    const TOptionChoices defaults;
    // LoadChoices is given a reader that answers only this choice's key with the stored word and
    // gives an empty string for every other key.
    const auto fromSettings = [this](const TChoiceDescription& choice, const QString& stored) {
        return LoadChoices(
            [&](const QString& key) {
                return key == QLatin1String(choice.key) ? stored : QString();
            },
            upscaler);
    };
    // The flags that give a choice one of its values: its word after its flag, or a flag of its
    // own.
    const auto flagsFor = [](const TChoiceDescription& choice, const TChoiceWord& word) {
        if (word.flag)
            return QStringList{QLatin1String(word.flag)};
        return QStringList{QLatin1String(choice.flag), QLatin1String(word.flagWord)};
    };
    for (const TChoiceDescription& choice : OptionDescription()) {
        SCOPED_TRACE(choice.key);
        // What the flag needs of the others, where their defaults do not give it.
        QStringList needed;
        // A need is met by flags only when it refuses and the defaults do not already give one of
        // its values; then the flags for its first value are added.
        for (const TChoiceNeed& need : choice.needs) {
            const TChoiceDescription& other = ChoiceOf(need.field);
            if (!need.refusal || std::find(need.values.begin(), need.values.end(),
                                           NumberOf(other, defaults)) != need.values.end())
                continue;
            needed += flagsFor(other, *WordOf(other, need.values.front()));
        }
        for (const TChoiceWord& word : choice.words) {
            // Words with neither a flag nor a flag word can only come from settings.ini, so there
            // is nothing to parse.
            if (!word.flag && !word.flagWord)
                continue;
            const QStringList arguments =
                needed + flagsFor(choice, word) + QStringList{QStringLiteral("a.png")};
            SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
            const TParsedCommand parsed = parse(arguments);
            ASSERT_TRUE(parsed.command) << parsed.error.toStdString();
            EXPECT_EQ(NumberOf(choice, parsed.command->choices), word.value);
            // The same value must come from settings.ini's stored word as from the command line.
            EXPECT_EQ(NumberOf(choice, fromSettings(choice, QLatin1String(word.stored))),
                      word.value);
            const bool isDefault = word.value == NumberOf(choice, defaults);
            // The help marks a default flag with "(the default)" and marks a default word as
            // "(word".
            if (word.flag && isDefault) {
                EXPECT_TRUE(help.contains(QLatin1String(word.flag) + QLatin1Char(' ')) &&
                            help.contains(QStringLiteral("(the default)")));
            }
            if (word.flagWord && isDefault) {
                EXPECT_TRUE(help.contains(QLatin1Char('(') + QLatin1String(word.flagWord)))
                    << help.toStdString();
            }
        }
        // Number choices are checked at their edge: for a maximum of 100, 100 is taken and 101 is
        // refused.
        if (choice.kind == TChoiceKind::Number && choice.maximum > 0) {
            const QString flag = QLatin1String(choice.flag);
            const QString inside = QString::number(choice.maximum);
            const TParsedCommand parsed = parse({flag, inside, QStringLiteral("a.png")});
            ASSERT_TRUE(parsed.command) << parsed.error.toStdString();
            EXPECT_EQ(NumberOf(choice, parsed.command->choices), choice.maximum);
            EXPECT_EQ(NumberOf(choice, fromSettings(choice, inside)), choice.maximum);
            const QString outside = QString::number(choice.maximum + 1);
            EXPECT_EQ(parse({flag, outside, QStringLiteral("a.png")}).error,
                      NumberFault(choice, flag, outside));
            QStringList refused;
            // The refusal is collected rather than returned; exactly one message is expected for
            // the one bad key.
            LoadChoices(
                [&](const QString& key) {
                    return key == QLatin1String(choice.key) ? outside : QString();
                },
                upscaler, nullptr, &refused);
            ASSERT_EQ(refused.size(), 1);
            EXPECT_EQ(refused.front(), NumberFault(choice, QLatin1String(choice.key), outside));
            // The settings reader's message differs from the flag's only in naming the key where
            // the flag would be.
            EXPECT_EQ(QString(refused.front()).replace(QLatin1String(choice.key), flag),
                      NumberFault(choice, flag, outside));
            // The help shows a number choice's default in parentheses, such as "(n)".
            EXPECT_TRUE(help.contains(
                QLatin1Char('(') + QString::number(NumberOf(choice, defaults)) + QLatin1Char(')')))
                << help.toStdString();
        }
        if (choice.flag) {
            // Every flag appears in the help indented by two spaces and followed by a space.
            EXPECT_TRUE(help.contains(QStringLiteral("  ") + QLatin1String(choice.flag) +
                                      QLatin1Char(' ')));
        }
    }
}

TEST(ImageQueue, NamesComeOnceInTheirOrderAndFoldersAsTheListShowsThem)
{
    const QString folder = testenv::NewFolder(QStringLiteral("queue"));
    for (const char* name : {"b/img10.png", "b/img2.png", "b/deeper/c.png", "a.png", "note.txt"})
        testenv::WriteFile(folder + QLatin1Char('/') + QLatin1String(name), "x");
    TImageQueue queue;
    // A name given directly gets an empty origin.
    queue.AddName(folder + QStringLiteral("/a.png"), false);
    // The folder b is taken with its subfolders. Its files come in natural order, img2 before
    // img10, and deeper/c.png comes before both.
    queue.AddName(folder + QStringLiteral("/b"), true);
    // This path leads back to a.png, which is already queued, so it is dropped.
    queue.AddName(folder + QStringLiteral("/b/../a.png"), false);
    // A missing file is still queued, at the end, in the order it was named.
    queue.AddName(folder + QStringLiteral("/gone.png"), false);
    QStringList files;
    for (int row = 0; row < queue.Count(); ++row)
        files << queue.At(row).file.mid(folder.size() + 1);
    EXPECT_EQ(files, (QStringList{QStringLiteral("a.png"), QStringLiteral("b/deeper/c.png"),
                                  QStringLiteral("b/img2.png"), QStringLiteral("b/img10.png"),
                                  QStringLiteral("gone.png")}));
    EXPECT_EQ(queue.At(2).origin, folder + QStringLiteral("/b"));
    EXPECT_TRUE(queue.At(0).origin.isEmpty());

    for (const bool nul : {false, true}) {
        // With NULs the text is 7 + 1 + 13 + 1 + 1 = 23 bytes. The trailing empty entry and the
        // blank line are both dropped, "\r\n" ends a line like "\n", and the inner space is kept.
        QByteArray text = nul ? QByteArray("one.png\0two words.png\0\0", 23)
                              : QByteArray("one.png\r\ntwo words.png\n\n");
        QBuffer input(&text);
        input.open(QIODevice::ReadOnly);
        EXPECT_EQ(TImageQueue::ReadNames(input, nul),
                  (QStringList{QStringLiteral("one.png"), QStringLiteral("two words.png")}))
            << nul;
    }
}

} // namespace
