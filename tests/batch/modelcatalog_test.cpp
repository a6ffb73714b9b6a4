// The models offered besides the image types: the engine asked in a process of its own, its
// answers cached by the files they depend on, the catalogue's names and folders, and what a chosen
// model makes of a batch's command line and choices.
#include "batch/copynaming.h"
#include "batch/modelcatalog.h"
#include "batch/optionchoices.h"
#include "batch/upscalejob.h"
#include "engine/handmademodel.h"
#include "engine/hostilemodels.h"
#include "platform/files.h"
#include "support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The engine built with the program; the probe tests run it for real, and the tests of crashes and
// hangs swap in shell scripts.
const QString engine = QStringLiteral(GRANDORA_ENLARGE);
// Ends with '/', so a model's file name can be appended directly.
const QString provisionedModels = QStringLiteral(GRANDORA_BIN_DIR "/realesrgan/models/");

// Writes the model's NAME.param and NAME.bin into `folder` (ending with '/'); returns the .param.
QString writeModel(const QString& folder, const QString& name, const THandMadeModel& model)
{
    // Both files share the stem `name`; a model is found by its .param, with the .bin expected
    // beside it, as the lonely model in the catalogue test shows.
    testenv::WriteFile(folder + name + QStringLiteral(".param"),
                       QByteArray::fromStdString(model.Param(2)));
    testenv::WriteFile(folder + name + QStringLiteral(".bin"),
                       QByteArray::fromStdString(model.Bin()));
    return folder + name + QStringLiteral(".param");
}

