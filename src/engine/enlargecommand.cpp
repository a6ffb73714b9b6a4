/*
 * Runs the enlarge command line: ParseEnlargeCommand turns the arguments into a TEnlargeCommand,
 * and RunEnlargeCommand finds and loads the model, checks its scale against -s, then enlarges one
 * file or each image of a folder through enlargeOne. enlargeOne opens the file, lets HeaderRefusal
 * refuse it from its header alone, decodes it, hands it to EnlargeImage with a progress callback
 * and writes it with writeImage. Every message goes to `out` as one flushed line, progress as
 * percentages with two decimals. ProbeModel only loads a model and reports its scale or the load's
 * error.
 */
#include "enlargecommand.h"

#include "inputimage.h"
#include "ncnnmodel.h"
#include "network.h"
#include "tiledenlarge.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>

namespace engine
{

namespace
{

// The formats an output may be written in, checked against both -f and the output file's suffix.
const QStringList& outputFormats()
{
    static const QStringList formats{QStringLiteral("png"), QStringLiteral("jpg"),
                                     QStringLiteral("webp")};
    return formats;
}

void say(std::FILE* out, const QString& line)
{
    // Each line is flushed at once, so a program reading `out` through a pipe sees progress as it
    // happens.
    std::fputs(qPrintable(line + QLatin1Char('\n')), out);
    std::fflush(out);
}

// Beside the program, in the program folder's upscaler, or, installed in the system's layout,
// in the program's data folder.
QString defaultModelFolder(const QString& programFolder)
{
    // The first candidate that is a folder wins. When none is, realesrgan/models beside the
    // program is returned anyway, and the model is then looked for there.
    const QStringList candidates{programFolder + QStringLiteral("/models"),
                                 programFolder + QStringLiteral("/realesrgan/models"),
                                 programFolder +
                                     QStringLiteral("/../lib/grandora/realesrgan/models")};
    for (const QString& folder : candidates) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return candidates[1];
}

// The folder's images in byte order of their names, as the outside upscaler takes them.
QStringList folderImages(const QString& folder)
{
    static const QStringList suffixes{QStringLiteral("png"),  QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("webp"),
                                      QStringLiteral("tif"),  QStringLiteral("tiff"),
                                      QStringLiteral("bmp")};
    // Names are compared as encoded bytes, so "B.png" sorts before "a.png". Hidden files are
    // listed and symbolic links are not; the suffix test ignores case.
    QByteArrayList names;
    for (const QString& name :
         QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        names << QFile::encodeName(name);
    std::sort(names.begin(), names.end());
    QStringList images;
    for (const QByteArray& name : names) {
        const QString decoded = QFile::decodeName(name);
        if (suffixes.contains(QFileInfo(decoded).suffix().toLower()))
            images << folder + QLatin1Char('/') + decoded;
    }
    return images;
}

bool writeImage(const QImage& image, const QString& path, const QString& format)
{
    QImageWriter writer(path, format == QLatin1String("jpg") ? "jpeg" : format.toLatin1());
    // PNG at zlib's level 4 rather than its default 6: on enlarged photos it writes 2.6 times as
    // fast for 2 to 7% more bytes, and writing is the one part of an image that runs on one core.
    writer.setQuality(format == QLatin1String("png") ? 50 : 95);
    // JPEG stores no alpha, so an image with an alpha channel is converted to 24-bit RGB first.
    // PNG and WebP keep the alpha channel.
    if (format == QLatin1String("jpg") && image.hasAlphaChannel())
        return writer.write(image.convertToFormat(QImage::Format_RGB888));
    return writer.write(image);
}

// Enlarges one image; false when it could not be read or written, which is said on `out`.
bool enlargeOne(TNetwork& network, const TEnlargeCommand& command, const QString& input,
                const QString& output, const QString& format, std::FILE* out)
{
    // Qt decodes at most 128 MB of pixels by default (about 32 megapixels); photos from today's
    // cameras in 16-bit colour go past that, and the network's own memory is the real limit.
    if (QImageReader::allocationLimit() != 0)
        QImageReader::setAllocationLimit(4096);
    // The refusal from OpenRegularFile follows CannotEnlarge, so a program driving the engine
    // shows it as the reason.
    const TOpenedFile opened = OpenRegularFile(input, QStringLiteral("an image file"));
    if (!opened.file) {
        say(out, CannotEnlarge + opened.refusal);
        return false;
    }
    // With auto-transform off, orientation metadata is not applied and the image is enlarged as
    // stored.
    QImageReader reader(opened.file.get());
    reader.setAutoTransform(false);
    // Weighed from the header, before a decoder takes gigabytes for a result that cannot be.
    const std::uint64_t available = AvailableMemoryBytes();
    const QString refusal =
        HeaderRefusal(reader, network.Scale(), format,
                      available > SmallestTileBytes ? available - SmallestTileBytes : 0);
    if (!refusal.isEmpty()) {
        say(out, CannotEnlarge + refusal);
        return false;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        say(out, QStringLiteral("Couldn't read the image '%1'!").arg(input));
        return false;
    }
    // "0.00%" is written before any work, and "100.00%" only after a successful write. The
    // callback drops done = 1.0, so the last line never appears before the file exists. A done of
    // 0.4567 prints "45.67%".
    say(out, QStringLiteral("0.00%"));
    const QImage enlarged = EnlargeImage(network, image, command.tileSize, [&](double done) {
        if (done < 1.0)
            say(out, QStringLiteral("%1%").arg(done * 100.0, 0, 'f', 2));
    });
    if (!writeImage(enlarged, output, format)) {
        // Whatever the failed write left at the output path is removed.
        QFile::remove(output);
        say(out, QStringLiteral("Couldn't write the image %1").arg(output));
        return false;
    }
    say(out, QStringLiteral("100.00%"));
    // With -v, a line naming the input and output follows each image.
    if (command.verbose)
        say(out, QStringLiteral("%1 -> %2 done").arg(input, output));
    return true;
}

} // namespace

QString EnlargeUsage()
{
    return QStringLiteral(
        "Usage: grandora-enlarge -i infile -o outfile [options]...\n"
        "\n"
        "Enlarges images on the processor with the upscaler's ncnn models.\n"
        "\n"
        "  -h, --help          show this help\n"
        "  -i input-path       input image path (png/jpg/webp/tif/bmp) or folder path\n"
        "  -o output-path      output image path (png/jpg/webp) or folder path\n"
        "  -n model-name       model name (default=realesrgan-x4plus); a model kept per\n"
        "                      scale is named without its -x2, -x3 or -x4\n"
        "  -m model-path       folder of the model's .param and .bin (default=models,\n"
        "                      realesrgan/models or ../lib/grandora/realesrgan/models\n"
        "                      beside this program)\n"
        "  -s scale            upscale ratio (default=4); must be the one the model's\n"
        "                      graph gives\n"
        "  -t tile-size        tile size in input pixels, >=32 (default=0 automatic)\n"
        "  -f format           output image format (png/jpg/webp, default=ext/png)\n"
        "  -v                  verbose output: a line per finished image\n"
        "  --probe param-path  only load the model (its .bin beside it) and print\n"
        "                      \"scale N\", or why it cannot be used, on one line\n"
        "\n"
        "16-bit images come out 16-bit in PNG, grey ones grey, and transparency is kept.\n");
}

// Options are read left to right, and a repeated option keeps its last value. -h or --probe
// returns at once, without reading the rest or requiring -i and -o.
std::optional<TEnlargeCommand> ParseEnlargeCommand(const QStringList& arguments, QString& error)
{
    TEnlargeCommand command;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
            command.help = true;
            return command;
        }
        if (option == QLatin1String("-v")) {
            command.verbose = true;
            continue;
        }
        if (option == QLatin1String("--probe")) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("--probe needs a value");
                return std::nullopt;
            }
            command.probe = arguments[++i];
            return command;
        }
        static const QStringList withValue{
            QStringLiteral("-i"), QStringLiteral("-o"), QStringLiteral("-n"), QStringLiteral("-m"),
            QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("-f")};
        // Anything else, a stray value included, is refused as an unknown option.
        if (!withValue.contains(option)) {
            error = QStringLiteral("unknown option %1").arg(option);
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(option);
            return std::nullopt;
        }
        const QString value = arguments[++i];
        // Stays true for text options; toInt clears it for an -s or -t value such as "4x".
        bool number = true;
        if (option == QLatin1String("-i"))
            command.input = value;
        else if (option == QLatin1String("-o"))
            command.output = value;
        else if (option == QLatin1String("-n"))
            command.model = value;
        else if (option == QLatin1String("-m"))
            command.modelFolder = value;
        else if (option == QLatin1String("-s"))
            command.scale = value.toInt(&number);
        else if (option == QLatin1String("-t"))
            command.tileSize = value.toInt(&number);
        else
            command.format = value.toLower();
        if (!number) {
            error = QStringLiteral("%1 needs a whole number, not %2").arg(option, value);
            return std::nullopt;
        }
    }
    if (command.input.isEmpty() || command.output.isEmpty()) {
        error = QStringLiteral("both -i and -o are needed");
        return std::nullopt;
    }
    if (!command.format.isEmpty() && !outputFormats().contains(command.format)) {
        error = QStringLiteral("-f must be png, jpg or webp, not %1").arg(command.format);
        return std::nullopt;
    }
    // A negative tile size is refused too: -t -1 is neither 0 nor at least 32.
    if (command.tileSize != 0 && command.tileSize < 32) {
        error = QStringLiteral("-t must be 0 (automatic) or at least 32");
        return std::nullopt;
    }
    return command;
}

