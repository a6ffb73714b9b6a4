/*
 * Finds where each element of a value lies when its layout is plain, channels first or last, in
 * fp32 or bf16; PlainInput reads such a value where it lies and otherwise has the plan copy it
 * into a plain layout.
 */
#include "plainvalues.h"

namespace engine
{

std::optional<TPlainLayout> PlainLayoutOf(const memory::desc& desc)
{
    const TBlobShape shape = ShapeOf(desc);
    const std::size_t pixels = std::size_t(shape.height) * std::size_t(shape.width);
    for (const Type type : {Type::f32, Type::bf16}) {
        const bool half = type == Type::bf16;
        // Channels first: with 3 channels on 2x2 pixels, channel 1 of pixel 3 lies at 1*4 + 3 = 7.
        if (desc == memory::desc({1, shape.channels, shape.height, shape.width}, type, Tag::nchw))
            return TPlainLayout{pixels, 1, half};
        // Channels last: the same element lies at 1 + 3*3 = 10.
        if (desc == memory::desc({1, shape.channels, shape.height, shape.width}, type, Tag::nhwc))
            return TPlainLayout{1, std::size_t(shape.channels), half};
    }
    // Blocked layouts, other element types and a batch other than 1 match neither layout.
    return std::nullopt;
}

TPlainInput PlainInput(TNetworkPlan& plan, int value)
{
    if (const std::optional<TPlainLayout> layout =
            PlainLayoutOf(plan.values[std::size_t(value)].desc))
        return {value, *layout};
    const TBlobShape shape = ShapeOf(plan.values[std::size_t(value)].desc);
    // The copy is asked for in PlainDesc's layout, and its strides are read back from its own
    // description.
    const int plain = plan.InLayout(value, PlainDesc(shape.channels, shape.height, shape.width));
    return {plain, *PlainLayoutOf(plan.values[std::size_t(plain)].desc)};
}

} // namespace engine
