/*
 * Turns the options page's choices to and from settings, works out which choices allow the others,
 * and builds a batch's options from them. LoadChoices walks OptionDescription in order, reading
 * each key through the `read` callback and dispatching on the kind of choice; it relies on that
 * order to set the model before the scale is weighed. StoredChoice writes a field back through the
 * same description. OptionRulesOf derives the page's enabled states, and BatchOptionsOf reuses it
 * for the speed a batch runs at. The remaining functions build translated captions and tooltips
 * from MissingModelFiles and ModelFolder.
 */
#include "optionchoices.h"

#include "choicedescription.h"
#include "i18n/translation.h"
#include "modelcatalog.h"

#include <QFileInfo>
#include <QStringList>

namespace
{

// Turns scales into text for WordFault's list of accepted values, e.g. {2, 3, 4} becomes "2", "3",
// "4".
QStringList numbersOf(const QList<int>& values)
{
    QStringList numbers;
    for (const int value : values)
        numbers << QString::number(value);
    return numbers;
}

// The names of `files`, for a text that names the folder once.
QString fileNames(const QStringList& files)
{
    QStringList names;
    for (const QString& file : files)
        names << QFileInfo(file).fileName();
    return names.join(QStringLiteral(", "));
}

} // namespace

TOptionChoices LoadChoices(const std::function<QString(const QString&)>& read,
                           const QString& upscalerFolder, QString* goneModel, QStringList* refused)
{
    TOptionChoices choices;
    bool imageTypeTaken = false;
    // Faults are collected only when the caller passed a list; an empty fault adds nothing.
    const auto refuse = [refused](const QString& fault) {
        if (refused && !fault.isEmpty())
            *refused << fault;
    };
    // In the description's order, so that a chosen model is known before its scales are weighed.
    for (const TChoiceDescription& choice : OptionDescription()) {
        const QString stored = read(QLatin1String(choice.key));
        // An empty value means the key was not stored, so the field keeps its default from
        // TOptionChoices.
        if (stored.isEmpty())
            continue;
        switch (choice.kind) {
        case TChoiceKind::Words:
        case TChoiceKind::Number: {
            const TStoredValue value = StoredValueOf(choice, stored);
            // A stored image type that is not a known value may be a caption, so it is matched
            // against the translations in every language before it is refused.
            if (choice.field == TChoiceField::ImageType && !value.value) {
                // Earlier versions stored the caption in the user's language of the time.
                if (const std::optional<TImageType> type =
                        ImageTypeFromSetting(stored, TranslationsInAllLanguages)) {
                    choices.imageType = *type;
                    // Marks the type as taken so that the new-user default after the loop does not
                    // replace it.
                    imageTypeTaken = true;
                } else {
                    refuse(value.fault);
                }
            } else if (choice.field == TChoiceField::Scale && value.value) {
                // A scale is taken as long as the model offers it; an unchecked model's own is
                // not known yet.
                const QList<int> offered = ScalesOffered(choices.model);
                // Example: with {2, 3, 4} offered, a stored 3 is taken; a stored 8 is taken only
                // while a model is chosen but not yet checked, since its scales are unknown;
                // otherwise it is refused with the offered list.
                if (offered.contains(*value.value) ||
                    (choices.model.chosen() && !choices.model.checked() && *value.value >= 1))
                    choices.scale = *value.value;
                else
                    refuse(WordFault(QLatin1String(choice.key), numbersOf(offered), stored));
            } else if (value.value) {
                choice.access.setNumber(choices, *value.value);
                // An image type stored as a known value also counts as taken.
                imageTypeTaken = imageTypeTaken || choice.field == TChoiceField::ImageType;
            } else {
                refuse(value.fault);
            }
            break;
        }
        case TChoiceKind::Text:
            // Stored as typed, also a pattern Start would refuse: the user sees it and can mend it.
            choice.access.setText(choices, stored);
            break;
        case TChoiceKind::Folder:
            // What was stored may be gone, or a caption that earlier versions stored for "beside".
            if (QFileInfo(stored).isDir())
                choice.access.setText(choices, stored);
            break;
        case TChoiceKind::Model: {
            const std::optional<TModel> model =
                FindModel(ListModels(upscalerFolder, UserModelFolder(),
                                     TProbeCache(ProbeCacheFile()), BuiltInEngineProgram()),
                          stored);
            // A name that no listed model matches leaves the model at its default, none chosen,
            // and reports the name through `goneModel` when given.
            if (model)
                choices.model = *model;
            else if (goneModel)
                *goneModel = stored;
            break;
        }
        }
    }
    // A new user starts with an image type whose model is installed.
    if (!imageTypeTaken && !MissingModelFiles(upscalerFolder, TImageType::Artwork).isEmpty() &&
        MissingModelFiles(upscalerFolder, TImageType::Photo).isEmpty())
        choices.imageType = TImageType::Photo;
    return choices;
}

