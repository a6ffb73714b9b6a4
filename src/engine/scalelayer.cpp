// Scale: each channel times a number of its own, from the weights (with a bias after it) or from
// a second blob of one value per channel.
#include "networkplan.h"

#include <cstring>

namespace engine
{

namespace
{

// Builds its own memory of values.size() floats on the CPU engine, so the step does not depend on
// the layer's vector.
memory perChannelMemory(TNetworkState& state, const std::vector<float>& values)
{
    memory plain(PlainDesc(int(values.size()), 1, 1), state.cpu);
    std::memcpy(plain.get_data_handle(), values.data(), values.size() * sizeof(float));
    return plain;
}

} // namespace

void BuildScale(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    // With -233, the factors come from the second input rather than from the weights.
    if (layer.params.Int(0, 0) == -233) {
        NeedInputs(layer, in, 2);
        if (!PerChannelOf(builder.DescOf(in[0]), builder.DescOf(in[1])))
            Refuse(layer, "its second input is not one value per channel of the first");
        const int result = ChannelBroadcast(builder, in[0], in[1], dnnl::algorithm::binary_mul);
        // Scaling per channel leaves pixel positions alone, so the first input's margins carry
        // over unchanged.
        builder.SetMargin(result, builder.MarginOf(in[0]), builder.FullMarginOf(in[0]));
        builder.Give(layer.outputs[0], result);
        plan.Read(in[0]);
        plan.Read(in[1]);
        return;
    }
    NeedInputs(layer, in, 1);
    const memory::desc& desc = builder.DescOf(in[0]);
    const std::vector<float>& scales = layer.weights[0];
    // For example, 64 scales on a 64-channel blob pass, while 32 scales are refused.
    if (int(scales.size()) != ShapeOf(desc).channels)
        Refuse(layer, "0=" + std::to_string(scales.size()) + " scales do not fit " +
                          std::to_string(ShapeOf(desc).channels) + " channels");
    const bool biased = layer.weights.size() > 1;
    dnnl::post_ops ops;
    if (biased)
        ops.append_binary(dnnl::algorithm::binary_add, PlainDesc(int(scales.size()), 1, 1));
    dnnl::primitive_attr attributes;
    attributes.set_post_ops(ops);
    // The destination takes the input's own desc, so the result keeps the input's layout.
    const dnnl::binary::primitive_desc described(
        dnnl::binary::desc(dnnl::algorithm::binary_mul, desc, PlainDesc(int(scales.size()), 1, 1),
                           desc),
        attributes, builder.state.cpu);
    const int result = plan.NewValue(desc);
    TStep step;
    step.described = described;
    step.args = {{DNNL_ARG_SRC_0, in[0]}, {DNNL_ARG_DST, result}};
    step.fixedArgs = {{DNNL_ARG_SRC_1, perChannelMemory(builder.state, scales)}};
    if (biased)
        step.fixedArgs.push_back({DNNL_ARG_ATTR_MULTIPLE_POST_OP(0) | DNNL_ARG_SRC_1,
                                  perChannelMemory(builder.state, layer.weights[1])});
    plan.steps.push_back(std::move(step));
    builder.SetMargin(result, builder.MarginOf(in[0]), builder.FullMarginOf(in[0]));
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
