#include "network.h"

#include "inputimage.h"
#include "layerkinds.h"
#include "networkplan.h"
#include "processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

namespace engine
{

TPrecision NativePrecision()
{
    return Processor().bfloat16 ? TPrecision::Bfloat16 : TPrecision::Float32;
}

namespace
{

// The coarsest grid a blob may lie on, in input pixels or parts of one: tiles are multiples of
// the grid, and real models halve or double their blobs a few times at most.
constexpr long long LargestGrid = 1024;
// The side of the smallest tile that a model is planned for.
constexpr int SmallestTile = 16;

std::string layerLabel(const TModelLayer& layer)
{
    return "layer \"" + layer.name + "\" (" + layer.type + ")";
}

// By blob, input pixels per pixel as a fraction (a blob of a model that enlarges early has
// several pixels per input pixel) into `strides`: notes the grids of the blobs pooled whole in
// `pools`, and returns the step that keeps every tile on each blob's grid of the whole image, so
// that tiles compute what the whole image would.
int findGrids(const TNcnnModel& model, TWholeImagePools& pools, std::vector<TStride>& strides)
{
    strides.assign(model.blobs.size(), TStride{});
    long long grid = 1;
    for (std::size_t l = 0; l < model.layers.size(); ++l) {
        const TModelLayer& layer = model.layers[l];
        const TLayerKind* kind = LayerKindOf(layer.type);
        if (layer.inputs.empty() || !kind)
            continue;
        TStride stride = strides[std::size_t(layer.inputs[0])];
        if (kind->grid)
            stride = kind->grid(layer, stride);
        if (kind->poolsWholeBlob && kind->poolsWholeBlob(layer)) {
            pools.layers.push_back(l);
            pools.strides[l] = stride;
        }
        const int common = std::gcd(stride.pixels, stride.parts);
        stride = {stride.pixels / common, stride.parts / common};
        grid = std::lcm(grid, (long long)stride.pixels);
        if (stride.pixels > LargestGrid || stride.parts > LargestGrid || grid > LargestGrid)
            throw EModelError(layerLabel(layer) + " puts its output on a grid of more than " +
                              std::to_string(LargestGrid) +
                              " input pixels or parts of one, which no tile can keep");
        for (int blob : layer.outputs)
            strides[std::size_t(blob)] = stride;
    }
    return int(grid);
}

// Refuses a model whose smallest tile would need more memory than the machine has free, before
// anything is planned: the memory a layer's inputs and outputs take at once, in fp32.
void checkTileMemory(const TNcnnModel& model, const std::vector<TStride>& strides)
{
    std::vector<int> channels(model.blobs.size(), -1);
    channels[std::size_t(model.input)] = 3;
    const auto bytesOf = [&](int blob) {
        const TStride stride = strides[std::size_t(blob)];
        const double side = std::ceil(double(SmallestTile) * stride.parts / stride.pixels);
        return std::max(channels[std::size_t(blob)], 1) * side * side * sizeof(float);
    };
    double largest = 0;
    const TModelLayer* largestLayer = nullptr;
    for (const TModelLayer& layer : model.layers) {
        const TLayerKind* kind = LayerKindOf(layer.type);
        if (layer.inputs.empty() || !kind)
            continue;
        std::vector<int> given;
        for (int blob : layer.inputs)
            given.push_back(channels[std::size_t(blob)]);
        const int made = kind->channels ? kind->channels(layer, given) : -1;
        double bytes = 0;
        for (int blob : layer.inputs)
            bytes += bytesOf(blob);
        for (int blob : layer.outputs) {
            channels[std::size_t(blob)] = made > 0 ? made : given[0];
            bytes += bytesOf(blob);
        }
        if (bytes > largest) {
            largest = bytes;
            largestLayer = &layer;
        }
    }
    const double available = double(AvailableMemoryBytes());
    if (largestLayer && largest > available)
        throw EModelError(layerLabel(*largestLayer) + " would need " +
                          std::to_string(std::llround(largest / 1e6)) + " MB for a tile of " +
                          std::to_string(SmallestTile) + " x " + std::to_string(SmallestTile) +
                          " pixels, more than the " +
                          std::to_string(std::llround(available / 1e6)) + " MB free");
}

} // namespace

TNetwork::TNetwork(TNcnnModel model, TPrecision precision)
    : state_(std::make_unique<TNetworkState>()), precision_(precision)
{
    state_->model = std::move(model);
    state_->precision = precision;
    state_->placement = PlaceConcats(state_->model, Processor().blockChannels);
    for (std::size_t l = 0; l < state_->model.layers.size(); ++l) {
        const TModelLayer& layer = state_->model.layers[l];
        if (layer.type == "PReLU") {
            const std::vector<float>& slopes = layer.weights[0];
            memory plain(memory::desc({1, memory::dim(slopes.size()), 1, 1}, Type::f32, Tag::nchw),
                         state_->cpu);
            std::memcpy(plain.get_data_handle(), slopes.data(), slopes.size() * sizeof(float));
            state_->slopes.emplace(l, plain);
        }
    }
    std::vector<TStride> strides;
    const int grid = findGrids(state_->model, state_->pools, strides);
    checkTileMemory(state_->model, strides);
    measureGeometry(grid);
    alignment_ = std::lcm(alignment_, grid);
    // Models whose convolutions pad nothing come from programs that feed them otherwise: the
    // ones with an input blob "in0" reflect the image at its edges and, at 4x, learn only what
    // to add to the input enlarged by repeating pixels; the others repeat the edge pixels.
    if (reach_ > 0) {
        const bool reflecting = state_->model.blobs[std::size_t(state_->model.input)] == "in0";
        edge_ = reflecting ? TEdge::Mirrored : TEdge::Repeated;
        addsNearest_ = reflecting && scale_ == 4;
    }
    // The plans measured were built before the model's scale was known.
    state_->plans.clear();
}

void TNetwork::measureGeometry(int grid)
{
    // The output side of a square tile of `side`, or nullopt where the model cannot take it.
    std::string firstRefusal;
    const auto outputSide = [&](int side) -> std::optional<int> {
        try {
            const TNetworkPlan& plan = planFor(side, side, 0);
            if (plan.outputChannels != 3 || plan.outputWidth != plan.outputHeight)
                throw EModelError("the model does not turn an RGB image into a square one (it "
                                  "gives " +
                                  std::to_string(plan.outputChannels) + " channels of " +
                                  std::to_string(plan.outputWidth) + " x " +
                                  std::to_string(plan.outputHeight) + " from " +
                                  std::to_string(side) + " x " + std::to_string(side) + ")");
            return plan.outputHeight;
        } catch (const std::exception& error) {
            if (firstRefusal.empty())
                firstRefusal = error.what();
            return std::nullopt;
        }
    };
    // Most models take any size and enlarge it whole. Small tiles are quick to plan: oneDNN
    // takes far longer to choose kernels for large ones.
    constexpr int small = 16;
    const int smallOut = outputSide(small).value_or(0);
    const int nextOut = smallOut > 0 ? outputSide(small + 1).value_or(0) : 0;
    if (smallOut > 0 && smallOut % small == 0 && nextOut == smallOut / small * (small + 1)) {
        scale_ = smallOut / small;
        return;
    }
    // The others pad nothing, and strided layers among them round odd sizes down: sizes a whole
    // alignment apart tell the scale, and those taken whole lose the least to the reach. The
    // alignment is the model's grid as a rule, so sizes over two steps of the grid are tried
    // first; sizes over two of the widest alignment where those do not tell.
    constexpr int first = 64;
    constexpr int widestAlignment = 8;
    // What a size too small for the model said is no reason to refuse it.
    firstRefusal.clear();
    const auto measuredOver = [&](int spacing) {
        std::vector<std::optional<int>> outs;
        for (int side = first; side < first + 2 * spacing; ++side)
            outs.push_back(outputSide(side));
        const std::size_t apart = std::size_t(spacing);
        int scale = 0;
        for (std::size_t i = 0; i < apart; ++i) {
            if (outs[i] && outs[i + apart] && *outs[i + apart] > *outs[i] &&
                (*outs[i + apart] - *outs[i]) % spacing == 0)
                scale = std::max(scale, (*outs[i + apart] - *outs[i]) / spacing);
        }
        std::vector<int> whole; // the sizes taken whole
        int reach = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < outs.size() && scale > 0; ++i) {
            const int side = first + int(i);
            if (!outs[i] || *outs[i] % scale != 0 || *outs[i] / scale > side ||
                (side - *outs[i] / scale) % 2 != 0)
                continue;
            const int used = (side - *outs[i] / scale) / 2;
            if (used < reach)
                whole.clear();
            if (used <= reach)
                whole.push_back(side);
            reach = std::min(reach, used);
        }
        if (whole.size() < 2)
            return false;
        scale_ = scale;
        reach_ = reach;
        alignment_ = whole[1] - whole[0];
        return true;
    };
    if ((grid < widestAlignment && measuredOver(grid)) || measuredOver(widestAlignment))
        return;
    if (!firstRefusal.empty())
        throw EModelError(firstRefusal);
    throw EModelError("the model does not enlarge by one whole factor (it gives " +
                      std::to_string(smallOut) + " pixels from " + std::to_string(small) + " and " +
                      std::to_string(nextOut) + " from " + std::to_string(small + 1) + ")");
}

