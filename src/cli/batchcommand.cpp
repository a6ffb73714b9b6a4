/*
 * Turns the batch command line into a TBatchCommand in stages run by TParser. A first pass over
 * the arguments finds only --settings, the settings file then supplies every choice, and a second
 * pass lets the flags overwrite them. TGiven records which flags were given and what they meant,
 * so repeats can be caught and the later checks know which choices the user named. Weighing then
 * resolves the model and scale, checks each choice's needs and the watch and destination rules,
 * and tests the engine and folders on this machine. The first failure stops parsing, and its
 * message is returned.
 */
#include "batchcommand.h"

#include "batch/choicedescription.h"
#include "batch/copynaming.h"
#include "batch/modelcatalog.h"
#include "i18n/translation.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <utility>

namespace
{

// What the flags said, for the checks that weigh one against another.
struct TGiven {
    // Each choice given by a flag: the flag, and the word or value it was given.
    std::map<TChoiceField, std::pair<QString, QString>> choices;
    std::optional<QString> scale; // weighed once the model is known
    // Empty when --settings was not given; readSettings then does nothing.
    QString settingsFile;
    // Each flag with a value: the value first given, and what it means.
    std::map<QString, std::pair<QString, QString>> values;
};

// The choice whose flag takes a value, or nullptr.
const TChoiceDescription* valuedChoice(const QString& flag)
{
    // A linear search over the option descriptions; choices without a flag of their own are passed
    // over.
    for (const TChoiceDescription& choice : OptionDescription()) {
        if (choice.flag && flag == QLatin1String(choice.flag))
            return &choice;
    }
    return nullptr;
}

// The choice and its word that a flag of its own picks, or nullptrs.
std::pair<const TChoiceDescription*, const TChoiceWord*> switchedChoice(const QString& flag)
{
    // Only words that carry their own flag can match; the first match in description order wins.
    for (const TChoiceDescription& choice : OptionDescription()) {
        for (const TChoiceWord& word : choice.words) {
            if (word.flag && flag == QLatin1String(word.flag))
                return {&choice, &word};
        }
    }
    return {nullptr, nullptr};
}

QString absoluteFolder(const QString& folder)
{
    // Made absolute against the current directory and cleaned of "." and ".." parts and doubled
    // slashes, so "out" and "./out/" give the same path; links are not resolved here.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// Whether `inner` is `outer` or lies below it, links resolved where the folders exist.
bool liesWithin(const QString& inner, const QString& outer)
{
    // canonicalFilePath is empty for a folder that does not exist yet, so such a folder is
    // compared by its cleaned absolute path instead.
    const auto real = [](const QString& folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? absoluteFolder(folder) : canonical;
    };
    const QString in = real(inner);
    const QString out = real(outer);
    // The slash is added before the prefix test, so /data/out2 does not count as lying within
    // /data/out. A folder already ending in /, such as the root, is used as it is.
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
        // Help and version skip weighing, so they work with no names and with choices this machine
        // cannot satisfy.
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

    // One pass over the arguments: the first only looks for the settings file, the second reads
    // everything else.
    bool readFlags(bool settingsOnly)
    {
        bool namesOnly = false;
        for (qsizetype at = 0; at < arguments_.size(); ++at) {
            const QString& argument = arguments_[at];
            // A lone - stands for standard input and counts as a name, as does every argument
            // after --. Names are collected only in the second pass so that they are not listed
            // twice.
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
            // Only long flags split at =: "--scale=4" gives the flag "--scale" and the value "4".
            // A short flag written with = stays one word and is rejected as unknown.
            if (const qsizetype equals = argument.indexOf(u'=');
                argument.startsWith(QStringLiteral("--")) && equals > 0) {
                flag = argument.left(equals);
                attached = argument.mid(equals + 1);
            }
            // Takes the attached value, or else consumes the next argument and moves `at` past it.
            // At the end of the list it records the error and yields nothing.
            const auto value = [&]() -> std::optional<QString> {
                if (attached)
                    return attached;
                if (at + 1 < arguments_.size())
                    return arguments_[++at];
                fail(FillTemplate(TranslateText("%s needs a value"), {flag}));
                return std::nullopt;
            };
            // True for a flag with no attached value; otherwise it records the error and yields
            // false.
            const auto switchOnly = [&] {
                return !attached || fail(FillTemplate(TranslateText("%s takes no value"), {flag}));
            };
            bool ok = true;
            // --settings is handled with the same givenOnce check in both passes. On the second
            // pass its value matches the record from the first, so only a repeat with a different
            // value fails.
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
            // --help and --version end the second pass at once; any later arguments in this pass
            // are not read.
            if (flag == QStringLiteral("--help") || flag == QStringLiteral("-h")) {
                command_.help = true;
                return true;
            }
            if (flag == QStringLiteral("--version")) {
                command_.version = true;
                return true;
            }
            // A flag with a value is checked for repeats before it is applied. A switch is first
            // refused if it has an attached value, then matched against the choice words and the
            // fixed switches.
            if (takesValue(flag)) {
                const std::optional<QString> given = value();
                if (!given || !givenOnce(flag, *given))
                    return false;
                ok = valueFlag(flag, *given);
            } else if (!switchOnly()) {
                return false;
            } else if (const auto [choice, word] = switchedChoice(flag); choice) {
                ok = switchFlag(*choice, *word);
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
        // Values are compared by meaning, and the first spelling is kept for the message.
        // "--destination out" followed by "--destination ./out" passes, and so do "--scale 04" and
        // "--scale 4", since both mean 4.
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
        // An empty value is kept empty rather than turned into a folder path.
        if (value.isEmpty())
            return value;
        const TChoiceDescription* choice = valuedChoice(flag);
        // A flag without a choice description, --watch or --settings, is treated as a folder, so a
        // settings file is compared by its absolute path.
        if (!choice || choice->kind == TChoiceKind::Folder)
            return absoluteFolder(value);
        if (choice->kind == TChoiceKind::Number) {
            bool number = false;
            const int given = value.toInt(&number);
            return number ? QString::number(given) : value;
        }
        return value;
    }

    static bool takesValue(const QString& flag)
    {
        // --watch and --settings take values without being option choices, so they are named here.
        return valuedChoice(flag) || flag == QStringLiteral("--watch") ||
               flag == QStringLiteral("--settings");
    }

    bool switchFlag(const TChoiceDescription& choice, const TChoiceWord& word)
    {
        const QString flag = QLatin1String(word.flag);
        // Giving the same word flag twice is accepted; a different word flag for the same choice
        // fails with that choice's own contradiction message.
        const auto [before, first] = given_.choices.try_emplace(choice.field, flag, flag);
        if (!first && before->second.first != flag)
            return fail(TranslateText(choice.contradiction));
        // The word's number is written into the choices through the description's accessor.
        choice.access.setNumber(command_.choices, word.value);
        return true;
    }

    bool valueFlag(const QString& flag, const QString& value)
    {
        const TChoiceDescription* choice = valuedChoice(flag);
        if (!choice) {
            // --watch
            if (value.isEmpty())
                return fail(FillTemplate(TranslateText("%s needs a value"), {flag}));
            command_.watchFolder = absoluteFolder(value);
            return true;
        }
        TOptionChoices& choices = command_.choices;
        // Recorded before validation, with the flag and the raw value, so needsMet and chooseModel
        // can see which choices a flag named.
        given_.choices[choice->field] = {flag, value};
        switch (choice->kind) {
        case TChoiceKind::Words: {
            QStringList words;
            // The value must equal one of the words exactly. The list of all words is collected as
            // the loop goes, for the error message.
            for (const TChoiceWord& word : choice->words) {
                if (value == QLatin1String(word.flagWord)) {
                    choice->access.setNumber(choices, word.value);
                    return true;
                }
                words << QLatin1String(word.flagWord);
            }
            return fail(WordFault(flag, words, value));
        }
        case TChoiceKind::Number:
            // Which scales there are depends on the model, which may be named after the scale.
            if (choice->field == TChoiceField::Scale) {
                given_.scale = value;
                return true;
            }
            if (const QString fault = NumberFault(*choice, flag, value); !fault.isEmpty())
                return fail(fault);
            choice->access.setNumber(choices, value.toInt());
            return true;
        case TChoiceKind::Folder:
            // An empty folder value is refused here rather than given a meaning.
            if (value.isEmpty())
                return fail(FillTemplate(TranslateText("%s needs a value"), {flag}));
            choice->access.setText(choices, absoluteFolder(value));
            return true;
        // Text and model names are stored as given; chooseModel looks the model up later through
        // given_.choices.
        case TChoiceKind::Text:
        case TChoiceKind::Model:
            choice->access.setText(choices, value);
            return true;
        }
        return true;
    }

    bool readSettings()
    {
        if (given_.settingsFile.isEmpty())
            return true;
        const QString path = given_.settingsFile;
        // A path that is not a regular file fails before IniFile is constructed; read errors from
        // IniFile arrive as IniError and give the same message.
        if (!QFileInfo(path).isFile())
            return fail(
                FillTemplate(TranslateText("The settings file cannot be read: %s"), {path}));
        try {
            const platform::IniFile ini(path);
            // Replaces all of command_.choices with what the Settings section gives, missing keys
            // reading as empty text. The first pass never sets choices, so no flag's setting is
            // lost.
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
        // A --model flag overrides the settings file's model; an empty name clears the choice
        // without listing any models.
        if (const auto given = given_.choices.find(TChoiceField::Model);
            given != given_.choices.end()) {
            const QString name = given->second.second;
            choices.model = {};
            if (name.isEmpty())
                return true;
            const std::vector<TModel> models =
                ListModels(upscalerFolder_, UserModelFolder(), cache, engine);
            const std::optional<TModel> model = FindModel(models, name);
            // When no model matches, the message lists the names of every model that was found.
            if (!model) {
                QStringList names;
                for (const TModel& offered : models)
                    names << offered.name;
                return fail(FillTemplate(
                    TranslateText("There is no model called \"%s\". The models offered: %s"),
                    {name, names.join(QStringLiteral(", "))}));
            }
            choices.model = *model;
        }
        // No model, or one already checked, needs no probe. Otherwise CheckModels, which works on
        // a list, is given a one-element vector and fills in what the engine says, through the
        // probe cache.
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
        // Matched as text against the decimal numbers offered: "4" passes where 4 is offered, but
        // "4.0" does not.
        if (!allowed.contains(*given_.scale))
            return fail(WordFault(QLatin1String(ChoiceOf(TChoiceField::Scale).flag), allowed,
                                  *given_.scale));
        choices.scale = given_.scale->toInt();
        return true;
    }

    // The word of the choice's flag that stands for its value now.
    QString flagWordOf(TChoiceField field) const
    {
        const TChoiceDescription& choice = ChoiceOf(field);
        // Empty when the current value has no word, or its word has no flag spelling.
        const TChoiceWord* word = WordOf(choice, NumberOf(choice, command_.choices));
        return word && word->flagWord ? QLatin1String(word->flagWord) : QString();
    }

    // A flag given for a choice that the others rule out: it would silently do nothing.
    bool needsMet()
    {
        for (const TChoiceDescription& choice : OptionDescription()) {
            const auto given = given_.choices.find(choice.field);
            if (given == given_.choices.end())
                continue;
            for (const TChoiceNeed& need : choice.needs) {
                const int value = NumberOf(ChoiceOf(need.field), command_.choices);
                // A need without a refusal message is not enforced. Otherwise the other choice's
                // current value must be one of the listed values.
                if (!need.refusal ||
                    std::find(need.values.begin(), need.values.end(), value) != need.values.end())
                    continue;
                // As the need says, the message names either the other choice's current word or
                // the flag the user gave.
                const QString named =
                    need.namesOther ? flagWordOf(need.field) : given->second.first;
                return fail(FillTemplate(TranslateText(need.refusal), {named}));
            }
        }
        return true;
    }

    // The choices one against another, and against this machine.
    bool weigh()
    {
        TOptionChoices& choices = command_.choices;
        // Needs are checked on the choices as given, before the model and scale are resolved.
        // chooseModel must come before chooseScale, because the scales offered depend on the
        // model.
        if (!needsMet() || !chooseModel() || !chooseScale())
            return false;
        const bool replacing = choices.action == TAction::ResizeOriginal;
        const bool watching = !command_.watchFolder.isEmpty();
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
            // Both folders are resolved through links where they exist, so a destination that
            // reaches into the watched folder through a link is caught too.
            if (liesWithin(choices.destinationFolder, command_.watchFolder))
                return fail(FillTemplate(TranslateText("The destination %s lies in the watched "
                                                       "folder %s: its results would be "
                                                       "enlarged again"),
                                         {choices.destinationFolder, command_.watchFolder}));
            // A restart repeats nothing: what has its copy already is left alone.
            if (!given_.choices.contains(TChoiceField::WhenNameTaken))
                choices.whenNameTaken = TNameTaken::Skip;
        } else if (command_.names.isEmpty()) {
            return fail(TranslateText("No images named: give files or folders, - to read their "
                                      "names from standard input, or --watch FOLDER"));
        }
        // Built from the command rather than the bare choices, so the checks below see the speed
        // exactly as asked for.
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
            // Without a model, the fast speed needs its own installed model for this image type
            // and scale.
            return fail(NoFastModelTip(choices.imageType, choices.scale, upscalerFolder_));
        } else if (const TImageTypeItem item = ImageTypeItemOf(choices.imageType, upscalerFolder_);
                   !item.toolTip.isEmpty()) {
            // A non-empty tooltip for the image type is taken as the reason it cannot be used
            // here.
            return fail(item.toolTip);
        }
        const QString program = EngineProgram(options);
        // The program path comes from the engine that the options resolve to, and only its being
        // executable is checked.
        if (!QFileInfo(program).isExecutable())
            return fail(FillTemplate(TranslateText("The program that enlarges is not there: %s"),
                                     {program}));
        // Beside the originals there is no destination to prepare. Otherwise any answer but Ready
        // fails with the translated generic message followed by the folder.
        if (!choices.besideOriginals && PrepareDestination(options) != TDestinationCheck::Ready)
            return fail(
                FillTemplate(TranslateText("Unable to write to directory!") + QStringLiteral(" %s"),
                             {choices.destinationFolder}));
        return true;
    }

    // A reference, so the argument list must outlive the parser; ParseBatchCommand uses a
    // temporary parser within the call.
    const QStringList& arguments_;
    QString upscalerFolder_;
    TBatchCommand command_;
    TGiven given_;
    // Holds the message of the failure that stopped parsing.
    QString error_;
};

} // namespace

TParsedCommand ParseBatchCommand(const QStringList& arguments, const QString& upscalerFolder)
{
    // Each call gets a fresh parser, so nothing carries over between command lines.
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

// OptionsHelp supplies the option lines between the fixed sections, so the help follows the option
// descriptions.
QString BatchCommandHelp()
{
    // In English: the flags it explains are English words in every language.
    return QStringLiteral(
               "Usage: grandora-batch [options] FILE|FOLDER|- ...\n"
               "       grandora-batch [options] --watch FOLDER --destination FOLDER\n"
               "\n"
               "Enlarges images with the AI upscaler: each result is judged before it is placed, "
               "an\n"
               "original is replaced only once its enlarged image is safely in its place.\n"
               "\n"
               "Images:\n"
               "  FILE, FOLDER           files as given, folders as \"Add Folder\" lists them\n"
               "  -                      read names from standard input, one a line\n"
               "  -0, --null             names on standard input end with NUL\n"
               "  -r, --recursive        include subfolders\n"
               "  --watch FOLDER         enlarge every image that appears in FOLDER until stopped\n"
               "\n"
               "Options (the program's defaults unless given):\n") +
           OptionsHelp() +
           QStringLiteral(
               "\n"
               "  --settings FILE        start from the choices of a settings.ini\n"
               "\n"
               "Output:\n"
               "  --json                 one JSON object per image, then one for the summary\n"
               "  -h, --help             show this help\n"
               "  --version              show the version\n"
               "\n"
               "Exit status: 0 when every image was enlarged or skipped, 1 when any failed, 2 for "
               "a\n"
               "command line that cannot be run, 130 when stopped by Ctrl+C (128 and the signal's\n"
               "number for another termination signal).");
}
