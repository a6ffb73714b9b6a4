// fuzz_seeds MODEL_SEEDS IMAGE_SEEDS [MODELS]: writes the fuzzers' first inputs. Hand-made models
// show each layer kind by itself; the provisioned models in MODELS (realesrgan/models) give whole
// graphs, thinned to a few channels a layer and given weights of their own, since their real
// weights are megabytes that a fuzzer would spend its mutations on. Images are a few pixels in
// every format Qt reads, and headers that claim sides far beyond any memory.
#include "engine/handmademodel.h"
#include "fuzz/modelfuzzer.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFloat16>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{

// Writes a seed unless one with the same bytes was written: the provisioned models come in
// families that share one graph.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The set is static, so it spans every call in the run, model and image seeds alike. A second
    // seed with identical bytes returns false and so adds nothing to the callers' counts, even
    // though it has a name of its own.
    static std::set<QByteArray> written;
    if (!written.insert(bytes).second)
        return false;
    QFile file(path);
    // A short write counts as a failure, so a seed is reported only when all of its bytes were
    // written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Copies the std::string using its explicit size, so any NUL bytes in the text are kept.
QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Small weights that keep every activation of a deep graph in range.
std::vector<float> weights(std::size_t count)
{
    std::vector<float> values(count);
    // Each weight is 0.1 · sin(0.7i + 0.3), so it lies in [-0.1, 0.1] and neighbours differ: i=0
    // gives about 0.030 and i=1 about 0.084.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = 0.1f * std::sin(float(i) * 0.7f + 0.3f);
    return values;
}

// Gives the same values as weights, rounded to qfloat16. memcpy then reads each qfloat16's two
// bytes as an integer, so the result holds raw half-precision bit patterns for Half.
std::vector<std::uint16_t> halfWeights(std::size_t count)
{
    std::vector<std::uint16_t> halves;
    for (float value : weights(count)) {
        const qfloat16 half(value);
        std::uint16_t bits;
        std::memcpy(&bits, &half, sizeof bits);
        halves.push_back(bits);
    }
    return halves;
}

// One seed per layer kind or small combination, keyed by the name its seed file gets. Each layer's
// weight calls follow its Layer call. A weight count under key 6 equals outputs × inputs ×
// kernel², e.g. 3 × 3 × 3 × 3 = 81 for the first model and 3 × 6 × 1 × 1 = 18 after the 6-channel
// Concat.
std::map<std::string, THandMadeModel> handMadeModels()
{
    return {
        {"convolution-bias-leaky",
         THandMadeModel()
             .Layer("Convolution c 1 1 data out 0=3 1=3 4=1 5=1 6=81 9=2 -23310=1,0.1")
             .Tagged(weights(81))
             .Raw(weights(3))},
        {"convolution-fp16-unpadded", THandMadeModel()
                                          .Layer("Convolution c 1 1 data out 0=3 1=3 6=81 9=1")
                                          .Half(halfWeights(81))},
        {"concat", THandMadeModel()
                       .Layer("Split s 1 2 data a b")
                       .Layer("BinaryOp twice 1 1 b b2 0=2 1=1 2=2.0")
                       .Layer("Concat cat 2 1 a b2 ab 0=0")
                       .Layer("Convolution c 1 1 ab out 0=3 1=1 6=18")
                       .Tagged(weights(18))},
        {"eltwise", THandMadeModel()
                        .Layer("Split s 1 2 data a b")
                        .Layer("BinaryOp thrice 1 1 b b3 0=2 1=1 2=3.0")
                        .Layer("Eltwise e 2 1 a b3 out 0=1 -23301=2,5.000000e-01,2.000000e+00")},
        {"nearest-then-convolution",
         THandMadeModel()
             .Layer("Interp up 1 1 data big 0=1 1=2.0 2=2.0")
             .Layer("Convolution c 1 1 big out 0=3 1=3 4=1 5=1 6=81 9=2 -23310=1,1.000000e-01")
             .Tagged(weights(81))
             .Raw(weights(3))},
        {"bilinear", THandMadeModel().Layer("Interp up 1 1 data out 0=2 1=3.0 2=3.0")},
        {"prelu", THandMadeModel().Layer("PReLU p 1 1 data out 0=3").Raw(weights(3))},
        {"strided-convolution-and-deconvolution",
         THandMadeModel()
             .Layer("Convolution down 1 1 data d 0=3 1=2 3=2 6=36")
             .Tagged(weights(36))
             .Layer("Deconvolution up 1 1 d out 0=3 1=2 3=2 5=1 6=36 9=2 -23310=1,0.1")
             .Tagged(weights(36))
             .Raw(weights(3))},
        {"overlapping-deconvolution",
         THandMadeModel()
             .Layer("Deconvolution up 1 1 data out 0=3 1=3 3=2 4=1 6=81 18=1")
             .Tagged(weights(81))},
        {"dilated-deconvolution",
         THandMadeModel()
             .Layer("Deconvolution up 1 1 data out 0=3 1=2 2=2 3=3 5=1 6=36 9=1")
             .Tagged(weights(36))
             .Raw(weights(3))},
        {"crop-lists",
         THandMadeModel()
             .Layer("Convolution both 1 1 data six 0=6 1=1 6=18")
             .Tagged(weights(18))
             .Layer("Crop cut 1 1 six out -23309=3,3,1,1 -23310=3,6,-1,-1 -23311=3,0,-2,2")},
        {"crop-to-reference", THandMadeModel()
                                  .Layer("Split s 1 2 data a b")
                                  .Layer("Crop small 1 1 b r 0=1 1=1 3=-233 4=-233 6=1 7=1")
                                  .Layer("Crop cut 2 1 a r out 0=2 1=2")},
        {"squeeze-and-excitation", THandMadeModel()
                                       .Layer("Split s 1 2 data a b")
                                       .Layer("Pooling gap 1 1 b m 0=1 4=1")
                                       .Layer("InnerProduct squeeze 1 1 m h 0=2 1=1 2=6 9=1")
                                       .Tagged(weights(6))
                                       .Raw(weights(2))
                                       .Layer("InnerProduct excite 1 1 h g 0=3 1=1 2=6 9=4")
                                       .Tagged(weights(6))
                                       .Raw(weights(3))
                                       .Layer("BinaryOp gate 2 1 a g out 0=2")},
        {"scale", THandMadeModel()
                      .Layer("Split s 1 2 data a b")
                      .Layer("Scale weights 1 1 a w 0=3 1=1")
                      .Raw(weights(3))
                      .Raw(weights(3))
                      .Layer("Pooling gap 1 1 b m 0=1 4=1")
                      .Layer("Scale by 2 1 w m out 0=-233")},
        {"pixel-shuffle", THandMadeModel()
                              .Layer("Convolution c 1 1 data t 0=12 1=1 6=36")
                              .Tagged(weights(36))
                              .Layer("PixelShuffle ps 1 1 t out 0=2")},
        {"nearest-four-times", NearestFourTimes()},
    };
}

