// Eltwise and BinaryOp: sums, products and the other two-operand operations, and operations with
// a number; both are one oneDNN binary step.
#include "networkplan.h"

#include <limits>

namespace engine
{

namespace
{

// Maps a BinaryOp operation number to a oneDNN binary algorithm. 7 and 8 are reverse subtraction
// and division: they use the plain algorithms and set `swapped`, so that the caller exchanges the
// operands. With operands a and b, 7 therefore gives b - a. Any other number, 6 included, is
// refused.
dnnl::algorithm binaryAlgorithm(const TModelLayer& layer, int operation, bool& swapped)
{
    swapped = false;
    switch (operation) {
    case 0:
        return dnnl::algorithm::binary_add;
    case 1:
        return dnnl::algorithm::binary_sub;
    case 2:
        return dnnl::algorithm::binary_mul;
    case 3:
        return dnnl::algorithm::binary_div;
    case 4:
        return dnnl::algorithm::binary_max;
    case 5:
        return dnnl::algorithm::binary_min;
    case 7:
        swapped = true;
        return dnnl::algorithm::binary_sub;
    case 8:
        swapped = true;
        return dnnl::algorithm::binary_div;
    default:
        Refuse(layer, "operation 0=" + std::to_string(operation) + " is not supported");
    }
}

// Reads nothing of its inputs: the caller counts them read.
void buildElementwise(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    const TLayerParams& params = layer.params;
    // A BinaryOp with param 1 nonzero combines its single input with the number in param 2 instead
    // of with a second blob.
    const bool scalar = layer.type == "BinaryOp" && params.Int(1, 0) != 0;
    if (layer.type == "BinaryOp")
        NeedInputs(layer, in, scalar ? 1 : 2);
    else if (in.size() < 2 || layer.outputs.size() != 1)
        Refuse(layer, "needs at least two input blobs and one output");
    const memory::desc first = builder.DescOf(in[0]);
    // Param 0 picks the operation. An Eltwise without it sums (1), and a BinaryOp without it adds
    // (0).
    const int operation = params.Int(0, layer.type == "Eltwise" ? 1 : 0);
    // A BinaryOp of a blob with one value per channel, as squeeze-and-excitation scales with.
    if (layer.type == "BinaryOp" && in.size() == 2 &&
        builder.DescOf(in[1]).dims() != first.dims()) {
        bool swapped = false;
        const dnnl::algorithm algorithm = binaryAlgorithm(layer, operation, swapped);
        // ChannelBroadcast always takes the per-channel blob as its second operand. So a reversed
        // operation, which would need that blob first, is refused, and so is any second input that
        // is not one value per channel.
        if (swapped || !PerChannelOf(first, builder.DescOf(in[1])))
            Refuse(layer, "its second input is neither of the first's shape nor one value per "
                          "channel of it");
        builder.Give(layer.outputs[0], ChannelBroadcast(builder, in[0], in[1], algorithm));
        return;
    }
    // From here on, every operand must match the first one's dimensions exactly, because the sum
    // and binary descriptors below use one shape for all of them.
    for (int value : in) {
        if (builder.DescOf(value).dims() != first.dims())
            Refuse(layer, "its inputs differ in shape");
    }
    if (layer.type == "Eltwise" && operation == 1) {
        // Per-input coefficients of the weighted sum. Without any, each input counts once; a count
        // that differs from the number of inputs is refused.
        std::vector<float> scales = params.Floats(-23301);
        if (scales.empty())
            scales.assign(in.size(), 1.f);
        if (scales.size() != in.size())
            Refuse(layer, "has " + std::to_string(scales.size()) + " coefficients for " +
                              std::to_string(in.size()) + " inputs");
        // An input whose blob is marked in builder.prescaled takes coefficient 1, so its listed
        // coefficient is not applied here.
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (builder.prescaled[std::size_t(layer.inputs[i])])
                scales[i] = 1.f;
        }
        std::vector<memory::desc> sources;
        for (int value : in)
            sources.push_back(builder.DescOf(value));
        // A sum inside a Concat's buffer writes there, in that buffer's layout.
        const TBlobShape shape = ShapeOf(first);
        const memory::desc destination =
            builder.Placed(layer.outputs[0])
                ? builder.BlockedDesc(shape.channels, shape.height, shape.width)
                : first;
        // A single oneDNN sum step computes the weighted total of all inputs at once, whatever
        // their count.
        dnnl::sum::primitive_desc described(destination, scales, sources, builder.state.cpu);
        // Inputs in layouts of their own leave oneDNN only its reference code below AVX-512:
        // one reorder each into the result's layout costs far less.
        std::vector<int> inputs = in;
        if (IsReferenceCode(described)) {
            for (std::size_t i = 0; i < in.size(); ++i) {
                // InLayout gives a value holding the input in the sum's destination layout. The
                // descriptor is then rebuilt from these converted sources.
                inputs[i] = plan.InLayout(in[i], described.dst_desc());
                sources[i] = builder.DescOf(inputs[i]);
            }
            described =
                dnnl::sum::primitive_desc(described.dst_desc(), scales, sources, builder.state.cpu);
        }
        const int result = builder.ValueFor(layer.outputs[0], described.dst_desc());
        TStep step;
        step.described = described;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            step.args.push_back({DNNL_ARG_MULTIPLE_SRC + int(i), inputs[i]});
        step.args.push_back({DNNL_ARG_DST, result});
        plan.steps.push_back(std::move(step));
        // The converted copies are values made by this function, so it marks them read. Unchanged
        // inputs are left to the caller.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i] != in[i])
                plan.Read(inputs[i]);
        }
        builder.Give(layer.outputs[0], result);
        return;
    }
    dnnl::algorithm algorithm;
    bool swapped = false;
    if (layer.type == "Eltwise") {
        if (operation != 0 && operation != 2)
            Refuse(layer, "operation 0=" + std::to_string(operation) + " is not supported");
        // For Eltwise, operation 0 is a product and 2 a maximum; operation 1 took the sum path
        // above.
        algorithm = operation == 0 ? dnnl::algorithm::binary_mul : dnnl::algorithm::binary_max;
    } else {
        algorithm = binaryAlgorithm(layer, operation, swapped);
    }
    if (scalar) {
        // A tensor against one number is an elementwise function of the tensor.
        const float b = params.Float(2, 0.f);
        dnnl::algorithm function = dnnl::algorithm::eltwise_linear;
        float alpha = 1.f;
        float beta = 0.f;
        switch (operation) {
        case 0:
            beta = b;
            break;
        case 1:
            beta = -b;
            break;
        case 2:
            alpha = b;
            break;
        case 3:
            alpha = 1.f / b;
            break;
        case 4:
            function = dnnl::algorithm::eltwise_clip;
            alpha = b;
            beta = std::numeric_limits<float>::max();
            break;
        case 5:
            function = dnnl::algorithm::eltwise_clip;
            alpha = std::numeric_limits<float>::lowest();
            beta = b;
            break;
        case 7:
            alpha = -1.f;
            beta = b;
            break;
        case 8:
            function = dnnl::algorithm::eltwise_pow;
            alpha = b;
            beta = -1.f;
            break;
        }
        const dnnl::eltwise_forward::primitive_desc described(
            dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference, function, first, alpha,
                                        beta),
            builder.state.cpu);
        const int result = plan.NewValue(described.dst_desc());
        TStep step;
        step.described = described;
        step.args = {{DNNL_ARG_SRC, in[0]}, {DNNL_ARG_DST, result}};
        plan.steps.push_back(std::move(step));
        builder.Give(layer.outputs[0], result);
        return;
    }
    std::vector<int> operands = in;
    if (swapped)
        std::swap(operands[0], operands[1]);
    // A chain of pairs: the first step writes the result, the next ones update it.
    int result = -1;
    // For inputs a, b, c the steps are result = a op b, then result = result op c. Only the first
    // step allocates; later steps read and write the same value. Each right operand is first
    // brought into the left one's layout, because the binary descriptor uses leftDesc for all
    // three arguments.
    for (std::size_t p = 0; p + 1 < operands.size(); ++p) {
        const int left = result >= 0 ? result : operands[0];
        const memory::desc leftDesc = builder.DescOf(left);
        const int right = plan.InLayout(operands[p + 1], leftDesc);
        const dnnl::binary::primitive_desc described(
            dnnl::binary::desc(algorithm, leftDesc, leftDesc, leftDesc), builder.state.cpu);
        if (result < 0)
            result = plan.NewValue(leftDesc);
        TStep step;
        step.described = described;
        step.args = {{DNNL_ARG_SRC_0, left}, {DNNL_ARG_SRC_1, right}, {DNNL_ARG_DST, result}};
        plan.steps.push_back(std::move(step));
        // A converted right operand is this function's own value and is marked read once its step
        // is queued.
        if (right != operands[p + 1])
            plan.Read(right);
    }
    builder.Give(layer.outputs[0], result);
}

} // namespace