TNetwork::~TNetwork() = default;

TNetworkPlan& TNetwork::planFor(int height, int width, int border)
{
    // A few sizes keep their primitives, since building them costs as much as running a small
    // image.
    constexpr std::size_t keptPlans = 4;
    auto& plans = state_->plans;
    const auto found = std::find_if(plans.begin(), plans.end(), [&](const auto& kept) {
        return kept->height == height && kept->width == width && kept->border == border;
    });
    if (found != plans.end()) {
        std::rotate(plans.begin(), found, found + 1);
    } else {
        plans.insert(plans.begin(), buildPlan(height, width, border));
        if (plans.size() > keptPlans)
            plans.pop_back();
    }
    return *plans.front();
}

void TNetwork::bind(TNetworkPlan& plan)
{
    // The arena stays as it is for a plan that needs somewhat less, so that tiles of a few sizes
    // do not each pay for fresh pages; one that needs far less gives the memory back, since the
    // tiles of a large image are made small to leave room for its result.
    const std::size_t bytes = plan.Bytes();
    if (bytes > state_->arenaBytes || bytes < state_->arenaBytes / 2) {
        for (const auto& kept : state_->plans)
            kept->Release();
        state_->arena.reset();
        state_->arena = AllocateBuffer(bytes);
        state_->arenaBytes = bytes;
    }
    plan.Bind(static_cast<char*>(state_->arena.get()));
}

