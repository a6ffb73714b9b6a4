// What one batch does, as plain values: a translation or a widget's caption never decides what
// happens to a user's files.
#pragma once

#include "vulkandevices.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

enum class TImageType { Artwork, Photo };
enum class TAction { ResizeOriginal, CreateCopies };
enum class TDisposal { RecycleBin, DeletePermanently };
enum class TSpeed { BestQuality, Fast };
// The format of a copy; a replaced original always keeps its own.
enum class TOutputFormat { SameAsOriginal, Png, Jpeg, WebP };
// The program that enlarges: the built-in engine on the processor, or the outside upscaler
// through Vulkan. Automatic takes the upscaler only where Vulkan offers a graphics device.
enum class TEngine { Automatic, BuiltIn, Upscaler };
// What a copy does when a file already has its name.
enum class TNameTaken { AddNumber, Skip, Replace };

// A model chosen in place of the image type's: its files, and what the built-in engine said of it.
struct TModel {
    QString name;   // the files' base name, as -n passes it; empty: the image type and speed choose
    QString folder; // where NAME.param and NAME.bin are, ending with '/'
    bool own = false; // in the user's models folder, not one that comes with the program
    int scale = 0;    // how many times it enlarges; 0 while unknown or when it cannot be used
    // Why it cannot be used, in the user's language; empty while it can or is not checked yet.
    QString fault;

    bool chosen() const { return !name.isEmpty(); }
    bool checked() const { return scale > 0 || !fault.isEmpty(); }
    bool operator==(const TModel&) const = default;
};

struct TBatchOptions {
    TImageType imageType = TImageType::Artwork;
    TAction action = TAction::CreateCopies;
    TDisposal disposal = TDisposal::RecycleBin;
    QString destination;    // where copies go; empty: beside each original
    QString upscalerFolder; // holds the upscaler program and its models/, ending with '/'
    // Chosen, it enlarges in place of the image type's model, and the image type and speed do not
    // count.
    TModel model = {};
    // 2, 3 or 4, or what a chosen model offers (ScalesOffered); less than the model enlarges
    // (ModelScale) is scaled down
    int scale = 4;
    TOutputFormat outputFormat = TOutputFormat::SameAsOriginal;
    int jpegQuality = 90; // 1 to 100, for JPEG copies that the program encodes itself
    TSpeed speed = TSpeed::BestQuality;
    bool keepMetadata = true; // EXIF, XMP, IPTC and the colour profile go over to the result
    // The upscaler, as before the built-in engine came, until the options say otherwise.
    TEngine engine = TEngine::Upscaler;
    QString builtInEngine; // grandora-enlarge; empty: the one beside this program
    // Copies of images added with a folder go below the destination in that folder's tree.
    bool keepFolderStructure = true;
    QString copyName = QStringLiteral("{name}"); // the copy's name without its extension
    TNameTaken whenNameTaken = TNameTaken::AddNumber;
};

// The upscaler's model for the image type at the speed, as passed after -n.
QString ModelName(TImageType type, TSpeed speed = TSpeed::BestQuality);
// The model a batch with `options` runs: the chosen one, or the image type's at the speed.
QString ModelName(const TBatchOptions& options);
// The factor by which the model enlarges at `scale`: the fast Artwork model comes for each scale,
// every other one enlarges 4x and its result is scaled down.
int ModelScale(TImageType type, TSpeed speed, int scale);
// The same for `options`, where a chosen model enlarges by its own factor.
int ModelScale(const TBatchOptions& options);
// The scales offered with `model`: 2, 3 and 4 for the image types; a chosen model's own, and
// below a 4x or 8x model the smaller of 2, 3 and 4, which come from its result scaled down. An
// unchecked model offers the image types' until its scale is known.
QList<int> ScalesOffered(const TModel& model);
// Whether the outside upscaler runs `model`: only the Real-ESRGAN family, named realesr...; the
// built-in engine runs every model.
bool UpscalerRunsModel(const TModel& model);
// Whether the image type has a fast model for `scale` in `upscalerFolder`.
bool FastModelInstalled(const QString& upscalerFolder, TImageType type, int scale = 4);

// The language-independent name under which the image type is stored ("Artwork", "Photo").
QString ImageTypeSettingName(TImageType type);

// What a stored image type names. Besides the names above, a caption in any of `captionsOf`'s
// languages is understood, because earlier versions stored the translated caption.
// `captionsOf(english)` lists the known translations of an English caption.
std::optional<TImageType>
ImageTypeFromSetting(const QString& stored,
                     const std::function<QStringList(const QString&)>& captionsOf);

// The upscaler program in `upscalerFolder`.
QString UpscalerProgram(const QString& upscalerFolder);

// The engine that enlarges with `options`: BuiltIn or Upscaler. Automatic is the built-in engine
// where the upscaler is not provisioned, Vulkan offers no graphics device or the chosen model is
// not one the upscaler runs.
TEngine ResolvedEngine(const TBatchOptions& options);
// What Vulkan offers on this machine, asked once a run.
TVulkanDevices VulkanDevicesHere();
// Test seam: the answer VulkanDevicesHere gives while set.
void SetVulkanDevicesForTesting(std::optional<TVulkanDevices> devices);
// grandora-enlarge beside this program.
QString BuiltInEngineProgram();
// Test seam: the program BuiltInEngineProgram names while set.
void SetBuiltInEngineForTesting(std::optional<QString> program);
// The program that enlarges with `options`.
QString EngineProgram(const TBatchOptions& options);
// The start of the command line that enlarges with `options`: the program, quoted, the folder of
// the model where the program does not find it by itself (the built-in engine never does, the
// upscaler only in its own models folder), and the scale of a model that does not enlarge 4x.
QString EngineCommand(const TBatchOptions& options);

// The folder of the upscaler's models in `upscalerFolder`, ending with '/'.
QString ModelFolder(const QString& upscalerFolder);
// The files of the image type's model for the speed and scale that are not in the models folder;
// empty when it is installed. Without them the upscaler still writes an image: an all-black one.
QStringList MissingModelFiles(const QString& upscalerFolder, TImageType type,
                              TSpeed speed = TSpeed::BestQuality, int scale = 4);
// The same for the model a batch with `options` runs.
QStringList MissingModelFiles(const TBatchOptions& options);

// Makes the destination of copies ready. Missing folders are created with their parents.
enum class TDestinationCheck { Ready, Missing, NotWritable };
TDestinationCheck PrepareDestination(const TBatchOptions& options);
