/*
 * Runs TBatchEngine through the BatchEngineTest fixture against an upscaler program whose
 * behaviour each test picks with GRANDORA_FAKE_UPSCALER_MODE and related variables. Each test then
 * checks what the engine reported and what is left on disk. The tests use options, folder, trash,
 * tempParent, upscalerFolder, run(), waitFor(), upscalerRuns() and the Engine helper. Engine's
 * seen record collects started, finished, stopped and summary reports, and its outcomes() gives
 * one letter per image outcome: C completed, F failed, A aborted, as the cases show. The last test
 * checks platform::TInstanceFolder by itself.
 */
#include "enginefixture.h"

#include "batch/batchengine.h"
#include "batch/multiimagerun.h"
#include "batch/placement.h"
#include "platform/files.h"
#include "platform/instancefolder.h"
#include "support/testenv.h"
#include "support/waitfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace
{

TEST_F(BatchEngineTest, PlacesEachResultAsTheOptionsSay)
{
    // Each case is one placement choice. expected is the name the enlarged image must take in the
    // target, with a " (n)" suffix counted past any taken name. Copying beside a.png gives "a
    // (2).png", and "a (3).png" once "a (2).png" is in existing; into a folder already holding
    // a.png it is again "a (2).png".
    struct Case {
        const char* name;
        TAction action;
        TDisposal disposal;
        bool intoDestination;
        QStringList existing; // already in the target folder
        const char* expected; // where the enlarged image must stand
    } cases[] = {
        {"recycle", TAction::ResizeOriginal, TDisposal::RecycleBin, false, {}, "a.png"},
        {"delete", TAction::ResizeOriginal, TDisposal::DeletePermanently, false, {}, "a.png"},
        {"copy beside", TAction::CreateCopies, TDisposal::RecycleBin, false, {}, "a (2).png"},
        {"copy beside taken",
         TAction::CreateCopies,
         TDisposal::RecycleBin,
         false,
         {QStringLiteral("a (2).png")},
         "a (3).png"},
        {"into empty folder", TAction::CreateCopies, TDisposal::RecycleBin, true, {}, "a.png"},
        {"into folder with a.png",
         TAction::CreateCopies,
         TDisposal::RecycleBin,
         true,
         {QStringLiteral("a.png")},
         "a (2).png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh photos folder per case keeps earlier cases' results from counting as taken
        // names.
        const QString photos = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
        const QString original = testenv::WriteImage(photos + QStringLiteral("a.png"), 8, 6);
        const QByteArray originalBytes = testenv::ReadFile(original);
        const QString target = c.intoDestination
                                   ? testenv::NewFolder(QStringLiteral("dest")) + QLatin1Char('/')
                                   : photos;
        for (const QString& name : c.existing)
            testenv::WriteFile(target + name, "already here");
        // Emptied so the trash check below sees only this case's original.
        QDir(trash + QStringLiteral("files")).removeRecursively();
        options.action = c.action;
        options.disposal = c.disposal;
        // chopped(1) drops the trailing slash; an empty destination means the result stays beside
        // the original.
        options.destination = c.intoDestination ? target.chopped(1) : QString();

        const auto engine = run({original});

        ASSERT_EQ(engine->seen.outcomes(), QStringLiteral("C"));
        const TImageResult& result = engine->seen.finished.at(0);
        EXPECT_EQ(result.target, target + QLatin1String(c.expected));
        // 32x24 is the 8x6 original enlarged four times.
        EXPECT_EQ(testenv::ImageSize(target + QLatin1String(c.expected)), QSize(32, 24));
        EXPECT_EQ(result.bytesIn, originalBytes.size());
        EXPECT_EQ(result.bytesOut, QFileInfo(result.target).size());
        for (const QString& name : c.existing)
            EXPECT_EQ(testenv::ReadFile(target + name), "already here");
        // Only a copy leaves the original's bytes as they were; ResizeOriginal replaces it.
        if (c.action == TAction::CreateCopies) {
            EXPECT_EQ(testenv::ReadFile(original), originalBytes);
        }
        // Only recycling a replaced original puts its bytes in the trash; every other case expects
        // nothing to read there.
        EXPECT_EQ(testenv::ReadFile(trash + QStringLiteral("files/a.png")),
                  c.disposal == TDisposal::RecycleBin && c.action == TAction::ResizeOriginal
                      ? originalBytes
                      : QByteArray());
        ASSERT_EQ(engine->seen.summaries.size(), 1u);
        const TBatchSummary& summary = engine->seen.summaries[0];
        EXPECT_EQ(summary.completed, 1);
        EXPECT_EQ(summary.failed, 0);
        EXPECT_EQ(summary.totalInputBytes, originalBytes.size());
        EXPECT_EQ(summary.totalOutputBytes, result.bytesOut);
    }
    // The model follows the image type; the output goes to the engine's own folder.
    options.imageType = TImageType::Artwork;
    options.action = TAction::CreateCopies;
    options.destination.clear();
    const auto engine = run({testenv::WriteImage(folder + QStringLiteral("p.PNG"), 4, 4)});
    // upscalerRuns() gives each run's arguments joined by tabs: index 3 is the output path, and
    // from index 4 on come the model arguments, here the anime model for Artwork.
    const QStringList args = upscalerRuns().last().split(QLatin1Char('\t'));
    EXPECT_EQ(args.mid(4),
              (QStringList{QStringLiteral("-n"), QStringLiteral("realesrgan-x4plus-anime")}));
    EXPECT_EQ(QFileInfo(args[3]).fileName(), QStringLiteral("zelimageupscale.png"));
    // The output is written to a fixed name inside the engine's run- folder under tempParent,
    // never beside the image.
    EXPECT_TRUE(args[3].startsWith(tempParent + QStringLiteral("run-")));
}

// Each way an upscaler can leave something that is not the complete enlarged image. The
// upscaler exits 0 in most of them; the original must stay as it was.
TEST_F(BatchEngineTest, AnythingButACompleteEnlargedImageFailsAndTouchesNothing)
{
    // mode picks what the upscaler does, and file names the image, so cutoff is tried for three
    // formats. reason is only a prefix, checked with contains, because the image's path follows
    // it.
    struct Case {
        const char* mode;
        const char* file;
        const char* reason; // what the reason says
    } cases[] = {
        {"nothing", "a.png", "The upscaler gave no complete enlarged image: "},
        {"empty", "a.png", "The upscaler gave no complete enlarged image: "},
        {"truncated", "a.png", "The upscaler gave no complete enlarged image: "},
        {"cutoff", "a.png", "The upscaler gave no complete enlarged image: "},
        {"cutoff", "a.jpg", "The upscaler gave no complete enlarged image: "},
        {"cutoff", "a.webp", "The upscaler gave no complete enlarged image: "},
        {"same", "a.png", "The upscaler gave no complete enlarged image: "},
        {"crash", "a.png", "The upscaler ended with an error: "},
        {"exit1", "a.png", "The upscaler ended with an error: "},
        {"writefail", "a.png", "The upscaler could not write the enlarged image: "},
        // The built-in engine's own reason, not "ended with an error".
        {"refuse", "a.png", "a.png cannot be enlarged: not enough memory"},
    };
    options.action = TAction::ResizeOriginal;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.file);
        qputenv("GRANDORA_FAKE_UPSCALER_MODE", c.mode);
        const QString photos = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
        // Each case gets a new folder, so the entries check sees only this case's file.
        const QString a = testenv::WriteImage(photos + QLatin1String(c.file), 64, 64);
        const QByteArray before = testenv::ReadFile(a);

        const auto engine = run({a});

        EXPECT_EQ(engine->seen.outcomes(), QStringLiteral("F"));
        // With nothing finished, at(0) below would have no entry; the failed outcome check already
        // reports the case.
        if (engine->seen.finished.empty())
            continue;
        const TImageResult& result = engine->seen.finished.at(0);
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.reason))) << result.reason.toStdString();
        EXPECT_EQ(result.bytesIn, before.size());
        EXPECT_EQ(testenv::ReadFile(a), before);
        // Only the original remains: no partial result, copy or leftover output beside it.
        EXPECT_EQ(testenv::FolderEntries(photos), QStringList{QLatin1String(c.file)});
        // An empty trash shows the original was never recycled either.
        EXPECT_TRUE(testenv::FolderEntries(trash + QStringLiteral("files")).isEmpty());
        ASSERT_EQ(engine->seen.summaries.size(), 1u);
        EXPECT_EQ(engine->seen.summaries[0].failed, 1);
        EXPECT_EQ(engine->seen.summaries[0].completed, 0);
        EXPECT_EQ(engine->seen.summaries[0].totalOutputBytes, 0);
        // In a batch of one image, the summary's last failure is that image's reason.
        EXPECT_EQ(engine->seen.summaries[0].lastFailure, result.reason);
    }
}

