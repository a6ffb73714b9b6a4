// The model choice of the options page: "By image type", then every model offered, greyed with
// its reason where the built-in engine cannot use it. What the engine says of a model it has not
// been asked about yet is asked off the window's thread, one model after the other.
#pragma once

#include "batch/modelprobe.h"
#include "batch/optionchoices.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <atomic>
#include <memory>
#include <vector>

class ModelBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ModelBox(QString upscalerFolder, QWidget* parent = nullptr);
    // A probe still running is given up, so that closing the window does not wait for it.
    ~ModelBox() override;

    // Lists the models afresh, so that files added or removed while the program runs show, and
    // asks the engine about those it has not answered for. A chosen model that has gone stays, as
    // one that cannot be used.
    void refresh();
    // Captions in the loaded language; the choice stays.
    void translate();

    // Selects `model`, listing it where the box does not have it yet; none chosen selects "By
    // image type".
    void setChosenModel(const TModel& model);
    // The model selected, with what the engine said of it; none for "By image type".
    TModel chosenModel() const;

signals:
    // The engine has answered for a model: a chosen one may now show its scales.
    void modelChecked();

private:
    void fill();
    void checkNext();

    QString upscalerFolder_;
    QString engine_; // the built-in engine, which answers for the models
    TProbeCache cache_;
    std::vector<TModel> models_;
    QFutureWatcher<TProbeAnswer>* checking_ = nullptr;
    // Set when the box goes; shared with the probe that may outlive it.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};