// The blobs a hand-made model gives: one for each output name on its lines.
int blobsOf(const std::string& paramText)
{
    // Counting starts at one so that the input blob is included, and each other line adds its
    // output count. An Input line is skipped so that its blob is not counted twice. Lines that
    // fail to read as type, name and two counts add nothing. Example, the concat model: 1 + 2 + 1
    // + 1 + 1 = 6.
    std::istringstream lines(paramText);
    std::string line;
    int blobs = 1; // Input's "data"
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type, name;
        int inputs = 0, outputs = 0;
        if (words >> type >> name >> inputs >> outputs && type != "Input")
            blobs += outputs;
    }
    return blobs;
}

// One layer line of a .param file, taken apart.
struct TLine {
    std::string type, name;
    std::vector<std::string> inputs, outputs;
    // Key=value pairs in file order. Values stay as text, so a list value such as "1,0.1" passes
    // through unchanged, and a negative key is kept as the number atoi gives.
    std::vector<std::pair<int, std::string>> params;

    // Returns the first value with that key, read by atoi, so a list value yields only its leading
    // number. The fallback is used only when the key is absent.
    int Int(int key, int fallback) const
    {
        for (const auto& [k, value] : params)
            if (k == key)
                return std::atoi(value.c_str());
        return fallback;
    }
    // Rewrites every pair with this key and adds none: a key absent from the line stays absent, so
    // Int still returns its fallback for it afterwards.
    void Set(int key, int value)
    {
        for (auto& [k, text] : params)
            if (k == key)
                text = std::to_string(value);
    }
    // Rebuilds the line with counts taken from the vectors and params in their original order, so
    // an unchanged line comes back apart from spacing.
    std::string Text() const
    {
        std::string text = type + " " + name + " " + std::to_string(inputs.size()) + " " +
                           std::to_string(outputs.size());
        for (const std::string& blob : inputs)
            text += " " + blob;
        for (const std::string& blob : outputs)
            text += " " + blob;
        for (const auto& [key, value] : params)
            text += " " + std::to_string(key) + "=" + value;
        return text;
    }
};

