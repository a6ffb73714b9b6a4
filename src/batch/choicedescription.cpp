/*
 * Builds the one table of option choices and answers questions about it. programDescription fills
 * the rows, each with access function pointers that read and write its member of TOptionChoices;
 * OptionDescription builds that table once and keeps it. ChoiceOf and WordOf look up rows and
 * words in it. StoredValueOf and StoredTextOf turn settings text into values and back, NumberOf
 * and NeedsMet test one choice's dependence on others, and OptionsHelp writes the --help lines
 * through defaultText, RangeText and helpLine.
 */
#include "choicedescription.h"

#include "i18n/textkey.h"
#include "i18n/translation.h"

#include <algorithm>
#include <type_traits>

namespace
{

// The member's declared type, with const and reference stripped, is what the setter casts the int
// back to, so one template serves enum, bool and int members alike; the text slots stay null,
// which makes NumberOf read this choice as a number.
template <auto member> constexpr TChoiceAccess numberAccess()
{
    using TValue = std::remove_cvref_t<decltype(std::declval<TOptionChoices>().*member)>;
    return {
        [](const TOptionChoices& choices) { return static_cast<int>(choices.*member); },
        [](TOptionChoices& choices, int value) { choices.*member = static_cast<TValue>(value); },
        nullptr, nullptr};
}

// The number slots stay null, so NumberOf reads such a choice as 0 while its text is empty and 1
// once it holds any.
template <auto member> constexpr TChoiceAccess textAccess()
{
    return {nullptr, nullptr, [](const TOptionChoices& choices) { return choices.*member; },
            [](TOptionChoices& choices, const QString& text) { choices.*member = text; }};
}

// "Beside the originals" is no folder at all.
constexpr TChoiceAccess destinationAccess{nullptr, nullptr,
                                          [](const TOptionChoices& choices) {
                                              // Whatever folder is kept, the getter gives an empty
                                              // text while besideOriginals is set, so settings.ini
                                              // and NumberOf see no folder then.
                                              return choices.besideOriginals
                                                         ? QString()
                                                         : choices.destinationFolder;
                                          },
                                          [](TOptionChoices& choices, const QString& folder) {
                                              // An empty folder is how "beside the originals" is
                                              // set; any other text turns it off, so setting ""
                                              // and reading back gives "" again.
                                              choices.besideOriginals = folder.isEmpty();
                                              choices.destinationFolder = folder;
                                          }};

// A model named is looked up among those offered before it counts; this only keeps its name.
constexpr TChoiceAccess modelAccess{
    nullptr, nullptr, [](const TOptionChoices& choices) { return choices.model.name; },
    [](TOptionChoices& choices, const QString& name) {
        // The whole model is reset to its defaults first, so nothing of the model chosen before
        // stays beside the new name.
        choices.model = {};
        choices.model.name = name;
    }};

// Turns an enum value into the int that words and needs compare with.
template <typename TEnum> constexpr int value(TEnum choice)
{
    return static_cast<int>(choice);
}

// Copies only: a replaced original keeps its own name, format and place.
const char* const forCopies =
    TextKey("--format, --name, --when-taken and --flat are for copies; they "
            "do not go with --replace");
// The "%s" is filled with the refused flag, such as --type or --speed, since the needs that use
// this text leave namesOther false.
const char* const modelDecides =
    TextKey("%s does not go with --model: the model chosen decides what "
            "the image type and speed would");

TOptionDescription programDescription()
{
    using F = TChoiceField;
    // The model choice counts as 0 while its name is empty, so image type and speed count only
    // while no model is named.
    const TChoiceNeed byImageType{F::Model, {0}, modelDecides};
    const TChoiceNeed copies{F::Action, {value(TAction::CreateCopies)}, forCopies};
    TOptionDescription rows;
    // Rows are pushed in the order OptionsHelp lists them.
    rows.push_back({.field = F::ImageType,
                    .key = "Model",
                    .kind = TChoiceKind::Words,
                    .access = numberAccess<&TOptionChoices::imageType>(),
                    .words = {{value(TImageType::Artwork), "Artwork", "artwork", nullptr, nullptr,
                               TextKey("Artwork")},
                              {value(TImageType::Photo), "Photo", "photo", nullptr, nullptr,
                               TextKey("Photo")}},
                    .flag = "--type",
                    .help = "image type ({default})",
                    .label = TextKey("Image Type:"),
                    .toolTip = TextKey("The model that enlarges the images: one made for "
                                       "drawings, anime and graphics, or one for photographs"),
                    .needs = {byImageType}});
    // No words and no needs: OptionsHelp writes "--model NAME", and StoredTextOf keeps just the
    // name.
    rows.push_back(
        {.field = F::Model,
         .key = "ChosenModel",
         .kind = TChoiceKind::Model,
         .access = modelAccess,
         .flag = "--model",
         .valueName = "NAME",
         .help = "a model in place of the image type's, which then does not\n"
                 "count, nor --speed: a model of the program\n"
                 "(realcugan-up2x-conservative, waifu2x-cunet-noise1, ...) or\n"
                 "one of your own in ~/.local/share/Grandora/models/ by its\n"
                 "file name without .param; --model= for the image type's",
         .label = TextKey("&Model:"),
         .toolTip = TextKey("By image type, the image type and speed choose the model. Or choose "
                            "one yourself: the program's, or your own from the models folder")});
    // There is no flag for the choice itself, so its words' own flags --replace and --copies set
    // it; giving both is refused with `contradiction`.
    rows.push_back(
        {.field = F::Action,
         .key = "Action",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::action>(),
         .words = {{value(TAction::ResizeOriginal), "ResizeOriginal", nullptr, "--replace",
                    "the enlarged image replaces the original", TextKey("Resize Original")},
                   {value(TAction::CreateCopies), "CreateCopies", nullptr, "--copies",
                    "the enlarged image is saved as a copy", TextKey("Resize and Create Copies")}},
         .label = TextKey("Action:"),
         .toolTip = TextKey("Replace each original with its enlarged image, or keep the "
                            "originals and save enlarged copies"),
         .contradiction = TextKey("--replace and --copies do not go together: an enlarged image "
                                  "either replaces its original or is saved as a copy")});
    // Only the permanent deletion has a flag of its own; the recycle bin is what stands when that
    // flag is not given, and --help marks whichever word is the default.
    rows.push_back(
        {.field = F::Disposal,
         .key = "OriginalFiles",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::disposal>(),
         .words = {{value(TDisposal::RecycleBin), "SendToRecycleBin", nullptr, nullptr, nullptr,
                    TextKey("Send to Recycle Bin")},
                   {value(TDisposal::DeletePermanently), "DeletePermanently", nullptr,
                    "--delete-permanently",
                    "with --replace: delete originals instead of trashing them",
                    TextKey("Delete permanently")}},
         .label = TextKey("Original Files:"),
         .needs = {{F::Action,
                    {value(TAction::ResizeOriginal)},
                    TextKey("--delete-permanently goes only with --replace: copies leave their "
                            "originals where they are")}}});
    // The single word, value 0, captions the empty folder on the page; its flag is nullptr, so
    // OptionsHelp writes no line for it, only "--destination FOLDER".
    rows.push_back(
        {.field = F::Destination,
         .key = "Destination",
         .kind = TChoiceKind::Folder,
         .access = destinationAccess,
         // What no folder stands for.
         .words = {{0, "", nullptr, nullptr, nullptr, TextKey("Same Folder as Original")}},
         .flag = "--destination",
         .valueName = "FOLDER",
         .help = "where copies go (beside their originals)",
         .label = TextKey("Destination:"),
         .needs = {{F::Action,
                    {value(TAction::CreateCopies)},
                    TextKey("--replace and --destination do not go together: a "
                            "replaced image stays where its original was")}}});
    // No minimum or maximum is set: RangeText and StoredValueOf take the allowed scales from
    // allowedNumbers instead.
    rows.push_back({.field = F::Scale,
                    .key = "Scale",
                    .kind = TChoiceKind::Number,
                    .access = numberAccess<&TOptionChoices::scale>(),
                    .flag = "--scale",
                    .valueName = "N",
                    .help = "enlargement: {range} ({default}); with --model the model's own\n"
                            "and, below a 4x or 8x model, 2, 3 and 4",
                    .label = TextKey("Sc&ale:"),
                    .toolTip = TextKey("How many times wider and taller the images become")});
    // Formats other than "Same" have no caption key, so the page shows their stored word.
    rows.push_back(
        {.field = F::OutputFormat,
         .key = "OutputFormat",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::outputFormat>(),
         // The formats go by their own names in every language.
         .words = {{value(TOutputFormat::SameAsOriginal), "Same", "same", nullptr, nullptr,
                    TextKey("Same as original")},
                   {value(TOutputFormat::Png), "PNG", "png", nullptr, nullptr, nullptr},
                   {value(TOutputFormat::Jpeg), "JPEG", "jpeg", nullptr, nullptr, nullptr},
                   {value(TOutputFormat::WebP), "WebP", "webp", nullptr, nullptr, nullptr}},
         .flag = "--format",
         .help = "format of copies ({default})",
         .label = TextKey("&Output format:"),
         .needs = {copies}});
    // With namesOther the refusal's "%s" is the format given, so "--quality 90 --format png" is
    // refused with "--format png"; SameAsOriginal is allowed because an original may itself be
    // JPEG.
    rows.push_back(
        {.field = F::JpegQuality,
         .key = "JpegQuality",
         .kind = TChoiceKind::Number,
         .access = numberAccess<&TOptionChoices::jpegQuality>(),
         .minimum = 1,
         .maximum = 100,
         .flag = "--quality",
         .valueName = "N",
         .help = "JPEG quality, {range} ({default})",
         .label = TextKey("JPEG &quality:"),
         // An original's own format may be JPEG too.
         .needs = {{F::OutputFormat,
                    {value(TOutputFormat::SameAsOriginal), value(TOutputFormat::Jpeg)},
                    TextKey("--quality is for JPEG copies; it does not go with --format %s"),
                    true}}});
    // Shares byImageType with the image type, so a named model makes both of them not count.
    rows.push_back(
        {.field = F::Speed,
         .key = "Speed",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::speed>(),
         .words = {{value(TSpeed::BestQuality), "Best", "best", nullptr, nullptr,
                    TextKey("Best quality")},
                   {value(TSpeed::Fast), "Fast", "fast", nullptr, nullptr, TextKey("Fast")}},
         .flag = "--speed",
         .help = "({default})",
         .label = TextKey("S&peed:"),
         .toolTip = TextKey("The fast model is much quicker but keeps a little less detail"),
         .needs = {byImageType}});
    // Each word has a flag word, so --help shows "--engine auto|builtin|upscaler".
    rows.push_back({.field = F::Engine,
                    .key = "Engine",
                    .kind = TChoiceKind::Words,
                    .access = numberAccess<&TOptionChoices::engine>(),
                    .words = {{value(TEngine::Automatic), "Automatic", "auto", nullptr, nullptr,
                               TextKey("Automatic")},
                              {value(TEngine::BuiltIn), "BuiltIn", "builtin", nullptr, nullptr,
                               TextKey("Built-in (CPU)")},
                              {value(TEngine::Upscaler), "Upscaler", "upscaler", nullptr, nullptr,
                               TextKey("Upscaler (Vulkan)")}},
                    .flag = "--engine",
                    .help = "({default})",
                    .label = TextKey("E&ngine:"),
                    .toolTip = TextKey(
                        "The built-in engine runs on the processor, the upscaler on the "
                        "graphics card. Automatic takes the graphics card where there is one")});
    // Stored as "1" and "0"; the row has no flag, so --help shows only --no-metadata, from the
    // word for 0.
    rows.push_back(
        {.field = F::KeepMetadata,
         .key = "KeepMetadata",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::keepMetadata>(),
         .words = {{1, "1", nullptr, nullptr, nullptr, nullptr},
                   {0, "0", nullptr, "--no-metadata",
                    "do not keep EXIF, XMP, IPTC and the colour profile", nullptr}},
         .label = TextKey("&Keep metadata"),
         .toolTip = TextKey("Keep the original's date, camera, location and colour profile")});
    // Stored as "true" and "false"; the second need has no refusal, so --flat without a
    // destination is let pass while the page greys the box, because NumberOf gives the destination
    // 0 when it is empty.
    rows.push_back(
        {.field = F::KeepFolderStructure,
         .key = "KeepFolderStructure",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::keepFolderStructure>(),
         .words = {{1, "true", nullptr, nullptr, nullptr, nullptr},
                   {0, "false", nullptr, "--flat",
                    "copies in the destination, not in their folder tree", nullptr}},
         .label = TextKey("Keep fol&der structure"),
         .toolTip = TextKey("Copies of images added with a folder go into a folder of the same "
                            "name in the destination, with the subfolders below it"),
         // Beside the originals, copies are in the tree already; a script may say --flat anyway.
         .needs = {copies, {F::Destination, {1}, nullptr}}});
    // A text choice: NumberOf gives it 0 or 1 by emptiness, and its settings text is the pattern
    // as typed.
    rows.push_back({.field = F::CopyName,
                    .key = "CopyName",
                    .kind = TChoiceKind::Text,
                    .access = textAccess<&TOptionChoices::copyName>(),
                    .flag = "--name",
                    .valueName = "PATTERN",
                    .help = "the copy's name: {name}, {scale}, {type}, {model} ({default})",
                    .label = TextKey("&Copy name:"),
                    .needs = {copies}});
    // Needs copies, so --when-taken is refused with --replace through forCopies.
    rows.push_back(
        {.field = F::WhenNameTaken,
         .key = "WhenNameTaken",
         .kind = TChoiceKind::Words,
         .access = numberAccess<&TOptionChoices::whenNameTaken>(),
         .words = {{value(TNameTaken::AddNumber), "AddNumber", "number", nullptr, nullptr,
                    TextKey("Add a number")},
                   {value(TNameTaken::Skip), "Skip", "skip", nullptr, nullptr,
                    TextKey("Skip the image")},
                   {value(TNameTaken::Replace), "Replace", "replace", nullptr, nullptr,
                    TextKey("Replace the file")}},
         .flag = "--when-taken",
         .help = "when the copy's name is taken ({default}; skip\nwith --watch)",
         .label = TextKey("&When the copy's name is taken:"),
         .toolTip = TextKey("What to do when a file with the copy's name already exists: add a "
                            "number to the name, skip the image, or replace the file"),
         .needs = {copies}});
    return rows;
}

// Where --help's explanations begin, and the continuation lines with them.
constexpr int helpColumn = 25;

// The flag gets two spaces before it and is padded to 21 characters, then two spaces, so the text
// starts at column 25; a longer flag is not cut and pushes its text right. Each line break in the
// text is followed by 25 spaces so continuation lines line up under it.
QString helpLine(const QString& flag, const QString& text)
{
    QString line = QStringLiteral("  ") + flag.leftJustified(helpColumn - 4) + QStringLiteral("  ");
    return line + QString(text).replace(QLatin1Char('\n'),
                                        QLatin1Char('\n') + QString(helpColumn, QLatin1Char(' ')));
}

// The choice's default as its flag writes it.
QString defaultText(const TChoiceDescription& choice)
{
    // A default-constructed TOptionChoices holds the defaults. A word without a flag word gives an
    // empty default text.
    const TOptionChoices defaults;
    if (choice.kind == TChoiceKind::Words) {
        const TChoiceWord* word = WordOf(choice, choice.access.number(defaults));
        return word && word->flagWord ? QLatin1String(word->flagWord) : QString();
    }
    if (choice.kind == TChoiceKind::Number)
        return QString::number(choice.access.number(defaults));
    return choice.access.text(defaults);
}

// Only the scale has a list, and it depends on the model in `choices`; an empty list means the
// choice's minimum and maximum apply.
QList<int> allowedNumbers(const TChoiceDescription& choice, const TOptionChoices& choices)
{
    if (choice.field == TChoiceField::Scale)
        return ScalesOffered(choices.model);
    return {};
}

} // namespace

