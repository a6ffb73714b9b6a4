// Whole images through the engine: depths and colour types kept, values clamped, tiles that
// agree with a whole-image pass, the program's command line, and agreement with the outside
// upscaler on the same models.
#include "engine/enlargecommand.h"
#include "engine/network.h"
#include "engine/tiledenlarge.h"
#include "handmademodel.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using engine::EnlargeImage;
using engine::ParseNcnnModel;
using engine::TNetwork;

namespace
{

const QString ProvisionedUpscaler = QStringLiteral(GRANDORA_BIN_DIR "/realesrgan");

// Turns a hand-made model's parameter text and weights into a runnable network; the clamping test
// passes 3 for its two-layer model, whose layers name three blobs (data, t and out).
TNetwork handMade(const THandMadeModel& model, int blobs = 2)
{
    return TNetwork(ParseNcnnModel(model.Param(blobs), model.Bin()));
}

// A photo-like picture: smooth shading, fine texture and a few hard edges, kept away from black.
QImage photo(int width, int height, int seed = 0)
{
    // Worked example at (0,0) with seed 0: shade is 60, texture is 25·sin 0·cos 0 = 0 and the
    // patch test holds, so the pixel is (120, 94, 110). Shade stays below 140, so no channel falls
    // below 35.
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double shade = 60 + 80.0 * (x + y) / (width + height);
            const double texture = 25 * std::sin(0.7 * x + seed) * std::cos(0.45 * y - seed);
            // Blocks 11 wide and 9 high; every third block along the diagonals gets +60 red and
            // −50 blue against its neighbours, which gives the hard edges. The seed shifts which
            // blocks these are.
            const bool patch = ((x / 11) + (y / 9) + seed) % 3 == 0;
            const int r = int(shade + texture + (patch ? 60 : 0));
            const int g = int(shade * 0.9 + 40 - texture);
            const int b = int(170 - shade * 0.5 + (patch ? -30 : 20));
            image.setPixel(
                x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    }
    return image;
}

// Peak signal-to-noise ratio in dB over the three 8-bit channels. Images of different sizes give
// 0, so any "at least 40 dB" check fails on a size mismatch instead of reading past a line.
double psnr(const QImage& first, const QImage& second)
{
    // Both sides are compared as 8-bit RGB: alpha and the low bits of 16-bit images are dropped,
    // so these comparisons measure only colour.
    const QImage a = first.convertToFormat(QImage::Format_RGB888);
    const QImage b = second.convertToFormat(QImage::Format_RGB888);
    if (a.size() != b.size())
        return 0;
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* la = a.constScanLine(y);
        const uchar* lb = b.constScanLine(y);
        // RGB888 packs three bytes per pixel, so each line is read as 3·width bytes and any
        // padding at its end is never counted.
        for (int i = 0; i < 3 * a.width(); ++i)
            squares += double(la[i] - lb[i]) * double(la[i] - lb[i]);
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    // Identical images would give a mean of 0 and an infinite ratio, so they score 99. A mean
    // squared error of 1 gives 10·log10(65025) ≈ 48.1 dB. The 40 dB threshold used below allows a
    // mean square of about 6.5, roughly 2.5 levels of error.
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// Checks only the .bin weights of the two 4x photo models; their .param files are assumed to come
// with them.
bool modelsProvisioned()
{
    return QFileInfo::exists(ProvisionedUpscaler +
                             QStringLiteral("/models/realesrgan-x4plus.bin")) &&
           QFileInfo::exists(ProvisionedUpscaler + QStringLiteral("/models/realesrgan-x4fast.bin"));
}

// Loads name.param and name.bin from the upscaler's models folder. By default the precision is the
// engine's native one for this processor, and the bf16 test passes its precision explicitly.
TNetwork provisionedModel(const QString& name,
                          engine::TPrecision precision = engine::NativePrecision())
{
    const QString stem = ProvisionedUpscaler + QStringLiteral("/models/") + name;
    return TNetwork(
        engine::LoadNcnnModel(stem + QStringLiteral(".param"), stem + QStringLiteral(".bin")),
        precision);
}

// Expands to an unbraced if whose body is GTEST_SKIP, which returns from the test. It must
// therefore stand as a statement at the top of a TEST body, with the caller adding the semicolon.
#define SKIP_WITHOUT_MODELS()                                                                      \
    if (!modelsProvisioned())                                                                      \
    GTEST_SKIP() << "the upscaler's models are not provisioned in "                                \
                 << ProvisionedUpscaler.toStdString() << " (scripts/get-upscaler provisions them)"

// A bright drawing: flat areas, soft shading inside a shape, and thin outlines. Its colours stay
// light, since the software Vulkan driver's results go wrong where a model's output comes near
// black, and the anime models darken outlines.
QImage drawing(int width, int height)
{
    // Later assignments overwrite earlier ones: background first, then the blue rectangle, then
    // the disc over it, then the outlines over everything.
    QImage image(width, height, QImage::Format_RGB888);
    // For 90×70 the disc centre is (40.5, 35) and its radius 23.1, a third of the shorter side.
    const double cx = width * 0.45, cy = height * 0.5, radius = std::min(width, height) * 0.33;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double distance = std::hypot(x - cx, y - cy);
            QRgb colour = qRgb(248, 244, 232);
            if (x > width * 0.6 && y > height * 0.15 && y < height * 0.45)
                colour = qRgb(120, 180, 230);
            // Inside the disc green runs from 150 − 60 = 90 at its top to 210 at its bottom, which
            // is the soft shading.
            if (distance < radius)
                colour = qRgb(240, 150 + int(60 * (y - cy) / radius), 90);
            // About two pixels wide: a ring where the distance is within 1 of the radius, and a
            // line along the rectangle's top edge. Its lavender stays light, like every other
            // colour here.
            if (std::abs(distance - radius) < 1.0 ||
                (x > width * 0.6 && std::abs(y - height * 0.15) < 1.0))
                colour = qRgb(170, 150, 200);
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

// Each provisioned model, as the batch engine names it, with the scale it runs at.
struct TProvisionedModel {
    // Also the stem of the model's file name, except where file() adds a scale.
    const char* name; // as given after -n
    int scale;
    // Marks the models fed drawing() rather than photo(), and the ones skipped when
    // artworkProvisioned() is false.
    bool artwork;
    // realesr-animevideov3 keeps one -n name for all its scales but has a file per scale. For
    // example, {"realesr-animevideov3", 3} gives "realesr-animevideov3-x3", while every other name
    // is its own file stem.
    QString file() const
    {
        const QString stem = QString::fromLatin1(name);
        return stem == QLatin1String("realesr-animevideov3")
                   ? stem + QStringLiteral("-x%1").arg(scale)
                   : stem;
    }
};

// Two photo models and four artwork ones. Each loop over this table skips the artwork entries
// unless all of them are present.
const TProvisionedModel provisionedModels[] = {
    {"realesrgan-x4fast", 4, false},      {"realesrgan-x4plus", 4, false},
    {"realesrgan-x4plus-anime", 4, true}, {"realesr-animevideov3", 2, true},
    {"realesr-animevideov3", 3, true},    {"realesr-animevideov3", 4, true},
};

// Looks only at the artwork entries' .bin files, and one missing file is enough to skip every
// artwork case.
bool artworkProvisioned()
{
    for (const TProvisionedModel& model : provisionedModels)
        if (model.artwork && !QFileInfo::exists(ProvisionedUpscaler + QStringLiteral("/models/") +
                                                model.file() + QStringLiteral(".bin")))
            return false;
    return true;
}

// With nearest-neighbour models, every output pixel must equal its source pixel exactly, so any
// pass of a 16-bit or grey image through 8 bits or through colour would show. Scale 1 is included.
// RGB32 is the one format expected to come back changed, as RGB888.
TEST(EnlargeImage, SixteenBitsAndGreyAreKeptValueForValueAtEveryScale)
{
    struct TCase {
        QImage::Format format;
        QImage::Format expected;
    };
    for (const int scale : {1, 2, 3, 4, 8}) {
        TNetwork network = handMade(NearestTimes(scale));
        for (const TCase& test : {TCase{QImage::Format_RGBX64, QImage::Format_RGBX64},
                                  TCase{QImage::Format_Grayscale16, QImage::Format_Grayscale16},
                                  TCase{QImage::Format_Grayscale8, QImage::Format_Grayscale8},
                                  TCase{QImage::Format_RGB32, QImage::Format_RGB888}}) {
            // Built at 64 bits first, so the 16-bit formats get full 16-bit values. At (1,0) the
            // pixel is red 9002, green 62535, blue 3. The largest values (54075, 48018) and the
            // smallest green (47531) all fit a quint16.
            QImage image(7, 5, QImage::Format_RGBX64);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    image.setPixelColor(x, y,
                                        QColor::fromRgba64(quint16(x * 9001 + y * 17 + 1),
                                                           quint16(65535 - x * 3000 - y),
                                                           quint16(y * 12000 + x * 3), 65535));
            // Replaced by its converted form, so the expected pixels are the ones this format
            // really holds, for example the grey value for the grey formats.
            image = image.convertToFormat(test.format);
            const QImage enlarged = EnlargeImage(network, image, 0);
            ASSERT_EQ(enlarged.format(), test.expected) << int(test.format);
            ASSERT_EQ(enlarged.size(), QSize(7, 5) * scale);
            // Integer division maps each scale×scale block of the result to one source pixel; at
            // 3x, output (5,4) must equal source (1,1).
            for (int y = 0; y < 5 * scale; ++y)
                for (int x = 0; x < 7 * scale; ++x)
                    ASSERT_EQ(enlarged.pixelColor(x, y).rgba64(),
                              image.pixelColor(x / scale, y / scale).rgba64())
                        << int(test.format) << " at " << x << "," << y << ", " << scale << "x";
        }
    }
}

TEST(EnlargeImage, AlphaIsEnlargedBicubicallyBesideTheColours)
{
    for (const int scale : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << scale << "x");
        TNetwork network = handMade(NearestTimes(scale));
        // Left half fully transparent (x < 6), right half opaque, all in one colour, so only alpha
        // changes across column 6.
        QImage image(12, 6, QImage::Format_ARGB32);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                image.setPixel(x, y, qRgba(200, 100, 50, x < 6 ? 0 : 255));
        const QImage enlarged = EnlargeImage(network, image, 0);
        ASSERT_TRUE(enlarged.hasAlphaChannel());
        ASSERT_EQ(enlarged.size(), image.size() * scale);
        // First output column of the opaque half under block copying, for example 12 at 2x.
        const int edge = 6 * scale;
        for (int y = 0; y < 6 * scale; ++y) {
            // Columns 1 and width−2 lie several source pixels from the edge, beyond the spread of
            // a bicubic filter, so they must keep the exact 0 and 255.
            EXPECT_EQ(qAlpha(enlarged.pixel(1, y)), 0);
            EXPECT_EQ(qAlpha(enlarged.pixel(12 * scale - 2, y)), 255);
            // Across the edge alpha rises smoothly, not in the model's blocks.
            for (int x = edge - scale; x < edge + scale; ++x)
                EXPECT_LE(qAlpha(enlarged.pixel(x, y)), qAlpha(enlarged.pixel(x + 1, y)));
            // A block copy would give exactly 255 at the edge and 0 just before it. Requiring a
            // value above 0 here and below 255 on the next check shows that alpha was
            // interpolated.
            EXPECT_GT(qAlpha(enlarged.pixel(edge, y)), 0);
            EXPECT_LT(qAlpha(enlarged.pixel(edge - 1, y)), 255);
            // Two source pixels into the opaque half, red must still be exactly 200: opaque
            // colours are not altered by the alpha handling.
            EXPECT_EQ(enlarged.pixelColor(edge + 2 * scale, y).toRgb().red(), 200);
        }
    }
}

TEST(EnlargeImage, ValuesOutOfRangeAreClampedNotWrapped)
{
    // Three times the input, and one minus it: bright values pass 1, dark ones fall below 0.
    for (const char* operation : {"0=2 1=1 2=3.0", "0=7 1=1 2=0.5"}) {
        // The second layer enlarges by 4, so the 2×1 input comes out 8×4. The count 3 matches the
        // three blobs named here (data, t, out).
        TNetwork network = handMade(THandMadeModel()
                                        .Layer(std::string("BinaryOp b 1 1 data t ") + operation)
                                        .Layer("Interp up 1 1 t out 0=1 1=4.0 2=4.0"),
                                    3);
        QImage image(2, 1, QImage::Format_RGB888);
        image.setPixel(0, 0, qRgb(200, 50, 0));
        image.setPixel(1, 0, qRgb(255, 128, 10));
        const QImage enlarged = EnlargeImage(network, image, 0);
        // The digit after "0=" picks the case: '2' is the tripling one.
        const bool triple = operation[2] == '2';
        const auto expected = [&](int value) {
            // In byte terms, tripling maps 200 to 600, clamped to 255, and 50 to 150. The other
            // case maps 200 to −72.5, clamped to 0; 50 to 77.5, rounded to 78; and 0 to 128. A
            // wrapping conversion would give other bytes for every out-of-range value.
            const double result = triple ? 3.0 * value : 127.5 - value;
            return int(std::lround(std::clamp(result, 0.0, 255.0)));
        };
        for (int x : {0, 1}) {
            const QRgb in = image.pixel(x, 0);
            // (x·4+1, 2) lies inside the 4×4 block of source pixel x, away from its borders.
            const QRgb out = enlarged.pixel(x * 4 + 1, 2);
            EXPECT_EQ(qRed(out), expected(qRed(in))) << operation;
            EXPECT_EQ(qGreen(out), expected(qGreen(in))) << operation;
            EXPECT_EQ(qBlue(out), expected(qBlue(in))) << operation;
        }
    }
}

// A tile size of 1000 exceeds every image here, so that pass is one tile; 32 splits 90×70 into
// several. The results must agree to 40 dB yet stay below 99, because tiling that changed nothing
// would not exercise the seams.
TEST(EnlargeImage, TilesAgreeWithAWholeImagePass)
{
    SKIP_WITHOUT_MODELS();
    struct TCase {
        const char* model;
        QSize size;
    };
    std::vector<TCase> cases{{"realesrgan-x4fast", {90, 70}}, {"realesrgan-x4plus", {56, 44}}};
    // Models that make their 4x result smaller: the border their tiles throw away is another.
    if (artworkProvisioned())
        cases.insert(cases.end(), {{"realesr-animevideov3-x2", {76, 60}},
                                   {"realesr-animevideov3-x3", {76, 60}}});
    for (const TCase& test : cases) {
        TNetwork network = provisionedModel(QString::fromLatin1(test.model));
        // Only the anime models get the light drawing; the photo models get photo().
        const QImage image = QByteArray(test.model).startsWith("realesr-anime")
                                 ? drawing(test.size.width(), test.size.height())
                                 : photo(test.size.width(), test.size.height());
        const QImage whole = EnlargeImage(network, image, 1000);
        const QImage tiled = EnlargeImage(network, image, 32);
        const double agreement = psnr(whole, tiled);
        std::printf("%s: tiles of 32 against the whole image: PSNR %.2f dB\n", test.model,
                    agreement);
        EXPECT_GE(agreement, 40.0) << test.model;
        EXPECT_LT(agreement, 99.0) << test.model << ": tiles that never differ test nothing";
    }
}

// A tile size of 1000 keeps the 40×30 image in one tile, and 16 splits it. Either way progress
// must end at exactly 1.0 and rise strictly. It must be reported at least 10 times, so steps
// within a tile are heard, and at most 101 times, one report per hundredth from 0 to 100.
TEST(EnlargeImage, ProgressRisesWithinATileAndEndsWhole)
{
    SKIP_WITHOUT_MODELS();
    TNetwork network = provisionedModel(QStringLiteral("realesrgan-x4fast"));
    const QImage image = photo(40, 30);
    // One tile, as a preview's part is, and several.
    for (const int tileSize : {1000, 16}) {
        std::vector<double> heard;
        EnlargeImage(network, image, tileSize, [&](double done) { heard.push_back(done); });
        ASSERT_FALSE(heard.empty()) << tileSize;
        EXPECT_EQ(heard.back(), 1.0) << tileSize;
        EXPECT_GE(heard.size(), 10u) << tileSize << ": a tile's steps are not heard";
        EXPECT_LE(heard.size(), 101u) << tileSize << ": told oftener than each hundredth";
        for (std::size_t i = 1; i < heard.size(); ++i)
            EXPECT_GT(heard[i], heard[i - 1]) << tileSize << " at " << i;
    }
}

TEST(EnlargeImage, ALargeResultLeavesTheTilesLessMemory)
{
    SKIP_WITHOUT_MODELS();
    TNetwork network = provisionedModel(QStringLiteral("realesrgan-x4plus"));
    // A 4000 x 3000 photo: its 8-bit result, and its 16-bit one held as 64 bits a pixel.
    const std::size_t eightBit = std::size_t(16000) * 12000 * 3 + std::size_t(4000) * 3000 * 8;
    const std::size_t sixteenBit = std::size_t(16000) * 12000 * 8 + std::size_t(4000) * 3000 * 16;
    // With no second argument the tile size is chosen for the network alone. The expectations
    // below require that an 8-bit result leaves it unchanged and a 16-bit one shrinks it.
    const int alone = engine::AutomaticTileSize(network);
    const int beside8 = engine::AutomaticTileSize(network, eightBit);
    const int beside16 = engine::AutomaticTileSize(network, sixteenBit);
    std::printf("realesrgan-x4plus tiles: %d alone, %d beside an 8-bit 4000x3000 result, %d beside "
                "a 16-bit one\n",
                alone, beside8, beside16);
    EXPECT_EQ(beside8, alone);
    EXPECT_LT(beside16, alone);
    // Bytes the network needs for one tile, counting the overlap added on both sides of the tile's
    // side.
    const auto workspace = [&network](int side) {
        return network.WorkspaceBytes(side + 2 * engine::TileOverlap,
                                      side + 2 * engine::TileOverlap);
    };
    // 1900 << 20 is 1900 MiB, so beside the 16-bit result about 252 MiB remain for the tile
    // workspace.
    EXPECT_LT(workspace(beside16) + sixteenBit, std::size_t(1900) << 20)
        << "the tiles and the 16-bit result together pass the memory one image may take";
}

TEST(EnlargeImage, Bfloat16AgreesWithFloat32)
{
    SKIP_WITHOUT_MODELS();
    // Outside native bf16 both networks would compute in fp32, and the comparison would prove
    // nothing.
    if (engine::NativePrecision() != engine::TPrecision::Bfloat16)
        GTEST_SKIP() << "this processor has no native bf16, so the engine computes in fp32";
    for (const TProvisionedModel& model : provisionedModels) {
        if (model.artwork && !artworkProvisioned())
            continue;
        const QImage image = model.artwork ? drawing(40, 36) : photo(40, 36, 2);
        TNetwork single = provisionedModel(model.file(), engine::TPrecision::Float32);
        TNetwork half = provisionedModel(model.file(), engine::TPrecision::Bfloat16);
        // Each model runs the same 40×36 picture at fp32 and at bf16, and the two results must
        // agree to 40 dB.
        const double agreement = psnr(EnlargeImage(single, image, 0), EnlargeImage(half, image, 0));
        std::printf("%s: bf16 against fp32: PSNR %.2f dB\n", qPrintable(model.file()), agreement);
        EXPECT_GE(agreement, 40.0) << model.file().toStdString();
    }
}

TEST(EnlargeImage, AgreesWithTheOutsideUpscalerOnTheSameModels)
{
    const QString program = ProvisionedUpscaler + QStringLiteral("/realesrgan-ncnn-vulkan");
    // Skips when either the program or the photo models are missing. Missing artwork models only
    // narrow the comparison, as the next check reports.
    if (!QFileInfo(program).isExecutable() || !modelsProvisioned())
        GTEST_SKIP() << "the real upscaler is not provisioned in "
                     << ProvisionedUpscaler.toStdString()
                     << " (scripts/get-upscaler provisions it)";
    if (!artworkProvisioned())
        std::printf("The Artwork models are not provisioned: only Photo's are compared\n");
    const QString folder = testenv::NewFolder(QStringLiteral("agreement"));
    for (const TProvisionedModel& model : provisionedModels) {
        if (model.artwork && !artworkProvisioned())
            continue;
        const QSize size = model.artwork ? QSize(32, 28) : QSize(28, 24);
        const QString input = folder + QLatin1Char('/') + model.file() + QStringLiteral(".png");
        const QString output =
            folder + QLatin1Char('/') + model.file() + QStringLiteral("-out.png");
        const QImage image = model.artwork ? drawing(size.width(), size.height())
                                           : photo(size.width(), size.height(), 3);
        ASSERT_TRUE(image.save(input));
        // Both programs read the same saved PNG through the same models folder. For the 4x models
        // neither -z nor -s is given.
        QStringList arguments{
            QStringLiteral("-i"), input,
            QStringLiteral("-o"), output,
            QStringLiteral("-n"), QString::fromLatin1(model.name),
            QStringLiteral("-m"), ProvisionedUpscaler + QStringLiteral("/models")};
        // The provisioned build takes the model's own scale as -z; -s alone would have it run the
        // 4x model and scale its result.
        if (model.scale != 4)
            arguments << QStringLiteral("-z") << QString::number(model.scale)
                      << QStringLiteral("-s") << QString::number(model.scale);
        QProcess upscaler;
        upscaler.start(program, arguments);
        // Waits up to five minutes. A null image on the next line means the program wrote nothing,
        // and its error output is printed.
        ASSERT_TRUE(upscaler.waitForFinished(300000));
        const QImage theirs(output);
        ASSERT_FALSE(theirs.isNull()) << upscaler.readAllStandardError().toStdString();

        TNetwork network = provisionedModel(model.file());
        // Confirms the loaded file is the scale the outside program was asked for before any
        // pixels are compared.
        ASSERT_EQ(network.Scale(), model.scale) << model.file().toStdString();
        const QImage ours = EnlargeImage(network, image, 0);
        ASSERT_EQ(ours.size(), size * model.scale);
        const double agreement = psnr(ours, theirs);
        std::printf("%s on %dx%d: against the outside upscaler: PSNR %.2f dB\n",
                    qPrintable(model.file()), size.width(), size.height(), agreement);
        EXPECT_GE(agreement, 40.0) << model.file().toStdString();
    }
}

// The programs the other families' models were made for, as scripts/get-upscaler provisions them
// for the tests.
const QString References = QStringLiteral(GRANDORA_BIN_DIR "/../references");

// One reference comparison: our model file, the outside program that runs it, that program's own
// arguments, and the scale both must reach.
struct TReferenceCase {
    const char* model;   // ours, in the upscaler's models/
    const char* program; // theirs, in References
    QStringList arguments;
    int scale;
};

// Both families, each program's own edges and value ranges, a squeeze-and-excitation model per
// scale, and the 4x models that add the input.
std::vector<TReferenceCase> referenceCases()
{
    // Noise −1 selects the conservative models and 3 the denoise3x ones; the scale goes to -s,
    // matching the model name.
    const auto cugan = [](int scale, int noise) {
        return QStringList{QStringLiteral("-s"), QString::number(scale),
                           QStringLiteral("-n"), QString::number(noise),
                           QStringLiteral("-c"), QStringLiteral("0"),
                           QStringLiteral("-m"), References + QStringLiteral("/models-se")};
    };
    // Always scale 2. Each family has its own model folder, and upconv7, whose name carries no
    // noise level, is given −1.
    const auto waifu2x = [](const char* folder, int noise) {
        return QStringList{
            QStringLiteral("-s"), QStringLiteral("2"),
            QStringLiteral("-n"), QString::number(noise),
            QStringLiteral("-m"), References + QLatin1Char('/') + QLatin1String(folder)};
    };
    const char* realcugan = "realcugan-ncnn-vulkan";
    const char* waifu = "waifu2x-ncnn-vulkan";
    return {
        {"realcugan-up2x-conservative", realcugan, cugan(2, -1), 2},
        {"realcugan-up2x-denoise3x", realcugan, cugan(2, 3), 2},
        {"realcugan-up3x-conservative", realcugan, cugan(3, -1), 3},
        {"realcugan-up3x-denoise3x", realcugan, cugan(3, 3), 3},
        {"realcugan-up4x-conservative", realcugan, cugan(4, -1), 4},
        {"realcugan-up4x-denoise3x", realcugan, cugan(4, 3), 4},
        {"waifu2x-cunet-noise0-scale2x", waifu, waifu2x("models-cunet", 0), 2},
        {"waifu2x-cunet-noise3-scale2x", waifu, waifu2x("models-cunet", 3), 2},
        {"waifu2x-upconv7-scale2x", waifu, waifu2x("models-upconv_7_anime_style_art_rgb", -1), 2},
    };
}

TEST(EnlargeImage, AgreesWithTheProgramsTheOtherFamiliesWereMadeFor)
{
    // GTEST_SKIP returns from the test, so the absence of either program skips every case,
    // including those of the other program.
    for (const char* program : {"realcugan-ncnn-vulkan", "waifu2x-ncnn-vulkan"})
        if (!QFileInfo(References + QLatin1Char('/') + QLatin1String(program)).isExecutable())
            GTEST_SKIP() << program << " is not provisioned in " << References.toStdString()
                         << " (scripts/get-upscaler DEST REFERENCES provisions it)";
    const QString folder = testenv::NewFolder(QStringLiteral("families"));
    // One tile of theirs; odd sizes, so that their padding to whole blocks shows.
    const QImage image = drawing(37, 29);
    const QString input = folder + QStringLiteral("/drawing.png");
    ASSERT_TRUE(image.save(input));
    for (const TReferenceCase& test : referenceCases()) {
        const QString output =
            folder + QLatin1Char('/') + QLatin1String(test.model) + QStringLiteral(".png");
        QProcess reference;
        // -i and -o come first, followed by the family's own arguments from referenceCases().
        reference.start(References + QLatin1Char('/') + QLatin1String(test.program),
                        QStringList{QStringLiteral("-i"), input, QStringLiteral("-o"), output} +
                            test.arguments);
        ASSERT_TRUE(reference.waitForFinished(300000));
        const QImage theirs(output);
        ASSERT_FALSE(theirs.isNull()) << reference.readAllStandardError().toStdString();

        TNetwork network = provisionedModel(QLatin1String(test.model));
        ASSERT_EQ(network.Scale(), test.scale) << test.model;
        const QImage ours = EnlargeImage(network, image, 0);
        ASSERT_EQ(ours.size(), image.size() * test.scale) << test.model;
        const double agreement = psnr(ours, theirs);
        std::printf("%s: against %s: PSNR %.2f dB\n", test.model, test.program, agreement);
        EXPECT_GE(agreement, 40.0) << test.model;
    }
}

// A squeeze-and-excitation model pools whole blobs, and a tile alone would pool only its own
// part: on a picture whose halves differ, tiles would each find other averages. Up3x runs half
// its layers at three times the input's size, so its pooled blobs lie on a grid of thirds.
TEST(EnlargeImage, TilesOfAModelThatPoolsWholeBlobsAgreeWithOnePass)
{
    // The left half is replaced with a smooth gradient (green 160 down to 91, blue 40 up to 84 at
    // 90×70) while the right half keeps the drawing. Whole-blob averages therefore differ from the
    // average of any one tile.
    QImage image = drawing(90, 70);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            image.setPixel(x, y, qRgb(90, 160 - y, 40 + x));
    for (const char* model : {"realcugan-up2x-conservative", "realcugan-up3x-conservative"}) {
        const QString stem =
            ProvisionedUpscaler + QStringLiteral("/models/") + QLatin1String(model);
        // Checked per model inside the loop, so a missing up3x model skips the test after up2x has
        // already been compared.
        if (!QFileInfo::exists(stem + QStringLiteral(".bin")))
            GTEST_SKIP() << "the Real-CUGAN models are not provisioned (scripts/get-upscaler)";
        // Fixed at fp32, so that the 90 dB threshold measures tiling alone, not precision.
        TNetwork network(
            engine::LoadNcnnModel(stem + QStringLiteral(".param"), stem + QStringLiteral(".bin")),
            engine::TPrecision::Float32);
        const QImage whole = EnlargeImage(network, image, 512);
        const QImage tiled = EnlargeImage(network, image, 32);
        const double agreement = psnr(whole, tiled);
        std::printf("%s: tiles of 32 against the whole image: PSNR %.2f dB\n", model, agreement);
        // The same picture, but for the order in which the sums were added.
        EXPECT_GE(agreement, 90.0) << model;
    }
}

// The program as the batch engine runs it.
struct TRun {
    // −1 when the program did not finish within the wait, and then the lines are empty.
    int exitCode;
    QStringList lines;
};

TRun enlarge(const QStringList& arguments)
{
    QProcess process;
    // Progress, results and errors arrive in one list in the order they were written, which the
    // folder-run test compares line by line.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(GRANDORA_ENLARGE), arguments);
    if (!process.waitForFinished(120000))
        return {-1, {}};
    // SkipEmptyParts drops the empty piece after the final newline, so the list holds only written
    // lines.
    return {process.exitCode(),
            QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

QString handMadeModelFolder()
{
    // A fresh folder holding nearest.param and nearest.bin, so -n nearest with -m pointing here
    // finds the 4x nearest-neighbour model.
    const QString folder = testenv::NewFolder(QStringLiteral("models"));
    const THandMadeModel model = NearestFourTimes();
    testenv::WriteFile(folder + QStringLiteral("/nearest.param"),
                       QByteArray::fromStdString(model.Param(2)));
    testenv::WriteFile(folder + QStringLiteral("/nearest.bin"),
                       QByteArray::fromStdString(model.Bin()));
    return folder;
}

TEST(EnlargeProgram, FolderRunNamesEachImageAndTheOneItCannotRead)
{
    const QString models = handMadeModelFolder();
    const QString folder = testenv::NewFolder(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/in")));
    // a.png is 64×64, b.png is text, and c.jpg is 20×10; the images are expected back in that
    // order.
    ASSERT_TRUE(photo(64, 64).save(folder + QStringLiteral("/in/a.png")));
    testenv::WriteFile(folder + QStringLiteral("/in/b.png"), "not an image");
    ASSERT_TRUE(photo(20, 10).save(folder + QStringLiteral("/in/c.jpg")));

    const TRun run =
        enlarge({QStringLiteral("-i"), folder + QStringLiteral("/in"), QStringLiteral("-o"),
                 folder + QStringLiteral("/out"), QStringLiteral("-n"), QStringLiteral("nearest"),
                 QStringLiteral("-m"), models, QStringLiteral("-s"), QStringLiteral("4"),
                 QStringLiteral("-f"), QStringLiteral("webp"), QStringLiteral("-t"),
                 QStringLiteral("32"), QStringLiteral("-v")});
    // Four tiles of two steps each, then one tile.
    const QStringList expected{
        QStringLiteral("0.00%"),
        QStringLiteral("12.50%"),
        QStringLiteral("25.00%"),
        QStringLiteral("37.50%"),
        QStringLiteral("50.00%"),
        QStringLiteral("62.50%"),
        QStringLiteral("75.00%"),
        QStringLiteral("87.50%"),
        QStringLiteral("100.00%"),
        folder + QStringLiteral("/in/a.png -> ") + folder + QStringLiteral("/out/a.webp done"),
        QStringLiteral("Couldn't read the image '") + folder + QStringLiteral("/in/b.png'!"),
        QStringLiteral("0.00%"),
        QStringLiteral("50.00%"),
        QStringLiteral("100.00%"),
        folder + QStringLiteral("/in/c.jpg -> ") + folder + QStringLiteral("/out/c.webp done"),
    };
    EXPECT_EQ(run.lines, expected);
    // The run still writes a and c, but b's failure makes the whole run end with 1.
    EXPECT_EQ(run.exitCode, 1) << "an image failed";
    // 64·4 = 256 and 20·4, 10·4 = 80×40 confirm the 4x model ran on each image.
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("/out/a.webp")), QSize(256, 256));
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("/out/c.webp")), QSize(80, 40));
}

TEST(EnlargeProgram, SixteenBitFilesComeOutSixteenBit)
{
    const QString models = handMadeModelFolder();
    const QString folder = testenv::NewFolder(QStringLiteral("deep"));
    for (const char* suffix : {"png", "tif"}) {
        QImage image(5, 4, QImage::Format_Grayscale16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                reinterpret_cast<quint16*>(image.scanLine(y))[x] = quint16(x * 13001 + y * 7 + 3);
        const QString input = folder + QStringLiteral("/grey.") + QLatin1String(suffix);
        const QString output =
            folder + QStringLiteral("/grey-") + QLatin1String(suffix) + QStringLiteral(".png");
        ASSERT_TRUE(image.save(input));
        const TRun run = enlarge({QStringLiteral("-i"), input, QStringLiteral("-o"), output,
                                  QStringLiteral("-n"), QStringLiteral("nearest"),
                                  QStringLiteral("-m"), models});
        ASSERT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
        const QImage enlarged(output);
        ASSERT_EQ(enlarged.format(), QImage::Format_Grayscale16) << suffix;
        // Output (19,13) comes from source (19/4, 13/4) = (4,3), which holds 4·13001 + 3·7 + 3 =
        // 52028. Only a 16-bit path returns that exact value.
        EXPECT_EQ(reinterpret_cast<const quint16*>(enlarged.constScanLine(13))[19],
                  quint16(4 * 13001 + 3 * 7 + 3))
            << suffix;
    }
}

TEST(EnlargeProgram, FailuresAreSaidAndEndWithAnErrorCode)
{
    const QString models = handMadeModelFolder();
    const QString folder = testenv::NewFolder(QStringLiteral("fail"));
    const QString input = folder + QStringLiteral("/a.png");
    ASSERT_TRUE(photo(8, 8).save(input));
    // Its folder does not exist, so writing must fail after the image has been enlarged.
    const QString unwritable = folder + QStringLiteral("/missing/a.png");

    const TRun write =
        enlarge({QStringLiteral("-i"), input, QStringLiteral("-o"), unwritable,
                 QStringLiteral("-n"), QStringLiteral("nearest"), QStringLiteral("-m"), models});
    EXPECT_NE(write.exitCode, 0);
    EXPECT_TRUE(write.lines.contains(QStringLiteral("Couldn't write the image ") + unwritable))
        << write.lines.join(QLatin1Char('\n')).toStdString();

    const TRun model = enlarge({QStringLiteral("-i"), input, QStringLiteral("-o"),
                                folder + QStringLiteral("/b.png"), QStringLiteral("-n"),
                                QStringLiteral("absent"), QStringLiteral("-m"), models});
    EXPECT_NE(model.exitCode, 0);
    // The message must name the model file it looked for.
    EXPECT_TRUE(model.lines.join(QLatin1Char('\n')).contains(QStringLiteral("absent.param")));

    const TRun scale =
        enlarge({QStringLiteral("-i"), input, QStringLiteral("-o"),
                 folder + QStringLiteral("/c.png"), QStringLiteral("-n"), QStringLiteral("nearest"),
                 QStringLiteral("-m"), models, QStringLiteral("-s"), QStringLiteral("2")});
    EXPECT_NE(scale.exitCode, 0);
    EXPECT_TRUE(scale.lines.contains(QStringLiteral("The model nearest enlarges 4x, not 2x")))
        << scale.lines.join(QLatin1Char('\n')).toStdString();
    // A mismatched scale must be refused before anything is written.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/c.png")));

    // An unknown option must print the usage text and fail.
    const TRun usage = enlarge({QStringLiteral("-q")});
    EXPECT_NE(usage.exitCode, 0);
    EXPECT_TRUE(usage.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Usage:")));
}

// A JPEG whose header claims `width` x `height`: what a decoder weighs before any pixel.
QByteArray jpegClaiming(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo(8, 8).save(&buffer, "JPEG");
    // Locates the baseline frame header (0xFFC0) that Qt writes. The bytes after it are rewritten
    // so that only the header lies, while the pixel data stays that of 8×8. For example, 60000 is
    // written as 0xEA, 0x60.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    // Marker, length and precision, then the height and width, big-endian.
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xff);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xff);
    return bytes;
}

TEST(EnlargeProgram, InputsThatCannotBeEnlargedAreRefusedBeforeTheyAreRead)
{
    const QString models = handMadeModelFolder();
    const QString folder = testenv::NewFolder(QStringLiteral("hostile")) + QLatin1Char('/');
    // A named pipe with no writer: opening it for reading would wait forever, so it must be
    // refused from its file type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("pipe.png")).constData(), 0600),
              0);
    // Devices that never end when read, behind names ending in .png.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("zero.png")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), folder + QStringLiteral("random.png")));
    // gone.png is never created, so the link dangles.
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("gone.png"), folder + QStringLiteral("dangling.png")));
    testenv::WriteFile(folder + QStringLiteral("huge.jpg"), jpegClaiming(60000, 60000));
    testenv::WriteFile(folder + QStringLiteral("wide.jpg"), jpegClaiming(20000, 100));
    struct TCase {
        const char* input;
        const char* output;
        const char* said;
    };
    // Each case must give exit code 1, exactly one line starting with CannotEnlarge that holds the
    // reason, and no output file. For example, 60000·4 = 240000 per side, and 20000·4 = 80000,
    // beyond the WEBP limit of 16383.
    const TCase cases[] = {
        {"pipe.png", "out.png", "pipe.png is a named pipe, not an image file"},
        {"zero.png", "out.png", "zero.png is a device, not an image file"},
        {"random.png", "out.png", "random.png is a device, not an image file"},
        {"dangling.png", "out.png", "gone.png, which does not exist"},
        // Far more memory than any machine has: refused from its header, not after decoding.
        {"huge.jpg", "out.png",
         "too large: 60000 x 60000 would become 240000 x 240000, which needs"},
        {"wide.jpg", "out.jpg",
         "too large: 20000 x 100 would become 80000 x 400, more than JPG holds"},
        {"wide.jpg", "out.webp", "more than WEBP holds (16383 pixels a side)"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.input);
        const QString output = folder + QLatin1String(test.output);
        const TRun run = enlarge({QStringLiteral("-i"), folder + QLatin1String(test.input),
                                  QStringLiteral("-o"), output, QStringLiteral("-n"),
                                  QStringLiteral("nearest"), QStringLiteral("-m"), models});
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.lines.size(), 1) << run.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(run.lines[0].startsWith(engine::CannotEnlarge)) << run.lines[0].toStdString();
        EXPECT_TRUE(run.lines[0].contains(QLatin1String(test.said))) << run.lines[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

TEST(EnlargeProgram, AModelFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    const QString models = testenv::NewFolder(QStringLiteral("pipemodel"));
    // The parameter file is a named pipe while the weights are an ordinary empty file. Reading the
    // pipe would wait for a writer, and enlarge() would then return −1 after 120 s rather than 1.
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(models + QStringLiteral("/piped.param")).constData(), 0600), 0);
    testenv::WriteFile(models + QStringLiteral("/piped.bin"), "");
    const QString input = models + QStringLiteral("/a.png");
    ASSERT_TRUE(photo(8, 8).save(input));
    const TRun run = enlarge({QStringLiteral("-i"), input, QStringLiteral("-o"),
                              models + QStringLiteral("/b.png"), QStringLiteral("-n"),
                              QStringLiteral("piped"), QStringLiteral("-m"), models});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("is a named pipe, not a model file")))
        << run.lines.join(QLatin1Char('\n')).toStdString();
}