// Reads type, name and the two counts, then that many input and output names, then key=value words
// up to the end of the line. A missing name leaves an empty string, and a word without '=' rejects
// the whole line. Example: "Split s 1 2 data a b" gives inputs {data}, outputs {a, b} and no
// params.
std::optional<TLine> lineOf(const std::string& text)
{
    std::istringstream words(text);
    TLine line;
    std::size_t inputs = 0, outputs = 0;
    if (!(words >> line.type >> line.name >> inputs >> outputs))
        return std::nullopt;
    line.inputs.resize(inputs);
    line.outputs.resize(outputs);
    for (std::string& blob : line.inputs)
        words >> blob;
    for (std::string& blob : line.outputs)
        words >> blob;
    for (std::string pair; words >> pair;) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        line.params.emplace_back(std::atoi(pair.substr(0, equals).c_str()),
                                 pair.substr(equals + 1));
    }
    return line;
}

// A provisioned model with the same graph and a sixteenth of its channels (at least 2) wherever
// it has 16 or more: the same function of every count keeps branches that are added or multiplied
// alike. A convolution feeding a PixelShuffle keeps its channels, which make the shuffle's
// factor. Weight counts follow from the channels, and the weights are made here, tagged fp16 or
// fp32 as `half` says.
std::optional<std::string> thinnedModel(const QString& paramPath, bool half)
{
    // An unreadable file, or any line that fails to parse, yields no seed rather than a partial
    // one.
    QFile file(paramPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::istringstream text(file.readAll().toStdString());
    // The first two lines are copied unchanged, because thinning renames no layer or blob and
    // removes none.
    std::string magic, counts;
    std::getline(text, magic);
    std::getline(text, counts);
    std::vector<TLine> lines;
    for (std::string row; std::getline(text, row);) {
        // Blank lines, including a lone CR from CRLF files, are skipped rather than rejected.
        if (row.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const std::optional<TLine> line = lineOf(row);
        if (!line)
            return std::nullopt;
        lines.push_back(*line);
    }
    // These are the blobs read by a PixelShuffle. A convolution that writes one of them keeps its
    // full channel count, so the shuffle can still divide it by factor².
    std::set<std::string> shuffled;
    for (const TLine& line : lines)
        if (line.type == "PixelShuffle")
            shuffled.insert(line.inputs.begin(), line.inputs.end());
    // Examples: 64 → 4, 32 → 2, 16 → max(1, 2) = 2 and 24 → 2. Counts such as 12 or 20 stay as
    // they are, because only counts of at least 16 that are multiples of 8 change.
    const auto thin = [](int channels) {
        return channels >= 16 && channels % 8 == 0 ? std::max(channels / 16, 2) : channels;
    };

    // Holds the channel count of each blob produced so far. A blob not yet seen reads as 0 through
    // operator[].
    std::map<std::string, int> channels;
    std::string param = magic + "\n" + counts + "\n";
    THandMadeModel bin;
    // Main weight blocks are tagged fp16 or fp32 as `half` says, while bias, slope and scale
    // blocks below always go in through Raw.
    const auto tagged = [&](std::size_t count) {
        if (half)
            bin.Half(halfWeights(count));
        else
            bin.Tagged(weights(count));
    };
    for (TLine& line : lines) {
        // A line with no inputs is taken as the 3-channel image. Every other layer starts from its
        // first input's count and passes it on unless a case below changes it.
        const int in = line.inputs.empty() ? 3 : channels[line.inputs[0]];
        int out = in;
        if (line.type == "Convolution" || line.type == "Deconvolution") {
            // As used here, key 0 is the output count, key 1 the kernel side, key 11 a second side
            // defaulting to key 1, key 6 the total weight count, and key 5 whether a per-output
            // bias follows. Example: 64 outputs from 3 inputs with kernel 3 become 4 outputs with
            // 6 = 4·3·3·3 = 108.
            out = line.Int(0, 0);
            if (!shuffled.count(line.outputs.at(0)))
                out = thin(out);
            const int kernel = line.Int(1, 0);
            line.Set(0, out);
            line.Set(6, out * in * kernel * line.Int(11, kernel));
            tagged(std::size_t(line.Int(6, 0)));
            if (line.Int(5, 0))
                bin.Raw(weights(std::size_t(out)));
        } else if (line.type == "InnerProduct") {
            // Key 2 becomes out × in, and a non-zero key 1 adds a bias of out values. For example,
            // 4 outputs from 4 inputs give 2=16.
            out = thin(line.Int(0, 0));
            line.Set(0, out);
            line.Set(2, out * in);
            tagged(std::size_t(out * in));
            if (line.Int(1, 0))
                bin.Raw(weights(std::size_t(out)));
        } else if (line.type == "PReLU") {
            // A single shared slope stays single. A per-channel PReLU takes the input count, and
            // its slope block has that many values.
            if (line.Int(0, 1) > 1)
                line.Set(0, in);
            bin.Raw(weights(std::size_t(line.Int(0, 1))));
        } else if (line.type == "Scale" && line.Int(0, 0) != -233) {
            line.Set(0, in);
            bin.Raw(weights(std::size_t(in)));
            if (line.Int(1, 0))
                bin.Raw(weights(std::size_t(in)));
        } else if (line.type == "Concat") {
            // Channels add up across all inputs, e.g. 4 + 4 = 8; the axis key is not consulted.
            out = 0;
            for (const std::string& blob : line.inputs)
                out += channels[blob];
        } else if (line.type == "PixelShuffle") {
            // A factor below 1 is treated as 1 so the division is always defined. For example, 48
            // channels with factor 4 give 3.
            const int factor = std::max(line.Int(0, 1), 1);
            out = in / (factor * factor);
        }
        // Every output of the line gets the same count, so both branches of a Split carry their
        // input's channels.
        for (const std::string& blob : line.outputs)
            channels[blob] = out;
        param += line.Text() + "\n";
    }
    return fuzz::ModelInput(param, bin.Bin());
}

// Hand-made seeds are named hand-<name> and provisioned ones thinned-<base name>. Without a models
// folder, only the hand-made ones are written. Returns the number of files newly written.
int writeModelSeeds(const QString& folder, const QString& models)
{
    int written = 0;
    for (const auto& [name, model] : handMadeModels()) {
        // The first Param call only produces text for blobsOf to count. That count is then passed
        // to the call whose text becomes the seed.
        const std::string paramText = model.Param(blobsOf(model.Param(1)));
        written += writeFile(folder + QStringLiteral("/hand-") + QString::fromStdString(name),
                             bytesOf(fuzz::ModelInput(paramText, model.Bin())));
    }
    if (models.isEmpty())
        return written;
    // The files are sorted by name, so the fp16/fp32 alternation below gives the same seeds on
    // every run.
    const QFileInfoList params =
        QDir(models).entryInfoList({QStringLiteral("*.param")}, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < params.size(); ++i) {
        // Even positions get fp16 weights and odd ones fp32, so with two or more files both tagged
        // forms occur.
        const std::optional<std::string> seed =
            thinnedModel(params[i].filePath(), /*half=*/i % 2 == 0);
        // A model that fails to read or parse is left out without a message.
        if (seed)
            written +=
                writeFile(folder + QStringLiteral("/thinned-") + params[i].completeBaseName(),
                          bytesOf(*seed));
    }
    return written;
}

QImage picture(QImage::Format format)
{
    // A 7 × 5 gradient: red runs 0–216, green and blue 0–200, and alpha falls from 255 to 255 −
    // 6·4·8 = 63. Each pixel differs from every other, so conversions that drop alpha, colour or
    // depth always have something to drop.
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 36, y * 50, (x + y) * 20, 255 - x * y * 8));
    return image.convertToFormat(format);
}

