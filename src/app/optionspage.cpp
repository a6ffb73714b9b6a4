/*
 * Shows the batch choices as a grid of labelled controls, read back by choices() and written by
 * setChoices(). A user's edit goes through edited(), which reapplies the rules and then emits
 * choiceEdited for the field. The destination, JPEG quality and copy name instead restart a
 * single-shot timer that emits after a typing pause, and flushPendingEdits sends any pending ones
 * at once. applyRules recomputes enabled, visible and tip state and the offered scales from the
 * current choices, and it runs after every change, probe answer and lock. Scale and speed are kept
 * apart in scaleChoice_ and speedChoice_, because the rules may show another value than the one
 * the user picked.
 */
#include "optionspage.h"

#include "batch/choicedescription.h"
#include "batch/copynaming.h"
#include "batch/modelcatalog.h"
#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "imagelist.h"
#include "modelbox.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "widgetkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>
#include <optional>

namespace
{

template <typename T> void selectItem(QComboBox* box, T value)
{
    // Programmatic selection must not look like the user's edit; a value with no item makes
    // findData return -1, which leaves the box with no selection.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(static_cast<int>(value)));
}

// One item per word of the choice, carrying its value; captions come with translate().
void addItems(QComboBox* box, TChoiceField field)
{
    for (const TChoiceWord& word : ChoiceOf(field).words)
        box->addItem(QString(), word.value);
}

// The caption of a word in the loaded language; a word without one is shown as it is stored.
QString captionOf(const TChoiceWord& word)
{
    return word.caption ? TranslateText(word.caption) : QLatin1String(word.stored);
}

void translateItems(QComboBox* box, TChoiceField field)
{
    const TChoiceDescription& choice = ChoiceOf(field);
    // The items come from addItems with the same field, so each stored value names a word of that
    // choice.
    for (int item = 0; item < box->count(); ++item)
        box->setItemText(item, captionOf(*WordOf(choice, box->itemData(item).toInt())));
}

QString labelOf(TChoiceField field)
{
    return TranslateText(ChoiceOf(field).label);
}

QString toolTipOf(TChoiceField field)
{
    return TranslateText(ChoiceOf(field).toolTip);
}

template <typename T> T itemOf(const QComboBox* box, T fallback)
{
    // An empty box, such as scaleBox_ when no scale is offered, has index -1 and yields the
    // fallback.
    return box->currentIndex() >= 0 ? static_cast<T>(box->currentData().toInt()) : fallback;
}

// The lines `label` takes at `width`, or none when a word is too long for it.
std::optional<int> linesAt(const QLabel* label, int width)
{
    const QFontMetrics metrics(label->font());
    // The height is practically unbounded, so only the width limits the wrapping; a word wider
    // than `width` makes the rectangle wider than asked.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2),
                             Qt::TextWordWrap | Qt::TextShowMnemonic, label->text());
    if (needed.width() > width)
        return std::nullopt;
    // For example, a height of 34 with a line spacing of 17 gives 2 lines.
    return qRound(static_cast<double>(needed.height()) / metrics.lineSpacing());
}

// The least width of the browse and models-folder buttons; translate widens both alike when a
// caption needs more.
constexpr int browseWidth = 110;

// A typed value counts once the typing pauses this long.
constexpr int typingPauseMs = 500;

} // namespace

