/*
 * Turns a batch's plain options into concrete choices: the model files and the scale the enlarging
 * program uses, which program enlarges, the start of its command line, and whether the destination
 * for copies is usable. ResolvedEngine is the hub, because EngineProgram and EngineCommand both
 * ask it. For Automatic it checks the chosen model's family first, then whether the upscaler file
 * is an executable, and only then the Vulkan answer. That answer and the built-in engine's path
 * each have a test seam held in a function-local static, which replaces the real lookup while set.
 * A chosen model, one with a non-empty name, overrides the image type and speed throughout.
 */
#include "batchoptions.h"

#include "choicedescription.h"
#include "platform/files.h"
#include "runner/commandline.h"
#include "vulkandevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{

// The fast anime model comes in one file pair per scale; the upscaler adds "-x2", "-x3" or "-x4"
// to its name itself, by the scale it is given.
const char fastArtworkModel[] = "realesr-animevideov3";

// The stem of the model's .param and .bin files.
QString modelFileStem(TImageType type, TSpeed speed, int scale)
{
    // Only the fast Artwork model has one file pair per scale. For example, Artwork, Fast and
    // scale 3 give "realesr-animevideov3-x3". Every other combination uses the plain model name,
    // since those models enlarge 4x only.
    if (type == TImageType::Artwork && speed == TSpeed::Fast)
        return QLatin1String(fastArtworkModel) + QStringLiteral("-x%1").arg(scale);
    return ModelName(type, speed);
}

} // namespace

QString ModelName(TImageType type, TSpeed speed)
{
    if (speed == TSpeed::Fast)
        return type == TImageType::Artwork ? QLatin1String(fastArtworkModel)
                                           : QStringLiteral("realesrgan-x4fast");
    return type == TImageType::Artwork ? QStringLiteral("realesrgan-x4plus-anime")
                                       : QStringLiteral("realesrgan-x4plus");
}

QString ModelName(const TBatchOptions& options)
{
    return options.model.chosen() ? options.model.name
                                  : ModelName(options.imageType, options.speed);
}

int ModelScale(TImageType type, TSpeed speed, int scale)
{
    // For example, Photo at scale 2 gives 4, and the result is scaled down afterwards; Artwork at
    // Fast and scale 2 gives 2.
    return type == TImageType::Artwork && speed == TSpeed::Fast ? scale : 4;
}

int ModelScale(const TBatchOptions& options)
{
    return options.model.chosen() ? options.model.scale
                                  : ModelScale(options.imageType, options.speed, options.scale);
}

QList<int> ScalesOffered(const TModel& model)
{
    // Worked cases: model scale 8 gives {2, 3, 4, 8}, and 4 gives {2, 3, 4}. Scale 2 gives {2} and
    // scale 3 gives {3}. No chosen model, or scale 0, gives {2, 3, 4}.
    if (!model.chosen() || model.scale <= 0)
        return {2, 3, 4};
    QList<int> scales;
    // The smaller scales come from the result scaled down, as with the image types' 4x models. A
    // 2x or 3x model is chosen for its own scale: its family brings one for each.
    if (model.scale == 4 || model.scale == 8) {
        for (const int smaller : {2, 3, 4})
            if (smaller < model.scale)
                scales << smaller;
    }
    scales << model.scale;
    return scales;
}

bool UpscalerRunsModel(const TModel& model)
{
    // Without a chosen model the image type's own models are used, and the upscaler runs those. A
    // chosen model counts only by its name prefix.
    return !model.chosen() || model.name.startsWith(QStringLiteral("realesr"));
}

bool FastModelInstalled(const QString& upscalerFolder, TImageType type, int scale)
{
    return MissingModelFiles(upscalerFolder, type, TSpeed::Fast, scale).isEmpty();
}

QString ImageTypeSettingName(TImageType type)
{
    return QLatin1String(WordOf(ChoiceOf(TChoiceField::ImageType), static_cast<int>(type))->stored);
}

std::optional<TImageType>
ImageTypeFromSetting(const QString& stored,
                     const std::function<QStringList(const QString&)>& captionsOf)
{
    // Exact setting names are matched first, so a language-independent value never reaches
    // captionsOf. An empty stored value returns nothing without asking captionsOf.
    const TImageType types[] = {TImageType::Artwork, TImageType::Photo};
    for (TImageType type : types) {
        if (stored == ImageTypeSettingName(type))
            return type;
    }
    if (stored.isEmpty())
        return std::nullopt;
    for (TImageType type : types) {
        if (captionsOf(ImageTypeSettingName(type)).contains(stored))
            return type;
    }
    return std::nullopt;
}

QString UpscalerProgram(const QString& upscalerFolder)
{
    return upscalerFolder + QStringLiteral("realesrgan-ncnn-vulkan");
}

