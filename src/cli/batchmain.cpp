// grandora-batch: a whole batch from a terminal or a script, or a watched folder, with the window's
// judgement, placement and naming and without its window.
#include "batch/placementjournal.h"
#include "batchcommand.h"
#include "batchreport.h"
#include "commandlinebatch.h"
#include "folderwatch.h"
#include "i18n/languageselection.h"
#include "i18n/translation.h"
#include "imagequeue.h"
#include "platform/files.h"
#include "platform/instancefolder.h"
#include "platform/termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace
{

constexpr int UsageError = 2;

void say(std::FILE* stream, const QString& text)
{
    const QByteArray bytes =
        (text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Grandora"));
    // The user's language, as the window picks it on a first start.
    LoadLanguage(QString());
    const QString upscalerFolder = platform::ProgramDataFolder() + QStringLiteral("realesrgan/");

    const TParsedCommand parsed =
        ParseBatchCommand(QCoreApplication::arguments().mid(1), upscalerFolder);
    if (!parsed.command) {
        say(stderr, QStringLiteral("grandora-batch: ") + parsed.error);
        say(stderr, TranslateText("Try \"grandora-batch --help\"."));
        return UsageError;
    }
    const TBatchCommand& command = *parsed.command;
    if (command.help) {
        say(stdout, BatchCommandHelp());
        return 0;
    }
    if (command.version) {
        say(stdout, QStringLiteral("grandora-batch " GRANDORA_VERSION));
        return 0;
    }

    TImageQueue queue;
    for (const QString& name : command.names) {
        if (name == QStringLiteral("-")) {
            QFile input;
            if (!input.open(stdin, QIODevice::ReadOnly))
                continue;
            for (const QString& named : TImageQueue::ReadNames(input, command.nulSeparated))
                queue.AddName(named, command.subfolders);
        } else {
            queue.AddName(name, command.subfolders);
        }
    }

    // Placements that a crash cut off, in this program or the window, are settled first; folders
    // of instances that have ended go.
    TPlacementJournal::Recover(TPlacementJournal::Folder());
    platform::TInstanceFolder::RemoveAbandoned();
    const platform::TInstanceFolder instanceFolder;
    if (instanceFolder.Path().isEmpty()) {
        say(stderr, QStringLiteral("grandora-batch: ") +
                        TranslateText("The private temporary folder cannot be used"));
        return 1;
    }

    const TBatchReport::TStyle style = command.json              ? TBatchReport::TStyle::Json
                                       : ::isatty(STDOUT_FILENO) ? TBatchReport::TStyle::Terminal
                                                                 : TBatchReport::TStyle::Lines;
    TBatchReport report(style, stdout);
    TCommandLineBatch batch(BatchOptionsOf(command, upscalerFolder), queue, report,
                            instanceFolder.Path());
    std::unique_ptr<TFolderWatch> watch;
    int stoppedBy = 0;
    const auto end = [&] {
        report.End(batch.Summary());
        const TBatchSummary summary = batch.Summary();
        QCoreApplication::exit(stoppedBy != 0 ? 128 + stoppedBy : summary.failed != 0 ? 1 : 0);
    };
    QObject::connect(&batch, &TCommandLineBatch::Stopped, &app, end);
    // A termination signal is STOP; a second one does not wait for the stopped upscaler to end.
    platform::OnTerminationRequest([&](int signal) {
        if (stoppedBy != 0) {
            end();
            return;
        }
        stoppedBy = signal;
        if (watch)
            watch->Stop();
        if (batch.IsRunning())
            batch.Stop();
        else if (!batch.IsBusy())
            end();
    });

    if (command.watchFolder.isEmpty()) {
        QObject::connect(&batch, &TCommandLineBatch::Idle, &app, end);
    } else {
        watch = std::make_unique<TFolderWatch>(command.watchFolder, command.subfolders);
        report.Watching(QDir(command.watchFolder).dirName());
        // The watch hands on an image again only after it failed and changed: another try.
        QObject::connect(watch.get(), &TFolderWatch::ImagesReady, &batch,
                         [&](const QStringList& paths) {
                             for (const QString& path : paths)
                                 queue.Append(path, command.watchFolder);
                             batch.Run();
                         });
        QObject::connect(watch.get(), &TFolderWatch::ImageLeftIncomplete, &batch,
                         [&](const QString& path) {
                             queue.Append(path, command.watchFolder,
                                          TranslateText("The image is incomplete and its file has "
                                                        "not changed for a while; it is tried "
                                                        "again once it changes"));
                             batch.Run();
                         });
        QObject::connect(&batch, &TCommandLineBatch::ImageFailed, watch.get(),
                         &TFolderWatch::TakeAgainWhenChanged);
    }
    // From the event loop: a batch whose images all fail or are skipped at once ends inside Run,
    // and only a running loop can be told to exit.
    QTimer::singleShot(0, &batch, [&] {
        if (watch)
            watch->Start();
        batch.Run();
    });
    return QCoreApplication::exec();
}