OptionsPage::OptionsPage(const QString& upscalerFolder, QWidget* parent)
    : QWidget(parent), upscalerFolder_(upscalerFolder)
{
    setObjectName(QStringLiteral("optionsPage"));
    createControls();
    // Each typed field has its own single-shot timer, and restarting it on every change means only
    // the last value of a burst is emitted.
    destinationPause_ = new QTimer(this);
    destinationPause_->setObjectName(QStringLiteral("destinationPause"));
    destinationPause_->setSingleShot(true);
    destinationPause_->setInterval(typingPauseMs);
    connect(destinationPause_, &QTimer::timeout, this,
            [this] { emit choiceEdited(TChoiceField::Destination); });
    qualityPause_ = new QTimer(this);
    qualityPause_->setObjectName(QStringLiteral("qualityPause"));
    qualityPause_->setSingleShot(true);
    qualityPause_->setInterval(typingPauseMs);
    connect(qualityPause_, &QTimer::timeout, this,
            [this] { emit choiceEdited(TChoiceField::JpegQuality); });
    copyNamePause_ = new QTimer(this);
    copyNamePause_->setObjectName(QStringLiteral("copyNamePause"));
    copyNamePause_->setSingleShot(true);
    copyNamePause_->setInterval(typingPauseMs);
    connect(copyNamePause_, &QTimer::timeout, this,
            [this] { emit choiceEdited(TChoiceField::CopyName); });

    connect(backButton_, &QPushButton::clicked, this, &OptionsPage::backRequested);
    connect(startStopButton_, &QPushButton::clicked, this, &OptionsPage::startStopRequested);
    connect(previewButton_, &QPushButton::clicked, this, [this] {
        // Values still waiting for their pause are emitted before the preview is asked for, so the
        // preview sees what was typed.
        flushPendingEdits();
        emit previewRequested();
    });
    connect(browseButton_, &QPushButton::clicked, this, &OptionsPage::browseDestination);
    connect(imageTypeBox_, &QComboBox::activated, this,
            [this] { edited(TChoiceField::ImageType); });
    // A new model may offer other scales. For example, with 4x shown and a model offering only 2x,
    // showScales falls back to 2x and Scale is emitted as well. scaleChoice_ stays 4, so 4x
    // returns with a model that offers it.
    connect(modelBox_, &QComboBox::activated, this, [this] {
        const int shown = itemOf(scaleBox_, scaleChoice_);
        edited(TChoiceField::Model);
        // The scale the batch takes, where the model does not offer the one shown before.
        if (itemOf(scaleBox_, scaleChoice_) != shown)
            emit choiceEdited(TChoiceField::Scale);
    });
    // An answer may change the chosen model's scales and fault, which the rules show.
    connect(modelBox_, &ModelBox::modelChecked, this, &OptionsPage::applyRules);
    connect(modelsFolderButton_, &QPushButton::clicked, this, &OptionsPage::openModelsFolder);
    connect(actionBox_, &QComboBox::activated, this, [this] { edited(TChoiceField::Action); });
    // Whether the tree can be kept depends on the text, so the rules follow every keystroke.
    connect(destinationBox_, &QComboBox::editTextChanged, this, [this] {
        destinationPause_->start();
        applyRules();
    });
    connect(keepFolderStructureBox_, &QCheckBox::clicked, this,
            [this] { edited(TChoiceField::KeepFolderStructure); });
    // textEdited fires only for the user's typing, so setChoices writing the name does not start
    // the pause.
    connect(copyNameEdit_, &QLineEdit::textEdited, copyNamePause_, qOverload<>(&QTimer::start));
    connect(nameTakenBox_, &QComboBox::activated, this,
            [this] { edited(TChoiceField::WhenNameTaken); });
    connect(recycleOriginalsButton_, &QRadioButton::clicked, this,
            [this] { edited(TChoiceField::Disposal); });
    connect(deleteOriginalsButton_, &QRadioButton::clicked, this,
            [this] { edited(TChoiceField::Disposal); });
    connect(scaleBox_, &QComboBox::activated, this, [this] {
        // Remembered apart from the box, which applyRules refills with each change of model.
        scaleChoice_ = itemOf(scaleBox_, scaleChoice_);
        edited(TChoiceField::Scale);
    });
    connect(formatBox_, &QComboBox::activated, this,
            [this] { edited(TChoiceField::OutputFormat); });
    // valueChanged fires for setValue too, which is why setChoices blocks the box's signals.
    connect(qualityBox_, &QSpinBox::valueChanged, qualityPause_, qOverload<>(&QTimer::start));
    connect(speedBox_, &QComboBox::activated, this, [this] {
        // The box may later show the rules' speed instead, but choices() reports this one.
        speedChoice_ = itemOf(speedBox_, TSpeed::BestQuality);
        edited(TChoiceField::Speed);
    });
    connect(engineBox_, &QComboBox::activated, this, [this] { edited(TChoiceField::Engine); });
    connect(keepMetadataBox_, &QCheckBox::clicked, this,
            [this] { edited(TChoiceField::KeepMetadata); });
    // Default choices until the caller sets its own; item captions stay empty until translate().
    setChoices(TOptionChoices());
}

