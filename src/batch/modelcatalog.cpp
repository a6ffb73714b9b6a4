/*
 * Builds the list of models a batch may use, and the text the user reads about them. ListModels
 * joins the program's own models, found by a fixed list of names in the upscaler's models folder,
 * with every .param in the user's folder. It fills each model's scale and fault from the probe
 * cache without running anything. CheckModels then probes the models not yet answered and saves
 * the cache, so it comes after ListModels. ModelCaption and ChosenModelFault only read the
 * resulting TModel values, and the latter tests its faults in a fixed order, reporting the first
 * that applies.
 */
#include "modelcatalog.h"

#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{

// The models get-upscaler places, each family renamed after itself so that one folder holds
// them all.
const QStringList& programModels()
{
    // Built once, on first use, and shared by every call. Its order is the order in which
    // ListModels offers the program's models.
    static const QStringList names = [] {
        QStringList list;
        const std::pair<int, QStringList> cugan[] = {
            {2,
             {QStringLiteral("conservative"), QStringLiteral("no-denoise"),
              QStringLiteral("denoise1x"), QStringLiteral("denoise2x"),
              QStringLiteral("denoise3x")}},
            {3,
             {QStringLiteral("conservative"), QStringLiteral("no-denoise"),
              QStringLiteral("denoise3x")}},
            {4,
             {QStringLiteral("conservative"), QStringLiteral("no-denoise"),
              QStringLiteral("denoise3x")}}};
        // Each scale and variant pair gives one name: scale 3 with "denoise3x" gives
        // "realcugan-up3x-denoise3x". The table yields 5 + 3 + 3 = 11 names.
        for (const auto& [scale, variants] : cugan)
            for (const QString& variant : variants)
                list << QStringLiteral("realcugan-up%1x-%2").arg(scale).arg(variant);
        // Four names with a noise level and no scale suffix, levels 0 to 3.
        for (int noise = 0; noise <= 3; ++noise)
            list << QStringLiteral("waifu2x-cunet-noise%1").arg(noise);
        // Each of the two kinds gets one plain name and four with noise levels, so ten names. The
        // list holds 11 + 4 + 10 = 25 in all.
        for (const QString& kind : {QStringLiteral("cunet"), QStringLiteral("upconv7")}) {
            list << QStringLiteral("waifu2x-%1-scale2x").arg(kind);
            for (int noise = 0; noise <= 3; ++noise)
                list << QStringLiteral("waifu2x-%1-noise%2-scale2x").arg(kind).arg(noise);
        }
        return list;
    }();
    return names;
}

QString scaleText(int scale)
{
    // The number is formatted for the user's locale before it fills the translated template.
    return FillTemplate(TranslateText("%sx"), {ShownNumber(scale)});
}

// The caption of one of the program's models, from its name; empty for any other name.
QString familyCaption(const QString& name)
{
    // Compiled once. Capture 2 holds the whole variant and capture 3 only the denoise digit. For
    // "realcugan-up4x-denoise3x", capture 1 is "4", capture 2 is "denoise3x" and capture 3 is "3",
    // so the result is the family at 4x with denoise 3.
    static const QRegularExpression cugan(
        QStringLiteral("^realcugan-up(\\d)x-(conservative|no-denoise|denoise(\\d)x)$"));
    // The noise group and the scale suffix are both optional. A name without the suffix is shown
    // at 1x, and one with it at 2x.
    static const QRegularExpression waifu(
        QStringLiteral("^waifu2x-(cunet|upconv7)(?:-noise(\\d))?(-scale2x)?$"));
    if (const QRegularExpressionMatch match = cugan.match(name); match.hasMatch()) {
        const QString family = QStringLiteral("Real-CUGAN ") + scaleText(match.captured(1).toInt());
        if (match.captured(2) == QStringLiteral("conservative"))
            return FillTemplate(TranslateText("%s, conservative"), {family});
        if (match.captured(2) == QStringLiteral("no-denoise"))
            return FillTemplate(TranslateText("%s, no denoise"), {family});
        return FillTemplate(TranslateText("%s, denoise %sx"),
                            {family, ShownNumber(match.captured(3).toInt())});
    }
    if (const QRegularExpressionMatch match = waifu.match(name); match.hasMatch()) {
        const QString family =
            QStringLiteral("waifu2x ") +
            (match.captured(1) == QStringLiteral("cunet") ? QStringLiteral("CUNet")
                                                          : QStringLiteral("UpConv7")) +
            QLatin1Char(' ') + scaleText(match.captured(3).isEmpty() ? 1 : 2);
        if (match.captured(2).isEmpty())
            return family;
        return FillTemplate(TranslateText("%s, noise %s"),
                            {family, ShownNumber(match.captured(2).toInt())});
    }
    // An empty caption makes ModelCaption fall back to the model's name.
    return {};
}