// An empty result means the writer failed, for example because no plugin writes that format;
// callers skip empty results.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// A PNG whose header claims `width` x `height`, with the header's checksum made right so that
// the reader believes it.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // Starts from a real encoded picture, so everything after the header stays valid.
    QByteArray bytes = encoded(picture(QImage::Format_RGB32), "png");
    // The signature (8 bytes), the IHDR chunk's length and type (8), then width and height.
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    // The CRC covers the 4-byte chunk type at offset 12 and the 13 data bytes, 17 bytes in all. It
    // is stored right after them, at 12 + 4 + 13 = 29.
    const auto* chunk = reinterpret_cast<const Bytef*>(bytes.constData() + 12);
    qToBigEndian(quint32(crc32(0, chunk, 17)), bytes.data() + 29);
    return bytes;
}

// A JPEG whose frame header claims `width` x `height` (two bytes each, as JPEG has them).
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray bytes = encoded(picture(QImage::Format_RGB32), "jpeg");
    // The first FF C0 is taken as the frame header. Without one the seed is empty and is therefore
    // not written.
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return {};
    // After marker (2), length (2) and precision (1) bytes, the height is at +5 and the width at
    // +7.
    qToBigEndian(height, bytes.data() + frame + 5);
    qToBigEndian(width, bytes.data() + frame + 7);
    return bytes;
}

