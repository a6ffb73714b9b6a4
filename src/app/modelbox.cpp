/*
 * Lists "By image type" and then one item per model from ListModels, each item carrying the
 * model's name as its data and greyed unless its scale is positive. Models without an engine
 * answer are probed one at a time by checkNext. Each answer is stored in the probe cache and
 * saved, copied into the models with the same .param path, and shown by refilling the list, which
 * emits modelChecked. The next unchecked model is then probed. fill rebuilds every item but keeps
 * the selection by name, so refresh, translate and setChosenModel all go through it.
 */
#include "modelbox.h"

#include "batch/modelcatalog.h"
#include "i18n/translation.h"
#include "offthread.h"
#include "widgetkit.h"

#include <QStandardItemModel>
#include <algorithm>

namespace
{

QString paramOf(const TModel& model)
{
    // The .param path built from the folder and name as they stand; it keys the probe cache and
    // matches an answer to its models.
    return model.folder + model.name + QStringLiteral(".param");
}

} // namespace

ModelBox::ModelBox(QString upscalerFolder, QWidget* parent)
    : QComboBox(parent), upscalerFolder_(std::move(upscalerFolder)),
      engine_(BuiltInEngineProgram()), cache_(ProbeCacheFile())
{
    setObjectName(QStringLiteral("modelBox"));
    // Model names are long; the box takes the width the page gives it rather than widen the page.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    // No probe starts here; the first checkNext comes with refresh.
    models_ = ListModels(upscalerFolder_, UserModelFolder(), cache_, engine_);
    fill();
}

ModelBox::~ModelBox()
{
    // The probe holds its own shared copy of the flag, so it can still read it after the box is
    // gone.
    closing_->store(true);
}

void ModelBox::refresh()
{
    // Taken before the list is replaced, so that a model whose file has gone can be kept as an
    // unusable item.
    const TModel chosen = chosenModel();
    // Another process (grandora-batch) may have answered for models meanwhile.
    cache_ = TProbeCache(ProbeCacheFile());
    models_ = ListModels(upscalerFolder_, UserModelFolder(), cache_, engine_);
    if (chosen.chosen() && !FindModel(models_, chosen.name)) {
        TModel gone = chosen;
        // A zero scale greys its item in fill.
        gone.scale = 0;
        gone.fault = FillTemplate(TranslateText("The model's file %s is missing"), {paramOf(gone)});
        models_.push_back(gone);
    }
    fill();
    checkNext();
}

void ModelBox::translate()
{
    fill();
}

void ModelBox::setChosenModel(const TModel& model)
{
    // Settings may name a model that the box has not listed yet.
    if (model.chosen() && !FindModel(models_, model.name)) {
        models_.push_back(model);
        fill();
    }
    const QSignalBlocker quiet(this);
    // findData gives -1 for an unlisted name; clamping to 0 selects "By image type".
    setCurrentIndex(std::max(0, findData(model.name)));
}

TModel ModelBox::chosenModel() const
{
    const QString name = currentData().toString();
    if (name.isEmpty())
        return {};
    return FindModel(models_, name).value_or(TModel{});
}

void ModelBox::fill()
{
    const QString chosen = currentData().toString();
    const QSignalBlocker quiet(this);
    clear();
    addItem(TranslateText("By image type"), QString());
    auto* items = static_cast<QStandardItemModel*>(model());
    for (const TModel& entry : models_) {
        addItem(ModelCaption(entry), entry.name);
        QStandardItem* item = items->item(count() - 1);
        // A model that was never probed is not yet marked checked, so its tip says that it is
        // being checked.
        item->setEnabled(entry.scale > 0);
        const QString tip = entry.checked() ? entry.fault
                                            : TranslateText("Checking whether the built-in engine "
                                                            "can use this model...");
        if (!tip.isEmpty())
            item->setToolTip(wrappingTip(tip));
    }
    setCurrentIndex(std::max(0, findData(chosen)));
}

void ModelBox::checkNext()
{
    // Only one probe runs; checking_ is cleared when its answer arrives.
    if (checking_)
        return;
    const auto next = std::find_if(models_.begin(), models_.end(),
                                   [](const TModel& model) { return !model.checked(); });
    if (next == models_.end())
        return;
    const QString param = paramOf(*next);
    checking_ = RunOffThread<TProbeAnswer>(
        this,
        [engine = engine_, param, closing = closing_] {
            return RunModelProbe(engine, param, ProbeTimeLimitMs, closing.get());
        },
        [this, param](const TProbeAnswer& answer) {
            checking_ = nullptr;
            cache_.Store(param, engine_, answer);
            cache_.Save();
            for (TModel& model : models_) {
                // Every model with the same .param path takes the answer, including a model added
                // by setChosenModel.
                if (paramOf(model) == param) {
                    model.scale = answer.scale;
                    model.fault = answer.reason;
                }
            }
            fill();
            emit modelChecked();
            checkNext();
        });
}