// True when perChannel has the blob's channel count over a single pixel, for example 64x1x1
// against 64x120x80.
bool PerChannelOf(const memory::desc& blob, const memory::desc& perChannel)
{
    const TBlobShape shape = ShapeOf(blob);
    const TBlobShape channels = ShapeOf(perChannel);
    return channels.channels == shape.channels && channels.height == 1 && channels.width == 1;
}

// Queues one binary step that applies `algorithm` between each pixel of `value` and the
// per-channel blob, broadcast over height and width. It returns a new result value in the layout
// of `value`.
int ChannelBroadcast(TPlanBuilder& builder, int value, int perChannel, dnnl::algorithm algorithm)
{
    TNetworkPlan& plan = builder.plan;
    const memory::desc& desc = builder.DescOf(value);
    // The values in the blob's own layout: over one pixel a whole number of channel blocks
    // lies as plainly as one row, and oneDNN's kernels below AVX-512 take only matching layouts.
    const int count = ShapeOf(desc).channels;
    const std::optional<Tag> tag = PlainTagOf(desc);
    // The blob's own tag is kept only when it lays out count channels with no padding. A
    // 16-channel block over 64 channels takes 64*4 = 256 bytes and is kept; over 24 channels it
    // pads to 32, so the plain layout is used instead.
    const memory::desc wanted =
        tag && memory::desc({1, count, 1, 1}, Type::f32, *tag).get_size() == count * sizeof(float)
            ? memory::desc({1, count, 1, 1}, Type::f32, *tag)
            : PlainDesc(count, 1, 1);
    const int channels = plan.InLayout(perChannel, wanted);
    const dnnl::binary::primitive_desc described(
        dnnl::binary::desc(algorithm, desc, builder.DescOf(channels), desc), builder.state.cpu);
    const int result = plan.NewValue(desc);
    TStep step;
    step.described = described;
    step.args = {{DNNL_ARG_SRC_0, value}, {DNNL_ARG_SRC_1, channels}, {DNNL_ARG_DST, result}};
    plan.steps.push_back(std::move(step));
    // A converted per-channel copy belongs to this call and is marked read here. The original is
    // read by BuildElementwise.
    if (channels != perChannel)
        plan.Read(channels);
    return result;
}

