#include "layerkinds.h"

#include "networkplan.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace engine
{

namespace
{

[[noreturn]] void refuseWeights(const TModelLayer& layer, const std::string& what)
{
    throw EModelError("layer \"" + layer.name + "\" (" + layer.type + ") needs " + what);
}

std::vector<TWeightBlock> convolutionWeights(const TModelLayer& layer)
{
    const int outputs = layer.params.Int(0, 0);
    const int size = layer.params.Int(6, 0);
    if (outputs <= 0 || size <= 0)
        refuseWeights(layer, "a positive output count (0=) and weight size (6=)");
    std::vector<TWeightBlock> blocks{{true, std::size_t(size)}};
    if (layer.params.Int(5, 0) != 0)
        blocks.push_back({false, std::size_t(outputs)});
    return blocks;
}

std::vector<TWeightBlock> innerProductWeights(const TModelLayer& layer)
{
    const int outputs = layer.params.Int(0, 0);
    const int size = layer.params.Int(2, 0);
    if (outputs <= 0 || size <= 0)
        refuseWeights(layer, "a positive output count (0=) and weight size (2=)");
    std::vector<TWeightBlock> blocks{{true, std::size_t(size)}};
    if (layer.params.Int(1, 0) != 0)
        blocks.push_back({false, std::size_t(outputs)});
    return blocks;
}

// A scale per channel and a bias per channel after it, unless a second blob gives the scales.
std::vector<TWeightBlock> scaleWeights(const TModelLayer& layer)
{
    const int scales = layer.params.Int(0, 0);
    if (scales == -233)
        return {};
    if (scales <= 0)
        refuseWeights(layer, "a positive scale count (0=), or -233 for a second input");
    std::vector<TWeightBlock> blocks{{false, std::size_t(scales)}};
    if (layer.params.Int(1, 0) != 0)
        blocks.push_back({false, std::size_t(scales)});
    return blocks;
}

std::vector<TWeightBlock> preluWeights(const TModelLayer& layer)
{
    const int slopes = layer.params.Int(0, 0);
    if (slopes <= 0)
        refuseWeights(layer, "a positive slope count (0=)");
    return {{false, std::size_t(slopes)}};
}

int rgb(const TModelLayer&, const std::vector<int>&)
{
    return 3;
}

int firstInputs(const TModelLayer&, const std::vector<int>& in)
{
    return in.empty() ? -1 : in[0];
}

int convolutionChannels(const TModelLayer& layer, const std::vector<int>&)
{
    return layer.params.Int(0, 0);
}

int concatChannels(const TModelLayer&, const std::vector<int>& in)
{
    int sum = 0;
    for (int channels : in)
        sum = channels < 0 || sum < 0 ? -1 : sum + channels;
    return sum;
}

int shuffledChannels(const TModelLayer& layer, const std::vector<int>& in)
{
    const int factor = layer.params.Int(0, 1);
    return !in.empty() && in[0] > 0 && factor > 0 ? in[0] / (factor * factor) : -1;
}

// A layer whose output pixels do not sit where its input's do, or that reads all of them.
int noMargin(const TModelLayer&, int)
{
    return -1;
}

int sameMargin(const TModelLayer&, int out)
{
    return out;
}

int convolutionMargin(const TModelLayer& layer, int out)
{
    const int radius = SameConvolutionRadius(layer.params);
    if (radius < 0)
        return -1;
    return out == WholeMargin ? WholeMargin : out + radius;
}

// Its inputs are written where it wants them, in a buffer of one size.
int concatMargin(const TModelLayer&, int)
{
    return WholeMargin;
}

int resizeMargin(const TModelLayer& layer, int out)
{
    if (const std::optional<TResampling> resampling = ResamplingOf(layer))
        return resampling->InputMarginFor(out);
    const int factor = WholeResizeFactor(layer);
    if (factor < 0)
        return -1;
    return out == WholeMargin ? WholeMargin : (out + factor - 1) / factor;
}

TStride strided(const TModelLayer& layer, TStride in)
{
    in.pixels *= std::max(1, layer.params.Int(3, 1));
    return in;
}

TStride transposed(const TModelLayer& layer, TStride in)
{
    in.parts *= std::max(1, layer.params.Int(3, 1));
    return in;
}

TStride shuffled(const TModelLayer& layer, TStride in)
{
    in.parts *= std::max(1, layer.params.Int(0, 1));
    return in;
}

TStride resized(const TModelLayer& layer, TStride in)
{
    in.parts *= std::max(1, int(std::lround(layer.params.Float(2, 1.f))));
    return in;
}

bool globalPooling(const TModelLayer& layer)
{
    return layer.params.Int(4, 0) == 1;
}

} // namespace

const TLayerKind* LayerKindOf(const std::string& type)
{
    static const std::map<std::string, TLayerKind> kinds{
        {"Input", {{0, 1, 2}, nullptr, rgb, sameMargin, nullptr}},
        {"Convolution",
         {{0, 1, 2, 3, 4, 5, 6, 8, 9, -23310, 11, 12, 13, 14, 15, 16, 18, 19},
          convolutionWeights,
          convolutionChannels,
          convolutionMargin,
          BuildConvolution,
          strided}},
        {"Split", {{}, nullptr, firstInputs, sameMargin, BuildSplit}},
        {"Concat", {{0}, nullptr, concatChannels, concatMargin, BuildConcat}},
        {"Eltwise", {{0, -23301}, nullptr, firstInputs, sameMargin, BuildElementwise}},
        {"BinaryOp", {{0, 1, 2}, nullptr, firstInputs, sameMargin, BuildElementwise}},
        {"Interp",
         {{0, 1, 2, 3, 4, 5, 6}, nullptr, firstInputs, resizeMargin, BuildInterp, resized}},
        {"PReLU", {{0}, preluWeights, firstInputs, sameMargin, BuildPrelu}},
        {"PixelShuffle",
         {{0, 1}, nullptr, shuffledChannels, resizeMargin, BuildPixelShuffle, shuffled}},
        {"Deconvolution",
         {{0, 1, 2, 3, 4, 5, 6, 8, 9, -23310, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 28},
          convolutionWeights,
          convolutionChannels,
          noMargin,
          BuildDeconvolution,
          transposed}},
        {"Crop",
         {{0, 1, 2, 3, 4, 5, 6, 7, 8, -23309, -23310, -23311},
          nullptr,
          CropChannels,
          noMargin,
          BuildCrop}},
        {"Pooling",
         {{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 18},
          nullptr,
          firstInputs,
          noMargin,
          BuildPooling,
          nullptr,
          globalPooling}},
        {"InnerProduct",
         {{0, 1, 2, 8, 9, -23310},
          innerProductWeights,
          convolutionChannels,
          noMargin,
          BuildInnerProduct}},
        {"Scale", {{0, 1}, scaleWeights, firstInputs, sameMargin, BuildScale}},
    };
    const auto found = kinds.find(type);
    return found == kinds.end() ? nullptr : &found->second;
}

} // namespace engine