void OptionsPage::createControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* options = new QWidget(this);
    auto* grid = new QGridLayout(options);
    // Kept so that minimumSizeHint can add the grid's vertical spacing for the hidden rows.
    optionsGrid_ = grid;
    grid->setContentsMargins(16, 20, 16, 8);
    grid->setHorizontalSpacing(10);
    // Tight enough that every option fits the window's smallest height.
    grid->setVerticalSpacing(8);
    auto makeLabel = [&](const char* name) {
        auto* label = new QLabel(options);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    auto makeCombo = [&](const char* name, bool editable) {
        auto* combo = new QComboBox(options);
        combo->setObjectName(QLatin1String(name));
        combo->setEditable(editable);
        // With NoInsert, a typed destination never becomes an item, so item 0 stays the only one.
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    };
    auto makeRadio = [&](const char* name) {
        auto* radio = new QRadioButton(options);
        radio->setObjectName(QLatin1String(name));
        return radio;
    };
    imageTypeLabel_ = makeLabel("imageTypeLabel");
    actionLabel_ = makeLabel("actionLabel");
    destinationLabel_ = makeLabel("destinationLabel");
    originalFilesLabel_ = makeLabel("originalFilesLabel");
    imageTypeBox_ = makeCombo("imageTypeBox", false);
    addItems(imageTypeBox_, TChoiceField::ImageType);
    modelLabel_ = makeLabel("modelLabel");
    modelBox_ = new ModelBox(upscalerFolder_, options);
    modelLabel_->setBuddy(modelBox_);
    modelsFolderButton_ = makeButton(options, "modelsFolderButton", "folder", browseWidth);
    actionBox_ = makeCombo("actionBox", false);
    addItems(actionBox_, TChoiceField::Action);
    destinationBox_ = makeCombo("destinationBox", true);
    // Its one item stands for "beside the originals"; any other text is a folder.
    destinationBox_->addItem(QString());
    browseButton_ = makeButton(options, "browseButton", "folder", browseWidth);
    recycleOriginalsButton_ = makeRadio("recycleOriginalsButton");
    deleteOriginalsButton_ = makeRadio("deleteOriginalsButton");
    scaleLabel_ = makeLabel("scaleLabel");
    formatLabel_ = makeLabel("formatLabel");
    qualityLabel_ = makeLabel("qualityLabel");
    speedLabel_ = makeLabel("speedLabel");
    engineLabel_ = makeLabel("engineLabel");
    scaleBox_ = makeCombo("scaleBox", false);
    formatBox_ = makeCombo("formatBox", false);
    addItems(formatBox_, TChoiceField::OutputFormat);
    qualityBox_ = new QSpinBox(options);
    qualityBox_->setObjectName(QStringLiteral("qualityBox"));
    qualityBox_->setRange(ChoiceOf(TChoiceField::JpegQuality).minimum,
                          ChoiceOf(TChoiceField::JpegQuality).maximum);
    speedBox_ = makeCombo("speedBox", false);
    addItems(speedBox_, TChoiceField::Speed);
    engineBox_ = makeCombo("engineBox", false);
    addItems(engineBox_, TChoiceField::Engine);
    keepMetadataBox_ = new QCheckBox(options);
    keepMetadataBox_->setObjectName(QStringLiteral("keepMetadataBox"));
    keepFolderStructureBox_ = new QCheckBox(options);
    keepFolderStructureBox_->setObjectName(QStringLiteral("keepFolderStructureBox"));
    copyNameLabel_ = makeLabel("copyNameLabel");
    copyNameEdit_ = new QLineEdit(options);
    copyNameEdit_->setObjectName(QStringLiteral("copyNameEdit"));
    nameTakenLabel_ = makeLabel("nameTakenLabel");
    // Too long for one line beside the others in most languages.
    nameTakenLabel_->setWordWrap(true);
    nameTakenBox_ = makeCombo("nameTakenBox", false);
    addItems(nameTakenBox_, TChoiceField::WhenNameTaken);
    copyNameLabel_->setBuddy(copyNameEdit_);
    nameTakenLabel_->setBuddy(nameTakenBox_);
    // Their accelerators reach the controls beside them.
    scaleLabel_->setBuddy(scaleBox_);
    formatLabel_->setBuddy(formatBox_);
    qualityLabel_->setBuddy(qualityBox_);
    speedLabel_->setBuddy(speedBox_);
    engineLabel_->setBuddy(engineBox_);

    grid->addWidget(imageTypeLabel_, 0, 0);
    grid->addWidget(imageTypeBox_, 0, 1, 1, 2);
    grid->addWidget(modelLabel_, 1, 0);
    grid->addWidget(modelBox_, 1, 1);
    grid->addWidget(modelsFolderButton_, 1, 2);
    grid->addWidget(actionLabel_, 2, 0);
    grid->addWidget(actionBox_, 2, 1, 1, 2);
    grid->addWidget(destinationLabel_, 3, 0);
    grid->addWidget(destinationBox_, 3, 1);
    grid->addWidget(browseButton_, 3, 2);
    grid->addWidget(keepFolderStructureBox_, 4, 1, 1, 2);
    grid->addWidget(originalFilesLabel_, 5, 0);
    grid->addWidget(recycleOriginalsButton_, 5, 1, 1, 2);
    grid->addWidget(deleteOriginalsButton_, 6, 1, 1, 2);
    grid->addWidget(copyNameLabel_, 7, 0);
    grid->addWidget(copyNameEdit_, 7, 1, 1, 2);
    grid->addWidget(nameTakenLabel_, 8, 0);
    grid->addWidget(nameTakenBox_, 8, 1, 1, 2);
    grid->addWidget(scaleLabel_, 9, 0);
    grid->addWidget(scaleBox_, 9, 1, 1, 2);
    grid->addWidget(formatLabel_, 10, 0);
    grid->addWidget(formatBox_, 10, 1, 1, 2);
    grid->addWidget(qualityLabel_, 11, 0);
    // The spin box takes its own width at the left of column 1 rather than spanning both columns.
    grid->addWidget(qualityBox_, 11, 1, Qt::AlignLeft);
    grid->addWidget(speedLabel_, 12, 0);
    grid->addWidget(speedBox_, 12, 1, 1, 2);
    grid->addWidget(engineLabel_, 13, 0);
    grid->addWidget(engineBox_, 13, 1, 1, 2);
    grid->addWidget(keepMetadataBox_, 14, 1, 1, 2);
    // Column 1 takes the spare width, so labels and buttons keep theirs.
    grid->setColumnStretch(1, 1);
    // Top to bottom, left to right, whichever of the controls show.
    QWidget* order[] = {imageTypeBox_,
                        modelBox_,
                        modelsFolderButton_,
                        actionBox_,
                        destinationBox_,
                        browseButton_,
                        keepFolderStructureBox_,
                        recycleOriginalsButton_,
                        deleteOriginalsButton_,
                        copyNameEdit_,
                        nameTakenBox_,
                        scaleBox_,
                        formatBox_,
                        qualityBox_,
                        speedBox_,
                        engineBox_,
                        keepMetadataBox_};
    // Each control is chained to the one after it.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // An empty stretching row below the last option keeps the options packed at the top.
    grid->setRowStretch(15, 1);
    layout->addWidget(options, 1);

    QWidget* bottom = makeBar(this, "startBar", 35);
    backButton_ = makeButton(bottom, "backButton", "previous", 134);
    previewButton_ = makeButton(bottom, "previewButton", "preview", 134);
    startStopButton_ = makeButton(bottom, "startStopButton", "tick_button", 134);
    bottom->layout()->addWidget(backButton_);
    // The stretch puts Back at the left and Preview and Start at the right.
    static_cast<QHBoxLayout*>(bottom->layout())->addStretch();
    bottom->layout()->addWidget(previewButton_);
    bottom->layout()->addWidget(startStopButton_);
    layout->addWidget(bottom);
}

