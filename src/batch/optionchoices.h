// The options page as a value, also for batches run without the window: what the user chose, how
// each choice is kept in settings.ini, which choices the others allow, and the batch options they
// make. No widgets.
#pragma once

#include "batchoptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

struct TOptionChoices {
    TImageType imageType = TImageType::Artwork;
    // A model chosen in place of the image type's model; none chosen: the image type and the
    // speed pick it.
    TModel model = {};
    TAction action = TAction::CreateCopies;
    // Copies go beside their originals unless a folder is chosen; an empty folder chooses none.
    bool besideOriginals = true;
    QString destinationFolder;
    TDisposal disposal = TDisposal::RecycleBin;
    int scale = 4; // 2, 3 or 4, or what a chosen model offers (ScalesOffered)
    TOutputFormat outputFormat = TOutputFormat::SameAsOriginal;
    int jpegQuality = 90; // 1 to 100
    // The speed the user chose. It outlasts an image type without a fast model, so that going
    // back to a type with one brings Fast back.
    TSpeed speed = TSpeed::BestQuality;
    // Each computer picks its engine until the user says otherwise.
    TEngine engine = TEngine::Automatic;
    bool keepMetadata = true;
    bool keepFolderStructure = true;
    QString copyName = QStringLiteral("{name}");
    TNameTaken whenNameTaken = TNameTaken::AddNumber;

    bool operator==(const TOptionChoices&) const = default;
};

// One choice of the page; each is kept under its own key.
enum class TChoiceField {
    ImageType,
    Model,
    Action,
    Destination,
    Disposal,
    Scale,
    OutputFormat,
    JpegQuality,
    Speed,
    Engine,
    KeepMetadata,
    KeepFolderStructure,
    CopyName,
    WhenNameTaken
};

// The choices that settings.ini holds, read key by key through `read` (empty: not stored), as
// OptionDescription says. A value that names nothing leaves the default, and `refused`, when
// given, gets why in grandora-batch's words. Without a stored image type, a new user starts with
// one whose model is in `upscalerFolder`. A destination is only taken while it is a folder. A
// chosen model is looked up among the models offered now (ListModels, with the answers cached so
// far); one that is gone reads as none, and `goneModel`, when given, gets its name.
TOptionChoices LoadChoices(const std::function<QString(const QString&)>& read,
                           const QString& upscalerFolder, QString* goneModel = nullptr,
                           QStringList* refused = nullptr);
// What the status bar says when the chosen model `name` is gone.
QString GoneModelNote(const QString& name);
// The key of settings.ini and the value that keep `field` of `choices`. "Beside the originals"
// is kept as an empty destination.
std::pair<QString, QString> StoredChoice(const TOptionChoices& choices, TChoiceField field);

// What the choices allow of the others.
struct TOptionRules {
    bool disposalShown = false;      // what happens to originals, only when they are replaced
    bool destinationEnabled = false; // a folder, for copies only
    bool formatEnabled = false;      // a replaced original keeps its own format
    bool qualityEnabled = false;     // for JPEG copies only
    bool fastOffered = false;        // where the image type has a fast model
    // A chosen model decides what the image type and speed would: they have no say then.
    bool imageTypeEnabled = true;
    QList<int> scales;
    // Only copies in a destination folder can mirror a tree; beside the originals they are in it.
    bool folderStructureEnabled = false;
    bool copyNamingEnabled = false; // copy name and name-taken choice: copies only
    TSpeed shownSpeed = TSpeed::BestQuality;
};
TOptionRules OptionRulesOf(const TOptionChoices& choices, bool fastModelInstalled);

// An image type as the options page offers it: its caption, and where its model is not in
// `upscalerFolder`, "(model not installed)" after it and a tooltip that names the missing files and
// the folder they go in.
struct TImageTypeItem {
    QString caption;
    QString toolTip; // empty when the model is installed
};
TImageTypeItem ImageTypeItemOf(TImageType type, const QString& upscalerFolder);
// Why Speed offers no Fast for the image type: the fast model's missing files and their folder;
// empty when it is installed.
QString NoFastModelTip(TImageType type, int scale, const QString& upscalerFolder);

// Why the image type and speed are off while a model is chosen.
QString ModelDecidesTip();

// What a batch started with `choices` does, with the upscaler and its models in `upscalerFolder`.
// A scale that the chosen model does not offer becomes the model's own.
TBatchOptions BatchOptionsOf(const TOptionChoices& choices, const QString& upscalerFolder);
