// grandora-batch's command line: each flag lands on its choice, and everything that would make a
// batch go wrong is refused with a message that names the fault, before anything is made.
#include "cli/batchcommand.h"
#include "cli/imagequeue.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{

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
    void TearDown() override { SetVulkanDevicesForTesting(std::nullopt); }

    TParsedCommand parse(QStringList arguments) const
    {
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("@"), folder);
        return ParseBatchCommand(arguments, upscaler);
    }

    QString folder;
    QString upscaler;
};

TEST_F(BatchCommandTest, FlagsLandOnTheirChoicesOverTheProgramsDefaults)
{
    const TParsedCommand plain = parse({QStringLiteral("a.png")});
    ASSERT_TRUE(plain.command) << plain.error.toStdString();
    // The program's defaults, whatever this machine's settings.ini says.
    EXPECT_EQ(plain.command->choices, TOptionChoices{});
    EXPECT_EQ(plain.command->names, QStringList{QStringLiteral("a.png")});

    const TParsedCommand all = parse({QStringLiteral("--type"),     QStringLiteral("photo"),
                                      QStringLiteral("--scale=2"),  QStringLiteral("--format"),
                                      QStringLiteral("webp"),       QStringLiteral("--quality"),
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
    EXPECT_EQ(command.choices.outputFormat, TOutputFormat::WebP);
    EXPECT_EQ(command.choices.jpegQuality, 70);
    EXPECT_EQ(command.choices.speed, TSpeed::Fast);
    EXPECT_EQ(command.choices.engine, TEngine::Upscaler);
    EXPECT_FALSE(command.choices.keepMetadata);
    EXPECT_FALSE(command.choices.keepFolderStructure);
    EXPECT_EQ(command.choices.copyName, QStringLiteral("{name}-big"));
    EXPECT_EQ(command.choices.whenNameTaken, TNameTaken::Skip);
    EXPECT_FALSE(command.choices.besideOriginals);
    EXPECT_EQ(command.choices.destinationFolder, folder + QStringLiteral("out"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("out")).isDir());
    EXPECT_TRUE(command.subfolders && command.json && command.nulSeparated);
    // After "--" a name that looks like a flag is a name.
    EXPECT_EQ(command.names, (QStringList{QStringLiteral("-"), QStringLiteral("--odd.png")}));
    EXPECT_EQ(BatchOptionsOf(command, upscaler).speed, TSpeed::Fast);

    const TParsedCommand replacing =
        parse({QStringLiteral("--replace"), QStringLiteral("--delete-permanently"),
               QStringLiteral("a.png")});
    ASSERT_TRUE(replacing.command) << replacing.error.toStdString();
    EXPECT_EQ(replacing.command->choices.action, TAction::ResizeOriginal);
    EXPECT_EQ(replacing.command->choices.disposal, TDisposal::DeletePermanently);

    // A watched folder skips what has its copy already, so a restart repeats nothing.
    const TParsedCommand watching =
        parse({QStringLiteral("--watch"), QStringLiteral("@watched"),
               QStringLiteral("--destination"), QStringLiteral("@out")});
    ASSERT_TRUE(watching.command) << watching.error.toStdString();
    EXPECT_EQ(watching.command->watchFolder, folder + QStringLiteral("watched"));
    EXPECT_EQ(watching.command->choices.whenNameTaken, TNameTaken::Skip);
}

TEST_F(BatchCommandTest, ASettingsFileLaysTheGroundAndFlagsGoOverIt)
{
    const QString settings = folder + QStringLiteral("settings.ini");
    testenv::WriteFile(settings, "[Settings]\nModel=Photo\nScale=3\nOutputFormat=2\n");
    const TParsedCommand parsed =
        parse({QStringLiteral("--scale"), QStringLiteral("2"), QStringLiteral("a.png"),
               QStringLiteral("--settings"), settings});
    ASSERT_TRUE(parsed.command) << parsed.error.toStdString();
    EXPECT_EQ(parsed.command->choices.imageType, TImageType::Photo);
    EXPECT_EQ(parsed.command->choices.scale, 2);
    EXPECT_EQ(parsed.command->names, QStringList{QStringLiteral("a.png")});
}

TEST_F(BatchCommandTest, FaultsAreRefusedByNameBeforeAnythingIsMade)
{
    QDir(upscaler + QStringLiteral("models")).remove(QStringLiteral("realesrgan-x4plus-anime.bin"));
    struct TCase {
        QStringList arguments;
        const char* fault; // a part of the message
    };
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
        EXPECT_FALSE(parsed.command) << c.fault;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.fault)))
            << parsed.error.toStdString() << " lacks " << c.fault;
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("new")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("watched/new")));
}

TEST(ImageQueue, NamesComeOnceInTheirOrderAndFoldersAsTheListShowsThem)
{
    const QString folder = testenv::NewFolder(QStringLiteral("queue"));
    for (const char* name : {"b/img10.png", "b/img2.png", "b/deeper/c.png", "a.png", "note.txt"})
        testenv::WriteFile(folder + QLatin1Char('/') + QLatin1String(name), "x");
    TImageQueue queue;
    queue.AddName(folder + QStringLiteral("/a.png"), false);
    queue.AddName(folder + QStringLiteral("/b"), true);
    queue.AddName(folder + QStringLiteral("/b/../a.png"), false);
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