// A picture with something to show, so that a result of one flat colour is empty.
QString writePicture(const QString& path)
{
    // Red rises with x and green falls with y (red 40 to 216 over 12 columns, green 200 to 92 over
    // 10 rows), so the picture is never one flat colour.
    QImage image(12, 10, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x * 16, 200 - y * 12, 90));
    // A failed save is recorded as a test failure, but the path is still returned.
    EXPECT_TRUE(image.save(path));
    return path;
}

// An upscaler that comes back with an all-black or a damaged picture, in runs of one image and of
// many, replacing originals or making copies at another scale and format: each image fails with
// the reason, and the user's files stay as they were. Only Fast's damage brings the advice.
TEST_F(BatchEngineTest, AnEmptyOrDamagedResultIsNeverPlaced)
{
    struct Spoil {
        const char* mode;
        const char* reason;
    } spoils[] = {{"black", "The upscaler returned an empty image"},
                  {"damaged", "The upscaler returned a damaged image"}};
    options.disposal = TDisposal::DeletePermanently;
    for (const Spoil& spoil : spoils) {
        qputenv("GRANDORA_FAKE_UPSCALER_MODE", spoil.mode);
        // perRun 1 gives each image its own upscaler run, and 100 puts both in one run; the speed
        // below pairs Fast with 1 and BestQuality with 100.
        for (const int perRun : {1, 100}) {
            for (const TAction action : {TAction::ResizeOriginal, TAction::CreateCopies}) {
                SCOPED_TRACE(QStringLiteral("%1, %2 per run, action %3")
                                 .arg(QLatin1String(spoil.mode))
                                 .arg(perRun)
                                 .arg(static_cast<int>(action))
                                 .toStdString());
                const QString photos =
                    testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
                const QStringList images{writePicture(photos + QStringLiteral("a.png")),
                                         writePicture(photos + QStringLiteral("b.png"))};
                // Both pictures are drawn alike at the same size, so a.png and b.png have the same
                // bytes and one copy serves as before for both.
                const QByteArray before = testenv::ReadFile(images[0]);
                options.action = action;
                // Copies use scale 2 and JPEG, while replaced originals use scale 4 and their own
                // format.
                options.scale = action == TAction::CreateCopies ? 2 : 4;
                options.outputFormat = action == TAction::CreateCopies
                                           ? TOutputFormat::Jpeg
                                           : TOutputFormat::SameAsOriginal;
                options.speed = perRun == 1 ? TSpeed::Fast : TSpeed::BestQuality;
                // upscalerRuns() keeps the runs of earlier passes, so only the difference is
                // compared: 2 runs for one image per run, 1 for both together.
                const qsizetype runsBefore = upscalerRuns().size();

                // A local Engine, not run(), so SetImagesPerRun can be set before start.
                Engine engine(tempParent);
                engine.engine.SetImagesPerRun(perRun);
                engine.start(options, images);
                // Waits for the end report and for the engine to be no longer busy before the
                // files are read.
                ASSERT_TRUE(waitFor([&] { return engine.ended() && !engine.engine.IsBusy(); }));

                EXPECT_EQ(upscalerRuns().size() - runsBefore, perRun == 1 ? 2 : 1);
                EXPECT_EQ(engine.seen.outcomes(), QStringLiteral("FF"));
                for (const auto& [row, result] : engine.seen.finished)
                    EXPECT_EQ(result.reason, QLatin1String(spoil.reason)) << row;
                for (const QString& image : images)
                    EXPECT_EQ(testenv::ReadFile(image), before) << image.toStdString();
                EXPECT_EQ(testenv::FolderEntries(photos),
                          (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
                ASSERT_EQ(engine.seen.summaries.size(), 1u);
                EXPECT_EQ(engine.seen.summaries[0].failed, 2);
                EXPECT_EQ(engine.seen.summaries[0].commonFailure, QLatin1String(spoil.reason));
                // The advice appears only when Fast gave a damaged image, which here is the one
                // image per run pass in damaged mode.
                EXPECT_EQ(
                    engine.seen.summaries[0].advice,
                    options.speed == TSpeed::Fast && QByteArray(spoil.mode) == "damaged"
                        ? QStringLiteral("Fast damaged images on this computer; Best quality gives "
                                         "proper results")
                        : QString());
            }
        }
    }
}

// The real upscaler's fast model turns the black of a small star field into bright noise on
// Mesa's software Vulkan driver, when scripts/get-upscaler has provisioned it: the image fails as
// damaged and the original stays.
TEST_F(BatchEngineTest, RealFastModelsDamageIsCaught)
{
    const QString real = QStringLiteral(GRANDORA_BIN_DIR "/realesrgan/");
    // Skips where the real upscaler or its fast model file is absent.
    if (!QFileInfo(real + QStringLiteral("realesrgan-ncnn-vulkan")).isExecutable() ||
        !QFileInfo::exists(real + QStringLiteral("models/realesrgan-x4fast.bin")))
        GTEST_SKIP() << "the real upscaler is not provisioned in " << real.toStdString()
                     << " (scripts/get-upscaler provisions it)";
    const QString original = folder + QStringLiteral("stars.png");
    // Works on a copy, so the shared data file is never replaced.
    ASSERT_TRUE(QFile::copy(QStringLiteral(GRANDORA_LIKENESS_DATA "/space.png"), original));
    const QByteArray before = testenv::ReadFile(original);
    options.upscalerFolder = real;
    options.speed = TSpeed::Fast;
    options.action = TAction::ResizeOriginal;
    options.disposal = TDisposal::DeletePermanently;

    Engine engine(tempParent);
    engine.start(options, {original});
    // Up to 300 seconds, since here the real upscaler does the work.
    ASSERT_TRUE(waitFor([&] { return engine.ended() && !engine.engine.IsBusy(); }, 300000));

    EXPECT_EQ(engine.seen.outcomes(), QStringLiteral("F"));
    EXPECT_EQ(engine.seen.finished.at(0).reason,
              QStringLiteral("The upscaler returned a damaged image"));
    EXPECT_EQ(testenv::ReadFile(original), before);
    EXPECT_EQ(testenv::FolderEntries(folder), QStringList{QStringLiteral("stars.png")});
}

// STOP at each point of a job, in a run of one image and in a run of many: the image the upscaler
// is on ends Aborted, placed images stay, the rest stay as they were.
TEST_F(BatchEngineTest, StopAbortsTheRunningImageWhereverItIs)
{
    // Each step of the slow upscaler waits 100 ms, so the stop points below land inside a job.
    qputenv("GRANDORA_FAKE_UPSCALER_MODE", "slow");
    qputenv("GRANDORA_FAKE_UPSCALER_DELAY_MS", "100");
    options.action = TAction::ResizeOriginal;
    enum When { InStartedReport, RightAfterStart, WhileItRuns, OnTheSecondImage };
    // outcomes is the expected letter string and stopped the expected number of stop reports.
    struct Case {
        int perRun;
        When when;
        const char* outcomes;
        int stopped;
    } cases[] = {
        // One run per image: the report of the start comes before the upscaler does.
        {1, InStartedReport, "", 0},
        {1, RightAfterStart, "A", 1},
        {1, WhileItRuns, "A", 1},
        {1, OnTheSecondImage, "CA", 1},
        // One run for all: an image starts when the upscaler says so.
        {100, InStartedReport, "A", 1},
        {100, RightAfterStart, "", 1},
        {100, WhileItRuns, "A", 1},
        {100, OnTheSecondImage, "CA", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.perRun << " per run, stop " << c.when);
        const QString photos = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
        QStringList images;
        QList<QByteArray> before;
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            images << testenv::WriteImage(photos + QLatin1String(name), 8, 8);
            before << testenv::ReadFile(images.back());
        }
        Engine engine(tempParent);
        engine.engine.SetImagesPerRun(c.perRun);
        // SingleShotConnection calls Stop from inside the first ImageStarted report and then
        // disconnects, so no later start is stopped.
        if (c.when == InStartedReport)
            QObject::connect(&engine.engine, &TBatchEngine::ImageStarted, &engine.engine,
                             &TBatchEngine::Stop, Qt::SingleShotConnection);
        engine.start(options, images);
        if (c.when == InStartedReport) {
            // The engine has already stopped itself here; the Stop below then comes a second time,
            // and the expected stop counts show it adds no second report.
            ASSERT_TRUE(waitFor([&] { return !engine.engine.IsRunning(); }));
        }
        if (c.when == WhileItRuns) {
            ASSERT_TRUE(waitFor([&] { return engine.seen.started.size() == 1; }));
            // 150 ms lets the upscaler pass its first 100 ms step, so the stop comes in the middle
            // of the image.
            QTest::qWait(150);
        }
        if (c.when == OnTheSecondImage) {
            // A second start means the first image has finished, hence CA.
            ASSERT_TRUE(waitFor([&] { return engine.seen.started.size() == 2; }));
        }
        engine.engine.Stop();
        // IsRunning is false at once after Stop, while the wait below allows IsBusy to stay true
        // until the upscaler has ended.
        EXPECT_FALSE(engine.engine.IsRunning());
        ASSERT_TRUE(waitFor([&] { return !engine.engine.IsBusy(); }));
        QTest::qWait(50); // nothing more may arrive

        EXPECT_EQ(engine.seen.outcomes(), QLatin1String(c.outcomes));
        EXPECT_EQ(engine.seen.stopped, c.stopped);
        // A stopped batch gives no summary.
        EXPECT_TRUE(engine.seen.summaries.empty());
        // When stopped on the second image, the first was completed and replaced, so the unchanged
        // check starts at index 1.
        for (int i = c.when == OnTheSecondImage ? 1 : 0; i < 3; ++i)
            EXPECT_EQ(testenv::ReadFile(images[i]), before[i]) << i;
        // The instance folder stays, with its .owner file, for as long as the Engine lives.
        EXPECT_EQ(testenv::FolderEntries(engine.folder.Path()),
                  QStringList{QStringLiteral(".owner")})
            << "the staging is gone";
    }
}

// One upscaler run for many images keeps every image's own outcome: a file cut short, a write
// failure and a crash in the middle each end only their own image; the image of the crash gets a
// second run of its own, and the images after it a new run.
TEST_F(BatchEngineTest, ARunForManyImagesKeepsEachImagesOutcome)
{
    options.action = TAction::CreateCopies;
    QStringList images;
    // 0 marks the image that is cut short: it is written 20 wide and then kept to its first 40
    // bytes.
    const int widths[] = {
        8, 9, 0 /* cut short */, 11 /* cannot be written */, 10, 13 /* crashes */, 12, 14};
    for (int i = 0; i < 8; ++i) {
        const QString path = folder + QStringLiteral("p%1.png").arg(i);
        testenv::WriteImage(path, widths[i] == 0 ? 20 : widths[i], 8);
        // Its header still says PNG, so only the upscaler finds out.
        if (widths[i] == 0)
            testenv::WriteFile(path, testenv::ReadFile(path).left(40));
        images << path;
    }

    const auto engine = run(images);

    // The images at positions 2, 3 and 5 fail, and every other one completes.
    EXPECT_EQ(engine->seen.outcomes(), QStringLiteral("CCFFCFCC"));
    EXPECT_EQ(engine->seen.finished.at(2).reason,
              QStringLiteral("The upscaler could not read the image: ") + images[2]);
    EXPECT_EQ(engine->seen.finished.at(3).reason,
              QStringLiteral("The upscaler could not write the enlarged image: ") + images[3]);
    EXPECT_EQ(engine->seen.finished.at(5).reason,
              QStringLiteral("The upscaler ended with an error: ") + images[5]);
    // Each completed copy is four times as large; for example p4, 10 by 8, becomes "p4 (2).png" at
    // 40 by 32.
    for (int i : {0, 1, 4, 6, 7})
        EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("p%1 (2).png").arg(i)),
                  QSize(widths[i] * 4, 32))
            << i;
    // The first run, the crashed image alone, then the two after it.
    const QStringList runs = upscalerRuns();
    // Runs for many images end their arguments with -v; the retry of the crashed image starts with
    // -i and its path.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[0].endsWith(QStringLiteral("\t-v")));
    EXPECT_TRUE(runs[1].startsWith(QStringLiteral("-i\t") + images[5]));
    EXPECT_TRUE(runs[2].endsWith(QStringLiteral("\t-v")));
    // Five completed and three failed; the crashed image counts once, although it ran twice.
    EXPECT_EQ(engine->seen.summaries[0].completed, 5);
    EXPECT_EQ(engine->seen.summaries[0].failed, 3);
}

