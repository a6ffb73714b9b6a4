// Each choice of the options page described once: how settings.ini keeps it, the values it allows,
// its flag of grandora-batch, its captions on the page, and the choices it depends on. Reading and
// writing settings.ini, the flags with their refusals and --help, and the page's items and
// captions all follow this table. No widgets.
#pragma once

#include "optionchoices.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How a choice's value is written down.
enum class TChoiceKind {
    Words,  // one of a few values, each with its own stored word, flag word and caption
    Number, // a whole number in a range
    Text,   // free text, taken as typed
    Folder, // a folder; empty for none
    Model,  // the name of a model, looked up among those offered
};

// One value of a choice of words.
struct TChoiceWord {
    int value;            // the enum's value, or 0 and 1 for false and true
    const char* stored;   // in settings.ini
    const char* flagWord; // after the choice's flag ("--format png"); nullptr: none
    const char* flag;     // a flag of its own that picks it ("--replace"); nullptr: none
    const char* flagHelp; // what --help says of that flag
    const char* caption;  // on the page, a key of the language files; nullptr: its own word
};

// A choice that counts only while another has one of `values`: the page greys it otherwise, and
// grandora-batch refuses its flag with `refusal` (a key of the language files; nullptr: the flag
// is let pass). Its "%s" is the flag refused, or with `namesOther` the other choice's word.
struct TChoiceNeed {
    TChoiceField field;
    std::vector<int> values;
    const char* refusal;
    bool namesOther = false;
};

// Reads and writes one choice of TOptionChoices. Words and numbers go through `number`, the
// others through `text`.
struct TChoiceAccess {
    int (*number)(const TOptionChoices&) = nullptr;
    void (*setNumber)(TOptionChoices&, int) = nullptr;
    QString (*text)(const TOptionChoices&) = nullptr;
    void (*setText)(TOptionChoices&, const QString&) = nullptr;
};

struct TChoiceDescription {
    TChoiceField field;
    const char* key; // in settings.ini
    TChoiceKind kind;
    TChoiceAccess access;
    std::vector<TChoiceWord> words = {}; // Words only
    int minimum = 0;                     // Number only: the range, where the choice fixes it
    int maximum = 0;
    const char* flag = nullptr;      // the flag that takes the value; nullptr: flags per word
    const char* valueName = nullptr; // its value in --help ("N"); nullptr: its words
    // --help's line after the flag: "{default}" stands for the default, "{range}" for the values
    // allowed; a line break continues under the line's text.
    const char* help = nullptr;
    const char* label = nullptr;   // the caption of its label on the page; nullptr: none
    const char* toolTip = nullptr; // what the label and its control say of it; nullptr: none
    std::vector<TChoiceNeed> needs = {};
    // Why two of its words' own flags cannot be given together; nullptr: none has two.
    const char* contradiction = nullptr;
};

using TOptionDescription = std::vector<TChoiceDescription>;

// The program's choices, in the order --help lists them.
const TOptionDescription& OptionDescription();
// The row of `field` in `description`.
const TChoiceDescription& ChoiceOf(TChoiceField field,
                                   const TOptionDescription& description = OptionDescription());

// The word of a choice of words that stands for `value`; nullptr when none does.
const TChoiceWord* WordOf(const TChoiceDescription& choice, int value);

// The allowed numbers as people read them: "1 to 100"; "2, 3 or 4" for a list.
QString RangeText(const TChoiceDescription& choice);
QString ListText(const QList<int>& values);

// Why `value` is not a whole number of `choice`'s range, in the words that grandora-batch and
// the settings reader both use, `name` being the flag or the settings key; empty when it is.
QString NumberFault(const TChoiceDescription& choice, const QString& name, const QString& value);
// Why `value` names no word of `choice`, `name` and `words` as the reader knows them.
QString WordFault(const QString& name, const QStringList& words, const QString& value);

// The value `stored` stands for in settings.ini, or why it is not one: a stored word, or a number
// in range. Only for Words and Number.
struct TStoredValue {
    std::optional<int> value;
    QString fault; // empty when nothing is stored or it is a value
};
TStoredValue StoredValueOf(const TChoiceDescription& choice, const QString& stored);
// What settings.ini keeps for `choice` of `choices`.
QString StoredTextOf(const TChoiceDescription& choice, const TOptionChoices& choices);

// The choice's value in `choices` where it is a word or a number.
int NumberOf(const TChoiceDescription& choice, const TOptionChoices& choices);

// Whether `choices` give each choice that `choice` needs one of the values it needs.
bool NeedsMet(const TChoiceDescription& choice, const TOptionChoices& choices);

// The options of --help for `description`, each line as the rest of --help writes it.
QString OptionsHelp(const TOptionDescription& description = OptionDescription());