std::unique_ptr<TNetworkPlan> TNetwork::buildPlan(int height, int width, int border)
{
    auto plan = std::make_unique<TNetworkPlan>();
    plan->cpu = state_->cpu;
    plan->height = height;
    plan->width = width;
    plan->border = border;
    TPlanBuilder builder(*state_, *plan);
    const TNcnnModel& model = state_->model;

    plan->values.push_back({PlainDesc(3, height, width), -1, 0, 0, {}, false, border, border});
    plan->input = 0;
    builder.Give(model.input, 0);

    for (std::size_t l = 0; l < model.layers.size(); ++l) {
        const TModelLayer& layer = model.layers[l];
        const TLayerKind* kind = LayerKindOf(layer.type);
        if (!kind)
            Refuse(layer, "this layer type is not supported");
        if (!kind->build || builder.computed[l])
            continue;
        std::vector<int> in;
        for (int blob : layer.inputs)
            in.push_back(builder.valueOf[std::size_t(blob)]);
        kind->build(builder, l, in);
    }

    int last = builder.valueOf[std::size_t(model.output)];
    const TBlobShape whole = ShapeOf(plan->values[std::size_t(last)].desc);
    // A layer that margins do not describe leaves the border enlarged as the image is, less
    // what the model uses up.
    if (builder.MarginOf(last) < 0) {
        const int margin = scale_ > 0 ? (whole.height - (height - 2 * border) * scale_) / 2 : 0;
        builder.SetMargin(last, margin, margin);
    }
    last = plan->View(last, 0);
    const TBlobShape shape = ShapeOf(plan->values[std::size_t(last)].desc);
    plan->outputChannels = shape.channels;
    plan->outputHeight = shape.height;
    plan->outputWidth = shape.width;
    const memory::desc plain = PlainDesc(shape.channels, shape.height, shape.width);
    if (plan->values[std::size_t(last)].desc == plain && !addsNearest_) {
        plan->output = last;
        return plan;
    }
    plan->output = plan->CopyOf(last, plain);
    if (addsNearest_)
        addNearest(*plan);
    return plan;
}