// Any file name, a listed link, two output formats and more images than one run takes.
TEST_F(BatchEngineTest, RunsTakeAnyNameAndSplitByFormatAndSize)
{
    options.action = TAction::CreateCopies;
    // With this variable and a German locale, the upscaler prints its percentages with a decimal
    // comma.
    qputenv("GRANDORA_FAKE_UPSCALER_COMMA", "1");
    qputenv("LC_ALL", "de_DE.UTF-8"); // the upscaler's percentages then read "25,00%"
    qputenv("GRANDORA_FAKE_UPSCALER_MODE", "slow");
    qputenv("GRANDORA_FAKE_UPSCALER_DELAY_MS", "1");
    // The link below points to this 5x5 image, so its copy must be 20x20.
    const QString target = testenv::WriteImage(folder + QStringLiteral("target.png"), 5, 5);
    QStringList images{
        testenv::WriteImage(folder + QStringLiteral("with space \"quoted\" 'x'.png"), 4, 4),
        testenv::WriteImage(folder + QStringLiteral("new\nline f\u00f6to \u5199\u771f.png"), 4, 4),
        testenv::WriteImage(folder + QStringLiteral("photo.jpg"), 6, 6),
        testenv::WriteImage(folder + QStringLiteral("photo2.JPEG"), 6, 6),
        folder + QStringLiteral("link.png"),
        testenv::WriteImage(folder + QStringLiteral("last.webp"), 4, 4),
    };
    ASSERT_TRUE(QFile::link(target, images[4]));
    // Five more 3x3 PNGs make eleven images, more than the four one run takes.
    for (int i = 0; i < 5; ++i)
        images << testenv::WriteImage(folder + QStringLiteral("more%1.png").arg(i), 3, 3);
    auto engine = std::make_unique<Engine>(tempParent);
    engine->engine.SetImagesPerRun(4);
    QList<double> fractions;
    QObject::connect(&engine->engine, &TBatchEngine::ImageProgress,
                     [&](int, double fraction) { fractions << fraction; });
    engine->start(options, images);
    ASSERT_TRUE(waitFor([&] { return engine->ended(); }));
    qunsetenv("LC_ALL");
    qunsetenv("GRANDORA_FAKE_UPSCALER_COMMA");

    EXPECT_EQ(engine->seen.outcomes(), QString(images.size(), QLatin1Char('C')));
    for (int row = 0; row < images.size(); ++row) {
        const TImageResult& result = engine->seen.finished.at(row);
        // Each copy keeps its original's suffix, case included, and is written in that format.
        EXPECT_EQ(QFileInfo(result.target).suffix(), QFileInfo(images[row]).suffix()) << row;
        const QString suffix = QFileInfo(images[row]).suffix().toLower();
        // The reader names JPEG data "jpeg", so a jpg suffix is mapped to it; photo2.JPEG
        // lowercases to "jpeg" and matches as it is.
        EXPECT_EQ(QImageReader(result.target).format(),
                  suffix == QLatin1String("jpg") ? QByteArray("jpeg") : suffix.toLatin1())
            << row;
    }
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("link (2).png")), QSize(20, 20));
    // png png jpg jpg (the program encodes the JPEGs from PNGs) | png (the link) | webp | png x4 |
    // png: runs split by the upscaler's output format and size.
    EXPECT_EQ(upscalerRuns().size(), 5);
    // 0.5 can only come from a percentage read with a comma.
    EXPECT_TRUE(fractions.contains(0.5)) << "percentages with a comma are read";
}