// oneDNN's reference code is tens of times slower than its kernels: no model may fall back to it
// on any processor, whatever layouts the kernels of that processor take.
TEST(EnlargeProgram, NoStepOfAProvisionedModelRunsReferenceCodeOnAnyProcessor)
{
    // Three caps on the instruction set times five models makes fifteen runs.
    if (!artworkProvisioned())
        GTEST_SKIP() << "the artwork models are not provisioned";
    const QString folder = testenv::NewFolder(QStringLiteral("isa")) + QLatin1Char('/');
    ASSERT_TRUE(drawing(8, 8).save(folder + QStringLiteral("in.png")));
    const struct {
        const char* model;
        const char* scale;
    } models[] = {{"realesrgan-x4plus-anime", "4"},
                  {"realesr-animevideov3", "4"},
                  {"realcugan-up4x-conservative", "4"},
                  {"waifu2x-cunet-noise0-scale2x", "2"},
                  {"waifu2x-upconv7-scale2x", "2"}};
    for (const char* isa : {"AVX2", "AVX512_CORE", "ALL"}) {
        for (const auto& model : models) {
            SCOPED_TRACE(std::string(isa) + " " + model.model);
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // ONEDNN_MAX_CPU_ISA limits the kernels oneDNN may choose, and ONEDNN_VERBOSE=1 makes
            // it print one line for each primitive it executes. Together they show which
            // implementation each step used on each class of processor.
            environment.insert(QStringLiteral("ONEDNN_MAX_CPU_ISA"), QLatin1String(isa));
            environment.insert(QStringLiteral("ONEDNN_VERBOSE"), QStringLiteral("1"));
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(GRANDORA_ENLARGE),
                          {QStringLiteral("-i"), folder + QStringLiteral("in.png"),
                           QStringLiteral("-o"), folder + QStringLiteral("out.png"),
                           QStringLiteral("-n"), QLatin1String(model.model), QStringLiteral("-s"),
                           QLatin1String(model.scale), QStringLiteral("-m"),
                           ProvisionedUpscaler + QStringLiteral("/models")});
            ASSERT_TRUE(process.waitForFinished(120000));
            EXPECT_EQ(process.exitCode(), 0);
            int steps = 0;
            for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
                // onednn_verbose,exec,cpu,<primitive>,<implementation>,...
                const QList<QByteArray> fields = line.split(',');
                // Skips lines with too few fields, lines other than executions, and reorders,
                // which only convert between layouts.
                if (fields.size() < 5 || fields[1] != "exec" || fields[3] == "reorder")
                    continue;
                ++steps;
                // Field 4 is the implementation name, and one starting with "ref" is the slow
                // reference code.
                EXPECT_FALSE(fields[4].startsWith("ref")) << line.toStdString();
            }
            // Without at least one parsed step the loop would pass without checking anything, for
            // example if the verbose output went elsewhere.
            EXPECT_GT(steps, 0) << "oneDNN said what it ran";
        }
    }
}

} // namespace
