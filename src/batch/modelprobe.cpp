/*
 * Asks the engine about one model in a child process and keeps the answers in a JSON file.
 * RunModelProbe reads the process's last output line and turns it into a TProbeAnswer through
 * answerOf. TProbeCache keys entries by the absolute .param path and stores the engine's raw words
 * with a stamp string. The stamp covers the sizes and change times of the .param, the .bin and the
 * engine. Find compares the stamps and then rebuilds the answer through answerOf, so the reason is
 * translated when it is read. Store marks the cache as changed, and Save writes the file only
 * then.
 */
#include "modelprobe.h"

#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "platform/files.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>

namespace
{

// The .bin of a model is the .param's twin.
QString binOf(const QString& paramFile)
{
    const QFileInfo param(paramFile);
    // completeBaseName keeps everything before the last dot, so "a.b.param" gives "a.b.bin" in the
    // same folder.
    return param.path() + QLatin1Char('/') + param.completeBaseName() + QStringLiteral(".bin");
}

// Size and time of change: what tells that a file was replaced.
QString stampOf(const QString& path)
{
    const QFileInfo file(path);
    // A missing file stamps as "-", so a file that appears later changes the stamp and voids the
    // entry.
    if (!file.exists())
        return QStringLiteral("-");
    return QStringLiteral("%1@%2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
}

QString stampsOf(const QString& paramFile, const QString& program)
{
    // Three stamps joined with "|". A change to any one of the three files gives a different
    // string.
    return stampOf(paramFile) + QLatin1Char('|') + stampOf(binOf(paramFile)) + QLatin1Char('|') +
           stampOf(program);
}

// The answer to what the engine said: its line, and whether it crashed before it could say one.
// Kept as said, so that a cached answer reads in the language of the day.
TProbeAnswer answerOf(int scale, const QString& said, bool crashed)
{
    // A positive scale outweighs everything else: no reason and no words are kept. All three
    // answers are settled.
    if (scale > 0)
        return {scale, {}, {}, false};
    if (crashed)
        return {
            0, TranslateText("The built-in engine crashed while it loaded this model"), {}, true};
    return {0,
            FillTemplate(TranslateText("The built-in engine cannot use this model: %s"),
                         {said.isEmpty() ? TranslateText("it gave no reason") : said}),
            said, false};
}

} // namespace

TProbeAnswer RunModelProbe(const QString& program, const QString& paramFile, int timeLimitMs,
                           const std::atomic<bool>* abandoned)
{
    // Merged channels let the engine's error output count as its last line too. The null input
    // keeps the engine from waiting on input.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("--probe"), paramFile});
    TProbeAnswer unsettled;
    unsettled.settled = false;
    // A process that cannot start gives an unsettled answer, which Store drops.
    if (!process.waitForStarted(timeLimitMs)) {
        unsettled.reason =
            FillTemplate(TranslateText("The built-in engine could not be started: %s"), {program});
        return unsettled;
    }
    QElapsedTimer clock;
    clock.start();
    // Polls in 100 ms steps so that `abandoned` is seen within about a tenth of a second. The
    // killed process is then waited for without a limit. The seconds shown are rounded down: 10000
    // ms shows as 10.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(100)) {
        if (clock.elapsed() < timeLimitMs && !(abandoned && abandoned->load()))
            continue;
        process.kill();
        process.waitForFinished(-1);
        unsettled.reason = FillTemplate(TranslateText("The built-in engine did not finish loading "
                                                      "this model within %s seconds"),
                                        {ShownNumber(timeLimitMs / 1000)});
        return unsettled;
    }
    QString said;
    // Only the last non-empty line counts, trimmed of spaces.
    for (const QString& line :
         QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        said = line.trimmed();
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    int scale = 0;
    // A scale counts only after a normal exit with code 0: "scale 4" gives 4. A zero or unreadable
    // number clears the words, so the refusal reads "it gave no reason".
    if (!crashed && process.exitCode() == 0 && said.startsWith(QStringLiteral("scale "))) {
        scale = said.mid(6).toInt();
        if (scale <= 0)
            said.clear();
    }
    return answerOf(scale, said, crashed);
}

TProbeCache::TProbeCache(QString file) : file_(std::move(file))
{
    QFile stored(file_);
    // A missing file, or one that is not a JSON object, leaves the entries empty.
    if (stored.open(QIODevice::ReadOnly))
        entries_ = QJsonDocument::fromJson(stored.readAll()).object();
}

std::optional<TProbeAnswer> TProbeCache::Find(const QString& paramFile,
                                              const QString& program) const
{
    // A missing key gives an empty object, and stale stamps fail too; either way there is no
    // answer.
    const QJsonObject entry = entries_.value(QFileInfo(paramFile).absoluteFilePath()).toObject();
    if (entry.isEmpty() ||
        entry.value(QStringLiteral("stamps")).toString() != stampsOf(paramFile, program))
        return std::nullopt;
    return answerOf(entry.value(QStringLiteral("scale")).toInt(),
                    entry.value(QStringLiteral("said")).toString(),
                    entry.value(QStringLiteral("crashed")).toBool());
}

void TProbeCache::Store(const QString& paramFile, const QString& program,
                        const TProbeAnswer& answer)
{
    if (!answer.settled)
        return;
    // Replaces any earlier entry for the same absolute path.
    entries_.insert(QFileInfo(paramFile).absoluteFilePath(),
                    QJsonObject{{QStringLiteral("stamps"), stampsOf(paramFile, program)},
                                {QStringLiteral("scale"), answer.scale},
                                {QStringLiteral("said"), answer.said},
                                {QStringLiteral("crashed"), answer.crashed}});
    changed_ = true;
}

bool TProbeCache::Save()
{
    if (!changed_)
        return true;
    // QSaveFile replaces the old file only on commit, so a failed write leaves it intact. changed_
    // then stays true, and the next Save tries again.
    QDir().mkpath(QFileInfo(file_).path());
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(entries_).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        return false;
    changed_ = false;
    return true;
}

QString ProbeCacheFile()
{
    return platform::UserCacheFolder() + QStringLiteral("/grandora/model-probes.json");
}
