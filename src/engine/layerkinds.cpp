/*
 * Maps each layer type name to a TLayerKind in one table built once: the parameter keys and ranges
 * the model reader checks, the weight blocks it reads from the .bin in order, and the callbacks
 * for output channels, input margin, plan step, pixel grid and whole-blob pooling. The helpers in
 * the unnamed namespaces compute those answers from a layer's parameters alone, or from its
 * inputs' channel counts. LayerKindOf looks a type up and hands back a pointer into the table, or
 * nullptr for a type the table lacks, which the model reader then refuses.
 */
#include "layerkinds.h"

#include "networkplan.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace engine
{

namespace
{

// Marked noreturn so that a weight function can call it from inside a branch and still return
// blocks on every other path. The message names both the layer and its type.
[[noreturn]] void refuseWeights(const TModelLayer& layer, const std::string& what)
{
    throw EModelError("layer \"" + layer.name + "\" (" + layer.type + ") needs " + what);
}

// One tagged block of 6= weights, then a raw bias block with one value per output when 5= is
// non-zero. For example, 0=64 6=1728 5=1 gives {tagged, 1728} followed by {raw, 64}.
std::vector<TWeightBlock> convolutionWeights(const TModelLayer& layer)
{
    const int outputs = layer.params.Int(0, 0);
    const int size = layer.params.Int(6, 0);
    // An absent 0= or 6= falls back to 0 and is refused here. So is a negative value, which the
    // size_t casts below would otherwise turn into an enormous count.
    if (outputs <= 0 || size <= 0)
        refuseWeights(layer, "a positive output count (0=) and weight size (6=)");
    std::vector<TWeightBlock> blocks{{true, std::size_t(size)}};
    if (layer.params.Int(5, 0) != 0)
        blocks.push_back({false, std::size_t(outputs)});
    return blocks;
}

// Laid out like a convolution's weights, except that 2= gives the weight count and 1= asks for the
// bias block.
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
    // No weight block is read at all, so the .bin holds nothing for this layer.
    if (scales == -233)
        return {};
    if (scales <= 0)
        refuseWeights(layer, "a positive scale count (0=), or -233 for a second input");
    std::vector<TWeightBlock> blocks{{false, std::size_t(scales)}};
    // With 1= set, a raw bias block of the same length follows the scales: 0=3 1=1 gives {raw, 3}
    // and then {raw, 3}.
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

// The Input layer always reports three channels, whatever its own parameters say.
int rgb(const TModelLayer&, const std::vector<int>&)
{
    return 3;
}

// Passes the first input's channel count through unchanged. A layer without inputs gives -1, the
// same value that means the count is unknown.
int firstInputs(const TModelLayer&, const std::vector<int>& in)
{
    return in.empty() ? -1 : in[0];
}

// Reads 0=, the output count for convolution, deconvolution and inner product. When 0= is absent
// this gives 0.
int convolutionChannels(const TModelLayer& layer, const std::vector<int>&)
{
    return layer.params.Int(0, 0);
}

int concatChannels(const TModelLayer& layer, const std::vector<int>& in)
{
    // Summed in long long, so that many inputs near 65536 cannot overflow before the check. A
    // single unknown input makes the whole sum unknown. For example, inputs of 64, 64 and 32 give
    // 160.
    long long sum = 0;
    for (int channels : in) {
        if (channels < 0)
            return -1;
        sum += channels;
    }
    // As many as one convolution may give: the next layer has to take them.
    if (sum > 65536)
        throw EModelError("layer \"" + layer.name + "\" (Concat) joins " + std::to_string(sum) +
                          " channels, more than 65536");
    return int(sum);
}

int shuffledChannels(const TModelLayer& layer, const std::vector<int>& in)
{
    const int factor = layer.params.Int(0, 1);
    // Pixel shuffle by a factor r trades r*r channels for a picture r times larger on each side:
    // 256 channels with 0=4 give 16. An unknown input, a missing input or a factor below 1 gives
    // -1.
    return !in.empty() && in[0] > 0 && factor > 0 ? in[0] / (factor * factor) : -1;
}

// A layer whose output pixels do not sit where its input's do, or that reads all of them.
int noMargin(const TModelLayer&, int)
{
    return -1;
}

// A layer that works pixel by pixel needs exactly the margin its readers need, no more.
int sameMargin(const TModelLayer&, int out)
{
    return out;
}

int convolutionMargin(const TModelLayer& layer, int out)
{
    const int radius = SameConvolutionRadius(layer.params);
    if (radius < 0)
        return -1;
    // Each output pixel reads radius pixels beyond itself, so the input needs that much more
    // margin: radius 1 with out 4 gives 5. WholeMargin passes through as it is, so that it stays a
    // marker.
    return out == WholeMargin ? WholeMargin : out + radius;
}

// Its inputs are written where it wants them, in a buffer of one size.
int concatMargin(const TModelLayer&, int)
{
    return WholeMargin;
}

int resizeMargin(const TModelLayer& layer, int out)
{
    // A bilinear or bicubic resize defers to TResampling. Otherwise a whole factor divides the
    // margin, rounding up so that the output's margin stays covered: factor 2 with out 5 gives 3.
    if (const std::optional<TResampling> resampling = ResamplingOf(layer))
        return resampling->InputMarginFor(out);
    const int factor = WholeResizeFactor(layer);
    if (factor < 0)
        return -1;
    return out == WholeMargin ? WholeMargin : (out + factor - 1) / factor;
}

TStride strided(const TModelLayer& layer, TStride in)
{
    // The stride 3= multiplies how many input pixels one output pixel spans: stride 2 turns {1, 1}
    // into {2, 1}. A stride below 1 counts as 1.
    in.pixels *= std::max(1, layer.params.Int(3, 1));
    return in;
}

TStride transposed(const TModelLayer& layer, TStride in)
{
    // A deconvolution's stride 3= splits each input pixel into more parts instead: stride 2 turns
    // {1, 1} into {1, 2}.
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
    // Only the width factor 2= is taken, rounded to the nearest whole number. A factor of 2.0
    // doubles the parts, and one that rounds to 0 counts as 1.
    in.parts *= std::max(1, int(std::lround(layer.params.Float(2, 1.f))));
    return in;
}

bool globalPooling(const TModelLayer& layer)
{
    // A Pooling layer pools the whole blob exactly when its 4= equals 1.
    return layer.params.Int(4, 0) == 1;
}

} // namespace

namespace
{

std::map<std::string, TLayerKind> everyKind()
{
    using TType = TParamRule::TType;
    // Just below float's largest finite value, so that any Real or List parameter that passes its
    // range is still finite once it is read as a float.
    constexpr double largestFloat = 3.4e38;
    const TParamRule channels{TType::Whole, 1, 65536};
    const TParamRule kernel{TType::Whole, 1, 64}; // also dilation and stride
    const TParamRule poolKernel{TType::Whole, 0, 64};
    // Negative values ask for automatic padding (-233, -234), which the layers refuse by name.
    const TParamRule padding{TType::Whole, -234, 64};
    const TParamRule outputPadding{TType::Whole, 0, 64};
    const TParamRule flag{TType::Whole, 0, 1};
    // Capped at the largest int, since TLayerParams::Int reads the count as an int.
    const TParamRule weightCount{TType::Whole, 1, 2147483647};
    const TParamRule int8{TType::Whole, 0, 102};
    const TParamRule activation{TType::Whole, 0, 6};
    const TParamRule activationValues{TType::List, -largestFloat, largestFloat, 2};
    const TParamRule anyNumber{TType::Real, -largestFloat, largestFloat};
    const TParamRule size{TType::Whole, 0, 65536};
    const TParamRule inputSize{TType::Whole, -1, 65536};
    const TParamRule factor{TType::Real, 1.0 / 64, 16};
    const TParamRule cropSize{TType::Whole, -233, 65536};
    const TParamRule cropBounds{TType::List, -65536, 2147483647.0, 3};
    const TParamRule coefficients{TType::List, -largestFloat, largestFloat, 1024};
    const std::map<int, TParamRule> convolution{
        {0, channels}, {1, kernel},      {2, kernel},  {3, kernel},     {4, padding},
        {5, flag},     {6, weightCount}, {8, int8},    {9, activation}, {-23310, activationValues},
        {11, kernel},  {12, kernel},     {13, kernel}, {14, padding},   {15, padding},
        {16, padding}, {18, anyNumber},  {19, flag}};
    // Its 18= and 19= pad the output instead.
    std::map<int, TParamRule> deconvolution = convolution;
    // Deconvolution shares every convolution key. Its 18= and 19= change from any real number to a
    // whole number from 0 to 64, and 20=, 21= and 28= are added.
    deconvolution[18] = outputPadding;
    deconvolution[19] = outputPadding;
    deconvolution.insert({{20, size}, {21, size}, {28, flag}});

    // Each entry lists its members in TLayerKind's order: params, weights, channels, inputMargin,
    // build, grid, poolsWholeBlob. Trailing members that are left out stay nullptr. Input alone
    // has no build step, and Pooling alone sets poolsWholeBlob.
    return {
        {"Input",
         {{{0, inputSize}, {1, inputSize}, {2, inputSize}}, nullptr, rgb, sameMargin, nullptr}},
        {"Convolution",
         {convolution, convolutionWeights, convolutionChannels, convolutionMargin, BuildConvolution,
          strided}},
        {"Split", {{}, nullptr, firstInputs, sameMargin, BuildSplit}},
        {"Concat",
         {{{0, {TType::Whole, -4, 3}}}, nullptr, concatChannels, concatMargin, BuildConcat}},
        {"Eltwise",
         {{{0, {TType::Whole, 0, 2}}, {-23301, coefficients}},
          nullptr,
          firstInputs,
          sameMargin,
          BuildElementwise}},
        {"BinaryOp",
         {{{0, {TType::Whole, 0, 11}}, {1, flag}, {2, anyNumber}},
          nullptr,
          firstInputs,
          sameMargin,
          BuildElementwise}},
        {"Interp",
         {{{0, {TType::Whole, 0, 3}},
           {1, factor},
           {2, factor},
           {3, size},
           {4, size},
           {5, flag},
           {6, flag}},
          nullptr,
          firstInputs,
          resizeMargin,
          BuildInterp,
          resized}},
        {"PReLU", {{{0, channels}}, preluWeights, firstInputs, sameMargin, BuildPrelu}},
        {"PixelShuffle",
         {{{0, {TType::Whole, 1, 16}}, {1, flag}},
          nullptr,
          shuffledChannels,
          resizeMargin,
          BuildPixelShuffle,
          shuffled}},
        {"Deconvolution",
         {deconvolution, convolutionWeights, convolutionChannels, noMargin, BuildDeconvolution,
          transposed}},
        {"Crop",
         {{{0, cropSize},
           {1, cropSize},
           {2, cropSize},
           {3, cropSize},
           {4, cropSize},
           {5, cropSize},
           {6, cropSize},
           {7, cropSize},
           {8, cropSize},
           {-23309, cropBounds},
           {-23310, cropBounds},
           {-23311, cropBounds}},
          nullptr,
          CropChannels,
          noMargin,
          BuildCrop}},
        {"Pooling",
         {{{0, flag},
           {1, poolKernel},
           {2, kernel},
           {3, padding},
           {4, flag},
           {5, {TType::Whole, 0, 3}},
           {6, flag},
           {7, flag},
           {8, size},
           {11, poolKernel},
           {12, kernel},
           {13, padding},
           {14, padding},
           {15, padding},
           {16, padding},
           {18, size}},
          nullptr,
          firstInputs,
          noMargin,
          BuildPooling,
          nullptr,
          globalPooling}},
        {"InnerProduct",
         {{{0, channels},
           {1, flag},
           {2, weightCount},
           {8, int8},
           {9, activation},
           {-23310, activationValues}},
          innerProductWeights,
          convolutionChannels,
          noMargin,
          BuildInnerProduct}},
        {"Scale",
         {{{0, {TType::Whole, -233, 65536}}, {1, flag}},
          scaleWeights,
          firstInputs,
          sameMargin,
          BuildScale}},
    };
}

} // namespace

const TLayerKind* LayerKindOf(const std::string& type)
{
    // A function-local static, so the table is built on the first call, and C++ makes that first
    // build thread-safe. The map never changes afterwards, so the pointers it returns stay valid
    // for the rest of the program.
    static const std::map<std::string, TLayerKind> kinds = everyKind();
    const auto found = kinds.find(type);
    return found == kinds.end() ? nullptr : &found->second;
}

} // namespace engine
