// A nearest 2x enlargement followed by a 3 x 3 convolution, as the models end: each input pixel
// becomes a 2 x 2 block of equal pixels, so the convolution's output at each of the four
// positions in a block reads only two rows and two columns of the input. It is computed as four
// 2 x 2 convolutions of the input before enlarging, whose results are interleaved: the enlarged
// blob is never written, and the convolution needs 4/9 of the multiplications.
#include "networkplan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <omp.h>
#include <optional>

namespace engine
{

namespace
{

// The convolution that alone reads the Interp's result, where the pair qualifies; -1 otherwise.
int resizedConvolutionOf(const TPlanBuilder& builder, std::size_t interp)
{
    const TNcnnModel& model = builder.Model();
    const TModelLayer& resize = model.layers[interp];
    if (resize.type != "Interp" || WholeResizeFactor(resize) != 2 || resize.outputs.size() != 1)
        return -1;
    const int blob = resize.outputs[0];
    const int reader = builder.readerOf[std::size_t(blob)];
    if (reader < 0)
        return -1;
    int readers = 0;
    for (const TModelLayer& layer : model.layers)
        readers += int(std::count(layer.inputs.begin(), layer.inputs.end(), blob));
    const TModelLayer& convolution = model.layers[std::size_t(reader)];
    const TLayerParams& params = convolution.params;
    const int outputs = params.Int(0, 0);
    const int channels =
        ShapeOf(builder.DescOf(builder.valueOf[std::size_t(resize.inputs[0])])).channels;
    if (readers != 1 || convolution.type != "Convolution" || convolution.inputs.size() != 1 ||
        convolution.outputs.size() != 1 || params.Int(1, 0) != 3 || params.Int(11, 3) != 3 ||
        SameConvolutionRadius(params) != 1 || params.Int(2, 1) != 1 || params.Int(12, 1) != 1 ||
        params.Int(8, 0) != 0 || params.Int(19, 0) != 0 || params.Float(18, 0.f) != 0.f ||
        outputs <= 0 ||
        convolution.weights[0].size() != std::size_t(outputs) * std::size_t(channels) * 9 ||
        builder.Placed(convolution.outputs[0]) ||
        FoldableSums(model, builder.readerOf, std::size_t(reader)) != 0)
        return -1;
    return reader;
}

// The 2 x 2 kernels of the four output positions (row phase a, column phase b: 2a + b). At
// phase 0 the first of the two input rows takes the kernel's first row and the second its other
// two; at phase 1 the first takes the first two and the second the last.
std::array<std::vector<float>, 4> phaseKernels(const std::vector<float>& oihw, int outputs,
                                               int channels)
{
    constexpr int taps[2][2][3] = {{{1, 0, 0}, {0, 1, 1}}, {{1, 1, 0}, {0, 0, 1}}};
    std::array<std::vector<float>, 4> kernels;
    const std::size_t pairs = std::size_t(outputs) * std::size_t(channels);
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            std::vector<float>& kernel = kernels[std::size_t(2 * a + b)];
            kernel.assign(pairs * 4, 0.f);
            for (std::size_t pair = 0; pair < pairs; ++pair)
                for (int r = 0; r < 2; ++r)
                    for (int s = 0; s < 2; ++s)
                        for (int ky = 0; ky < 3; ++ky)
                            for (int kx = 0; kx < 3; ++kx)
                                kernel[pair * 4 + std::size_t(r * 2 + s)] +=
                                    float(taps[a][r][ky] * taps[b][s][kx]) *
                                    oihw[pair * 9 + std::size_t(ky * 3 + kx)];
        }
    }
    return kernels;
}

// A layout that the interleaving copies pixel by pixel, and how many channels lie side by side at
// each pixel in it: all of them channels-last, a block in the blocked layouts, one in planes.
struct TRunLayout {
    Tag tag;
    int run;
};

std::optional<TRunLayout> runLayoutOf(const memory::desc& desc)
{
    const int channels = ShapeOf(desc).channels;
    const TRunLayout layouts[] = {
        {Tag::nhwc, channels}, {Tag::nChw16c, 16}, {Tag::nChw8c, 8}, {Tag::nchw, 1}};
    for (const TRunLayout& layout : layouts) {
        if (channels % layout.run == 0 &&
            memory::desc(desc.dims(), desc.data_type(), layout.tag) == desc)
            return layout;
    }
    return std::nullopt;
}

} // namespace

