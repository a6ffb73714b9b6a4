// Batches with the built-in engine: the same statuses, STOP and failures as with the upscaler,
// where the upscaler is not even provisioned.
#include "batch/upscalejob.h"
#include "batch/vulkandevices.h"
#include "engine/handmademodel.h"
#include "enginefixture.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

class BuiltInEngineTest : public BatchEngineTest
{
protected:
    void SetUp() override
    {
        BatchEngineTest::SetUp();
        // Deleting the upscaler program means a completed image can only have come from the
        // built-in engine, so a pass here cannot be a silent fallback to the upscaler.
        QFile::remove(upscalerFolder + QStringLiteral("realesrgan-ncnn-vulkan"));
        options.engine = TEngine::BuiltIn;
        options.builtInEngine = QStringLiteral(GRANDORA_ENLARGE);
        // Each test starts from the hand-made model that NearestFourTimes returns;
        // StopEndsTheEngineAtOnce swaps in a slower one through useModel.
        useModel(NearestFourTimes(), 2);
    }
    // Writes the model's param and bin texts over the realesrgan-x4plus model files in the
    // upscaler folder, so the engine loads the hand-made model under that name. `blobs` is passed
    // straight to Param.
    void useModel(const THandMadeModel& model, int blobs)
    {
        const QString stem = upscalerFolder + QStringLiteral("models/realesrgan-x4plus");
        // The old files are removed before the new ones are written.
        QFile::remove(stem + QStringLiteral(".param"));
        QFile::remove(stem + QStringLiteral(".bin"));
        testenv::WriteFile(stem + QStringLiteral(".param"),
                           QByteArray::fromStdString(model.Param(blobs)));
        testenv::WriteFile(stem + QStringLiteral(".bin"), QByteArray::fromStdString(model.Bin()));
    }
};