void OptionsPage::translate()
{
    const std::pair<QLabel*, TChoiceField> labels[] = {
        {imageTypeLabel_, TChoiceField::ImageType},
        {modelLabel_, TChoiceField::Model},
        {actionLabel_, TChoiceField::Action},
        {destinationLabel_, TChoiceField::Destination},
        {originalFilesLabel_, TChoiceField::Disposal},
        {scaleLabel_, TChoiceField::Scale},
        {formatLabel_, TChoiceField::OutputFormat},
        {qualityLabel_, TChoiceField::JpegQuality},
        {speedLabel_, TChoiceField::Speed},
        {engineLabel_, TChoiceField::Engine},
        {copyNameLabel_, TChoiceField::CopyName},
        {nameTakenLabel_, TChoiceField::WhenNameTaken}};
    for (const auto& [label, field] : labels)
        label->setText(labelOf(field));
    // Run after the labels have their new texts, since it measures them.
    fitLabelColumn();
    // Read before the captions change: choices() recognises "beside the originals" by comparing
    // the text with item 0's caption.
    const TOptionChoices current = choices();
    translateItems(actionBox_, TChoiceField::Action);
    {
        // A new caption is no choice of the user's: nothing may be stored for it.
        const QSignalBlocker quiet(destinationBox_);
        // Word 0 of the destination choice is the caption of item 0.
        destinationBox_->setItemText(0, captionOf(ChoiceOf(TChoiceField::Destination).words[0]));
    }
    modelBox_->translate();
    translateItems(formatBox_, TChoiceField::OutputFormat);
    translateItems(speedBox_, TChoiceField::Speed);
    translateItems(engineBox_, TChoiceField::Engine);
    const TChoiceDescription& disposal = ChoiceOf(TChoiceField::Disposal);
    recycleOriginalsButton_->setText(
        captionOf(*WordOf(disposal, static_cast<int>(TDisposal::RecycleBin))));
    deleteOriginalsButton_->setText(
        captionOf(*WordOf(disposal, static_cast<int>(TDisposal::DeletePermanently))));
    keepMetadataBox_->setText(labelOf(TChoiceField::KeepMetadata));
    keepFolderStructureBox_->setText(labelOf(TChoiceField::KeepFolderStructure));
    copyNameEdit_->setToolTip(FillTemplate(
        TranslateText("Fields: %s. The extension follows the output format."), {CopyNameFields()}));
    translateItems(nameTakenBox_, TChoiceField::WhenNameTaken);
    // The label says what its option does; so does the control, unless something is amiss there.
    for (const auto& [label, field] : labels) {
        if (ChoiceOf(field).toolTip)
            label->setToolTip(wrappingTip(toolTipOf(field)));
    }
    // These controls show their label's tip; applyRules gives the other controls their own tips
    // where something is amiss.
    const std::pair<QLabel*, QWidget*> explained[] = {{actionLabel_, actionBox_},
                                                      {scaleLabel_, scaleBox_},
                                                      {engineLabel_, engineBox_},
                                                      {nameTakenLabel_, nameTakenBox_}};
    for (const auto& [label, control] : explained)
        control->setToolTip(label->toolTip());
    keepMetadataBox_->setToolTip(toolTipOf(TChoiceField::KeepMetadata));
    browseButton_->setText(TranslateText("B&rowse..."));
    modelsFolderButton_->setText(TranslateText("Mode&ls Folder..."));
    modelsFolderButton_->setToolTip(wrappingTip(
        FillTemplate(TranslateText("Open the folder of your own models, %s: each model is a "
                                   ".param and a .bin file of the same name"),
                     {UserModelFolder()})));
    // The design's width, or what the caption needs where that is more; both buttons alike.
    const int buttonWidth = std::max(
        {browseWidth, browseButton_->sizeHint().width(), modelsFolderButton_->sizeHint().width()});
    browseButton_->setFixedWidth(buttonWidth);
    modelsFolderButton_->setFixedWidth(buttonWidth);
    backButton_->setText(TranslateText("&Back"));
    previewButton_->setText(TranslateText("Pre&view"));
    previewButton_->setToolTip(
        TranslateText("Enlarge a small part of the image with these options and compare it"));
    // Gives the start button its caption and icon in the new language.
    setRunning(false);
    // The caption of "beside the originals" has changed with the language.
    setChoices(current);
}