// A stand-in engine: a shell script that does what `body` says.
QString scriptEngine(const char* body)
{
    // A new folder on each call, so several script engines can exist side by side in one test.
    const QString path = testenv::NewFolder(QStringLiteral("engine")) + QStringLiteral("/probe");
    // The shebang makes /bin/sh run the body, so inside it `$$` is that shell's own process id.
    testenv::WriteFile(path, QByteArray("#!/bin/sh\n") + body + '\n');
    // Without the owner's execute bit the script could not be started, and every probe would take
    // the path of a missing engine.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

// Three models are probed: a working one that doubles, one whose .param is plain text, and one
// whose .bin is too short for its convolution layer.
TEST(ModelProbe, TheEngineSaysTheScaleOrWhyItCannotUseTheModel)
{
    const QString folder = testenv::NewFolder(QStringLiteral("models")) + QLatin1Char('/');
    const QString good = writeModel(folder, QStringLiteral("twice"), NearestTimes(2));
    testenv::WriteFile(folder + QStringLiteral("garbage.param"), "this is no model\n");
    testenv::WriteFile(folder + QStringLiteral("garbage.bin"), "x");
    // Convolution weights the .bin does not hold.
    const QString shortBin = writeModel(
        folder, QStringLiteral("short"),
        THandMadeModel().Layer("Convolution conv 1 1 data out 0=3 1=3 5=1 6=81").Raw({1, 2, 3}));

    EXPECT_EQ(RunModelProbe(engine, good).scale, 2);
    EXPECT_TRUE(RunModelProbe(engine, good).reason.isEmpty());
    // An engine that refuses a model has still answered: the answer is settled, its scale is 0,
    // its reason has a fixed prefix, and the engine's own output is kept in `said`.
    for (const QString& param : {folder + QStringLiteral("garbage.param"), shortBin}) {
        SCOPED_TRACE(param.toStdString());
        const TProbeAnswer answer = RunModelProbe(engine, param);
        EXPECT_EQ(answer.scale, 0);
        EXPECT_TRUE(answer.settled);
        EXPECT_TRUE(
            answer.reason.startsWith(QStringLiteral("The built-in engine cannot use this model: ")))
            << answer.reason.toStdString();
        EXPECT_FALSE(answer.said.isEmpty()) << "the engine's own words are kept";
    }
}

TEST(ModelProbe, AProvisionedRealEsrganModelIsUsable)
{
    // The model's name ends in x2, and the probe must find scale 2 in it.
    const QString param = provisionedModels + QStringLiteral("realesr-animevideov3-x2.param");
    if (!QFileInfo::exists(param))
        GTEST_SKIP() << "the upscaler's models are not provisioned in " GRANDORA_BIN_DIR;
    const TProbeAnswer answer = RunModelProbe(engine, param);
    EXPECT_EQ(answer.scale, 2) << answer.reason.toStdString();
}

// An engine that crashes, hangs or is missing makes the model unusable, and says so; only a crash
// is the engine's own answer, the others are asked again next time.
TEST(ModelProbe, EveryHostileModelIsRefusedWithItsReasonWellWithinTheTimeLimit)
{
    const QString folder = testenv::NewFolder(QStringLiteral("hostile")) + QLatin1Char('/');
    int index = 0;
    for (const THostileModel& hostile : HostileModels()) {
        SCOPED_TRACE(hostile.name);
        // Numeric stems (0.param, 1.param, …) keep the hostile models' files apart, whatever their
        // names.
        const QString stem = folder + QString::number(index++);
        testenv::WriteFile(stem + QStringLiteral(".param"),
                           QByteArray::fromStdString(hostile.param));
        testenv::WriteFile(stem + QStringLiteral(".bin"), QByteArray::fromStdString(hostile.bin));
        // Run with the default time limit; `settled` must be true, so each hostile model is
        // refused before that limit is reached.
        const TProbeAnswer answer = RunModelProbe(engine, stem + QStringLiteral(".param"));
        EXPECT_EQ(answer.scale, 0);
        EXPECT_FALSE(answer.crashed);
        EXPECT_TRUE(answer.settled) << "the engine answered before its time limit";
        // The name the hostile model is known by must reach both the engine's raw output and the
        // reason the user is shown.
        EXPECT_TRUE(answer.said.contains(QLatin1String(hostile.named)))
            << answer.said.toStdString();
        EXPECT_TRUE(answer.reason.contains(QLatin1String(hostile.named)))
            << answer.reason.toStdString();
    }
}

TEST(ModelProbe, ACrashAHangAndAMissingEngineAreUnusable)
{
    const QString param = writeModel(testenv::NewFolder(QStringLiteral("m")) + QLatin1Char('/'),
                                     QStringLiteral("any"), NearestTimes(2));

    // The script kills itself with SIGSEGV; of all the cases here, only this one is reported as a
    // crash, and it is settled because a crash is the engine's own answer.
    const TProbeAnswer crashed = RunModelProbe(scriptEngine("kill -SEGV $$"), param);
    EXPECT_EQ(crashed.scale, 0);
    EXPECT_TRUE(crashed.crashed);
    EXPECT_TRUE(crashed.settled);
    EXPECT_EQ(crashed.reason,
              QStringLiteral("The built-in engine crashed while it loaded this model"));

    QElapsedTimer clock;
    clock.start();
    // The third argument is the time limit in milliseconds: 300 against a 60-second sleep. `exec`
    // swaps the shell for sleep, so killing the process stops the sleep itself.
    const TProbeAnswer hung = RunModelProbe(scriptEngine("exec sleep 60"), param, 300);
    EXPECT_LT(clock.elapsed(), 5000) << "killed at the time limit";
    EXPECT_EQ(hung.scale, 0);
    EXPECT_FALSE(hung.settled);
    EXPECT_TRUE(hung.reason.contains(QStringLiteral("did not finish loading")))
        << hung.reason.toStdString();

    // A caller that gives up, as a closing window does, is not held to the time limit.
    std::atomic<bool> abandoned = false;
    std::thread giveUp([&abandoned] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abandoned = true;
    });
    clock.restart();
    const TProbeAnswer given =
        RunModelProbe(scriptEngine("exec sleep 60"), param, 60000, &abandoned);
    // Joined before the checks that follow; a std::thread that is still joinable when destroyed
    // calls std::terminate.
    giveUp.join();
    EXPECT_LT(clock.elapsed(), 5000) << "killed once given up";
    EXPECT_FALSE(given.settled);

    // A program path that does not exist: nothing can start, and the answer stays unsettled so
    // that the model is asked about again.
    const TProbeAnswer missing =
        RunModelProbe(QStringLiteral("/nonexistent/grandora-enlarge"), param);
    EXPECT_EQ(missing.scale, 0);
    EXPECT_FALSE(missing.settled);
    EXPECT_TRUE(missing.reason.contains(QStringLiteral("could not be started")));

    // A clean exit with no output gives no scale.
    const TProbeAnswer silent = RunModelProbe(scriptEngine("exit 0"), param);
    EXPECT_EQ(silent.scale, 0) << "no scale said is no scale";
}

