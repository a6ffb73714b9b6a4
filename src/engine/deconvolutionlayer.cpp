// Deconvolution. ncnn keeps the weights as output, input, kernel row, kernel column; each input
// pixel spreads its kernel over the output from stride times its position. oneDNN's
// deconvolution kernels run the shapes of these models at a few GFLOP/s, so the engine computes
// every input pixel's contributions with 1 x 1 convolutions, at oneDNN's full convolution
// speed, and then lays them over the output: where the kernel is the stride, each pixel's
// block is its own and one reorder lays them out; elsewhere a step of our own adds up the
// blocks that overlap, one phase of output pixels at a time (the pixels that the same kernel
// positions reach), so that only one phase's contributions are ever held.
#include "plainvalues.h"

namespace engine
{

namespace
{

struct TDeconvolution {
    int outputs, kernelW, kernelH, dilationW, dilationH, strideW, strideH;
    int padLeft, padTop, padRight, padBottom;
    int extraRight, extraBottom; // output padding, which no input reaches
};

// The output pixels whose row before the padding cut is `row` modulo the stride, and whose
// column likewise is `column`, and the kernel positions (row, column) that reach them.
struct TPhase {
    int row = 0;
    int column = 0;
    std::vector<std::pair<int, int>> positions;
};

std::vector<TPhase> phasesOf(const TDeconvolution& shape)
{
    std::vector<TPhase> phases;
    for (int row = 0; row < shape.strideH; ++row)
        for (int column = 0; column < shape.strideW; ++column) {
            TPhase phase{row, column, {}};
            for (int ky = 0; ky < shape.kernelH; ++ky)
                for (int kx = 0; kx < shape.kernelW; ++kx)
                    if (ky * shape.dilationH % shape.strideH == row &&
                        kx * shape.dilationW % shape.strideW == column)
                        phase.positions.push_back({ky, kx});
            phases.push_back(std::move(phase));
        }
    return phases;
}

// A 1 x 1 convolution of the input to one channel per output channel and kernel position of
// `positions`, channel k * outputs + o holding what each pixel gives output channel o at the
// k-th position; channels-last, so that each pixel's contributions to one output pixel lie
// together. With `finished`, the bias and the activation are in it too. The weights are kept
// under the layer and `group`.
int contributions(TPlanBuilder& builder, std::size_t l, int group, int input,
                  const TDeconvolution& shape, const std::vector<std::pair<int, int>>& positions,
                  bool finished)
{
    TNetworkState& state = builder.state;
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    const TBlobShape source = ShapeOf(builder.DescOf(input));
    const std::size_t block = std::size_t(shape.kernelH) * std::size_t(shape.kernelW);
    const std::size_t inputs = std::size_t(source.channels);
    const std::size_t outputs = std::size_t(shape.outputs);
    const int spread = shape.outputs * int(positions.size());
    const bool biased = finished && layer.weights.size() > 1;

    dnnl::post_ops ops;
    if (finished)
        AppendActivation(layer, ops);
    dnnl::primitive_attr attributes;
    attributes.set_post_ops(ops);
    const Type type = builder.ConvolutionType();
    const memory::desc src({1, source.channels, source.height, source.width}, type, Tag::any);
    const memory::desc channelsLast({1, spread, source.height, source.width}, type, Tag::nhwc);
    const memory::desc biasDesc({spread}, Type::f32, Tag::a);
    using TDescribed = dnnl::convolution_forward::primitive_desc;
    const std::pair<std::size_t, int> key{l, group};
    auto stored = state.phaseWeights.find(key);
    const auto describeWriting = [&](const memory::desc& dst) {
        return PreferringStoredWeights<TDescribed>(
            stored == state.phaseWeights.end() ? std::nullopt
                                               : std::optional(stored->second.weights.get_desc()),
            memory::desc({spread, source.channels, 1, 1}, type, Tag::any),
            [&](const memory::desc& weightsDesc) {
                return TDescribed(
                    biased
                        ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::convolution_direct, src,
                                                          weightsDesc, biasDesc, dst, {1, 1},
                                                          {0, 0}, {0, 0})
                        : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::convolution_direct, src,
                                                          weightsDesc, dst, {1, 1}, {0, 0}, {0, 0}),
                    attributes, state.cpu);
            });
    };
    std::optional<TDescribed> described = describeWriting(channelsLast);
    // Below AVX-512 oneDNN's 1 x 1 kernels write only channel blocks, and its reference code
    // channels-last at a fraction of their speed: they write blocks, and a reorder lays them
    // out channels-last for the steps that read them.
    if (described && IsReferenceCode(*described)) {
        std::optional<TDescribed> blocked =
            describeWriting(memory::desc({1, spread, source.height, source.width}, type, Tag::any));
        if (blocked && !IsReferenceCode(*blocked))
            described = std::move(blocked);
    }
    if (!described)
        Refuse(layer, "oneDNN has no convolution for it");
    if (stored == state.phaseWeights.end() ||
        stored->second.weights.get_desc() != described->weights_desc()) {
        std::vector<float> weights(std::size_t(spread) * inputs);
        std::vector<float> bias;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const std::size_t at = std::size_t(positions[k].first) * std::size_t(shape.kernelW) +
                                   std::size_t(positions[k].second);
            for (std::size_t o = 0; o < outputs; ++o)
                for (std::size_t i = 0; i < inputs; ++i)
                    weights[(k * outputs + o) * inputs + i] =
                        layer.weights[0][(o * inputs + i) * block + at];
            if (biased)
                bias.insert(bias.end(), layer.weights[1].begin(), layer.weights[1].end());
        }
        state.phaseWeights.erase(key);
        stored = state.phaseWeights
                     .emplace(key, ReorderedWeights(state, weights, {spread, source.channels, 1, 1},
                                                    described->weights_desc(),
                                                    biased ? &bias : nullptr, 1.f))
                     .first;
    }
    const int source0 = plan.InLayout(input, described->src_desc());
    const int made = plan.Temporary(described->dst_desc());
    TStep step;
    step.described = *described;
    step.args = {{DNNL_ARG_SRC, source0}, {DNNL_ARG_DST, made}};
    step.fixedArgs = {{DNNL_ARG_WEIGHTS, stored->second.weights}};
    if (biased)
        step.fixedArgs.push_back({DNNL_ARG_BIAS, stored->second.bias});
    plan.steps.push_back(std::move(step));
    plan.convolutions.push_back({source.channels, spread, 1, source.height, source.width, 1, 0});
    if (source0 != input)
        plan.Read(source0);
    const int result = plan.InLayout(made, channelsLast);
    if (result != made)
        plan.Read(made);
    return result;
}