void OptionsPage::fitLabelColumn()
{
    // English fits the narrowest column; other languages widen it, up to what leaves the controls
    // their room, rather than shrink a label's font.
    const int narrowest = scaleDimension(105);
    const int widest = scaleDimension(190);
    QLabel* const oneLine[] = {imageTypeLabel_,     modelLabel_,    actionLabel_, destinationLabel_,
                               originalFilesLabel_, copyNameLabel_, scaleLabel_,  formatLabel_,
                               qualityLabel_,       speedLabel_,    engineLabel_};
    int width = narrowest;
    for (QLabel* label : oneLine) {
        // Reset to the page's font first, so that a font shrunk for an earlier language is
        // measured again at full size.
        label->setFont(font());
        width = std::max(
            width, QFontMetrics(label->font()).size(Qt::TextShowMnemonic, label->text()).width());
    }
    // The question wraps, into two lines at most: a third holds a lonely word or two.
    nameTakenLabel_->setFont(font());
    const auto fitsTwoLines = [this](int at) {
        const std::optional<int> lines = linesAt(nameTakenLabel_, at);
        return lines && *lines <= 2;
    };
    // Widened a pixel at a time. For example, if the question takes three lines at 105 and two at
    // 140, the column becomes 140.
    while (width < widest && !fitsTwoLines(width))
        ++width;
    // A one-line label may already have made the column wider than the widest allowed; it is cut
    // back here and that label's font is shrunk below.
    width = std::min(width, widest);
    QFont wrapped = nameTakenLabel_->font();
    // If the question still needs more than two lines at the widest column, or has a word too long
    // for it, its font shrinks a point at a time, to no less than 1.
    while (wrapped.pointSize() > 1 && !fitsTwoLines(width)) {
        wrapped.setPointSize(wrapped.pointSize() - 1);
        nameTakenLabel_->setFont(wrapped);
    }
    nameTakenLabel_->setFixedWidth(width);
    // Its row keeps both lines however small the window.
    nameTakenLabel_->setMinimumHeight(nameTakenLabel_->heightForWidth(width));
    for (QLabel* label : oneLine) {
        // Every one-line label gets the same fixed width, so the controls line up in one column.
        shrinkFontToFit(label, width);
        label->setFixedWidth(width);
    }
}