// The upscaler saves an image while it works on the next, so an image's last percentage comes
// after the next image has begun: each image's percentages stay its own, from its start to its
// end, and each starts from nothing.
TEST_F(BatchEngineTest, EachImageKeepsItsOwnPercentagesWhenTheUpscalerSavesBehind)
{
    qputenv("GRANDORA_FAKE_UPSCALER_MODE", "slow");
    qputenv("GRANDORA_FAKE_UPSCALER_DELAY_MS", "20");
    qputenv("GRANDORA_FAKE_UPSCALER_SAVE_BEHIND", "1");
    // The guard unsets SAVE_BEHIND even when an ASSERT ends the test early.
    const auto unset = qScopeGuard([] { qunsetenv("GRANDORA_FAKE_UPSCALER_SAVE_BEHIND"); });
    options.action = TAction::CreateCopies;
    QStringList images;
    for (const char* name : {"a.png", "b.png", "c.png"})
        images << testenv::WriteImage(folder + QLatin1String(name), 8, 8);
    Engine engine(tempParent);
    std::map<int, QList<double>> fractions;
    // running holds the rows between their start and finish reports.
    std::set<int> running;
    QStringList outOfTurn;
    QObject::connect(&engine.engine, &TBatchEngine::ImageStarted,
                     [&](int row, const QString&) { running.insert(row); });
    QObject::connect(&engine.engine, &TBatchEngine::ImageFinished,
                     [&](int row, const TImageResult&) { running.erase(row); });
    QObject::connect(&engine.engine, &TBatchEngine::ImageProgress, [&](int row, double fraction) {
        fractions[row] << fraction;
        // Any progress for a row that is not running counts as out of turn, as a late last
        // percentage would.
        if (!running.count(row))
            outOfTurn << QStringLiteral("%1 at %2").arg(row).arg(fraction);
    });

    engine.start(options, images);
    ASSERT_TRUE(waitFor([&] { return engine.ended() && !engine.engine.IsBusy(); }));

    EXPECT_EQ(engine.seen.outcomes(), QStringLiteral("CCC"));
    EXPECT_EQ(upscalerRuns().size(), 1);
    EXPECT_TRUE(outOfTurn.isEmpty()) << outOfTurn.join(QStringLiteral(", ")).toStdString();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(fractions[row], (QList<double>{0.25, 0.5, 0.75, 1.0})) << row;
}