// An answer holds while the .param, the .bin and the engine keep their size and time of change.
TEST(ProbeCache, AnAnswerHoldsUntilAFileItDependsOnChanges)
{
    const QString folder = testenv::NewFolder(QStringLiteral("models")) + QLatin1Char('/');
    const QString param = writeModel(folder, QStringLiteral("m"), NearestTimes(2));
    const QString bin = folder + QStringLiteral("m.bin");
    const QString program = scriptEngine("exit 1");
    const QString file = testenv::NewFolder(QStringLiteral("cache")) + QStringLiteral("/p.json");
    const TProbeAnswer refused{0, QStringLiteral("The built-in engine cannot use this model: no"),
                               QStringLiteral("no"), false, true};

    {
        TProbeCache cache(file);
        EXPECT_FALSE(cache.Find(param, program));
        cache.Store(param, program, {2, {}, {}, false, true});
        cache.Store(folder + QStringLiteral("other.param"), program, refused);
        TProbeAnswer unsettled = refused;
        unsettled.settled = false;
        // A refusal copied but marked unsettled: it is stored, yet after reloading it must not be
        // found.
        cache.Store(folder + QStringLiteral("late.param"), program, unsettled);
        ASSERT_TRUE(cache.Save());
    }
    TProbeCache cache(file);
    ASSERT_TRUE(cache.Find(param, program));
    EXPECT_EQ(cache.Find(param, program)->scale, 2);
    // Comparing whole answers shows that the reason and the engine's words survive the trip
    // through the file, not only the scale.
    EXPECT_EQ(cache.Find(folder + QStringLiteral("other.param"), program), refused);
    EXPECT_FALSE(cache.Find(folder + QStringLiteral("late.param"), program))
        << "an engine that gave no answer is asked again";

    // Only the modification time changes, not the size, so the time alone must be enough to make
    // an answer stale.
    const auto touch = [](const QString& path, qint64 seconds) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds),
                                  QFileDevice::FileModificationTime));
    };
    // 100 seconds in the past differs from the write time whatever the file system's time
    // resolution.
    touch(param, -100);
    EXPECT_FALSE(cache.Find(param, program)) << "the .param's time changed";
    // Stored again, so the next lookup fails only because of the .bin.
    cache.Store(param, program, {2, {}, {}, false, true});
    ASSERT_TRUE(cache.Find(param, program));
    // Four bytes appended change the .bin's size.
    testenv::WriteFile(bin, testenv::ReadFile(bin) + "more");
    EXPECT_FALSE(cache.Find(param, program)) << "the .bin's size changed";
    cache.Store(param, program, {2, {}, {}, false, true});
    // The engine's own time is part of the key, so swapping the engine drops every answer it gave.
    touch(program, -200);
    EXPECT_FALSE(cache.Find(param, program)) << "another engine may take what this one refused";
}

// Every test gets fresh upscaler, user and cache locations; list() builds a new cache from the
// file on each call, so it sees only answers that have already been saved.
class ModelCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        upscaler = testenv::NewFolder(QStringLiteral("realesrgan")) + QLatin1Char('/');
        user = testenv::NewFolder(QStringLiteral("user")) + QLatin1Char('/');
        cacheFile = testenv::NewFolder(QStringLiteral("cache")) + QStringLiteral("/p.json");
    }
    std::vector<TModel> list() const
    {
        return ListModels(upscaler, user, TProbeCache(cacheFile), engine);
    }

    QString upscaler, user, cacheFile;
};

