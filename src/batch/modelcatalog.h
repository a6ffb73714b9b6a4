// The models offered besides the image types: the Real-CUGAN and waifu2x models that come with
// the program, in the upscaler's models folder, and every pair of files in the user's own models
// folder, which lies outside the program's folder so that it outlasts upgrades and purges of the
// package. What the built-in engine says of each decides whether it can be used. No widgets.
#pragma once

#include "batchoptions.h"
#include "modelprobe.h"

#include <optional>
#include <vector>

// The user's own models: $XDG_DATA_HOME/Grandora/models/ (~/.local/share/Grandora/models/).
QString UserModelFolder();

// The models as files: the program's in the order of their families and scales, then the user's
// by name, each with what the engine `program` said of it where `cache` knows it. A pair whose
// .bin is missing, and a user's model named like one of the program's, cannot be used and say why.
std::vector<TModel> ListModels(const QString& upscalerFolder, const QString& userFolder,
                               const TProbeCache& cache, const QString& program);

// Asks `program` about every model that is neither checked nor refused yet, one after the other,
// and keeps the answers in `cache`. It may take the probe's time limit per model: never on the
// window's thread.
void CheckModels(std::vector<TModel>& models, TProbeCache& cache, const QString& program);

// The model of `models` called `name`, or nothing.
std::optional<TModel> FindModel(const std::vector<TModel>& models, const QString& name);

// The name the user reads: "Real-CUGAN 2x, denoise 3x", "waifu2x CUNet 1x, noise 0"; a user's
// model by its file name with the scale the engine found, "mymodel (4x)".
QString ModelCaption(const TModel& model);

// Why a batch with `options` cannot run its chosen model, in the user's language: its files are
// gone, the engine refused it or has not said yet, or the upscaler was chosen for a model only the
// built-in engine runs. Empty when it can, and when no model is chosen.
QString ChosenModelFault(const TBatchOptions& options);