// Kernel and stride alike, no padding: both values as rows, kernel rows, columns, kernel
// columns and channels, where the contributions hold a pixel's block after the pixel and the
// output each block's pixels in their rows.
int laidOut(TPlanBuilder& builder, int spread, const TBlobShape& source,
            const TDeconvolution& shape)
{
    TNetworkPlan& plan = builder.plan;
    const Type type = builder.ConvolutionType();
    const memory::dim h = source.height;
    const memory::dim w = source.width;
    const memory::dim c = shape.outputs;
    const memory::dim kh = shape.kernelH;
    const memory::dim kw = shape.kernelW;
    const memory::dims dims{h, kh, w, kw, c};
    const int from = plan.Alias(
        spread, memory::desc(dims, type, memory::dims{w * c * kh * kw, kw * c, c * kh * kw, c, 1}));
    const int result = plan.NewValue(memory::desc(
        {1, shape.outputs, source.height * shape.kernelH, source.width * shape.kernelW}, type,
        Tag::nhwc));
    const int to = plan.Alias(
        result, memory::desc(dims, type, memory::dims{kh * w * kw * c, w * kw * c, kw * c, c, 1}));
    TStep layout;
    layout.described =
        dnnl::reorder::primitive_desc(builder.state.cpu, plan.values[std::size_t(from)].desc,
                                      builder.state.cpu, plan.values[std::size_t(to)].desc);
    layout.args = {{DNNL_ARG_FROM, from}, {DNNL_ARG_TO, to}};
    plan.steps.push_back(std::move(layout));
    return result;
}