void OptionsPage::setChoices(const TOptionChoices& choices)
{
    selectItem(imageTypeBox_, choices.imageType);
    // Set before applyRules, which reads the chosen model to decide the scales, the image type and
    // the speed.
    modelBox_->setChosenModel(choices.model);
    selectItem(actionBox_, choices.action);
    {
        // Blocked so that writing the folder neither starts the typing pause nor triggers rules
        // for each change.
        const QSignalBlocker quiet(destinationBox_);
        if (choices.besideOriginals)
            destinationBox_->setCurrentIndex(0);
        else
            destinationBox_->setEditText(choices.destinationFolder);
    }
    (choices.disposal == TDisposal::DeletePermanently ? deleteOriginalsButton_
                                                      : recycleOriginalsButton_)
        ->setChecked(true);
    // The scale box is not set here: applyRules refills it through showScales, which selects
    // scaleChoice_ where it is offered.
    scaleChoice_ = choices.scale;
    selectItem(formatBox_, choices.outputFormat);
    {
        const QSignalBlocker quiet(qualityBox_);
        qualityBox_->setValue(choices.jpegQuality);
    }
    speedChoice_ = choices.speed;
    selectItem(engineBox_, choices.engine);
    keepMetadataBox_->setChecked(choices.keepMetadata);
    keepFolderStructureBox_->setChecked(choices.keepFolderStructure);
    // Only a different name is written, so an unchanged edit is left as it is.
    if (copyNameEdit_->text() != choices.copyName)
        copyNameEdit_->setText(choices.copyName);
    selectItem(nameTakenBox_, choices.whenNameTaken);
    // Runs once, after every control holds the new choices.
    applyRules();
}

TOptionChoices OptionsPage::choices() const
{
    // The defaults serve as the fallbacks for combo boxes that have no selection.
    TOptionChoices choices;
    choices.imageType = itemOf(imageTypeBox_, choices.imageType);
    choices.model = modelBox_->chosenModel();
    choices.action = itemOf(actionBox_, choices.action);
    const QString destination = destinationBox_->currentText();
    // Any text equal to item 0's caption counts as beside the originals, even when it was typed.
    choices.besideOriginals = destination == destinationBox_->itemText(0);
    if (!choices.besideOriginals)
        choices.destinationFolder = destination;
    choices.disposal =
        deleteOriginalsButton_->isChecked() ? TDisposal::DeletePermanently : TDisposal::RecycleBin;
    // The box's scale where one is offered; with the box empty, the user's last choice.
    choices.scale = itemOf(scaleBox_, scaleChoice_);
    choices.outputFormat = itemOf(formatBox_, choices.outputFormat);
    choices.jpegQuality = qualityBox_->value();
    // Taken from speedChoice_ because the box shows the speed the rules allow, which may differ.
    choices.speed = speedChoice_;
    choices.engine = itemOf(engineBox_, choices.engine);
    choices.keepMetadata = keepMetadataBox_->isChecked();
    choices.keepFolderStructure = keepFolderStructureBox_->isChecked();
    choices.copyName = copyNameEdit_->text();
    choices.whenNameTaken = itemOf(nameTakenBox_, choices.whenNameTaken);
    return choices;
}