void BuildElementwise(TPlanBuilder& builder, std::size_t l, const std::vector<int>& original)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    // Its operands meet in the margin they all have, no wider than its readers need.
    // One value per channel has no pixels, so no margin either.
    const auto pixels = [&](int value) {
        // Pixel operands are the first one, anything that is not one value per channel of it, and
        // a per-channel blob whose dims equal the first's (both 1x1).
        return value == original[0] ||
               !PerChannelOf(builder.DescOf(original[0]), builder.DescOf(value)) ||
               builder.DescOf(value).dims() == builder.DescOf(original[0]).dims();
    };
    // The margin is the smallest that any pixel operand has. A negative result skips the margin
    // step, and the operands are then used as they are.
    int margin = WholeMargin;
    for (int value : original) {
        if (pixels(value))
            margin = std::min(margin, builder.MarginOf(value));
    }
    std::vector<int> in = original;
    if (margin >= 0 && !original.empty() && layer.outputs.size() == 1) {
        // NeededOf narrows the margin to what the output's readers use, and InMargin brings every
        // pixel operand to that margin so that all of them line up.
        margin = builder.NeededOf(layer.outputs[0], margin);
        for (int& value : in) {
            if (pixels(value))
                value = plan.InMargin(value, margin);
        }
    }
    buildElementwise(builder, l, in);
    // The output takes the first operand's margins. It is looked up through valueOf, because the
    // value attached to the output blob is known only after the build.
    builder.SetMargin(builder.valueOf[std::size_t(layer.outputs[0])], builder.MarginOf(in[0]),
                      builder.FullMarginOf(in[0]));
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != original[i])
            plan.Read(in[i]);
    }
    // Every original operand is marked read here, which buildElementwise depends on, since it
    // reads none of them itself.
    for (int value : original)
        plan.Read(value);
}

} // namespace engine