// Two instances of the program side by side: each judges and places only its own output.
TEST_F(BatchEngineTest, TwoEnginesAtOnceKeepToTheirOwnFolders)
{
    qputenv("GRANDORA_FAKE_UPSCALER_MODE", "slow");
    qputenv("GRANDORA_FAKE_UPSCALER_DELAY_MS", "30");
    options.action = TAction::ResizeOriginal;
    options.disposal = TDisposal::DeletePermanently;
    const QString first = testenv::NewFolder(QStringLiteral("first")) + QLatin1Char('/');
    const QString second = testenv::NewFolder(QStringLiteral("second")) + QLatin1Char('/');
    QStringList mine, theirs;
    for (int i = 0; i < 3; ++i) {
        mine << testenv::WriteImage(first + QStringLiteral("p%1.png").arg(i), 4, 4);
        theirs << testenv::WriteImage(second + QStringLiteral("p%1.png").arg(i), 6, 5);
    }
    // Both instances share tempParent, so their folders must differ.
    Engine one(tempParent), two(tempParent);
    ASSERT_FALSE(one.folder.Path().isEmpty());
    ASSERT_NE(one.folder.Path(), two.folder.Path());
    // Started back to back without waiting, so with 30 ms steps both batches run at the same time.
    one.start(options, mine);
    two.start(options, theirs);
    ASSERT_TRUE(waitFor([&] { return one.ended() && two.ended(); }));

    EXPECT_EQ(one.seen.outcomes(), QStringLiteral("CCC"));
    EXPECT_EQ(two.seen.outcomes(), QStringLiteral("CCC"));
    for (int i = 0; i < 3; ++i) {
        // 4x4 becomes 16x16 and 6x5 becomes 24x20; the different sizes show that each original got
        // its own engine's result.
        EXPECT_EQ(testenv::ImageSize(mine[i]), QSize(16, 16));
        EXPECT_EQ(testenv::ImageSize(theirs[i]), QSize(24, 20));
    }
}