void OptionsPage::applyRules()
{
    const TOptionChoices current = choices();
    // An empty tip means a fast model is available, which OptionRulesOf receives as a flag.
    const QString noFastModel = NoFastModelTip(current.imageType, current.scale, upscalerFolder_);
    const TOptionRules rules = OptionRulesOf(current, noFastModel.isEmpty());
    // Captions and tips are rebuilt for every image type from the upscaler folder, so the menu
    // follows files added or removed.
    for (int item = 0; item < imageTypeBox_->count(); ++item) {
        const TImageTypeItem shown = ImageTypeItemOf(
            static_cast<TImageType>(imageTypeBox_->itemData(item).toInt()), upscalerFolder_);
        imageTypeBox_->setItemText(item, shown.caption);
        imageTypeBox_->setItemData(item, wrappingTip(shown.toolTip), Qt::ToolTipRole);
    }
    // The current item's own tip, empty when it has none.
    const QString missingModel = imageTypeBox_->currentData(Qt::ToolTipRole).toString();
    const QString modelDecides =
        current.model.chosen() ? wrappingTip(ModelDecidesTip()) : QString();
    // The model's tip comes first, then the item's own tip, and the label's tip only when neither
    // has anything to say.
    imageTypeBox_->setToolTip(!modelDecides.isEmpty()  ? modelDecides
                              : missingModel.isEmpty() ? imageTypeLabel_->toolTip()
                                                       : missingModel);
    modelBox_->setToolTip(current.model.fault.isEmpty() ? modelLabel_->toolTip()
                                                        : wrappingTip(current.model.fault));
    // A lock greys every control; the controls in this list depend on nothing else.
    const bool open = !locked_;
    for (QWidget* control : std::initializer_list<QWidget*>{
             modelBox_, actionBox_, recycleOriginalsButton_, deleteOriginalsButton_, scaleBox_,
             engineBox_, keepMetadataBox_})
        control->setEnabled(open);
    imageTypeBox_->setEnabled(open && rules.imageTypeEnabled);
    showScales(rules.scales);
    // The label and both buttons show and hide together; minimumSizeHint reserves their room while
    // hidden.
    originalFilesLabel_->setVisible(rules.disposalShown);
    recycleOriginalsButton_->setVisible(rules.disposalShown);
    deleteOriginalsButton_->setVisible(rules.disposalShown);
    destinationBox_->setEnabled(open && rules.destinationEnabled);
    browseButton_->setEnabled(open && rules.destinationEnabled);
    keepFolderStructureBox_->setEnabled(open && rules.folderStructureEnabled);
    // Greyed by the rules, it says what it waits for; greyed by a running batch, what it does.
    keepFolderStructureBox_->setToolTip(wrappingTip(
        rules.folderStructureEnabled
            ? toolTipOf(TChoiceField::KeepFolderStructure)
            : TranslateText("Needs a destination folder: create copies and choose the folder "
                            "they go to")));
    for (QWidget* control : std::initializer_list<QWidget*>{copyNameLabel_, copyNameEdit_,
                                                            nameTakenLabel_, nameTakenBox_})
        control->setEnabled(open && rules.copyNamingEnabled);
    // Replacing keeps the original's name, and with it the format that the name promises.
    const QString keepsFormat =
        rules.formatEnabled ? QString()
                            : TranslateText("A replaced original always keeps its own format");
    formatBox_->setEnabled(open && rules.formatEnabled);
    formatBox_->setToolTip(keepsFormat);
    qualityBox_->setEnabled(open && rules.qualityEnabled);
    qualityBox_->setToolTip(keepsFormat);
    // Shows the rules' speed without changing speedChoice_, so the user's speed returns when the
    // rules allow it again.
    selectItem(speedBox_, rules.shownSpeed);
    speedBox_->setEnabled(open && rules.fastOffered);
    speedBox_->setToolTip(!modelDecides.isEmpty() ? modelDecides
                          : noFastModel.isEmpty() ? speedLabel_->toolTip()
                                                  : wrappingTip(noFastModel));
}

