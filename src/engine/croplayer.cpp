// Crop: a box of the input copied out, in either of ncnn's forms: offsets with sizes (or the
// size of a second, reference blob), or starts and ends along chosen axes.
#include "layerkinds.h"
#include "plainvalues.h"

#include <array>
#include <climits>

namespace engine
{

namespace
{

// A list item as the whole number it stands for: INT_MAX, "to the end", reads as a float one
// past it.
int wholeOf(float item)
{
    return item >= float(INT_MAX) ? INT_MAX : item <= float(INT_MIN) ? INT_MIN : int(item);
}

// Where the box starts and how large it is, by channel, row and column.
struct TBox {
    std::array<int, 3> start{};
    std::array<int, 3> size{};
};

TBox boxOf(const TModelLayer& layer, const std::array<int, 3>& shape,
           const std::array<int, 3>* reference)
{
    const TLayerParams& params = layer.params;
    TBox box;
    if (params.Has(-23309) || params.Has(-23310)) {
        const std::vector<float> starts = params.Floats(-23309);
        const std::vector<float> ends = params.Floats(-23310);
        std::vector<float> axes = params.Floats(-23311);
        if (axes.empty())
            for (std::size_t a = 0; a < std::max(starts.size(), ends.size()); ++a)
                axes.push_back(float(a));
        if ((!starts.empty() && starts.size() != axes.size()) ||
            (!ends.empty() && ends.size() != axes.size()))
            Refuse(layer, "starts, ends and axes (-23309=, -23310=, -23311=) differ in length");
        box.size = shape;
        std::array<int, 3> end = shape;
        for (std::size_t a = 0; a < axes.size(); ++a) {
            int axis = wholeOf(axes[a]);
            if (axis < 0)
                axis += 3;
            if (axis < 0 || axis > 2)
                Refuse(layer,
                       "axis " + std::to_string(wholeOf(axes[a])) + " is not one of a blob's");
            const int length = shape[std::size_t(axis)];
            int from = starts.empty() ? 0 : wholeOf(starts[a]);
            int to = ends.empty() ? length : wholeOf(ends[a]);
            if (from < 0)
                from += length;
            if (to == INT_MAX || to > length)
                to = length;
            else if (to < 0)
                to += length;
            box.start[std::size_t(axis)] = from;
            end[std::size_t(axis)] = to;
        }
        for (std::size_t axis = 0; axis < 3; ++axis)
            box.size[axis] = end[axis] - box.start[axis];
    } else {
        // By channel, row, column: the keys of the offset, of the size and of the cut from the
        // far end.
        constexpr std::array<std::array<int, 3>, 3> keys{{{2, 5, 8}, {1, 4, 7}, {0, 3, 6}}};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const int offset = params.Int(keys[axis][0], 0);
            const int size = params.Int(keys[axis][1], 0);
            box.start[axis] = offset;
            if (reference)
                box.size[axis] = (*reference)[axis];
            else if (size == 0 || size == -233)
                box.size[axis] = shape[axis] - offset - params.Int(keys[axis][2], 0);
            else
                box.size[axis] = size;
        }
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (box.start[axis] < 0 || box.size[axis] <= 0 ||
            box.start[axis] + box.size[axis] > shape[axis])
            Refuse(layer, "the box it cuts is not inside its input");
    }
    return box;
}

std::array<int, 3> dimsOf(const TBlobShape& shape)
{
    return {shape.channels, shape.height, shape.width};
}

} // namespace

int CropChannels(const TModelLayer& layer, const std::vector<int>& in)
{
    if (in.size() == 2)
        return in[1];
    if (in.size() != 1 || in[0] <= 0)
        return -1;
    // Only the channel count matters here; any rows and columns will do.
    try {
        return boxOf(layer, {in[0], INT_MAX / 2, INT_MAX / 2}, nullptr).size[0];
    } catch (const EModelError&) {
        return -1;
    }
}

void BuildCrop(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    if (in.empty() || in.size() > 2 || layer.outputs.size() != 1)
        Refuse(layer, "needs one input blob, or one and a reference, and one output");
    std::array<int, 3> reference{};
    if (in.size() == 2)
        reference = dimsOf(ShapeOf(builder.DescOf(in[1])));
    const TBox box =
        boxOf(layer, dimsOf(ShapeOf(builder.DescOf(in[0]))), in.size() == 2 ? &reference : nullptr);
    int source = in[0];
    // Blocked layouts keep channels in blocks that a box of fewer channels could split.
    const TBlobShape shape = ShapeOf(builder.DescOf(source));
    if (box.size[0] != shape.channels && !PlainLayoutOf(builder.DescOf(source)))
        source = plan.InLayout(source, PlainDesc(shape.channels, shape.height, shape.width));
    const int window = plan.Window(source, {1, box.size[0], box.size[1], box.size[2]},
                                   {0, box.start[0], box.start[1], box.start[2]});
    const int result = plan.CopyOf(window, plan.DenseDescOf(window));
    builder.SetMargin(result, -1, -1);
    builder.Give(layer.outputs[0], result);
    if (source != in[0])
        plan.Read(source);
    for (int value : in)
        plan.Read(value);
}

} // namespace engine