TEST_F(BuiltInEngineTest, EachImageGetsItsOwnStatusInBothRunModes)
{
    // A run takes either one image (1) or all three (100), so both the per-image and the
    // shared-run paths must report a status for each image separately.
    for (const int perRun : {1, 100}) {
        SCOPED_TRACE(testing::Message() << perRun << " per run");
        const QString photos = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
        const QString a = testenv::WriteImage(photos + QStringLiteral("a.png"), 8, 6);
        const QString broken = photos + QStringLiteral("broken.png");
        // A real PNG signature followed by 100 bytes of 'x', so the file looks like a PNG but
        // cannot be decoded; it sits between two good images.
        testenv::WriteFile(broken, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x'));
        const QString c = testenv::WriteImage(photos + QStringLiteral("c.jpg"), 5, 7);

        Engine engine(tempParent);
        engine.engine.SetImagesPerRun(perRun);
        engine.start(options, {a, broken, c});
        ASSERT_TRUE(waitFor([&] { return engine.ended() && !engine.engine.IsBusy(); }));

        // The broken middle file must fail without taking its neighbours down with it.
        EXPECT_EQ(engine.seen.outcomes(), QStringLiteral("CFC"));
        EXPECT_FALSE(engine.seen.finished.at(1).reason.isEmpty());
        // 8×6 becomes 32×24 and 5×7 becomes 20×28: every side is multiplied by four.
        EXPECT_EQ(testenv::ImageSize(engine.seen.finished.at(0).target), QSize(32, 24));
        EXPECT_EQ(testenv::ImageSize(engine.seen.finished.at(2).target), QSize(20, 28));
    }
}

// Artwork with the provisioned models, at every scale and both speeds, one image per run and many:
// every drawing is enlarged to exactly its size and judged alike.
TEST_F(BuiltInEngineTest, ArtworkIsEnlargedAtEveryScaleAndSpeed)
{
    // Unlike the other tests, this one uses the models that are really provisioned, so it skips
    // itself rather than fail if any Artwork model for scale 2 or 3 at either speed is absent.
    options.upscalerFolder = QStringLiteral(GRANDORA_BIN_DIR "/realesrgan/");
    for (const TSpeed speed : {TSpeed::BestQuality, TSpeed::Fast})
        for (const int scale : {2, 3})
            if (!MissingModelFiles(options.upscalerFolder, TImageType::Artwork, speed, scale)
                     .isEmpty())
                GTEST_SKIP() << "the Artwork models are not provisioned in "
                             << options.upscalerFolder.toStdString()
                             << " (scripts/get-upscaler provisions them)";
    options.imageType = TImageType::Artwork;
    // A drawing, and an icon with transparency.
    const QString a = QStringLiteral(GRANDORA_LIKENESS_DATA "/drawing.png");
    const QString b = QStringLiteral(GRANDORA_LIKENESS_DATA "/icon.png");
    for (const TSpeed speed : {TSpeed::BestQuality, TSpeed::Fast}) {
        for (const int scale : {2, 3, 4}) {
            // Only scale 3 runs both images together, so each speed is tried in both run modes.
            const int perRun = scale == 3 ? 100 : 1;
            SCOPED_TRACE(testing::Message() << (speed == TSpeed::Fast ? "Fast" : "Best quality")
                                            << " at " << scale << "x, " << perRun << " per run");
            options.speed = speed;
            options.scale = scale;
            options.destination = testenv::NewFolder(QStringLiteral("out"));
            Engine engine(tempParent);
            engine.engine.SetImagesPerRun(perRun);
            engine.start(options, {a, b});
            ASSERT_TRUE(waitFor([&] { return engine.ended() && !engine.engine.IsBusy(); }));
            // On failure, both rows' reasons are printed to show which image went wrong.
            ASSERT_EQ(engine.seen.outcomes(), QStringLiteral("CC"))
                << engine.seen.finished.at(0).reason.toStdString()
                << engine.seen.finished.at(1).reason.toStdString();
            // The output size must be exactly the input size times the scale, for the transparent
            // icon as well as the drawing.
            EXPECT_EQ(testenv::ImageSize(engine.seen.finished.at(0).target),
                      testenv::ImageSize(a) * scale);
            EXPECT_EQ(testenv::ImageSize(engine.seen.finished.at(1).target),
                      testenv::ImageSize(b) * scale);
        }
    }
}

TEST_F(BuiltInEngineTest, StopEndsTheEngineAtOnce)
{
    // Eight wide convolutions: seconds of work for a large photo.
    THandMadeModel slow;
    // The weight vectors are sized to each layer's weight count and are zero-filled, so the output
    // values do not matter here; only the work done counts.
    slow.Layer("Convolution c0 1 1 data b0 0=64 1=3 4=1 6=1728").Tagged(std::vector<float>(1728));
    for (int i = 1; i <= 8; ++i) {
        slow.Layer("Convolution c" + std::to_string(i) + " 1 1 b" + std::to_string(i - 1) + " b" +
                   std::to_string(i) + " 0=64 1=3 4=1 6=36864 9=1")
            .Tagged(std::vector<float>(36864));
    }
    slow.Layer("Convolution last 1 1 b8 b9 0=3 1=1 6=192").Tagged(std::vector<float>(192));
    slow.Layer("Interp up 1 1 b9 out 0=1 1=4.0 2=4.0");
    // 12 matches the distinct blob names: data, b0 through b9, and out.
    useModel(slow, 12);
    for (const int perRun : {1, 100}) {
        SCOPED_TRACE(testing::Message() << perRun << " per run");
        const QString photos = testenv::NewFolder(QStringLiteral("photos")) + QLatin1Char('/');
        // The large first image keeps the engine busy, while the small second image must never
        // start.
        const QString a = testenv::WriteImage(photos + QStringLiteral("a.png"), 1200, 900);
        const QString b = testenv::WriteImage(photos + QStringLiteral("b.png"), 8, 8);

        Engine engine(tempParent);
        engine.engine.SetImagesPerRun(perRun);
        engine.start(options, {a, b});
        ASSERT_TRUE(waitFor([&] { return engine.seen.started.size() == 1; }));
        // The half-second wait puts the engine in the middle of its work, and the non-zero process
        // id below confirms it has not already finished.
        QTest::qWait(500);
        const std::uint32_t pid = engine.engine.ProcessId();
        ASSERT_NE(pid, 0u) << "the engine is still enlarging";
        engine.engine.Stop();
        EXPECT_FALSE(engine.engine.IsRunning());
        // The engine's process must actually exit within a second, not just stop being reported as
        // running.
        EXPECT_TRUE(waitFor([&] { return testenv::ProcessEnded(pid); }, 1000));
        ASSERT_TRUE(waitFor([&] { return !engine.engine.IsBusy(); }));

        // A single outcome means only the image in progress was reported, as aborted; the second
        // image never got a row.
        EXPECT_EQ(engine.seen.outcomes(), QStringLiteral("A"));
        EXPECT_EQ(engine.seen.stopped, 1);
    }
}

TEST(EngineChoice, AutomaticTakesTheBuiltInEngineWhereTheUpscalerCannotRun)
{
    // A Vulkan library that cannot be loaded counts as no devices at all.
    EXPECT_EQ(ListVulkanDevices("libvulkan-that-is-not-there.so.1"), TVulkanDevices::None);

    TBatchOptions options;
    // With an empty upscaler folder, Automatic has no upscaler to run, so it must take the
    // built-in engine. The models are still taken from that folder's models subfolder.
    options.upscalerFolder = testenv::NewFolder(QStringLiteral("empty")) + QLatin1Char('/');
    options.builtInEngine = QStringLiteral("/opt/engine/grandora-enlarge");
    options.engine = TEngine::Automatic;
    EXPECT_EQ(ResolvedEngine(options), TEngine::BuiltIn);
    EXPECT_EQ(EngineCommand(options), QStringLiteral("/opt/engine/grandora-enlarge -m ") +
                                          options.upscalerFolder + QStringLiteral("models"));
    // Asking for the upscaler explicitly still names its program in the folder, even though the
    // program is absent.
    options.engine = TEngine::Upscaler;
    EXPECT_EQ(EngineProgram(options),
              options.upscalerFolder + QStringLiteral("realesrgan-ncnn-vulkan"));

    // With the upscaler there, Automatic takes it only where Vulkan has a graphics card.
    testenv::LayOutUpscalerFolder(options.upscalerFolder, QStringLiteral(GRANDORA_FAKE_UPSCALER));
    options.engine = TEngine::Automatic;
    // The guard clears the forced device answer when the test ends, so later tests see real Vulkan
    // detection again.
    const auto forget = qScopeGuard([] { SetVulkanDevicesForTesting(std::nullopt); });
    for (const auto& [devices, engine] : {std::pair{TVulkanDevices::None, TEngine::BuiltIn},
                                          std::pair{TVulkanDevices::SoftwareOnly, TEngine::BuiltIn},
                                          std::pair{TVulkanDevices::Graphics, TEngine::Upscaler}}) {
        SetVulkanDevicesForTesting(devices);
        EXPECT_EQ(ResolvedEngine(options), engine) << static_cast<int>(devices);
    }
}

// Both engines take the same command line: the model after -n, and -s where the model itself
// enlarges by another factor than 4, which only the fast Artwork model does.
TEST(EngineChoice, TheCommandLineNamesTheModelAndItsScale)
{
    const struct {
        TImageType type;
        TSpeed speed;
        int scale;
        const char* model;
        // An empty string means the model already enlarges four times, so no -s is passed.
        const char* scaleArgument;
    } cases[] = {
        {TImageType::Artwork, TSpeed::BestQuality, 2, "realesrgan-x4plus-anime", ""},
        {TImageType::Artwork, TSpeed::Fast, 2, "realesr-animevideov3", " -s 2"},
        {TImageType::Artwork, TSpeed::Fast, 3, "realesr-animevideov3", " -s 3"},
        {TImageType::Artwork, TSpeed::Fast, 4, "realesr-animevideov3", ""},
        {TImageType::Photo, TSpeed::BestQuality, 3, "realesrgan-x4plus", ""},
        {TImageType::Photo, TSpeed::Fast, 2, "realesrgan-x4fast", ""},
    };
    TBatchOptions options;
    options.upscalerFolder = testenv::NewFolder(QStringLiteral("upscaler")) + QLatin1Char('/');
    options.builtInEngine = QStringLiteral("/opt/engine/grandora-enlarge");
    const QString ending = QStringLiteral(" -i in.png -o out.png -n ");
    for (const auto& c : cases) {
        options.imageType = c.type;
        options.speed = c.speed;
        options.scale = c.scale;
        // When -s is present, ModelScale is the requested scale (for example Fast Artwork at 2
        // gives 2); otherwise it is 4 (for example Photo at 3 still gives 4).
        EXPECT_EQ(ModelScale(options), *c.scaleArgument ? c.scale : 4) << c.model;
        options.engine = TEngine::BuiltIn;
        // The built-in engine's line has the program path, then -m with the models folder, then
        // the same arguments as the upscaler's line, which starts with the program path in the
        // upscaler folder.
        EXPECT_EQ(UpscalerCommandLine(options, QStringLiteral("in.png"), QStringLiteral("out.png")),
                  QStringLiteral("/opt/engine/grandora-enlarge -m ") + options.upscalerFolder +
                      QStringLiteral("models") + QLatin1String(c.scaleArgument) + ending +
                      QLatin1String(c.model));
        options.engine = TEngine::Upscaler;
        EXPECT_EQ(UpscalerCommandLine(options, QStringLiteral("in.png"), QStringLiteral("out.png")),
                  options.upscalerFolder + QStringLiteral("realesrgan-ncnn-vulkan") +
                      QLatin1String(c.scaleArgument) + ending + QLatin1String(c.model));
    }
}

} // namespace
