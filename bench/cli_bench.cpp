// grandora-batch against the window's batch engine on the same images: the program adds its
// start, its listing of the images and its report, and the aim is that all of it costs no more
// than 5% of the batch. Both run the tests' fake upscaler with a start-up cost per run and a cost
// per image, as the real one has; each is timed at its best of three rounds.
//
//   cli_bench [images] [L ms] [C ms]     (default 200, 300, 30)
#include "batch/batchengine.h"
#include "batch/optionchoices.h"
#include "benchtiming.h"
#include "platform/instancefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr double RatioAim = 1.05;

TOptionChoices choicesInto(const QString& destination)
{
    TOptionChoices choices;
    choices.imageType = TImageType::Photo;
    choices.besideOriginals = false;
    choices.destinationFolder = destination;
    choices.engine = TEngine::Upscaler;
    return choices;
}

// The window's engine, with the options the window makes of the same choices.
double engineSeconds(const QString& upscalerFolder, const QStringList& images,
                     const QString& destination)
{
    QDir().mkpath(destination);
    platform::TInstanceFolder folder;
    TBatchEngine engine(folder.Path());
    QEventLoop loop;
    int completed = 0;
    QObject::connect(&engine, &TBatchEngine::Finished, [&](const TBatchSummary& summary) {
        completed = summary.completed;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    engine.Start(BatchOptionsOf(choicesInto(destination), upscalerFolder),
                 [&](int fromRow) -> std::optional<TBatchEngine::TQueuedImage> {
                     if (fromRow >= images.size())
                         return std::nullopt;
                     return TBatchEngine::TQueuedImage{fromRow, images[fromRow]};
                 });
    if (engine.IsRunning())
        loop.exec();
    const double seconds = Seconds(clock);
    if (completed != images.size()) {
        std::fprintf(stderr, "the engine enlarged %d of %lld images\n", completed,
                     static_cast<long long>(images.size()));
        std::exit(1);
    }
    return seconds;
}

double programSeconds(const QString& program, const QString& imageFolder,
                      const QString& destination)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program,
                  {QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--engine"),
                   QStringLiteral("upscaler"), QStringLiteral("--flat"),
                   QStringLiteral("--destination"), destination, imageFolder});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "grandora-batch failed: %s\n",
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return Seconds(clock);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    qputenv("GRANDORA_FAKE_UPSCALER_STARTUP_MS", argc > 2 ? argv[2] : "300");
    qputenv("GRANDORA_FAKE_UPSCALER_IMAGE_MS", argc > 3 ? argv[3] : "30");

    QTemporaryDir work;
    const QString root = work.path() + QLatin1Char('/');
    // The program in a folder of its own, beside the fake upscaler and its model files.
    const QString program = root + QStringLiteral("program/");
    const QString upscaler = program + QStringLiteral("realesrgan/");
    QDir().mkpath(upscaler + QStringLiteral("models"));
    QFile::link(QStringLiteral(GRANDORA_FAKE_UPSCALER),
                upscaler + QStringLiteral("realesrgan-ncnn-vulkan"));
    for (const char* suffix : {".param", ".bin"}) {
        QFile model(upscaler + QStringLiteral("models/realesrgan-x4plus") + QLatin1String(suffix));
        if (!model.open(QIODevice::WriteOnly) || model.write("model") != 5)
            return 1;
    }
    const QString batch = program + QStringLiteral("grandora-batch");
    QFile::copy(QStringLiteral(GRANDORA_BATCH), batch);
    QFile::setPermissions(batch, QFile::permissions(batch) | QFile::ExeOwner);

    const QString imageFolder = root + QStringLiteral("images");
    QDir().mkpath(imageFolder);
    QStringList images;
    for (int i = 0; i < count; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(qRgb(i % 256, 80, 160));
        images << imageFolder + QStringLiteral("/img%1.png").arg(i, 4, 10, QLatin1Char('0'));
        image.save(images.back());
    }

    int round = 0;
    const double engine = BestOf(3, [&] {
        return engineSeconds(upscaler, images, root + QStringLiteral("engine%1").arg(++round));
    });
    const double command = BestOf(3, [&] {
        return programSeconds(batch, imageFolder, root + QStringLiteral("program%1").arg(++round));
    });
    const double ratio = command / engine;
    std::printf("cli_bench: %d images of 64 x 48, fake upscaler with %s ms per run and %s ms per "
                "image, best of 3\n",
                count, qgetenv("GRANDORA_FAKE_UPSCALER_STARTUP_MS").constData(),
                qgetenv("GRANDORA_FAKE_UPSCALER_IMAGE_MS").constData());
    std::printf("  the window's batch engine: %8.2f s\n", engine);
    std::printf("  grandora-batch:            %8.2f s (ratio %.3f, aim %.2f or less)\n", command,
                ratio, RatioAim);
    std::printf("  %s\n", ratio <= RatioAim ? "aim met" : "aim NOT met");
    return 0;
}
