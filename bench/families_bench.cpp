// The built-in engine on the Real-CUGAN and waifu2x models against the programs they were made
// for (run by hand: families_bench [--side N] [--isa NAME] [models folder] [references folder], the
// folders that scripts/get-upscaler DEST REFERENCES fills). Per model: ms per input pixel of
// grandora-enlarge and of the reference program, each the best of three folder runs of the same
// two photos of N x N (default 192), and the ratio; the
// engine's time against oneDNN's on the same convolution shapes alone (the engine computes
// deconvolutions as 1 x 1 convolutions), measured here; and what pooling the whole image costs
// where an image takes several tiles: the same photo in four tiles and in one.
#include "benchtiming.h"
#include "engine/ncnnmodel.h"
#include "engine/network.h"
#include "engine/tiledenlarge.h"
#include "enginemeasures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

struct TFamilyModel {
    QString name;    // ours, in the models folder
    QString program; // theirs, in the references folder
    QStringList arguments;
    int scale;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!TakeIsaFlag(arguments)) {
        std::fprintf(stderr,
                     "--isa takes avx2, avx512_core, avx512_core_bf16 or avx512_core_amx\n");
        return 2;
    }
    int photoSide = 192;
    if (const qsizetype flag = arguments.indexOf(QStringLiteral("--side")); flag >= 0) {
        photoSide = std::max(32, arguments.value(flag + 1).toInt());
        arguments.remove(flag, std::min<qsizetype>(2, arguments.size() - flag));
    }
    const QString models =
        arguments.value(0, QStringLiteral(GRANDORA_BIN_DIR "/realesrgan/models"));
    const QString references =
        arguments.value(1, QStringLiteral(GRANDORA_BIN_DIR "/../references"));
    const QString enlarge = QStringLiteral(GRANDORA_ENLARGE);
    const QString realcugan = QStringLiteral("realcugan-ncnn-vulkan");
    const QString waifu2x = QStringLiteral("waifu2x-ncnn-vulkan");
    for (const QString& program : {realcugan, waifu2x})
        if (!QFileInfo(references + QLatin1Char('/') + program).isExecutable()) {
            std::fprintf(stderr, "%s is not provisioned in %s (scripts/get-upscaler DEST %s)\n",
                         qPrintable(program), qPrintable(references), qPrintable(references));
            return 1;
        }
    const QString cuganModels = references + QStringLiteral("/models-se");
    const std::vector<TFamilyModel> familyModels{
        {QStringLiteral("realcugan-up2x-conservative"), realcugan,
         QStringList{QStringLiteral("-s"), QStringLiteral("2"), QStringLiteral("-n"),
                     QStringLiteral("-1"), QStringLiteral("-c"), QStringLiteral("0"),
                     QStringLiteral("-m"), cuganModels},
         2},
        {QStringLiteral("realcugan-up4x-conservative"), realcugan,
         QStringList{QStringLiteral("-s"), QStringLiteral("4"), QStringLiteral("-n"),
                     QStringLiteral("-1"), QStringLiteral("-c"), QStringLiteral("0"),
                     QStringLiteral("-m"), cuganModels},
         4},
        {QStringLiteral("waifu2x-cunet-noise0-scale2x"), waifu2x,
         QStringList{QStringLiteral("-s"), QStringLiteral("2"), QStringLiteral("-n"),
                     QStringLiteral("0"), QStringLiteral("-m"),
                     references + QStringLiteral("/models-cunet")},
         2},
    };
    QTemporaryDir work;
    constexpr int folderRuns = 3;

    PrintProcessor();
    std::printf("%-30s %11s %11s %9s %10s %14s %10s %12s %8s\n", "model", "ours ms/px",
                "theirs ms/px", "speed-up", "oneDNN", "of oneDNN's", "one tile", "four tiles",
                "cost");
    for (const TFamilyModel& model : familyModels) {
        const QString in = work.path() + QLatin1Char('/') + model.name + QStringLiteral("-in");
        QDir().mkpath(in);
        std::vector<QImage> images;
        double pixels = 0;
        // Both programs' start and model load weigh less, the larger the photos.
        for (int i = 0; i < 2; ++i) {
            images.push_back(Photo(photoSide, photoSide, i));
            images.back().save(in + QStringLiteral("/photo%1.png").arg(i));
            pixels += double(photoSide) * photoSide;
        }
        double msPerPixel[2] = {0, 0};
        for (const bool ours : {true, false}) {
            const QString out = in + (ours ? QStringLiteral("-ours") : QStringLiteral("-theirs"));
            QDir().mkpath(out);
            QStringList runArguments{QStringLiteral("-i"), in,
                                     QStringLiteral("-o"), out,
                                     QStringLiteral("-f"), QStringLiteral("png")};
            if (ours)
                runArguments << QStringLiteral("-n") << model.name << QStringLiteral("-s")
                             << QString::number(model.scale) << QStringLiteral("-m") << models;
            else
                runArguments << model.arguments;
            // Both programs' times vary from run to run by more than the difference sought
            // (the reference's by a quarter): each gets its best of three.
            bool failed = false;
            const double seconds = BestOf(folderRuns, [&] {
                QDir(out).removeRecursively();
                QDir().mkpath(out);
                const double run =
                    RunChild(ours ? enlarge : references + QLatin1Char('/') + model.program,
                             runArguments)
                        .seconds;
                failed = failed || run < 0 ||
                         QDir(out).entryList(QDir::Files).size() != qsizetype(images.size());
                return run;
            });
            if (failed) {
                std::fprintf(stderr, "%s did not enlarge every photo\n",
                             qPrintable(ours ? model.name : model.program));
                return 1;
            }
            msPerPixel[ours ? 0 : 1] = seconds * 1000.0 / pixels;
        }

        // In this process: the engine on the photos against oneDNN on the shapes they need.
        const QString stem = models + QLatin1Char('/') + model.name;
        engine::TNetwork network(
            engine::LoadNcnnModel(stem + QStringLiteral(".param"), stem + QStringLiteral(".bin")));
        // The photos fit in one tile, whose border the model uses up.
        if (photoSide > engine::AutomaticTileSize(network) || photoSide % network.Alignment()) {
            std::fprintf(stderr, "photos of %d do not make one tile of %s\n", photoSide,
                         qPrintable(model.name));
            return 1;
        }
        const int side = photoSide + 2 * engine::TileBorder(network);
        const double onednnSeconds =
            TConvolutionTimes().Seconds(network.ConvolutionShapes(side, side, network.Reach()),
                                        network.Precision()) *
            double(images.size());
        const auto timed = [&](const std::vector<QImage>& enlarged, int tileSize) {
            return BestOf(2, [&] {
                QElapsedTimer clock;
                clock.start();
                for (const QImage& image : enlarged)
                    engine::EnlargeImage(network, image, tileSize);
                return Seconds(clock);
            });
        };
        const double engineSeconds = timed(images, 0);
        // Four tiles pool the whole image in one run of the tiles up to each pooling first.
        const std::vector<QImage> large{Photo(384, 384, 7)};
        const double oneTile = timed(large, 512);
        const double fourTiles = timed(large, 192);
        std::printf("%-30s %11.4f %11.4f %8.1fx %9.3fs %13.0f%% %9.2fs %11.2fs %7.2fx\n",
                    qPrintable(model.name), msPerPixel[0], msPerPixel[1],
                    msPerPixel[1] / msPerPixel[0], onednnSeconds,
                    100.0 * onednnSeconds / engineSeconds, oneTile, fourTiles, fourTiles / oneTile);
    }
    std::printf("of oneDNN's: oneDNN's time on the photos' convolutions alone "
                "against the engine's whole time on them; cost: a 384 x 384 photo in four tiles "
                "(%s) against one\n",
                "each pooling over the whole image takes a run of the tiles up to it");
    return 0;
}