int ProbeModel(const QString& paramFile, std::FILE* out)
{
    const QFileInfo param(paramFile);
    // The .bin takes the .param's complete base name, so dir/model.v2.param pairs with
    // dir/model.v2.bin.
    const QString bin =
        param.path() + QLatin1Char('/') + param.completeBaseName() + QStringLiteral(".bin");
    // Any std::exception from loading becomes the single reported line and exit code 1.
    try {
        const TNetwork network(LoadNcnnModel(paramFile, bin));
        say(out, QStringLiteral("scale %1").arg(network.Scale()));
        return 0;
    } catch (const std::exception& error) {
        // One line, whatever the message holds: the caller shows it as the model's reason.
        say(out, QString::fromStdString(error.what()).simplified());
        return 1;
    }
}

int RunEnlargeCommand(const TEnlargeCommand& command, const QString& programFolder, std::FILE* out)
{
    const QString folder =
        command.modelFolder.isEmpty() ? defaultModelFolder(programFolder) : command.modelFolder;
    // Like the outside upscaler, a model kept per scale is named without its "-x4".
    QString stem = folder + QLatin1Char('/') + command.model;
    // With -n net and -s 2, net.param is used when it exists, otherwise net-x2.param if that
    // exists. The plain name stays the default, so a model found under neither name is loaded and
    // reported under the plain name.
    const QString perScale = stem + QStringLiteral("-x%1").arg(command.scale);
    if (!QFileInfo::exists(stem + QStringLiteral(".param")) &&
        QFileInfo::exists(perScale + QStringLiteral(".param")))
        stem = perScale;
    std::optional<TNetwork> network;
    try {
        network.emplace(
            LoadNcnnModel(stem + QStringLiteral(".param"), stem + QStringLiteral(".bin")));
    } catch (const EModelError& error) {
        say(out, QStringLiteral("The model cannot be used: %1")
                     .arg(QString::fromStdString(error.what())));
        return 1;
    }
    // The model's graph fixes the factor, so a different -s is refused before any image is read.
    if (network->Scale() != command.scale) {
        say(out, QStringLiteral("The model %1 enlarges %2x, not %3x")
                     .arg(command.model)
                     .arg(network->Scale())
                     .arg(command.scale));
        return 1;
    }

    if (QFileInfo(command.input).isDir()) {
        // In folder mode, the output folder is created, parents included, when it is not already a
        // folder.
        if (!QFileInfo(command.output).isDir() && !QDir().mkpath(command.output)) {
            say(out, QStringLiteral("Couldn't write the image %1").arg(command.output));
            return 1;
        }
        // Each output is named after the input's complete base name plus the chosen format, png by
        // default, so "a.b.jpg" becomes "a.b.png".
        const QString format = command.format.isEmpty() ? QStringLiteral("png") : command.format;
        bool allDone = true;
        for (const QString& input : folderImages(command.input)) {
            const QString output = command.output + QLatin1Char('/') +
                                   QFileInfo(input).completeBaseName() + QLatin1Char('.') + format;
            // enlargeOne comes first in the && so that every image is tried even after one has
            // failed. The exit code is 1 if any image failed.
            allDone = enlargeOne(*network, command, input, output, format, out) && allDone;
        }
        return allDone ? 0 : 1;
    }
    // A single output's format comes from its own suffix, with jpeg spelled jpg. An output whose
    // suffix is not listed is refused before any work.
    QString format = QFileInfo(command.output).suffix().toLower();
    if (format == QLatin1String("jpeg"))
        format = QStringLiteral("jpg");
    if (!outputFormats().contains(format)) {
        say(out,
            QStringLiteral("The output %1 must end in .png, .jpg or .webp").arg(command.output));
        return 1;
    }
    return enlargeOne(*network, command, command.input, command.output, format, out) ? 0 : 1;
}

} // namespace engine