void TNetwork::addNearest(TNetworkPlan& plan)
{
    TStep step;
    TNetworkPlan* owner = &plan;
    const int scale = scale_;
    step.custom = [owner, scale] {
        const TNetworkPlan& done = *owner;
        const auto* input = static_cast<const float*>(
            done.values[std::size_t(done.input)].object.get_data_handle());
        auto* output =
            static_cast<float*>(done.values[std::size_t(done.output)].object.get_data_handle());
        const int height = done.outputHeight;
        const int width = done.outputWidth;
#pragma omp parallel for schedule(static)
        for (int row = 0; row < 3 * height; ++row) {
            const int c = row / height;
            const int y = row % height;
            const float* from =
                input +
                (std::size_t(c) * std::size_t(done.height) + std::size_t(done.border + y / scale)) *
                    std::size_t(done.width) +
                std::size_t(done.border);
            float* to = output + std::size_t(row) * std::size_t(width);
            for (int x = 0; x < width; ++x)
                to[x] += from[x / scale];
        }
    };
    plan.steps.push_back(std::move(step));
}

const float* TNetwork::Run(int height, int width, int border, const float* input,
                           const std::function<void(double)>& stepsDone)
{
    TNetworkPlan& plan = planFor(height, width, border);
    bind(plan);
    for (TValue& value : plan.values) {
        if (value.slot < 0)
            value.object.set_data_handle(const_cast<float*>(input));
    }
    const double steps = double(plan.steps.size());
    double done = 0;
    state_->pools.collected = false;
    for (TStep& step : plan.steps) {
        if (step.custom)
            step.custom();
        else
            step.primitive->execute(state_->stream, step.bound);
        if (state_->pools.collected)
            break;
        if (stepsDone) {
            state_->stream.wait();
            stepsDone(++done / steps);
        }
    }
    state_->stream.wait();
    return static_cast<const float*>(
        plan.values[std::size_t(plan.output)].object.get_data_handle());
}

int TNetwork::WholeImagePools() const
{
    return int(state_->pools.layers.size());
}

void TNetwork::CollectPool(int index)
{
    TWholeImagePools& pools = state_->pools;
    pools.known.resize(pools.layers.size());
    pools.collecting = index;
    pools.sums.clear();
    pools.count = 0;
}

void TNetwork::SetOwnPart(int left, int top, int right, int bottom, int endX, int endY)
{
    state_->pools.own = {left, top, right, bottom, endX, endY};
}

void TNetwork::FinishPool()
{
    TWholeImagePools& pools = state_->pools;
    const bool maximum =
        state_->model.layers[pools.layers[std::size_t(pools.collecting)]].params.Int(0, 0) == 0;
    std::vector<float>& known = pools.known[std::size_t(pools.collecting)];
    known.clear();
    for (double sum : pools.sums)
        known.push_back(float(maximum ? sum : sum / std::max(pools.count, 1.0)));
    pools.collecting = -1;
}

void TNetwork::ForgetPools()
{
    state_->pools.known.clear();
    state_->pools.collecting = -1;
}

std::size_t TNetwork::WorkspaceBytes(int height, int width)
{
    return planFor(height, width, 0).Bytes();
}

std::vector<TNetwork::TConvolutionShape> TNetwork::ConvolutionShapes(int height, int width,
                                                                     int border)
{
    return planFor(height, width, border).convolutions;
}

} // namespace engine
