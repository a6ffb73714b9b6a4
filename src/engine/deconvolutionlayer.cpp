// Deconvolution: oneDNN's transposed convolution with bias and activation fused, its weights
// reordered once. ncnn keeps the weights as output, input, kernel row, kernel column, each input
// pixel spreading its kernel over the output from stride times its position: oneDNN's own
// definition.
#include "networkplan.h"

namespace engine
{

void BuildDeconvolution(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkState& state = builder.state;
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    const TLayerParams& params = layer.params;
    NeedInputs(layer, in, 1);
    const TBlobShape source = ShapeOf(builder.DescOf(in[0]));
    const int outputs = params.Int(0, 0);
    const int kernelW = params.Int(1, 0);
    const int kernelH = params.Int(11, kernelW);
    const int dilationW = params.Int(2, 1);
    const int dilationH = params.Int(12, dilationW);
    const int strideW = params.Int(3, 1);
    const int strideH = params.Int(13, strideW);
    const int padLeft = params.Int(4, 0);
    const int padTop = params.Int(14, padLeft);
    const int padRight = params.Int(15, padLeft);
    const int padBottom = params.Int(16, padTop);
    // Output padding widens the output on the right and at the bottom by pixels that no input
    // reaches: they hold the bias alone.
    const int extraRight = params.Int(18, 0);
    const int extraBottom = params.Int(19, extraRight);
    if (params.Int(20, 0) != 0 || params.Int(21, 0) != 0)
        Refuse(layer, "an output size (20=, 21=) is not supported");
    if (params.Int(8, 0) != 0)
        Refuse(layer, "int8 weights (8=) are not supported");
    if (params.Int(28, 0) != 0)
        Refuse(layer, "weights given as a blob (28=) are not supported");
    if (kernelW <= 0 || kernelH <= 0 || dilationW <= 0 || dilationH <= 0 || strideW <= 0 ||
        strideH <= 0)
        Refuse(layer, "kernel, dilation and stride must be positive");
    if (padLeft < 0 || padTop < 0 || padRight < 0 || padBottom < 0 || extraRight < 0 ||
        extraBottom < 0)
        Refuse(layer, "automatic padding (negative 4=, 14=, 15=, 16=, 18=, 19=) is not supported");
    const std::size_t weightCount = layer.weights[0].size();
    if (weightCount != std::size_t(outputs) * std::size_t(source.channels) * std::size_t(kernelW) *
                           std::size_t(kernelH))
        Refuse(layer, "6=" + std::to_string(weightCount) + " weights do not fit " +
                          std::to_string(source.channels) + " input channels");
    // oneDNN cuts padding from both ends; output padding is a cut of less at the end.
    const int cutRight = padRight - extraRight;
    const int cutBottom = padBottom - extraBottom;
    const int outH =
        (source.height - 1) * strideH + dilationH * (kernelH - 1) + 1 - padTop - cutBottom;
    const int outW =
        (source.width - 1) * strideW + dilationW * (kernelW - 1) + 1 - padLeft - cutRight;
    if (outH <= 0 || outW <= 0)
        Refuse(layer, "the padding cuts away the whole output");

    dnnl::post_ops ops;
    AppendActivation(layer, ops);
    dnnl::primitive_attr attributes;
    attributes.set_post_ops(ops);
    const Type type = builder.ConvolutionType();
    const bool biased = layer.weights.size() > 1;
    const memory::desc src({1, source.channels, source.height, source.width}, type, Tag::any);
    const memory::desc weightsAny({outputs, source.channels, kernelH, kernelW}, type, Tag::any);
    const memory::desc biasDesc({outputs}, Type::f32, Tag::a);
    const memory::desc dst({1, outputs, outH, outW}, type, Tag::any);
    const memory::dims strides{strideH, strideW};
    const memory::dims dilations{dilationH - 1, dilationW - 1};
    const memory::dims padL{padTop, padLeft};
    const memory::dims padR{cutBottom, cutRight};
    const auto describe = [&](const memory::desc& weights) {
        const dnnl::algorithm algorithm = dnnl::algorithm::deconvolution_direct;
        return dnnl::deconvolution_forward::primitive_desc(
            biased ? dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                       algorithm, src, weights, biasDesc, dst,
                                                       strides, dilations, padL, padR)
                   : dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                       algorithm, src, weights, dst, strides,
                                                       dilations, padL, padR),
            attributes, state.cpu);
    };
    auto stored = state.weights.find(l);
    const std::optional<dnnl::deconvolution_forward::primitive_desc> described =
        PreferringStoredWeights<dnnl::deconvolution_forward::primitive_desc>(
            stored == state.weights.end() ? std::nullopt
                                          : std::optional(stored->second.weights.get_desc()),
            weightsAny, describe);
    if (!described)
        Refuse(layer, "oneDNN has no deconvolution for it");
    if (stored == state.weights.end() ||
        stored->second.weights.get_desc() != described->weights_desc()) {
        state.weights.erase(l);
        stored = state.weights
                     .emplace(l, ReorderedWeights(state, layer.weights[0],
                                                  {outputs, source.channels, kernelH, kernelW},
                                                  described->weights_desc(),
                                                  biased ? &layer.weights[1] : nullptr, 1.f))
                     .first;
    }

    const int source0 = plan.InLayout(in[0], described->src_desc());
    const int result = builder.ValueFor(layer.outputs[0], described->dst_desc());
    TStep step;
    step.primitive = dnnl::deconvolution_forward(*described);
    step.args = {{DNNL_ARG_SRC, source0}, {DNNL_ARG_DST, result}};
    step.fixedArgs = {{DNNL_ARG_WEIGHTS, stored->second.weights}};
    if (biased)
        step.fixedArgs.push_back({DNNL_ARG_BIAS, stored->second.bias});
    plan.steps.push_back(std::move(step));
    plan.convolutions.push_back(
        {source.channels, outputs, kernelW, outH, outW, strideW, padLeft, true});
    builder.SetMargin(result, -1, -1);
    if (source0 != in[0])
        plan.Read(source0);
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
