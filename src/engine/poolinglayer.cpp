// Pooling over the whole blob: one average or maximum per channel, as the squeeze of a
// squeeze-and-excitation block takes it. A tile alone would see only its own part of the image
// and give each tile another value, so over a tiled image the values come from the whole image
// (TWholeImagePools). Its result is plain fp32, channels first, which the few small layers that
// read it take as they are.
#include "plainvalues.h"

#include <algorithm>
#include <limits>

namespace engine
{

namespace
{

// Adds up (or takes the maximum of) each channel over the pixels of the region: those whose
// first input pixel lies in it and that the whole image's blob has too, which ends as far
// before the whole image's input ends as it begins after it starts. Positions are in parts of
// an input pixel (TStride); pixel j begins at offset + j * stride.pixels of them.
template <bool Half>
void gather(const void* data, const TPlainLayout& layout, const TBlobShape& shape, bool maximum,
            long long offsetY, long long offsetX, TStride stride, const TOwnRegion& region,
            std::vector<double>& sums, double& count)
{
    const auto parts = [stride](int pixels) {
        if (pixels == std::numeric_limits<int>::min() || pixels == std::numeric_limits<int>::max())
            return pixels < 0 ? std::numeric_limits<long long>::min()
                              : std::numeric_limits<long long>::max();
        return (long long)pixels * stride.parts;
    };
    const long long step = stride.pixels;
    for (int y = 0; y < shape.height; ++y) {
        const long long inY = offsetY + y * step;
        if (inY < parts(region.top) || inY >= parts(region.bottom) ||
            inY + step + offsetY > parts(region.endY))
            continue;
        for (int x = 0; x < shape.width; ++x) {
            const long long inX = offsetX + x * step;
            if (inX < parts(region.left) || inX >= parts(region.right) ||
                inX + step + offsetX > parts(region.endX))
                continue;
            const std::size_t pixel = std::size_t(y) * std::size_t(shape.width) + std::size_t(x);
            for (int c = 0; c < shape.channels; ++c) {
                const double value = Element<Half>(data, std::size_t(c) * layout.channelStride +
                                                             pixel * layout.pixelStride);
                double& into = sums[std::size_t(c)];
                into = maximum ? std::max(into, value) : into + value;
            }
            count += 1;
        }
    }
}

} // namespace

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
    const bool maximum = kind == 0;
    const TBlobShape shape = ShapeOf(builder.DescOf(in[0]));
    const TPlainInput source = PlainInput(plan, in[0]);
    const int result = plan.NewValue(PlainDesc(shape.channels, 1, 1));
    TWholeImagePools& pools = builder.state.pools;
    const std::size_t index =
        std::size_t(std::find(pools.layers.begin(), pools.layers.end(), l) - pools.layers.begin());
    const TStride stride = pools.strides.count(l) ? pools.strides.at(l) : TStride{};
    // The pooled blob lies as far in from every side of the tile: its first pixel starts this
    // many parts of an input pixel in.
    const long long offsetY =
        ((long long)plan.height * stride.parts - (long long)shape.height * stride.pixels) / 2;
    const long long offsetX =
        ((long long)plan.width * stride.parts - (long long)shape.width * stride.pixels) / 2;
    TStep step;
    TNetworkPlan* owner = &plan;
    step.custom = [owner, &pools, index, source, result, shape, maximum, stride, offsetY, offsetX] {
        auto* out =
            static_cast<float*>(owner->values[std::size_t(result)].object.get_data_handle());
        if (index < pools.known.size() && !pools.known[index].empty()) {
            std::copy(pools.known[index].begin(), pools.known[index].end(), out);
            return;
        }
        const bool collecting = pools.collecting == int(index);
        const TOwnRegion region = collecting ? pools.own : TOwnRegion{};
        std::vector<double> local(std::size_t(shape.channels),
                                  maximum ? std::numeric_limits<double>::lowest() : 0.0);
        std::vector<double>& sums = collecting ? pools.sums : local;
        if (sums.size() != local.size())
            sums = local;
        double localCount = 0;
        double& count = collecting ? pools.count : localCount;
        const void* data = owner->values[std::size_t(source.value)].object.get_data_handle();
        if (source.layout.half)
            gather<true>(data, source.layout, shape, maximum, offsetY, offsetX, stride, region,
                         sums, count);
        else
            gather<false>(data, source.layout, shape, maximum, offsetY, offsetX, stride, region,
                          sums, count);
        if (collecting) {
            pools.collected = true;
            return;
        }
        for (int c = 0; c < shape.channels; ++c)
            out[c] = float(maximum ? local[std::size_t(c)] : local[std::size_t(c)] / count);
    };
    plan.steps.push_back(std::move(step));
    builder.SetMargin(result, -1, -1);
    if (source.value != in[0])
        plan.Read(source.value);
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
