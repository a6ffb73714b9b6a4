// Pooling over the whole blob: one average or maximum per channel, as the squeeze of a
// squeeze-and-excitation block takes it. Its result is plain fp32, channels first, which the
// few small layers that read it take as they are.
#include "networkplan.h"

namespace engine
{

void BuildPooling(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    NeedInputs(layer, in, 1);
    if (layer.params.Int(4, 0) != 1)
        Refuse(layer, "only pooling over the whole blob (4=1) is supported");
    const int kind = layer.params.Int(0, 0);
    if (kind != 0 && kind != 1)
        Refuse(layer, "pooling type 0=" + std::to_string(kind) + " is not supported");
    const memory::desc& source = builder.DescOf(in[0]);
    const int channels = ShapeOf(source).channels;
    const dnnl::reduction::primitive_desc described(
        dnnl::reduction::desc(kind == 0 ? dnnl::algorithm::reduction_max
                                        : dnnl::algorithm::reduction_mean,
                              source, PlainDesc(channels, 1, 1), 0.f, 0.f),
        builder.state.cpu);
    const int result = plan.NewValue(described.dst_desc());
    TStep step;
    step.primitive = dnnl::reduction(described);
    step.args = {{DNNL_ARG_SRC, in[0]}, {DNNL_ARG_DST, result}};
    plan.steps.push_back(std::move(step));
    builder.SetMargin(result, -1, -1);
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