// A model of `folder`, with the engine's answer where the cache has one.
TModel modelIn(const QString& folder, const QString& name, bool own, const TProbeCache& cache,
               const QString& program)
{
    TModel model{name, folder, own, 0, {}};
    const QString bin = folder + name + QStringLiteral(".bin");
    // A missing .bin is reported without asking the cache, so it outweighs any earlier answer for
    // the .param.
    if (!QFileInfo(bin).isFile()) {
        model.fault = FillTemplate(TranslateText("The model's file %s is missing"), {bin});
        return model;
    }
    // The cache answers only while the .param, the .bin and the engine are unchanged. Otherwise
    // the model is left unanswered for CheckModels to probe.
    if (const std::optional<TProbeAnswer> answer =
            cache.Find(folder + name + QStringLiteral(".param"), program)) {
        model.scale = answer->scale;
        model.fault = answer->reason;
    }
    return model;
}

} // namespace

QString UserModelFolder()
{
    // The trailing slash matters: modelIn joins folder and name with no separator.
    return platform::UserDataFolder() + QStringLiteral("/Grandora/models/");
}

std::vector<TModel> ListModels(const QString& upscalerFolder, const QString& userFolder,
                               const TProbeCache& cache, const QString& program)
{
    std::vector<TModel> models;
    // Only names from the fixed list that have a .param here are offered, so other files in that
    // folder are ignored. A listed .param without its .bin still appears, with its fault.
    const QString programFolder = ModelFolder(upscalerFolder);
    for (const QString& name : programModels()) {
        if (QFileInfo(programFolder + name + QStringLiteral(".param")).isFile())
            models.push_back(modelIn(programFolder, name, false, cache, program));
    }
    // Same rule as programFolder: the folder must end in a slash before names are appended.
    const QString folder =
        userFolder.endsWith(QLatin1Char('/')) ? userFolder : userFolder + QLatin1Char('/');
    const QStringList params = QDir(folder).entryList({QStringLiteral("*.param")},
                                                      QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& param : params) {
        // Drops the ".param" suffix, so "mine.param" becomes "mine".
        const QString name = param.chopped(6);
        TModel model = modelIn(folder, name, true, cache, program);
        // Settings and --model keep a model by its name, which would then be the program's.
        if (programModels().contains(name)) {
            // Scale 0 together with a fault makes the model unusable, even when the cache said the
            // engine accepts it.
            model.scale = 0;
            model.fault = TranslateText("A model that comes with the program has this name: "
                                        "rename the files to use this one");
        }
        models.push_back(model);
    }
    return models;
}

void CheckModels(std::vector<TModel>& models, TProbeCache& cache, const QString& program)
{
    for (TModel& model : models) {
        // Models already answered are skipped. The others are probed one after another with the
        // default time limit, so one call can last up to that limit times their count.
        if (model.checked())
            continue;
        const QString param = model.folder + model.name + QStringLiteral(".param");
        const TProbeAnswer answer = RunModelProbe(program, param);
        // An unsettled answer still updates the model, but Store drops it, so the next listing
        // asks again.
        cache.Store(param, program, answer);
        model.scale = answer.scale;
        model.fault = answer.reason;
    }
    // Written once after all probes, rather than after each model.
    cache.Save();
}

std::optional<TModel> FindModel(const std::vector<TModel>& models, const QString& name)
{
    for (const TModel& model : models) {
        // The first match wins. The program's models are listed first, so a user's model with the
        // same name is never returned here.
        if (model.name == name)
            return model;
    }
    return std::nullopt;
}

QString ModelCaption(const TModel& model)
{
    // A user's model is shown by its name even when that name would fit a family pattern.
    if (!model.own) {
        if (const QString caption = familyCaption(model.name); !caption.isEmpty())
            return caption;
    }
    // Scale 0 means not yet answered or refused: the name alone. A user's "mymodel" at scale 4
    // reads "mymodel (4x)".
    if (model.scale <= 0)
        return model.name;
    return model.name + QStringLiteral(" (") + scaleText(model.scale) + QLatin1Char(')');
}

QString ChosenModelFault(const TBatchOptions& options)
{
    const TModel& model = options.model;
    if (!model.chosen())
        return {};
    const QString caption = ModelCaption(model);
    // The missing files are checked first, since a cached fault or scale may predate their
    // removal. Next comes the engine's refusal, then an answer still pending, and last the engine
    // pairing. Only the first missing file is named.
    if (const QStringList missing = MissingModelFiles(options); !missing.isEmpty())
        return FillTemplate(TranslateText("The model %s is missing its file %s"),
                            {caption, missing.front()});
    if (!model.fault.isEmpty())
        return FillTemplate(TranslateText("The model %s cannot be used. %s"),
                            {caption, model.fault});
    if (model.scale <= 0)
        return FillTemplate(TranslateText("The model %s is still being checked. Try again in a "
                                          "moment."),
                            {caption});
    // The pairing matters only when the options resolve to the upscaler engine.
    if (ResolvedEngine(options) == TEngine::Upscaler && !UpscalerRunsModel(model))
        return FillTemplate(
            TranslateText("The engine \"%s\" cannot run the model %s. Choose \"%s\" or \"%s\"."),
            {TranslateText("Upscaler (Vulkan)"), caption, TranslateText("Built-in (CPU)"),
             TranslateText("Automatic")});
    return {};
}
