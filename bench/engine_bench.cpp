// The built-in engine against the outside upscaler on the same photos and models (run by hand:
// engine_bench [--full] [--isa NAME] [upscaler folder]; --isa as enginemeasures.h says). Per model
// (Photo's, and Artwork's where provisioned, the fast one at 2x, 3x and 4x): ms per input pixel of
// grandora-enlarge and of realesrgan-ncnn-vulkan, each in one folder run as the batch engine starts
// them, and the ratio; the convolution GFLOP/s the engine achieves against what oneDNN gives on the
// same convolution shapes alone, measured here; and the peak memory of a 2000 x 1500 photo with
// realesrgan-x4fast. Without --full, realesrgan-x4plus and realesrgan-x4plus-anime take one
// 96 x 96 photo (about half a minute in the upscaler on a software Vulkan driver) and the fast
// models the four 96 x 96 ones; --full gives every model the four 96 x 96 photos and one of
// 256 x 256.
#include "benchtiming.h"
#include "engine/ncnnmodel.h"
#include "engine/network.h"
#include "engine/tiledenlarge.h"
#include "enginemeasures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <dnnl.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace
{

struct TModelFigures {
    double oursMsPerPixel = 0;
    double theirsMsPerPixel = 0;
    double achievedGflops = 0;
    double onednnGflops = 0;
    double borderShare = 0; // the image's own FLOPs among those computed
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool full = arguments.removeAll(QStringLiteral("--full")) > 0;
    if (!TakeIsaFlag(arguments)) {
        std::fprintf(stderr,
                     "--isa takes avx2, avx512_core, avx512_core_bf16 or avx512_core_amx\n");
        return 2;
    }
    const QString upscalerFolder =
        arguments.isEmpty() ? QStringLiteral(GRANDORA_BIN_DIR "/realesrgan") : arguments.first();
    const QString upscaler = upscalerFolder + QStringLiteral("/realesrgan-ncnn-vulkan");
    const QString models = upscalerFolder + QStringLiteral("/models");
    const QString enlarge = QStringLiteral(GRANDORA_ENLARGE);
    if (!QFileInfo(upscaler).isExecutable()) {
        std::fprintf(stderr, "The upscaler is not provisioned in %s (scripts/get-upscaler)\n",
                     qPrintable(upscalerFolder));
        return 1;
    }
    QTemporaryDir work;

    const QString large = work.path() + QStringLiteral("/large.png");
    Photo(2000, 1500, 5).save(large);
    const TChildRun largeRun =
        RunChild(enlarge, {QStringLiteral("-i"), large, QStringLiteral("-o"),
                           work.path() + QStringLiteral("/large-out.png"), QStringLiteral("-n"),
                           QStringLiteral("realesrgan-x4fast"), QStringLiteral("-m"), models});
    if (largeRun.seconds < 0 ||
        !QFileInfo::exists(work.path() + QStringLiteral("/large-out.png"))) {
        std::fprintf(stderr, "%s did not enlarge the large photo\n", qPrintable(enlarge));
        return 1;
    }
    // The floor: the decoded photo and its 8-bit result, which any engine holds.
    const double imagesMb = (2000.0 * 1500 * 4 + 8000.0 * 6000 * 3) / (1024.0 * 1024.0);

    // Each model as the batch engine runs it: its name after -n and its scale. The fast anime
    // model comes in one file pair per scale.
    struct TBenchModel {
        QString name;
        int scale;
        bool light; // fast enough for four photos in the upscaler without --full
        QString file() const
        {
            return name == QLatin1String("realesr-animevideov3")
                       ? name + QStringLiteral("-x%1").arg(scale)
                       : name;
        }
    };
    std::vector<TBenchModel> benchModels{{QStringLiteral("realesrgan-x4fast"), 4, true},
                                         {QStringLiteral("realesrgan-x4plus"), 4, false}};
    const bool artwork =
        QFileInfo::exists(models + QStringLiteral("/realesrgan-x4plus-anime.bin")) &&
        QFileInfo::exists(models + QStringLiteral("/realesr-animevideov3-x2.bin"));
    if (artwork) {
        benchModels.push_back({QStringLiteral("realesrgan-x4plus-anime"), 4, false});
        for (const int scale : {2, 3, 4})
            benchModels.push_back({QStringLiteral("realesr-animevideov3"), scale, true});
    } else {
        std::fprintf(stderr, "The Artwork models are not provisioned in %s: only Photo's run\n",
                     qPrintable(models));
    }
    std::map<QString, TModelFigures> figures;
    for (const TBenchModel& benchModel : benchModels) {
        const QString model = benchModel.file();
        const QString in = work.path() + QLatin1Char('/') + model + QStringLiteral("-in");
        QDir().mkpath(in);
        std::vector<QImage> images;
        const int small = full || benchModel.light ? 4 : 1;
        for (int i = 0; i < small; ++i)
            images.push_back(Photo(96, 96, i));
        if (full)
            images.push_back(Photo(256, 256, 4));
        double pixels = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            images[i].save(in + QStringLiteral("/photo%1.png").arg(i));
            pixels += double(images[i].width()) * images[i].height();
        }
        TModelFigures& figure = figures[model];
        for (const bool ours : {true, false}) {
            // The upscaler wants its output folder to exist.
            const QString out = in + (ours ? QStringLiteral("-ours") : QStringLiteral("-theirs"));
            QDir().mkpath(out);
            QStringList runArguments{QStringLiteral("-i"), in,
                                     QStringLiteral("-o"), out,
                                     QStringLiteral("-n"), benchModel.name,
                                     QStringLiteral("-m"), models,
                                     QStringLiteral("-f"), QStringLiteral("png")};
            // The provisioned upscaler takes a model's own scale as -z; with -s alone it would
            // run the 4x model and scale its result.
            if (benchModel.scale != 4) {
                runArguments << QStringLiteral("-s") << QString::number(benchModel.scale);
                if (!ours)
                    runArguments << QStringLiteral("-z") << QString::number(benchModel.scale);
            }
            const double seconds = RunChild(ours ? enlarge : upscaler, runArguments).seconds;
            if (seconds < 0 ||
                QDir(out).entryList(QDir::Files).size() != qsizetype(images.size())) {
                std::fprintf(stderr, "%s did not enlarge every photo with %s\n",
                             qPrintable(ours ? enlarge : upscaler), qPrintable(model));
                return 1;
            }
            (ours ? figure.oursMsPerPixel : figure.theirsMsPerPixel) = seconds * 1000.0 / pixels;
        }

        // In this process: the engine's own time on the photos against oneDNN's on the
        // convolutions the photos need, counted without the tiles' overlap.
        const QString stem = models + QLatin1Char('/') + model;
        engine::TNetwork network(
            engine::LoadNcnnModel(stem + QStringLiteral(".param"), stem + QStringLiteral(".bin")));
        double usefulFlops = 0;
        double computedFlops = 0; // with the part of the mirrored border that is computed
        double onednnSeconds = 0;
        TConvolutionTimes measured;
        for (const QImage& image : images) {
            const std::vector<engine::TNetwork::TConvolutionShape> shapes =
                network.ConvolutionShapes(image.height(), image.width());
            // These photos fit in one tile, which reads the border on every side.
            if (std::max(image.width(), image.height()) > engine::AutomaticTileSize(network)) {
                std::fprintf(stderr, "a photo does not fit in one tile of %s\n", qPrintable(model));
                return 1;
            }
            for (const auto& shape : network.ConvolutionShapes(
                     image.height() + 2 * engine::TileOverlap,
                     image.width() + 2 * engine::TileOverlap, engine::TileOverlap))
                computedFlops += ConvolutionFlops(shape);
            for (const auto& shape : shapes)
                usefulFlops += ConvolutionFlops(shape);
            onednnSeconds += measured.Seconds(shapes, network.Precision());
        }
        // Best of two passes: the second finds the plans of primitives built, as every image
        // after the first of its size does in a folder run (the ms/px above pays for them).
        const double engineSeconds = BestOf(2, [&] {
            QElapsedTimer clock;
            clock.start();
            for (const QImage& image : images)
                engine::EnlargeImage(network, image, 0);
            return Seconds(clock);
        });
        figure.achievedGflops = usefulFlops / engineSeconds / 1e9;
        figure.onednnGflops = usefulFlops / onednnSeconds / 1e9;
        figure.borderShare = usefulFlops / computedFlops;
    }

    PrintProcessor();
    std::printf("%-24s %14s %14s %8s %12s %12s %9s %12s\n", "model", "ours ms/px", "upscaler ms/px",
                "speed-up", "our GFLOP/s", "oneDNN GFLOP/s", "fraction", "border cap");
    for (const TBenchModel& benchModel : benchModels) {
        const QString model = benchModel.file();
        const TModelFigures& f = figures[model];
        std::printf("%-24s %14.4f %14.4f %7.1fx %12.1f %12.1f %8.0f%% %11.0f%%\n",
                    qPrintable(model), f.oursMsPerPixel, f.theirsMsPerPixel,
                    f.theirsMsPerPixel / f.oursMsPerPixel, f.achievedGflops, f.onednnGflops,
                    100.0 * f.achievedGflops / f.onednnGflops, 100.0 * f.borderShare);
    }
    std::printf("border cap: the image's own convolution FLOPs among those computed with as much "
                "of the %d mirrored pixels on every side, which agreement with the upscaler "
                "needs, as each layer's output still depends on\n",
                engine::TileOverlap);
    std::printf("2000x1500 photo, realesrgan-x4fast: %.1f s, peak RSS %.0f MB (%.0f%% of 2048 MB); "
                "its decoded image and result alone take %.0f MB\n",
                largeRun.seconds, largeRun.peakMb, 100.0 * largeRun.peakMb / 2048.0, imagesMb);
    return 0;
}