// Every output pixel of the phase gathers the contributions of the input pixels whose kernel
// reaches it, then takes the bias and the activation; channels-last on both sides, so that each
// contribution is one run of channels. The output is in the convolutions' number type, which
// its readers take.
template <bool HalfIn, bool HalfOut>
void gather(const void* spread, const TPlainLayout& layout, const TBlobShape& source,
            const TDeconvolution& shape, const TPhase& phase, const std::vector<float>* bias,
            const std::function<float(float)>* activation, void* out, int outH, int outW)
{
    const std::size_t outputs = std::size_t(shape.outputs);
    const auto first = [](int residue, int pad, int stride) {
        return ((residue - pad) % stride + stride) % stride;
    };
    const int top = first(phase.row, shape.padTop, shape.strideH);
    const int left = first(phase.column, shape.padLeft, shape.strideW);
    const int rows = top < outH ? (outH - top + shape.strideH - 1) / shape.strideH : 0;
#pragma omp parallel
    {
        std::vector<float> sums(outputs);
#pragma omp for schedule(static)
        for (int r = 0; r < rows; ++r) {
            const int yo = top + r * shape.strideH;
            const int y = yo + shape.padTop;
            for (int xo = left; xo < outW; xo += shape.strideW) {
                const int x = xo + shape.padLeft;
                for (std::size_t o = 0; o < outputs; ++o)
                    sums[o] = bias ? (*bias)[o] : 0.f;
                for (std::size_t k = 0; k < phase.positions.size(); ++k) {
                    // The phase's positions reach this pixel from whole strides away.
                    const int sy = (y - phase.positions[k].first * shape.dilationH) / shape.strideH;
                    const int sx =
                        (x - phase.positions[k].second * shape.dilationW) / shape.strideW;
                    if (y < phase.positions[k].first * shape.dilationH ||
                        x < phase.positions[k].second * shape.dilationW || sy >= source.height ||
                        sx >= source.width)
                        continue;
                    const std::size_t pixel =
                        std::size_t(sy) * std::size_t(source.width) + std::size_t(sx);
                    const std::size_t run =
                        k * outputs * layout.channelStride + pixel * layout.pixelStride;
                    // Channels-last, as the contributions are made, the run is one stretch of
                    // memory, which the compiler turns into vector arithmetic.
                    if (layout.channelStride == 1)
                        for (std::size_t o = 0; o < outputs; ++o)
                            sums[o] += Element<HalfIn>(spread, run + o);
                    else
                        for (std::size_t o = 0; o < outputs; ++o)
                            sums[o] += Element<HalfIn>(spread, run + o * layout.channelStride);
                }
                if (activation)
                    for (std::size_t o = 0; o < outputs; ++o)
                        sums[o] = (*activation)(sums[o]);
                const std::size_t at =
                    (std::size_t(yo) * std::size_t(outW) + std::size_t(xo)) * outputs;
                for (std::size_t o = 0; o < outputs; ++o)
                    StoreElement<HalfOut>(out, at + o, sums[o]);
            }
        }
    }
}

} // namespace