bool BuildResizedConvolution(TPlanBuilder& builder, std::size_t interp, const std::vector<int>& in)
{
    const int reader = resizedConvolutionOf(builder, interp);
    if (reader < 0)
        return false;
    TNetworkState& state = builder.state;
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& resize = builder.Model().layers[interp];
    const std::size_t l = std::size_t(reader);
    const TModelLayer& layer = builder.Model().layers[l];
    const int outputs = layer.params.Int(0, 0);

    // The margins as the Interp and the convolution would leave them, on the enlarged grid: the
    // convolution pads less, or not at all where its input was cut short.
    int marginIn = -1;
    int fullMarginIn = -1;
    const int input = CutForEnlarging(builder, resize, in[0], 2, marginIn, fullMarginIn);
    int padding = 1;
    if (marginIn >= 0)
        padding =
            marginIn < fullMarginIn
                ? 0
                : std::clamp(builder.NeededOf(layer.outputs[0], marginIn) - (marginIn - 1), 0, 1);
    const TBlobShape source = ShapeOf(builder.DescOf(input));
    // Each phase's rows: with padding, one for every input row; without, one fewer.
    const int phaseH = source.height - 1 + padding;
    const int phaseW = source.width - 1 + padding;
    if (phaseH <= 0 || phaseW <= 0)
        Refuse(layer, "the tile is smaller than the kernel");

    dnnl::post_ops activation;
    AppendActivation(layer, activation);
    dnnl::primitive_attr attributes;
    attributes.set_post_ops(activation);
    const Type type = builder.ConvolutionType();
    const bool biased = layer.weights.size() > 1;
    const memory::desc biasDesc({outputs}, Type::f32, Tag::a);
    const std::array<std::vector<float>, 4> kernels =
        phaseKernels(layer.weights[0], outputs, source.channels);
    using TDescribed = dnnl::convolution_forward::primitive_desc;
    std::array<std::optional<TDescribed>, 4> described;
    std::array<int, 4> phaseValues{};
    memory::desc sourceDesc({1, source.channels, source.height, source.width}, type, Tag::any);
    memory::desc resultDesc({1, outputs, phaseH, phaseW}, type, Tag::any);
    for (int phase = 0; phase < 4; ++phase) {
        const int a = phase / 2;
        const int b = phase % 2;
        // At phase 0 the pair of rows starts a row above the output's own, at phase 1 on it.
        const memory::dims padL{a == 0 ? padding : 0, b == 0 ? padding : 0};
        const memory::dims padR{a == 1 ? padding : 0, b == 1 ? padding : 0};
        auto stored = state.phaseWeights.find({l, phase});
        const auto describe = [&](const memory::desc& result) {
            described[std::size_t(phase)] = PreferringStoredWeights<TDescribed>(
                stored == state.phaseWeights.end()
                    ? std::nullopt
                    : std::optional(stored->second.weights.get_desc()),
                memory::desc({outputs, source.channels, 2, 2}, type, Tag::any),
                [&](const memory::desc& weights) {
                    const auto convolution =
                        biased
                            ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                              dnnl::algorithm::convolution_direct,
                                                              sourceDesc, weights, biasDesc, result,
                                                              {1, 1}, {0, 0}, padL, padR)
                            : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                              dnnl::algorithm::convolution_direct,
                                                              sourceDesc, weights, result, {1, 1},
                                                              {0, 0}, padL, padR);
                    return TDescribed(convolution, attributes, state.cpu);
                });
        };
        describe(resultDesc);
        // Where oneDNN picks a layout that the interleaving does not copy, such as channels
        // padded to a block, the phases write channels-last.
        if (!described[std::size_t(phase)] ||
            !runLayoutOf(described[std::size_t(phase)]->dst_desc()))
            describe(memory::desc(resultDesc.dims(), type, Tag::nhwc));
        if (!described[std::size_t(phase)] ||
            !runLayoutOf(described[std::size_t(phase)]->dst_desc()))
            Refuse(layer, "oneDNN has no convolution for it after an enlargement");
        const TDescribed& phaseDescribed = *described[std::size_t(phase)];
        // Every phase reads the same input and writes alike, so the interleaving is one copy.
        sourceDesc = phaseDescribed.src_desc();
        resultDesc = phaseDescribed.dst_desc();
        if (stored == state.phaseWeights.end() ||
            stored->second.weights.get_desc() != phaseDescribed.weights_desc()) {
            state.phaseWeights.erase({l, phase});
            state.phaseWeights.emplace(std::pair{l, phase},
                                       ReorderedWeights(state, kernels[std::size_t(phase)],
                                                        {outputs, source.channels, 2, 2},
                                                        phaseDescribed.weights_desc(),
                                                        biased ? &layer.weights[1] : nullptr, 1.f));
        }
    }

    const int source0 = plan.InLayout(input, sourceDesc);
    for (int phase = 0; phase < 4; ++phase) {
        const TConvolutionWeights& weights = state.phaseWeights.at({l, phase});
        phaseValues[std::size_t(phase)] = plan.Temporary(resultDesc);
        TStep step;
        step.described = *described[std::size_t(phase)];
        step.args = {{DNNL_ARG_SRC, source0}, {DNNL_ARG_DST, phaseValues[std::size_t(phase)]}};
        step.fixedArgs = {{DNNL_ARG_WEIGHTS, weights.weights}};
        if (biased)
            step.fixedArgs.push_back({DNNL_ARG_BIAS, weights.bias});
        plan.steps.push_back(std::move(step));
    }

    const int outH = 2 * phaseH;
    const int outW = 2 * phaseW;
    // The same layout as the phases', at twice the size.
    const TRunLayout layout = *runLayoutOf(resultDesc);
    const int result = plan.NewValue(memory::desc({1, outputs, outH, outW}, type, layout.tag));
    TStep interleave;
    TNetworkPlan* owner = &plan;
    interleave.custom = [owner, phaseValues, result, outputs, phaseH, phaseW, padding,
                         run = std::size_t(layout.run), bytes = memory::data_type_size(type)] {
        const auto data = [owner](int value) {
            return static_cast<char*>(owner->values[std::size_t(value)].object.get_data_handle());
        };
        std::array<const char*, 4> phases{};
        for (std::size_t phase = 0; phase < 4; ++phase)
            phases[phase] = data(phaseValues[phase]);
        char* to = data(result);
        const std::size_t blocks = std::size_t(outputs) / run;
        const std::size_t pixelBytes = run * bytes;
        const std::size_t height = std::size_t(2 * phaseH);
        const std::size_t width = std::size_t(2 * phaseW);
        const std::size_t count = blocks * height;
#pragma omp parallel for schedule(static)
        for (std::size_t line = 0; line < count; ++line) {
            const std::size_t block = line / height;
            const std::size_t y = line % height;
            // Without padding the first output row is the enlarged grid's second one.
            const std::size_t a = (y + 1 - std::size_t(padding)) % 2;
            const std::size_t firstIn =
                (block * std::size_t(phaseH) + y / 2) * std::size_t(phaseW) * pixelBytes;
            char* into = to + (block * height + y) * width * pixelBytes;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t b = (x + 1 - std::size_t(padding)) % 2;
                std::memcpy(into + x * pixelBytes,
                            phases[2 * a + b] + firstIn + (x / 2) * pixelBytes, pixelBytes);
            }
        }
    };
    plan.steps.push_back(std::move(interleave));
    // The declared convolution, as the model has it: what it costs is measured against it.
    plan.convolutions.push_back({source.channels, outputs, 3, outH, outW});
    for (const int phase : phaseValues)
        plan.Read(phase);
    builder.SetMargin(result, marginIn >= 0 ? marginIn - 1 + padding : -1,
                      marginIn >= 0 ? fullMarginIn : -1);
    builder.computed[l] = true;
    builder.Give(layer.outputs[0], result);
    if (source0 != input)
        plan.Read(source0);
    if (input != in[0])
        plan.Read(input);
    plan.Read(in[0]);
    return true;
}

} // namespace engine