// Five program models are written in scrambled order; realesrgan-x4plus belongs to an image type
// and must not be listed.
TEST_F(ModelCatalogTest, TheProgramsModelsComeInFamilyOrderThenTheUsersByName)
{
    for (const char* name :
         {"waifu2x-upconv7-noise2-scale2x", "realcugan-up4x-denoise3x", "waifu2x-cunet-noise0",
          "realcugan-up2x-conservative", "realesrgan-x4plus"})
        writeModel(upscaler + QStringLiteral("models/"), QLatin1String(name), NearestTimes(2));
    writeModel(user, QStringLiteral("zeta"), NearestTimes(4));
    writeModel(user, QStringLiteral("alpha"), NearestTimes(2));
    // A .param with no .bin beside it is still listed, already counted as checked, with a fault
    // that names the missing .bin.
    testenv::WriteFile(user + QStringLiteral("lonely.param"), "7767517\n");
    // This name is also a program model's; it is listed separately as the user's own, and it
    // carries a fault.
    writeModel(user, QStringLiteral("waifu2x-cunet-noise0"), NearestTimes(2));

    const std::vector<TModel> models = list();
    QStringList names;
    for (const TModel& model : models)
        names << model.name + (model.own ? QStringLiteral(" (own)") : QString());
    // The image types' own models are not offered again.
    EXPECT_EQ(names, (QStringList{QStringLiteral("realcugan-up2x-conservative"),
                                  QStringLiteral("realcugan-up4x-denoise3x"),
                                  QStringLiteral("waifu2x-cunet-noise0"),
                                  QStringLiteral("waifu2x-upconv7-noise2-scale2x"),
                                  QStringLiteral("alpha (own)"), QStringLiteral("lonely (own)"),
                                  QStringLiteral("waifu2x-cunet-noise0 (own)"),
                                  QStringLiteral("zeta (own)")}));
    // The folders end with '/', as the catalogue is given them.
    EXPECT_EQ(models[0].folder, upscaler + QStringLiteral("models/"));
    EXPECT_EQ(models[4].folder, user);
    // The user's models are listed without asking the engine; until it is asked, alpha counts as
    // not checked.
    EXPECT_FALSE(models[4].checked()) << "not asked yet";

    const TModel lonely = *FindModel(models, QStringLiteral("lonely"));
    EXPECT_TRUE(lonely.checked());
    EXPECT_TRUE(lonely.fault.contains(user + QStringLiteral("lonely.bin")))
        << "the .bin is missing";
    EXPECT_FALSE(models[6].fault.isEmpty()) << "a user's model may not hide one of the program's";
    EXPECT_FALSE(FindModel(models, QStringLiteral("absent")));
}

TEST_F(ModelCatalogTest, CheckingAsksTheEngineOnceAndKeepsTheAnswer)
{
    writeModel(user, QStringLiteral("mine"), NearestTimes(4));
    testenv::WriteFile(user + QStringLiteral("broken.param"), "garbage");
    testenv::WriteFile(user + QStringLiteral("broken.bin"), "garbage");

    // Listing does not probe. CheckModels asks the engine about each model, stores the answers in
    // `cache`, and the listing below must read them from the file.
    std::vector<TModel> models = list();
    TProbeCache cache(cacheFile);
    CheckModels(models, cache, engine);
    ASSERT_EQ(models.size(), 2u);
    // The two user models sort by name, so broken comes before mine.
    EXPECT_EQ(models[0].name, QStringLiteral("broken"));
    EXPECT_EQ(models[0].scale, 0);
    EXPECT_FALSE(models[0].fault.isEmpty());
    EXPECT_EQ(models[1].scale, 4);
    EXPECT_EQ(list(), models) << "the next listing knows the answers from the cache";
}