void BuildDeconvolution(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    const TLayerParams& params = layer.params;
    NeedInputs(layer, in, 1);
    const TBlobShape source = ShapeOf(builder.DescOf(in[0]));
    TDeconvolution shape;
    shape.outputs = params.Int(0, 0);
    shape.kernelW = params.Int(1, 0);
    shape.kernelH = params.Int(11, shape.kernelW);
    shape.dilationW = params.Int(2, 1);
    shape.dilationH = params.Int(12, shape.dilationW);
    shape.strideW = params.Int(3, 1);
    shape.strideH = params.Int(13, shape.strideW);
    shape.padLeft = params.Int(4, 0);
    shape.padTop = params.Int(14, shape.padLeft);
    shape.padRight = params.Int(15, shape.padLeft);
    shape.padBottom = params.Int(16, shape.padTop);
    shape.extraRight = params.Int(18, 0);
    shape.extraBottom = params.Int(19, shape.extraRight);
    if (params.Int(20, 0) != 0 || params.Int(21, 0) != 0)
        Refuse(layer, "an output size (20=, 21=) is not supported");
    if (params.Int(8, 0) != 0)
        Refuse(layer, "int8 weights (8=) are not supported");
    if (params.Int(28, 0) != 0)
        Refuse(layer, "weights given as a blob (28=) are not supported");
    if (shape.kernelW <= 0 || shape.kernelH <= 0 || shape.dilationW <= 0 || shape.dilationH <= 0 ||
        shape.strideW <= 0 || shape.strideH <= 0)
        Refuse(layer, "kernel, dilation and stride must be positive");
    if (shape.padLeft < 0 || shape.padTop < 0 || shape.padRight < 0 || shape.padBottom < 0 ||
        shape.extraRight < 0 || shape.extraBottom < 0)
        Refuse(layer, "automatic padding (negative 4=, 14=, 15=, 16=, 18=, 19=) is not supported");
    const std::size_t weightCount = layer.weights[0].size();
    if (weightCount != std::size_t(shape.outputs) * std::size_t(source.channels) *
                           std::size_t(shape.kernelW) * std::size_t(shape.kernelH))
        Refuse(layer, "6=" + std::to_string(weightCount) + " weights do not fit " +
                          std::to_string(source.channels) + " input channels");
    // The whole spread of the kernels, widened by the output padding, less the padding cut.
    const int outH = (source.height - 1) * shape.strideH + shape.dilationH * (shape.kernelH - 1) +
                     1 + shape.extraBottom - shape.padTop - shape.padBottom;
    const int outW = (source.width - 1) * shape.strideW + shape.dilationW * (shape.kernelW - 1) +
                     1 + shape.extraRight - shape.padLeft - shape.padRight;
    if (outH <= 0 || outW <= 0)
        Refuse(layer, "the padding cuts away the whole output");

    const bool ownBlocks = shape.kernelW == shape.strideW && shape.kernelH == shape.strideH &&
                           shape.dilationW == 1 && shape.dilationH == 1 && shape.padLeft == 0 &&
                           shape.padTop == 0 && shape.padRight == 0 && shape.padBottom == 0 &&
                           shape.extraRight == 0 && shape.extraBottom == 0;
    int result;
    if (ownBlocks) {
        std::vector<std::pair<int, int>> everyPosition;
        for (int ky = 0; ky < shape.kernelH; ++ky)
            for (int kx = 0; kx < shape.kernelW; ++kx)
                everyPosition.push_back({ky, kx});
        const int spread = contributions(builder, l, 0, in[0], shape, everyPosition, true);
        result = laidOut(builder, spread, source, shape);
        plan.Read(spread);
    } else {
        const std::vector<TPhase> phases = phasesOf(shape);
        const Type type = builder.ConvolutionType();
        result = plan.NewValue(memory::desc({1, shape.outputs, outH, outW}, type, Tag::nhwc));
        const std::vector<float>* bias = layer.weights.size() > 1 ? &layer.weights[1] : nullptr;
        const bool halfOut = type == Type::bf16;
        // Most of these layers have no activation: a call per value would cost more than the
        // sums.
        std::optional<std::function<float(float)>> activation;
        if (layer.params.Int(9, 0) != 0)
            activation = ActivationFunction(layer);
        for (std::size_t p = 0; p < phases.size(); ++p) {
            const TPhase& phase = phases[p];
            // A phase that no kernel position reaches has only the bias.
            const int spread =
                phase.positions.empty()
                    ? -1
                    : contributions(builder, l, int(p), in[0], shape, phase.positions, false);
            const TPlainInput from =
                spread < 0 ? TPlainInput{-1, TPlainLayout{}} : PlainInput(plan, spread);
            TStep step;
            TNetworkPlan* owner = &plan;
            step.custom = [owner, from, result, source, shape, phase, bias, activation, outH, outW,
                           halfOut] {
                const void* data =
                    from.value < 0
                        ? nullptr
                        : owner->values[std::size_t(from.value)].object.get_data_handle();
                void* out = owner->values[std::size_t(result)].object.get_data_handle();
                const auto run = [&](auto gathering) {
                    gathering(data, from.layout, source, shape, phase, bias,
                              activation ? &*activation : nullptr, out, outH, outW);
                };
                if (from.layout.half)
                    halfOut ? run(gather<true, true>) : run(gather<true, false>);
                else
                    halfOut ? run(gather<false, true>) : run(gather<false, false>);
            };
            plan.steps.push_back(std::move(step));
            if (from.value != spread)
                plan.Read(from.value);
            if (spread >= 0)
                plan.Read(spread);
        }
    }
    builder.SetMargin(result, -1, -1);
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