// A BMP whose header claims `width` x `height`; a negative height is a top-down image.
QByteArray bmpClaiming(qint32 width, qint32 height)
{
    // Width and height sit at offsets 18 and 22, in the info header that follows the 14-byte file
    // header.
    QByteArray bytes = encoded(picture(QImage::Format_RGB32), "bmp");
    qToLittleEndian(width, bytes.data() + 18);
    qToLittleEndian(height, bytes.data() + 22);
    return bytes;
}

// A GIF of one pixel on a screen of `width` x `height`: Qt reads GIF but cannot write it.
QByteArray gif(quint16 width, quint16 height)
{
    QByteArray bytes("GIF89a");
    char sides[4];
    // Screen width, then height, little-endian as GIF stores them. The image itself stays 1 × 1
    // whatever the screen claims.
    qToLittleEndian(width, sides);
    qToLittleEndian(height, sides + 2);
    // Both appends pass their length (4 here, 25 = 3+3+3+10+6 below) because these bytes can
    // include NUL, which would end a plain C-string append early.
    bytes.append(sides, 4);
    // A global table of two colours, then an image of 1 x 1 at the origin, LZW of one pixel.
    bytes.append("\x80\x00\x00"
                 "\x00\x00\x00"
                 "\xff\xff\xff"
                 "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                 "\x02\x02\x44\x01\x00\x3b",
                 25);
    return bytes;
}

int writeImageSeeds(const QString& folder)
{
    // Keyed by file name, so each name is set once and the files are written in name order.
    std::map<QString, QByteArray> seeds;
    // Every source depth is tried in every format. A format whose writer refuses a depth, or is
    // not available, simply produces no seed.
    const std::pair<const char*, QImage::Format> depths[] = {
        {"rgb", QImage::Format_RGB32},       {"alpha", QImage::Format_ARGB32},
        {"grey", QImage::Format_Grayscale8}, {"grey16", QImage::Format_Grayscale16},
        {"rgba64", QImage::Format_RGBA64},   {"indexed", QImage::Format_Indexed8},
        {"mono", QImage::Format_Mono}};
    for (const char* format : {"png", "jpeg", "webp", "bmp", "tiff", "ppm", "ico", "xpm"}) {
        for (const auto& [depth, imageFormat] : depths) {
            const QByteArray bytes = encoded(picture(imageFormat), format);
            if (!bytes.isEmpty())
                seeds[QString::fromLatin1("%1-%2").arg(QLatin1String(depth),
                                                       QLatin1String(format))] = bytes;
        }
    }
    // These are hand-built headers whose claimed sides need far more memory than the few pixels
    // present: 1,000,000 squared, a width of 2^31 − 1, JPEG's 65500 squared, and a top-down BMP
    // 100,000 each way.
    seeds[QStringLiteral("small.gif")] = gif(1, 1);
    seeds[QStringLiteral("huge-screen.gif")] = gif(65535, 65535);
    seeds[QStringLiteral("huge.png")] = pngClaiming(1000000, 1000000);
    seeds[QStringLiteral("widest.png")] = pngClaiming(0x7fffffff, 1);
    seeds[QStringLiteral("huge.jpeg")] = jpegClaiming(65500, 65500);
    seeds[QStringLiteral("huge.bmp")] = bmpClaiming(100000, -100000);
    // An SVG text with a huge width and no content, written whatever image plugins are present.
    seeds[QStringLiteral("huge.svg")] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='200000' height='3'/>";
    int written = 0;
    for (const auto& [name, bytes] : seeds)
        written += !bytes.isEmpty() && writeFile(folder + QLatin1Char('/') + name, bytes);
    return written;
}

} // namespace

int main(int argc, char* argv[])
{
    // arguments() needs the application object, so it is created first.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Two folders are required and the provisioned-models folder is optional; any other count
    // prints the usage and exits with 2.
    if (arguments.size() < 3 || arguments.size() > 4) {
        std::fputs("usage: fuzz_seeds MODEL_SEEDS IMAGE_SEEDS [PROVISIONED_MODELS]\n", stderr);
        return 2;
    }
    const QString modelFolder = arguments[1];
    const QString imageFolder = arguments[2];
    // Both folders are created with their parents before anything is written; failure exits with
    // 1.
    if (!QDir().mkpath(modelFolder) || !QDir().mkpath(imageFolder))
        return 1;
    // value(3) is empty when no third argument was given, which makes writeModelSeeds stop after
    // the hand-made models.
    const int models = writeModelSeeds(modelFolder, arguments.value(3));
    const int images = writeImageSeeds(imageFolder);
    std::printf("fuzz_seeds: %d models, %d images\n", models, images);
    return 0;
}