TEST_F(BatchEngineTest, AnUpscalerThatCannotRunFailsEachImageWithItsReason)
{
    // Replaced by a text file with owner read and execute rights, so starting it fails with the
    // system's Exec format error.
    const QString program = upscalerFolder + QStringLiteral("realesrgan-ncnn-vulkan");
    QFile::remove(program);
    testenv::WriteFile(program, "not a program at all");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString a = testenv::WriteImage(folder + QStringLiteral("a.png"), 8, 8);
    const QString b = testenv::WriteImage(folder + QStringLiteral("b.png"), 8, 8);

    const auto engine = run({a, b});

    EXPECT_EQ(engine->seen.outcomes(), QStringLiteral("FF"));
    for (const auto& [index, result] : engine->seen.finished)
        EXPECT_EQ(result.reason,
                  QStringLiteral("The upscaler could not be started: Exec format error"));
    EXPECT_EQ(testenv::FolderEntries(folder),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
}

TEST_F(BatchEngineTest, WhatIsMissingFailsItsImageBeforeAnyRun)
{
    const QString a = testenv::WriteImage(folder + QStringLiteral("a.png"), 8, 8);
    const QString b = testenv::WriteImage(folder + QStringLiteral("b.png"), 8, 8);
    const QString gone = folder + QStringLiteral("gone.png");

    // Named for what they are: none of them is ever opened, so none can block or flood the run.
    const QString pipe = folder + QStringLiteral("pipe.png");
    // A named pipe with owner read and write rights.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString device = folder + QStringLiteral("zero.png");
    // A link to /dev/zero, a character device that never ends when read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString dangling = folder + QStringLiteral("dangling.png");
    // A link to gone, which never exists.
    ASSERT_TRUE(QFile::link(gone, dangling));

    // A listed image that has vanished counts no bytes; the others go on, in one run.
    auto engine = run({a, gone, pipe, device, dangling, b});
    // Only a and b complete; the four in between fail on their own reasons.
    EXPECT_EQ(engine->seen.outcomes(), QStringLiteral("CFFFFC"));
    EXPECT_EQ(engine->seen.finished.at(1).reason, QStringLiteral("Image file not found: ") + gone);
    EXPECT_EQ(engine->seen.finished.at(2).reason,
              QStringLiteral("A named pipe, not an image file: ") + pipe);
    EXPECT_EQ(engine->seen.finished.at(3).reason,
              QStringLiteral("A device, not an image file: ") + device);
    EXPECT_EQ(engine->seen.finished.at(4).reason,
              QStringLiteral("The link leads to nothing: ") + dangling);
    // The vanished image counts no bytes, so the total holds only a and b.
    EXPECT_EQ(engine->seen.finished.at(1).bytesIn, 0);
    EXPECT_EQ(engine->seen.summaries[0].totalInputBytes, QFileInfo(a).size() + QFileInfo(b).size());
    // a and b share one run.
    EXPECT_EQ(upscalerRuns().size(), 1);

    // Without the model file every image fails before any run.
    QFile::remove(upscalerFolder + QStringLiteral("models/realesrgan-x4plus.bin"));
    engine = run({a, b});
    EXPECT_EQ(engine->seen.outcomes(), QStringLiteral("FF"));
    EXPECT_EQ(engine->seen.summaries[0].lastFailure,
              QStringLiteral("Model file not found: ") + upscalerFolder +
                  QStringLiteral("models/realesrgan-x4plus.bin"));

    QFile::remove(upscalerFolder + QStringLiteral("realesrgan-ncnn-vulkan"));
    engine = run({a});
    EXPECT_EQ(engine->seen.summaries[0].lastFailure, QStringLiteral("Upscaler not found: ") +
                                                         upscalerFolder +
                                                         QStringLiteral("realesrgan-ncnn-vulkan"));
    // Still one run: upscalerRuns() counts from the start of the test, and neither later batch
    // started the upscaler.
    EXPECT_EQ(upscalerRuns().size(), 1);
}

TEST(InstanceFolder, EachInstanceHasItsOwnAndOnlyAbandonedOnesAreCleared)
{
    const QString parent = testenv::NewFolder(QStringLiteral("tmp")) + QLatin1Char('/');
    // Held by pointer so it can be destroyed partway through the test.
    auto mine = std::make_unique<platform::TInstanceFolder>(parent);
    platform::TInstanceFolder other(parent);
    ASSERT_FALSE(mine->Path().isEmpty());
    ASSERT_NE(mine->Path(), other.Path());
    testenv::WriteFile(mine->Path() + QStringLiteral("zelimageupscale.png"), "output");
    // What a killed instance leaves: its folder with an owner file that nobody holds any more.
    const QString dead = parent + QStringLiteral("run-dead00/");
    testenv::WriteFile(dead + QStringLiteral(".owner"), {});
    testenv::WriteFile(dead + QStringLiteral("zelimageupscale.png"), "left behind");

    // Only the folder whose owner is gone is cleared; both live ones and their contents remain.
    platform::TInstanceFolder::RemoveAbandoned(parent);

    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(mine->Path() + QStringLiteral("zelimageupscale.png")));
    EXPECT_TRUE(QFileInfo::exists(other.Path()));
    const QString path = mine->Path();
    // Destroying a TInstanceFolder removes its folder, with the output written in it.
    mine.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