std::pair<QString, QString> StoredChoice(const TOptionChoices& choices, TChoiceField field)
{
    const TChoiceDescription& choice = ChoiceOf(field);
    // The key and the text from StoredTextOf come from the same description that LoadChoices
    // reads, so a saved value loads back into the same field.
    return {QLatin1String(choice.key), StoredTextOf(choice, choices)};
}

TOptionRules OptionRulesOf(const TOptionChoices& choices, bool fastModelInstalled)
{
    // When originals are replaced, disposal is shown, and destination, format, quality, folder
    // structure and copy naming are off.
    const bool copies = choices.action == TAction::CreateCopies;
    TOptionRules rules;
    rules.disposalShown = !copies;
    rules.destinationEnabled = copies;
    rules.formatEnabled = copies;
    rules.qualityEnabled = copies && choices.outputFormat == TOutputFormat::Jpeg;
    // Fast is offered only while the image type picks the model; a chosen model leaves speed and
    // image type no say.
    rules.fastOffered = fastModelInstalled && !choices.model.chosen();
    rules.imageTypeEnabled = !choices.model.chosen();
    rules.scales = ScalesOffered(choices.model);
    rules.folderStructureEnabled = copies && !choices.besideOriginals;
    rules.copyNamingEnabled = copies;
    // Without a fast model the page shows Best quality, while choices.speed keeps the user's Fast
    // for a later type that has one.
    rules.shownSpeed = fastModelInstalled ? choices.speed : TSpeed::BestQuality;
    return rules;
}

QString ModelDecidesTip()
{
    return FillTemplate(TranslateText("The model chosen decides: choose \"%s\" to set this"),
                        {TranslateText("By image type")});
}

QString GoneModelNote(const QString& name)
{
    return FillTemplate(TranslateText("The model %s is no longer there: the image type chooses "
                                      "the model"),
                        {name});
}

TBatchOptions BatchOptionsOf(const TOptionChoices& choices, const QString& upscalerFolder)
{
    TBatchOptions options;
    options.imageType = choices.imageType;
    options.action = choices.action;
    options.disposal = choices.disposal;
    if (!choices.besideOriginals)
        options.destination = choices.destinationFolder;
    options.upscalerFolder = upscalerFolder;
    options.model = choices.model;
    options.scale = choices.scale;
    // A scale the model does not offer becomes the model's own scale when that is above zero,
    // otherwise the last scale offered.
    if (const QList<int> offered = ScalesOffered(choices.model); !offered.contains(options.scale))
        options.scale = choices.model.scale > 0 ? choices.model.scale : offered.back();
    options.outputFormat = choices.outputFormat;
    options.jpegQuality = choices.jpegQuality;
    // The batch runs at the speed the page shows, checking for a fast model for the chosen image
    // type and scale.
    options.speed =
        OptionRulesOf(choices, FastModelInstalled(upscalerFolder, choices.imageType, choices.scale))
            .shownSpeed;
    options.keepMetadata = choices.keepMetadata;
    options.engine = choices.engine;
    options.keepFolderStructure = choices.keepFolderStructure;
    options.copyName = choices.copyName;
    options.whenNameTaken = choices.whenNameTaken;
    return options;
}

TImageTypeItem ImageTypeItemOf(TImageType type, const QString& upscalerFolder)
{
    // The tooltip stays empty when the model is installed; otherwise the caption gains a suffix,
    // and the tooltip names the missing files by file name and their folder once.
    const QString caption = TranslateText(type == TImageType::Artwork ? "Artwork" : "Photo");
    const QStringList missing = MissingModelFiles(upscalerFolder, type);
    if (missing.isEmpty())
        return {caption, QString()};
    return {FillTemplate(TranslateText("%s (model not installed)"), {caption}),
            FillTemplate(TranslateText("The model of this image type is missing: %s. Its files "
                                       "belong in the folder %s"),
                         {fileNames(missing), ModelFolder(upscalerFolder)})};
}

QString NoFastModelTip(TImageType type, int scale, const QString& upscalerFolder)
{
    // The files of the fast model for this type and scale are checked; an empty tip means Fast can
    // be offered.
    const QStringList missing = MissingModelFiles(upscalerFolder, type, TSpeed::Fast, scale);
    if (missing.isEmpty())
        return QString();
    return FillTemplate(TranslateText("No fast model is installed for this image type: %s. Its "
                                      "files belong in the folder %s"),
                        {fileNames(missing), ModelFolder(upscalerFolder)});
}