void OptionsPage::showScales(const QList<int>& scales)
{
    const QSignalBlocker quiet(scaleBox_);
    // Rebuilt with signals blocked, so clearing and adding items does not count as an edit.
    scaleBox_->clear();
    for (const int scale : scales)
        scaleBox_->addItem(FillTemplate(TranslateText("%sx"), {ShownNumber(scale)}), scale);
    // What the user chose where it is offered, else the most the model gives.
    const int at = scaleBox_->findData(scaleChoice_);
    // For example, with 2x and 4x offered and 3 chosen, 4x is selected; with nothing offered, the
    // index is -1 and choices() falls back to scaleChoice_.
    scaleBox_->setCurrentIndex(at >= 0 ? at : scaleBox_->count() - 1);
}

QSize OptionsPage::minimumSizeHint() const
{
    // Room for the original files' rows even while they are hidden: the window is no smaller for
    // the one action, and does not have to grow by itself for the other.
    QSize size = QWidget::minimumSizeHint();
    if (recycleOriginalsButton_->isHidden())
        size.rheight() += std::max(originalFilesLabel_->sizeHint().height(),
                                   recycleOriginalsButton_->sizeHint().height()) +
                          deleteOriginalsButton_->sizeHint().height() +
                          2 * optionsGrid_->verticalSpacing();
    return size;
}

void OptionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the page shows, the model list is read afresh before the rules apply to it.
    modelBox_->refresh();
    applyRules();
}

void OptionsPage::edited(TChoiceField field)
{
    // The rules apply before the signal, so that a handler reading the page, or the model's
    // handler comparing scales, sees the updated controls.
    applyRules();
    emit choiceEdited(field);
}

void OptionsPage::setLocked(bool locked)
{
    locked_ = locked;
    applyRules();
}

void OptionsPage::setRunning(bool running)
{
    // A distinct accelerator for each caption.
    startStopButton_->setText(running ? TranslateText("S&TOP") : TranslateText("S&tart"));
    startStopButton_->setIcon(namedIcon(running ? "stop" : "tick_button"));
}

void OptionsPage::setStartEnabled(bool enabled)
{
    startStopButton_->setEnabled(enabled);
}

void OptionsPage::pressStartStop()
{
    // Goes through the button's click, so a disabled button does nothing and an enabled one emits
    // startStopRequested.
    startStopButton_->click();
}

void OptionsPage::focusFirst()
{
    // A chosen model greys the image type.
    (imageTypeBox_->isEnabled() ? static_cast<QWidget*>(imageTypeBox_) : modelBox_)->setFocus();
}

void OptionsPage::focusDestination()
{
    destinationBox_->setFocus();
}

void OptionsPage::flushPendingEdits()
{
    // Each timer is stopped before its field is emitted, so its timeout cannot emit the field a
    // second time.
    if (destinationPause_->isActive()) {
        destinationPause_->stop();
        emit choiceEdited(TChoiceField::Destination);
    }
    if (qualityPause_->isActive()) {
        qualityPause_->stop();
        emit choiceEdited(TChoiceField::JpegQuality);
    }
    if (copyNamePause_->isActive()) {
        copyNamePause_->stop();
        emit choiceEdited(TChoiceField::CopyName);
    }
}

void OptionsPage::dropPendingEdits()
{
    // Stops the pauses without emitting, so typed values still waiting are not reported.
    destinationPause_->stop();
    qualityPause_->stop();
    copyNamePause_->stop();
}

void OptionsPage::openModelsFolder()
{
    const QString folder = UserModelFolder();
    // Created first, so that there is a folder to open even before any model is added.
    QDir().mkpath(folder);
    // The handler runs when the folder cannot be opened, and shows its path so that it can be
    // copied.
    platform::ShellOpenFile(folder, this, [this, folder] {
        platform::MessageBox(window(),
                             TranslateText("Nothing on this computer could open the folder. Its "
                                           "path, to copy:") +
                                 QStringLiteral("\n\n") + folder,
                             TranslateText("WARNING"), platform::TMessageIcon::Warning);
    });
}

void OptionsPage::browseDestination()
{
    const QStringList chosen = platform::GetExistingDirectories(
        window(), TranslateText("Select folder:"), LastFolder, TranslateText("Select"));
    // A cancelled dialog gives an empty list or an empty first entry, and then nothing changes.
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return;
    // Remembered as where the next dialog starts.
    LastFolder = chosen.front();
    // A chosen folder counts at once, not after a pause.
    destinationBox_->setEditText(LastFolder);
    // Writing the text started the typing pause through editTextChanged; it is stopped, so the
    // folder is emitted only once.
    destinationPause_->stop();
    emit choiceEdited(TChoiceField::Destination);
}