TEST(ModelCaption, NamesTheFamilyTheScaleAndTheVariant)
{
    // realcugan-up3x-no-denoise with scale 0 is still captioned 3x, so a program model's figure is
    // taken from its name; an own model with scale 0 shows its name alone.
    const struct {
        const char* name;
        bool own;
        int scale;
        const char* caption;
    } cases[] = {
        {"realcugan-up2x-conservative", false, 2, "Real-CUGAN 2x, conservative"},
        {"realcugan-up3x-no-denoise", false, 0, "Real-CUGAN 3x, no denoise"},
        {"realcugan-up4x-denoise3x", false, 4, "Real-CUGAN 4x, denoise 3x"},
        {"waifu2x-cunet-noise0", false, 1, "waifu2x CUNet 1x, noise 0"},
        {"waifu2x-cunet-noise1-scale2x", false, 2, "waifu2x CUNet 2x, noise 1"},
        {"waifu2x-cunet-scale2x", false, 2, "waifu2x CUNet 2x"},
        {"waifu2x-upconv7-noise2-scale2x", false, 2, "waifu2x UpConv7 2x, noise 2"},
        {"mymodel", true, 4, "mymodel (4x)"},
        {"mymodel", true, 0, "mymodel"},
        {"waifu2x-cunet-noise0", true, 8, "waifu2x-cunet-noise0 (8x)"},
    };
    for (const auto& c : cases) {
        TModel model;
        model.name = QLatin1String(c.name);
        model.own = c.own;
        model.scale = c.scale;
        EXPECT_EQ(ModelCaption(model), QLatin1String(c.caption)) << c.name;
    }
}

// A model with a known scale and no fault, made without listing or probing any files.
TModel checkedModel(const QString& name, const QString& folder, int scale)
{
    return {name, folder, true, scale, {}};
}

TEST(ChosenModel, OffersItsScaleAndBelowA4xOr8xModelTheSmallerOnes)
{
    const struct {
        int scale;
        QList<int> offered;
    } cases[] = {{1, {1}}, {2, {2}}, {3, {3}}, {4, {2, 3, 4}}, {8, {2, 3, 4, 8}}, {0, {2, 3, 4}}};
    for (const auto& c : cases)
        EXPECT_EQ(ScalesOffered(checkedModel(QStringLiteral("m"), QString(), c.scale)), c.offered)
            << c.scale;
    EXPECT_EQ(ScalesOffered(TModel()), (QList<int>{2, 3, 4})) << "by image type";
}

// A chosen model goes to grandora-enlarge with its own folder and scale; only the upscaler's own
// family may go to the upscaler, and Automatic takes the built-in engine for any other.
TEST(ChosenModel, DecidesTheCommandLineAndTheEngine)
{
    const QString upscaler = testenv::NewFolder(QStringLiteral("realesrgan")) + QLatin1Char('/');
    testenv::LayOutUpscalerFolder(upscaler, engine);
    const QString user = testenv::NewFolder(QStringLiteral("user")) + QLatin1Char('/');
    // Fixes what Vulkan devices are found, so ResolvedEngine does not depend on the machine's GPU;
    // the override is cleared at the end.
    SetVulkanDevicesForTesting(TVulkanDevices::Graphics);

    TOptionChoices choices;
    choices.model = checkedModel(QStringLiteral("mine"), user, 4);
    choices.scale = 3;
    choices.copyName = QStringLiteral("{name}-{model}");
    TBatchOptions options = BatchOptionsOf(choices, upscaler);
    // A fixed built-in engine path keeps the expected command line the same on every machine.
    options.builtInEngine = QStringLiteral("/opt/grandora-enlarge");
    EXPECT_EQ(ResolvedEngine(options), TEngine::BuiltIn);
    // user.chopped(1) removes the trailing '/'. With the model's own 4x scale the built-in engine
    // gets no -s.
    EXPECT_EQ(UpscalerCommandLine(options, QStringLiteral("a.png"), QStringLiteral("b.png")),
              QStringLiteral("/opt/grandora-enlarge -m ") + user.chopped(1) +
                  QStringLiteral(" -i a.png -o b.png -n mine"))
        << "4x is the default scale";
    EXPECT_EQ(options.scale, 3) << "scaled down from the model's result";
    EXPECT_EQ(CopyFileName(options, QStringLiteral("/p/a.png"), QStringLiteral("a.png")),
              QStringLiteral("a-mine.png"));

    // A name in the upscaler's own family, realesr-, sends this model to the upscaler under
    // Automatic, and the requested 3x falls back to the model's 2x.
    choices.model = checkedModel(QStringLiteral("realesr-mine"), user, 2);
    options = BatchOptionsOf(choices, upscaler);
    EXPECT_EQ(options.scale, 2) << "a 2x model offers no 3x";
    EXPECT_EQ(ResolvedEngine(options), TEngine::Upscaler);
    EXPECT_EQ(UpscalerCommandLine(options, QStringLiteral("a.png"), QStringLiteral("b.png")),
              upscaler + QStringLiteral("realesrgan-ncnn-vulkan -m ") + user.chopped(1) +
                  QStringLiteral(" -s 2 -i a.png -o b.png -n realesr-mine"));
    // This model's files were never written, so it is refused even though its engine and scale are
    // settled.
    EXPECT_TRUE(ChosenModelFault(options).contains(QStringLiteral("missing")))
        << "its files are not there";

    // Only now do mine's files exist, so the faults that follow come from the engine and the scale
    // alone.
    writeModel(user, QStringLiteral("mine"), NearestTimes(4));
    choices.model = checkedModel(QStringLiteral("mine"), user, 4);
    choices.engine = TEngine::Upscaler;
    EXPECT_EQ(ChosenModelFault(BatchOptionsOf(choices, upscaler)),
              QStringLiteral("The engine \"Upscaler (Vulkan)\" cannot run the model mine (4x). "
                             "Choose \"Built-in (CPU)\" or \"Automatic\"."));
    choices.engine = TEngine::Automatic;
    EXPECT_TRUE(ChosenModelFault(BatchOptionsOf(choices, upscaler)).isEmpty());
    // Scale 0 means the engine has not yet answered; the model is refused until it does.
    choices.model.scale = 0;
    EXPECT_TRUE(ChosenModelFault(BatchOptionsOf(choices, upscaler))
                    .contains(QStringLiteral("still being checked")));
    SetVulkanDevicesForTesting(std::nullopt);
}

