#include "batchcommand.h"

#include "batch/copynaming.h"
#include "batch/modelcatalog.h"
#include "i18n/translation.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <utility>
#include <vector>

namespace
{

// A flag's words and the value each stands for.
template <typename T> using TWords = std::vector<std::pair<const char*, T>>;

const TWords<TImageType> imageTypes{{"artwork", TImageType::Artwork}, {"photo", TImageType::Photo}};
const TWords<TOutputFormat> formats{{"same", TOutputFormat::SameAsOriginal},
                                    {"png", TOutputFormat::Png},
                                    {"jpeg", TOutputFormat::Jpeg},
                                    {"webp", TOutputFormat::WebP}};
const TWords<TSpeed> speeds{{"best", TSpeed::BestQuality}, {"fast", TSpeed::Fast}};
const TWords<TEngine> engines{
    {"auto", TEngine::Automatic}, {"builtin", TEngine::BuiltIn}, {"upscaler", TEngine::Upscaler}};
const TWords<TNameTaken> nameTaken{{"number", TNameTaken::AddNumber},
                                   {"skip", TNameTaken::Skip},
                                   {"replace", TNameTaken::Replace}};

// What the flags said, beyond the choices themselves, for the checks that weigh one against
// another.
struct TGiven {
    bool replace = false;
    bool copies = false;
    bool destination = false;
    bool deletePermanently = false;
    bool type = false;
    bool speed = false;
    bool quality = false;
    std::optional<QString> format;
    bool flat = false;
    bool name = false;
    bool whenTaken = false;
    std::optional<QString> scale;
    std::optional<QString> model; // empty: by image type
    QString settingsFile;
    // Each flag with a value: the value first given, and what it means.
    std::map<QString, std::pair<QString, QString>> values;
};

QString absoluteFolder(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// Whether `inner` is `outer` or lies below it, links resolved where the folders exist.
bool liesWithin(const QString& inner, const QString& outer)
{
    const auto real = [](const QString& folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? absoluteFolder(folder) : canonical;
    };
    const QString in = real(inner);
    const QString out = real(outer);
    return in == out ||
           in.startsWith(out.endsWith(QLatin1Char('/')) ? out : out + QLatin1Char('/'));
}

class TParser
{
public:
    TParser(const QStringList& arguments, const QString& upscalerFolder)
        : arguments_(arguments), upscalerFolder_(upscalerFolder)
    {
    }

    TParsedCommand parse()
    {
        // The settings file lays the ground, wherever it is named; the flags go over it.
        if (!readFlags(true) || !readSettings() || !readFlags(false))
            return {std::nullopt, error_};
        if (command_.help || command_.version)
            return {command_, {}};
        if (!weigh())
            return {std::nullopt, error_};
        return {command_, {}};
    }

private:
    bool fail(const QString& error)
    {
        error_ = error;
        return false;
    }

    template <typename T>
    bool pick(const QString& flag, const QString& value, const TWords<T>& words, T& choice)
    {
        QStringList allowed;
        for (const auto& [word, meaning] : words) {
            if (value == QLatin1String(word)) {
                choice = meaning;
                return true;
            }
            allowed << QLatin1String(word);
        }
        return fail(FillTemplate(TranslateText("%s must be one of %s, not \"%s\""),
                                 {flag, allowed.join(QStringLiteral(", ")), value}));
    }

    // One pass over the arguments: the first only looks for the settings file, the second reads
    // everything else.
    bool readFlags(bool settingsOnly)
    {
        TOptionChoices& choices = command_.choices;
        bool namesOnly = false;
        for (qsizetype at = 0; at < arguments_.size(); ++at) {
            const QString& argument = arguments_[at];
            if (namesOnly || argument == QStringLiteral("-") || !argument.startsWith(u'-')) {
                if (!settingsOnly)
                    command_.names << argument;
                continue;
            }
            if (argument == QStringLiteral("--")) {
                namesOnly = true;
                continue;
            }
            QString flag = argument;
            std::optional<QString> attached;
            if (const qsizetype equals = argument.indexOf(u'=');
                argument.startsWith(QStringLiteral("--")) && equals > 0) {
                flag = argument.left(equals);
                attached = argument.mid(equals + 1);
            }
            const auto value = [&]() -> std::optional<QString> {
                if (attached)
                    return attached;
                if (at + 1 < arguments_.size())
                    return arguments_[++at];
                fail(FillTemplate(TranslateText("%s needs a value"), {flag}));
                return std::nullopt;
            };
            const auto switchOnly = [&] {
                return !attached || fail(FillTemplate(TranslateText("%s takes no value"), {flag}));
            };
            bool ok = true;
            if (flag == QStringLiteral("--settings")) {
                const std::optional<QString> file = value();
                if (!file || !givenOnce(flag, *file))
                    return false;
                given_.settingsFile = *file;
                continue;
            }
            if (settingsOnly) {
                // A flag's value is not a name; it is skipped here as in the second pass.
                if (!attached && takesValue(flag))
                    ++at;
                continue;
            }
            if (flag == QStringLiteral("--help") || flag == QStringLiteral("-h")) {
                command_.help = true;
                return true;
            }
            if (flag == QStringLiteral("--version")) {
                command_.version = true;
                return true;
            }
            if (takesValue(flag)) {
                const std::optional<QString> given = value();
                if (!given || !givenOnce(flag, *given))
                    return false;
                ok = valueFlag(flag, *given);
            } else if (!switchOnly()) {
                return false;
            } else if (flag == QStringLiteral("--replace")) {
                given_.replace = true;
                choices.action = TAction::ResizeOriginal;
            } else if (flag == QStringLiteral("--copies")) {
                given_.copies = true;
                choices.action = TAction::CreateCopies;
            } else if (flag == QStringLiteral("--delete-permanently")) {
                given_.deletePermanently = true;
                choices.disposal = TDisposal::DeletePermanently;
            } else if (flag == QStringLiteral("--no-metadata")) {
                choices.keepMetadata = false;
            } else if (flag == QStringLiteral("--flat")) {
                given_.flat = true;
                choices.keepFolderStructure = false;
            } else if (flag == QStringLiteral("-r") || flag == QStringLiteral("--recursive")) {
                command_.subfolders = true;
            } else if (flag == QStringLiteral("-0") || flag == QStringLiteral("--null")) {
                command_.nulSeparated = true;
            } else if (flag == QStringLiteral("--json")) {
                command_.json = true;
            } else {
                return fail(FillTemplate(TranslateText("Unknown option: %s"), {flag}));
            }
            if (!ok)
                return false;
        }
        return true;
    }

    // A flag given again must say what it said before: a script that names a choice twice has
    // a mistake in it, and whichever came last would hide it.
    bool givenOnce(const QString& flag, const QString& value)
    {
        const QString meaning = meaningOf(flag, value);
        const auto [before, first] = given_.values.try_emplace(flag, value, meaning);
        if (first || before->second.second == meaning)
            return true;
        return fail(FillTemplate(TranslateText("%s is given twice, as \"%s\" and as \"%s\""),
                                 {flag, before->second.first, value}));
    }

    // What a flag's value stands for, so that "out" and "./out" count as the same folder.
    static QString meaningOf(const QString& flag, const QString& value)
    {
        if (value.isEmpty())
            return value;
        if (flag == QStringLiteral("--destination") || flag == QStringLiteral("--watch") ||
            flag == QStringLiteral("--settings"))
            return absoluteFolder(value);
        if (flag == QStringLiteral("--quality")) {
            bool number = false;
            const int quality = value.toInt(&number);
            return number ? QString::number(quality) : value;
        }
        return value;
    }

    static bool takesValue(const QString& flag)
    {
        static const QStringList valued{
            QStringLiteral("--type"),       QStringLiteral("--destination"),
            QStringLiteral("--scale"),      QStringLiteral("--format"),
            QStringLiteral("--quality"),    QStringLiteral("--speed"),
            QStringLiteral("--engine"),     QStringLiteral("--name"),
            QStringLiteral("--when-taken"), QStringLiteral("--watch"),
            QStringLiteral("--settings"),   QStringLiteral("--model")};
        return valued.contains(flag);
    }

    bool valueFlag(const QString& flag, const QString& value)
    {
        TOptionChoices& choices = command_.choices;
        if (flag == QStringLiteral("--type")) {
            given_.type = true;
            return pick(flag, value, imageTypes, choices.imageType);
        }
        // Which scales there are depends on the model, which may be named after the scale.
        if (flag == QStringLiteral("--scale")) {
            given_.scale = value;
            return true;
        }
        if (flag == QStringLiteral("--model")) {
            given_.model = value;
            return true;
        }
        if (flag == QStringLiteral("--format")) {
            given_.format = value;
            return pick(flag, value, formats, choices.outputFormat);
        }
        if (flag == QStringLiteral("--speed")) {
            given_.speed = true;
            return pick(flag, value, speeds, choices.speed);
        }
        if (flag == QStringLiteral("--engine"))
            return pick(flag, value, engines, choices.engine);
        if (flag == QStringLiteral("--when-taken")) {
            given_.whenTaken = true;
            return pick(flag, value, nameTaken, choices.whenNameTaken);
        }
        if (flag == QStringLiteral("--quality")) {
            bool number = false;
            const int quality = value.toInt(&number);
            if (!number || quality < 1 || quality > 100)
                return fail(FillTemplate(
                    TranslateText("%s must be a whole number from 1 to 100, not \"%s\""),
                    {flag, value}));
            given_.quality = true;
            choices.jpegQuality = quality;
            return true;
        }
        if (flag == QStringLiteral("--destination")) {
            if (value.isEmpty())
                return fail(FillTemplate(TranslateText("%s needs a value"), {flag}));
            given_.destination = true;
            choices.besideOriginals = false;
            choices.destinationFolder = absoluteFolder(value);
            return true;
        }
        if (flag == QStringLiteral("--name")) {
            given_.name = true;
            choices.copyName = value;
            return true;
        }
        // --watch
        if (value.isEmpty())
            return fail(FillTemplate(TranslateText("%s needs a value"), {flag}));
        command_.watchFolder = absoluteFolder(value);
        return true;
    }

    bool readSettings()
    {
        if (given_.settingsFile.isEmpty())
            return true;
        const QString path = given_.settingsFile;
        if (!QFileInfo(path).isFile())
            return fail(
                FillTemplate(TranslateText("The settings file cannot be read: %s"), {path}));
        try {
            const platform::IniFile ini(path);
            command_.choices = LoadChoices(
                [&ini](const QString& key) {
                    return ini.ReadString(QStringLiteral("Settings"), key, QString());
                },
                upscalerFolder_);
        } catch (const platform::IniError&) {
            return fail(
                FillTemplate(TranslateText("The settings file cannot be read: %s"), {path}));
        }
        return true;
    }

    // The model named by --model, or by the settings file, with what the engine says of it.
    bool chooseModel()
    {
        TOptionChoices& choices = command_.choices;
        TProbeCache cache(ProbeCacheFile());
        const QString engine = BuiltInEngineProgram();
        if (given_.model) {
            choices.model = {};
            if (given_.model->isEmpty())
                return true;
            const std::vector<TModel> models =
                ListModels(upscalerFolder_, UserModelFolder(), cache, engine);
            const std::optional<TModel> model = FindModel(models, *given_.model);
            if (!model) {
                QStringList names;
                for (const TModel& offered : models)
                    names << offered.name;
                return fail(FillTemplate(
                    TranslateText("There is no model called \"%s\". The models offered: %s"),
                    {*given_.model, names.join(QStringLiteral(", "))}));
            }
            choices.model = *model;
        }
        if (!choices.model.chosen() || choices.model.checked())
            return true;
        std::vector<TModel> chosen{choices.model};
        CheckModels(chosen, cache, engine);
        choices.model = chosen.front();
        return true;
    }

    bool chooseScale()
    {
        TOptionChoices& choices = command_.choices;
        const QList<int> offered = ScalesOffered(choices.model);
        if (!given_.scale) {
            // The program's default where the model offers it, else the model's own.
            if (!offered.contains(choices.scale))
                choices.scale = offered.back();
            return true;
        }
        QStringList allowed;
        for (const int scale : offered)
            allowed << QString::number(scale);
        if (!allowed.contains(*given_.scale))
            return fail(FillTemplate(
                TranslateText("%s must be one of %s, not \"%s\""),
                {QStringLiteral("--scale"), allowed.join(QStringLiteral(", ")), *given_.scale}));
        choices.scale = given_.scale->toInt();
        return true;
    }

    // Flags that ask for opposite things: neither may silently win over the other. The pairs that
    // only a replaced original or a watched folder rule out are weighed with those.
    bool flagsAgree()
    {
        if (given_.replace && given_.copies)
            return fail(TranslateText("--replace and --copies do not go together: an enlarged "
                                      "image either replaces its original or is saved as a copy"));
        if (given_.model && !given_.model->isEmpty() && (given_.type || given_.speed))
            return fail(
                FillTemplate(TranslateText("%s does not go with --model: the model "
                                           "chosen decides what the image type and "
                                           "speed would"),
                             {given_.type ? QStringLiteral("--type") : QStringLiteral("--speed")}));
        if (given_.quality && given_.format &&
            (*given_.format == QStringLiteral("png") || *given_.format == QStringLiteral("webp")))
            return fail(FillTemplate(TranslateText("--quality is for JPEG copies; it does not go "
                                                   "with --format %s"),
                                     {*given_.format}));
        return true;
    }

    // The choices one against another, and against this machine.
    bool weigh()
    {
        TOptionChoices& choices = command_.choices;
        if (!flagsAgree() || !chooseModel() || !chooseScale())
            return false;
        const bool replacing = choices.action == TAction::ResizeOriginal;
        const bool watching = !command_.watchFolder.isEmpty();
        if (replacing && given_.destination)
            return fail(TranslateText("--replace and --destination do not go together: a "
                                      "replaced image stays where its original was"));
        if (!replacing && given_.deletePermanently)
            return fail(TranslateText("--delete-permanently goes only with --replace: copies "
                                      "leave their originals where they are"));
        if (replacing && (given_.format || given_.name || given_.whenTaken || given_.flat))
            return fail(TranslateText("--format, --name, --when-taken and --flat are for copies; "
                                      "they do not go with --replace"));
        if (watching) {
            if (replacing)
                return fail(TranslateText("--replace does not go with --watch: a folder that is "
                                          "being filled is no place to replace originals"));
            if (!command_.names.isEmpty())
                return fail(TranslateText("--watch takes its images from the folder it watches; "
                                          "name no others"));
            if (!QFileInfo(command_.watchFolder).isDir())
                return fail(FillTemplate(TranslateText("The folder to watch does not exist: %s"),
                                         {command_.watchFolder}));
            if (choices.besideOriginals)
                return fail(TranslateText("--watch needs --destination: copies beside their "
                                          "originals would be enlarged again"));
            if (liesWithin(choices.destinationFolder, command_.watchFolder))
                return fail(FillTemplate(TranslateText("The destination %s lies in the watched "
                                                       "folder %s: its results would be "
                                                       "enlarged again"),
                                         {choices.destinationFolder, command_.watchFolder}));
            // A restart repeats nothing: what has its copy already is left alone.
            if (!given_.whenTaken)
                choices.whenNameTaken = TNameTaken::Skip;
        } else if (command_.names.isEmpty()) {
            return fail(TranslateText("No images named: give files or folders, - to read their "
                                      "names from standard input, or --watch FOLDER"));
        }
        const TBatchOptions options = BatchOptionsOf(command_, upscalerFolder_);
        if (options.action == TAction::CreateCopies) {
            if (const QString fault = CopyNameFault(options.copyName); !fault.isEmpty())
                return fail(fault);
        }
        // A chosen model decides what the image type and speed would.
        if (choices.model.chosen()) {
            if (ResolvedEngine(options) == TEngine::Upscaler && !UpscalerRunsModel(choices.model))
                return fail(FillTemplate(TranslateText("--engine upscaler cannot run the model "
                                                       "%s; the built-in engine can: --engine "
                                                       "builtin or auto"),
                                         {choices.model.name}));
            if (const QString fault = ChosenModelFault(options); !fault.isEmpty())
                return fail(fault);
        } else if (choices.speed == TSpeed::Fast &&
                   !FastModelInstalled(upscalerFolder_, choices.imageType, choices.scale)) {
            return fail(NoFastModelTip(choices.imageType, choices.scale, upscalerFolder_));
        } else if (const TImageTypeItem item = ImageTypeItemOf(choices.imageType, upscalerFolder_);
                   !item.toolTip.isEmpty()) {
            return fail(item.toolTip);
        }
        const QString program = EngineProgram(options);
        if (!QFileInfo(program).isExecutable())
            return fail(FillTemplate(TranslateText("The program that enlarges is not there: %s"),
                                     {program}));
        if (!choices.besideOriginals && PrepareDestination(options) != TDestinationCheck::Ready)
            return fail(
                FillTemplate(TranslateText("Unable to write to directory!") + QStringLiteral(" %s"),
                             {choices.destinationFolder}));
        return true;
    }

    const QStringList& arguments_;
    QString upscalerFolder_;
    TBatchCommand command_;
    TGiven given_;
    QString error_;
};

} // namespace

TParsedCommand ParseBatchCommand(const QStringList& arguments, const QString& upscalerFolder)
{
    return TParser(arguments, upscalerFolder).parse();
}

TBatchOptions BatchOptionsOf(const TBatchCommand& command, const QString& upscalerFolder)
{
    TBatchOptions options = BatchOptionsOf(command.choices, upscalerFolder);
    // Fast was asked for by name and checked; the window's fallback to Best quality does not
    // apply to a script.
    options.speed = command.choices.speed;
    return options;
}

QString BatchCommandHelp()
{
    // In English: the flags it explains are English words in every language.
    return QStringLiteral(
        "Usage: grandora-batch [options] FILE|FOLDER|- ...\n"
        "       grandora-batch [options] --watch FOLDER --destination FOLDER\n"
        "\n"
        "Enlarges images with the AI upscaler: each result is judged before it is placed, an\n"
        "original is replaced only once its enlarged image is safely in its place.\n"
        "\n"
        "Images:\n"
        "  FILE, FOLDER           files as given, folders as \"Add Folder\" lists them\n"
        "  -                      read names from standard input, one a line\n"
        "  -0, --null             names on standard input end with NUL\n"
        "  -r, --recursive        include subfolders\n"
        "  --watch FOLDER         enlarge every image that appears in FOLDER until stopped\n"
        "\n"
        "Options (the program's defaults unless given):\n"
        "  --type artwork|photo   image type (artwork)\n"
        "  --model NAME           a model in place of the image type's, which then does not\n"
        "                         count, nor --speed: a model of the program\n"
        "                         (realcugan-up2x-conservative, waifu2x-cunet-noise1, ...) or\n"
        "                         one of your own in ~/.local/share/Grandora/models/ by its\n"
        "                         file name without .param; --model= for the image type's\n"
        "  --replace              the enlarged image replaces the original\n"
        "  --copies               the enlarged image is saved as a copy (the default)\n"
        "  --delete-permanently   with --replace: delete originals instead of trashing them\n"
        "  --destination FOLDER   where copies go (beside their originals)\n"
        "  --scale N              enlargement: 2, 3 or 4 (4); with --model the model's own\n"
        "                         and, below a 4x or 8x model, 2, 3 and 4\n"
        "  --format same|png|jpeg|webp  format of copies (same)\n"
        "  --quality N            JPEG quality, 1 to 100 (90)\n"
        "  --speed best|fast      (best)\n"
        "  --engine auto|builtin|upscaler  (auto)\n"
        "  --no-metadata          do not keep EXIF, XMP, IPTC and the colour profile\n"
        "  --flat                 copies in the destination, not in their folder tree\n"
        "  --name PATTERN         the copy's name: {name}, {scale}, {type}, {model} ({name})\n"
        "  --when-taken number|skip|replace  when the copy's name is taken (number; skip\n"
        "                         with --watch)\n"
        "  --settings FILE        start from the choices of a settings.ini\n"
        "\n"
        "Output:\n"
        "  --json                 one JSON object per image, then one for the summary\n"
        "  -h, --help             show this help\n"
        "  --version              show the version\n"
        "\n"
        "Exit status: 0 when every image was enlarged or skipped, 1 when any failed, 2 for a\n"
        "command line that cannot be run, 130 when stopped by Ctrl+C (128 and the signal's\n"
        "number for another termination signal).");
}