// The table is built on the first call only and lives until the program ends, so references into
// it stay valid.
const TOptionDescription& OptionDescription()
{
    static const TOptionDescription description = programDescription();
    return description;
}

// `field` must have a row in `description`: there is no result for none, as the iterator found is
// dereferenced as it is.
const TChoiceDescription& ChoiceOf(TChoiceField field, const TOptionDescription& description)
{
    return *std::find_if(description.begin(), description.end(),
                         [field](const TChoiceDescription& row) { return row.field == field; });
}

// The first word with that value wins; the pointer leads into choice.words and lives as long as
// the description.
const TChoiceWord* WordOf(const TChoiceDescription& choice, int value)
{
    const auto at = std::find_if(choice.words.begin(), choice.words.end(),
                                 [value](const TChoiceWord& word) { return word.value == value; });
    return at == choice.words.end() ? nullptr : &*at;
}

// `values` must not be empty. {2, 3, 4} gives "2, 3 or 4", {2, 3} gives "2 or 3", {2} gives "2".
QString ListText(const QList<int>& values)
{
    QStringList numbers;
    for (const int number : values)
        numbers << QString::number(number);
    const QString last = numbers.takeLast();
    return numbers.isEmpty() ? last
                             : numbers.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The list is taken for default choices, so the scales shown are those of the default model; a
// choice without a list gives its range, as "1 to 100" for the JPEG quality.
QString RangeText(const TChoiceDescription& choice)
{
    if (const QList<int> allowed = allowedNumbers(choice, TOptionChoices()); !allowed.isEmpty())
        return ListText(allowed);
    return QStringLiteral("%1 to %2").arg(choice.minimum).arg(choice.maximum);
}

// Empty is returned only for a whole number inside the range: "101" for the JPEG quality, or "abc"
// for which toInt fails, gives the message with 1, 100 and the text given.
QString NumberFault(const TChoiceDescription& choice, const QString& name, const QString& value)
{
    bool number = false;
    const int given = value.toInt(&number);
    if (number && given >= choice.minimum && given <= choice.maximum)
        return {};
    return FillTemplate(
        TranslateText("%s must be a whole number from %s to %s, not \"%s\""),
        {name, QString::number(choice.minimum), QString::number(choice.maximum), value});
}

// `words` are joined with ", " as given, so the message lists them in the order of the caller's
// list.
QString WordFault(const QString& name, const QStringList& words, const QString& value)
{
    return FillTemplate(TranslateText("%s must be one of %s, not \"%s\""),
                        {name, words.join(QStringLiteral(", ")), value});
}

// Nothing stored gives neither value nor fault, leaving the caller's default in place.
TStoredValue StoredValueOf(const TChoiceDescription& choice, const QString& stored)
{
    if (stored.isEmpty())
        return {};
    const QString name = QLatin1String(choice.key);
    // For a choice with a list, any whole number is returned as it is; only text that is no number
    // gives a fault, which lists the offered numbers.
    if (choice.kind == TChoiceKind::Number) {
        if (const QList<int> allowed = allowedNumbers(choice, TOptionChoices());
            !allowed.isEmpty()) {
            bool number = false;
            const int value = stored.toInt(&number);
            if (number)
                return {value, {}};
            QStringList numbers;
            for (const int offered : allowed)
                numbers << QString::number(offered);
            return {std::nullopt, WordFault(name, numbers, stored)};
        }
        if (const QString fault = NumberFault(choice, name, stored); !fault.isEmpty())
            return {std::nullopt, fault};
        // Already checked by NumberFault, so this conversion succeeds.
        return {stored.toInt(), {}};
    }
    QStringList words;
    // Words match their stored form exactly, case included; the fault lists every stored word in
    // the row's order.
    for (const TChoiceWord& word : choice.words) {
        if (stored == QLatin1String(word.stored))
            return {word.value, {}};
        words << QLatin1String(word.stored);
    }
    return {std::nullopt, WordFault(name, words, stored)};
}

// A value that no word stands for is kept as empty text, which StoredValueOf reads back as nothing
// stored.
QString StoredTextOf(const TChoiceDescription& choice, const TOptionChoices& choices)
{
    switch (choice.kind) {
    case TChoiceKind::Words: {
        const TChoiceWord* word = WordOf(choice, choice.access.number(choices));
        return word ? QLatin1String(word->stored) : QString();
    }
    case TChoiceKind::Number:
        return QString::number(choice.access.number(choices));
    case TChoiceKind::Text:
    case TChoiceKind::Folder:
    case TChoiceKind::Model:
        break;
    }
    return choice.access.text(choices);
}

// Needs compare ints, so every kind of choice is brought to one here.
int NumberOf(const TChoiceDescription& choice, const TOptionChoices& choices)
{
    // A text counts as 0 while empty and 1 once given, for the choices that need one.
    if (choice.access.number)
        return choice.access.number(choices);
    return choice.access.text(choices).isEmpty() ? 0 : 1;
}

// A choice without needs always counts. Each need's other choice is looked up in the program's own
// table, not in a description passed elsewhere. For the folder structure with copies and a folder
// given, the action is CreateCopies and the destination 1, so both needs are met.
bool NeedsMet(const TChoiceDescription& choice, const TOptionChoices& choices)
{
    return std::all_of(choice.needs.begin(), choice.needs.end(), [&](const TChoiceNeed& need) {
        const int value = NumberOf(ChoiceOf(need.field), choices);
        return std::find(need.values.begin(), need.values.end(), value) != need.values.end();
    });
}

// A row with its own flag gives one line, as "--type artwork|photo" or "--quality N" followed by
// its help with "{default}" and "{range}" filled in; then each word with a flag of its own gives a
// line, marked "(the default)" when its value is the default's.
QString OptionsHelp(const TOptionDescription& description)
{
    QStringList lines;
    const TOptionChoices defaults;
    for (const TChoiceDescription& choice : description) {
        if (choice.flag) {
            QString flag = QLatin1String(choice.flag) + QLatin1Char(' ');
            if (choice.valueName) {
                flag += QLatin1String(choice.valueName);
            } else {
                QStringList words;
                for (const TChoiceWord& word : choice.words)
                    words << QLatin1String(word.flagWord);
                flag += words.join(QLatin1Char('|'));
            }
            lines << helpLine(flag, QString::fromLatin1(choice.help)
                                        .replace(QStringLiteral("{default}"), defaultText(choice))
                                        .replace(QStringLiteral("{range}"), RangeText(choice)));
        }
        for (const TChoiceWord& word : choice.words) {
            if (!word.flag)
                continue;
            QString text = QString::fromLatin1(word.flagHelp);
            if (word.value == choice.access.number(defaults))
                text += QStringLiteral(" (the default)");
            lines << helpLine(QLatin1String(word.flag), text);
        }
    }
    return lines.join(QLatin1Char('\n'));
}