// settings.ini keeps the model by its file name under a key of its own; one that has gone reads as
// "by image type" and is named once, for the status bar.
TEST(ChosenModel, IsStoredByNameAndAGoneOneReadsAsByImageType)
{
    const QString upscaler = testenv::NewFolder(QStringLiteral("realesrgan")) + QLatin1Char('/');
    // User models live under the platform's user data folder, in Grandora/models/.
    const QString user = platform::UserDataFolder() + QStringLiteral("/Grandora/models/");
    EXPECT_EQ(UserModelFolder(), user);
    writeModel(user, QStringLiteral("kept"), NearestTimes(2));

    TOptionChoices choices;
    choices.imageType = TImageType::Photo;
    choices.model = checkedModel(QStringLiteral("kept"), user, 0);
    choices.scale = 2;
    // The model goes under ChosenModel and the image type under Model, so each can be read back
    // without the other.
    EXPECT_EQ(StoredChoice(choices, TChoiceField::Model),
              std::make_pair(QStringLiteral("ChosenModel"), QStringLiteral("kept")));
    EXPECT_EQ(StoredChoice(choices, TChoiceField::ImageType).first, QStringLiteral("Model"));
    const QMap<QString, QString> stored{{QStringLiteral("ChosenModel"), QStringLiteral("kept")},
                                        {QStringLiteral("Model"), QStringLiteral("Photo")},
                                        {QStringLiteral("Scale"), QStringLiteral("2")}};
    QString gone;
    // LoadChoices reads each key through the callback, so a map stands in for settings.ini; `gone`
    // receives the name of a stored model whose files have disappeared.
    const TOptionChoices loaded =
        LoadChoices([&](const QString& key) { return stored.value(key); }, upscaler, &gone);
    EXPECT_EQ(loaded.model.name, QStringLiteral("kept"));
    EXPECT_EQ(loaded.model.folder, user);
    EXPECT_EQ(loaded.imageType, TImageType::Photo) << "the image type keeps its own key";
    EXPECT_EQ(loaded.scale, 2);
    EXPECT_TRUE(gone.isEmpty());

    // Removing only the .param is enough to make the model gone, while the scale stored beside it
    // still loads.
    QFile::remove(user + QStringLiteral("kept.param"));
    const TOptionChoices without =
        LoadChoices([&](const QString& key) { return stored.value(key); }, upscaler, &gone);
    EXPECT_FALSE(without.model.chosen());
    EXPECT_EQ(gone, QStringLiteral("kept"));
    EXPECT_EQ(without.scale, 2);
}

} // namespace