TEngine ResolvedEngine(const TBatchOptions& options)
{
    // An explicit engine is returned as set, even Upscaler when its program is absent.
    if (options.engine != TEngine::Automatic)
        return options.engine;
    // The Vulkan query is made only when the model and the file checks pass, so its drivers start
    // only when the answer can matter.
    if (!UpscalerRunsModel(options.model))
        return TEngine::BuiltIn;
    const QFileInfo upscaler(UpscalerProgram(options.upscalerFolder));
    if (!upscaler.isFile() || !upscaler.isExecutable())
        return TEngine::BuiltIn;
    return VulkanDevicesHere() == TVulkanDevices::Graphics ? TEngine::Upscaler : TEngine::BuiltIn;
}

namespace
{

std::optional<TVulkanDevices>& vulkanDevicesForTesting()
{
    // Function-local static, created on first use; while it holds a value it replaces the
    // machine's answer.
    static std::optional<TVulkanDevices> devices;
    return devices;
}

std::optional<QString>& builtInEngineForTesting()
{
    static std::optional<QString> program;
    return program;
}

} // namespace

TVulkanDevices VulkanDevicesHere()
{
    // The seam is checked before the cached static, so setting or clearing it takes effect on the
    // next call, even after the real answer has been cached.
    if (vulkanDevicesForTesting())
        return *vulkanDevicesForTesting();
    // Asked once: asking Vulkan starts its drivers, and the answer does not change while the
    // program runs.
    static const TVulkanDevices devices = ListVulkanDevices();
    return devices;
}

void SetVulkanDevicesForTesting(std::optional<TVulkanDevices> devices)
{
    vulkanDevicesForTesting() = devices;
}

QString BuiltInEngineProgram()
{
    if (builtInEngineForTesting())
        return *builtInEngineForTesting();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/grandora-enlarge");
}

void SetBuiltInEngineForTesting(std::optional<QString> program)
{
    builtInEngineForTesting() = std::move(program);
}

QString EngineProgram(const TBatchOptions& options)
{
    if (ResolvedEngine(options) == TEngine::Upscaler)
        return UpscalerProgram(options.upscalerFolder);
    // A built-in engine path given in the options wins over the program beside the application.
    if (!options.builtInEngine.isEmpty())
        return options.builtInEngine;
    return BuiltInEngineProgram();
}

QString EngineCommand(const TBatchOptions& options)
{
    QString command = QuoteCommandLineArgument(EngineProgram(options));
    const QString modelFolder =
        options.model.chosen() ? options.model.folder : ModelFolder(options.upscalerFolder);
    // -m goes with the built-in engine always, and with the upscaler only when the model folder is
    // not its own models/. chopped(1) drops the trailing '/' that ModelFolder and TModel::folder
    // end with. Example: Photo at scale 2 on the upscaler gives just the quoted program, because
    // ModelScale is 4.
    if (ResolvedEngine(options) == TEngine::BuiltIn ||
        modelFolder != ModelFolder(options.upscalerFolder))
        command += QStringLiteral(" -m ") + QuoteCommandLineArgument(modelFolder.chopped(1));
    // 4 is both programs' default.
    if (ModelScale(options) != 4)
        command += QStringLiteral(" -s ") + QString::number(ModelScale(options));
    return command;
}

QString ModelFolder(const QString& upscalerFolder)
{
    return upscalerFolder + QStringLiteral("models/");
}

QStringList MissingModelFiles(const QString& upscalerFolder, TImageType type, TSpeed speed,
                              int scale)
{
    QStringList missing;
    // Both the .param and the .bin file must exist. Each absent one is listed with its full path,
    // so an empty list means the model is installed.
    for (const char* suffix : {".param", ".bin"}) {
        const QString file = ModelFolder(upscalerFolder) +
                             modelFileStem(type, speed, ModelScale(type, speed, scale)) +
                             QLatin1String(suffix);
        if (!QFileInfo(file).isFile())
            missing << file;
    }
    return missing;
}

QStringList MissingModelFiles(const TBatchOptions& options)
{
    if (!options.model.chosen())
        return MissingModelFiles(options.upscalerFolder, options.imageType, options.speed,
                                 options.scale);
    QStringList missing;
    for (const char* suffix : {".param", ".bin"}) {
        // A chosen model's files are looked up in its own folder under its own name, with no scale
        // suffix.
        const QString file = options.model.folder + options.model.name + QLatin1String(suffix);
        if (!QFileInfo(file).isFile())
            missing << file;
    }
    return missing;
}

TDestinationCheck PrepareDestination(const TBatchOptions& options)
{
    // Only copies go to the destination; replacing originals never looks at it.
    if (options.action != TAction::CreateCopies || options.destination.isEmpty())
        return TDestinationCheck::Ready;
    // The result of mkpath is not used; the isDir check that follows decides whether the answer is
    // Missing.
    if (!QFileInfo(options.destination).isDir())
        QDir().mkpath(options.destination);
    if (!QFileInfo(options.destination).isDir())
        return TDestinationCheck::Missing;
    if (!platform::IsFolderWritable(options.destination))
        return TDestinationCheck::NotWritable;
    return TDestinationCheck::Ready;
}
