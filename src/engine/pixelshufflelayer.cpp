// PixelShuffle: channels into blocks of pixels, only over the part of its input that its readers'
// margin still needs, read where it lies.
#include "networkplan.h"
#include "plainvalues.h"

#include <omp.h>

namespace engine
{

namespace
{

// Input row by input row, so that a channels-last row, which every output channel reads, is
// read from the cache; each output row is written from start to end.
template <bool Half>
void shuffle(const void* from, const TPlainLayout& layout, const TBlobShape& shape, int channels,
             int factor, float* to)
{
    const std::size_t f = std::size_t(factor);
    const std::size_t width = std::size_t(shape.width);
    const std::size_t height = std::size_t(shape.height);
    const std::size_t outW = width * f;
#pragma omp parallel for schedule(static)
    // Rows run in parallel: input row y writes only output rows y*f to y*f+f-1 of each channel, so
    // no two threads write the same row.
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t c = 0; c < std::size_t(channels); ++c) {
            for (std::size_t dy = 0; dy < f; ++dy) {
                // Output channel c, sub-row dy, sub-column j reads input channel (c*f + dy)*f + j;
                // with factor 2, c = 1 and dy = 1 this is planes 6 and 7.
                const std::size_t firstPlane = (c * f + dy) * f;
                // The output is channels first with height*f rows of outW each; input row y and
                // sub-row dy make output row y*f + dy of channel c.
                float* line = to + ((c * height + y) * f + dy) * outW;
                for (std::size_t x = 0; x < width; ++x) {
                    const std::size_t pixel = (y * width + x) * layout.pixelStride;
                    for (std::size_t j = 0; j < f; ++j)
                        line[x * f + j] =
                            Element<Half>(from, (firstPlane + j) * layout.channelStride + pixel);
                }
            }
        }
    }
}

} // namespace

void BuildPixelShuffle(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    const TLayerParams& params = layer.params;

    NeedInputs(layer, in, 1);
    // The factor defaults to 1, which leaves the blob unchanged.
    const int factor = params.Int(0, 1);
    if (params.Int(1, 0) != 0)
        Refuse(layer, "only the channel order of mode 1=0 is supported");
    // factor <= 0 is refused before the modulo is taken, so the modulo never divides by zero; the
    // input channels must split evenly into factor*factor planes.
    if (factor <= 0 || ShapeOf(builder.DescOf(in[0])).channels % (factor * factor) != 0)
        Refuse(layer, std::to_string(ShapeOf(builder.DescOf(in[0])).channels) +
                          " channels cannot be shuffled by " + std::to_string(factor));
    int margin = -1;
    int fullMargin = -1;
    // CutForEnlarging fills margin and fullMargin and returns the value to shuffle, which may
    // differ from in[0]; its shape, not in[0]'s, sizes the result.
    const int cut = CutForEnlarging(builder, layer, in[0], factor, margin, fullMargin);
    const TBlobShape shape = ShapeOf(builder.DescOf(cut));
    const TPlainInput source = PlainInput(plan, cut);
    const int input = source.value;
    const int channels = shape.channels / (factor * factor);
    const int result =
        plan.NewValue(PlainDesc(channels, shape.height * factor, shape.width * factor));
    builder.SetMargin(result, margin, fullMargin);
    TStep step;
    TNetworkPlan* owner = &plan;
    // The lambda keeps the plan pointer and value indices and fetches the data handles only when
    // the step runs.
    step.custom = [owner, input, result, channels, factor, shape, layout = source.layout] {
        const void* from = owner->values[std::size_t(input)].object.get_data_handle();
        auto* to = static_cast<float*>(owner->values[std::size_t(result)].object.get_data_handle());
        if (layout.half)
            shuffle<true>(from, layout, shape, channels, factor, to);
        else
            shuffle<false>(from, layout, shape, channels, factor, to);
    };
    plan.steps.push_back(std::move(step));
    // Each value the step uses is marked read once: the plain copy and the cut only where they
    // differ from the values read after them.
    if (input != cut)
        plan.Read(input);
    if (cut != in[0])
        plan.Read(cut);
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
