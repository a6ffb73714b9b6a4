/*
 * Holds the helpers that every layer builder shares, and the plan's bookkeeping of values and
 * buffer slots. Builders make values with NewValue, PlacedValue or Temporary, or as windows and
 * aliases onto others. Each value counts its readers, and the Read that brings a value to zero
 * readers records the step after which its slot is free. Once the plan is complete, slotOffsets
 * packs the slots into one arena so that slots never live at the same time may share bytes, and
 * Bytes gives that arena's size. Bind then makes the memory objects and primitives over a given
 * arena, and Release drops the memory objects again; NeededMargins walks the model backwards to
 * learn how much margin each blob must keep.
 */
#include "networkplan.h"

#include "layerkinds.h"
#include "processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sys/mman.h>
#include <thread>

namespace engine
{

void Refuse(const TModelLayer& layer, const std::string& what)
{
    // The message names the layer and its type first, e.g. layer "up1" (Interp): followed by
    // `what`.
    throw EModelError("layer \"" + layer.name + "\" (" + layer.type + "): " + what);
}

void NeedInputs(const TModelLayer& layer, const std::vector<int>& in, std::size_t count)
{
    if (in.size() != count || layer.outputs.size() != 1)
        Refuse(layer, "needs " + std::to_string(count) + " input blob(s) and one output");
}

TBlobShape ShapeOf(const memory::desc& desc)
{
    const memory::dims dims = desc.dims();
    // Dims are n, c, h, w; n is taken to be 1 and dropped.
    return {int(dims[1]), int(dims[2]), int(dims[3])};
}

memory::desc PlainDesc(int channels, int height, int width)
{
    return memory::desc({1, channels, height, width}, Type::f32, Tag::nchw);
}

void TAlignedFree::operator()(void* pointer) const
{
    // Pairs with std::aligned_alloc in AllocateBuffer, whose memory std::free releases.
    std::free(pointer);
}

namespace
{

std::size_t cacheLines(std::size_t bytes)
{
    // Rounds up to whole 64-byte lines, at least one: 0 or 1 gives 64, 65 gives 128. Every offset
    // the layout makes is therefore a multiple of 64.
    return (std::max<std::size_t>(bytes, 64) + 63) / 64 * 64;
}

} // namespace

TBuffer AllocateBuffer(std::size_t bytes)
{
    // Huge pages: a tile's blobs span tens of megabytes that the kernels stride through, and
    // the first touch of each 4 KB page would cost more than the arithmetic on it.
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    // std::aligned_alloc needs a size that is a multiple of the alignment: 5,000,000 bytes become
    // 3 huge pages, 6,291,456 bytes.
    const std::size_t size =
        (std::max<std::size_t>(bytes, 64) + hugePage - 1) / hugePage * hugePage;
    void* pointer = std::aligned_alloc(hugePage, size);
    if (!pointer)
        throw std::bad_alloc();
    ::madvise(pointer, size, MADV_HUGEPAGE);
    return TBuffer(pointer);
}

// Width parameters come first; the height ones default to them, so a layer that gives only widths
// counts as square. Example: kernel 3, dilation 2 spans 4 pixels, so padding must be 2 and the
// radius is 2; kernel 2 spans an odd 1 and gives -1.
int SameConvolutionRadius(const TLayerParams& params)
{
    const int kernelW = params.Int(1, 0);
    const int dilationW = params.Int(2, 1);
    const int strideW = params.Int(3, 1);
    const int padLeft = params.Int(4, 0);
    const bool square = params.Int(11, kernelW) == kernelW &&
                        params.Int(12, dilationW) == dilationW &&
                        params.Int(13, strideW) == strideW;
    const int reach = dilationW * (kernelW - 1);
    if (!square || strideW != 1 || kernelW <= 0 || dilationW <= 0 || reach % 2 != 0 ||
        padLeft != reach / 2)
        return -1;
    // Padding defaults to the left one for top and right, and to the top one for bottom, so all
    // four must match.
    const int padTop = params.Int(14, padLeft);
    if (padTop != padLeft || params.Int(15, padLeft) != padLeft ||
        params.Int(16, padTop) != padLeft)
        return -1;
    return reach / 2;
}

// Example: an Interp with both scales 2.0 gives 2, while 1.5, or scales that differ, give -1. A
// PixelShuffle's factor below 1 is taken as 1.
int WholeResizeFactor(const TModelLayer& layer)
{
    if (layer.type == "PixelShuffle")
        return std::max(layer.params.Int(0, 1), 1);
    const float scaleH = layer.params.Float(1, 1.f);
    const float scaleW = layer.params.Float(2, 1.f);
    const int factor = int(scaleH);
    if (scaleH != scaleW || float(factor) != scaleH || factor < 1 || layer.params.Int(0, 0) != 1 ||
        layer.params.Int(3, 0) != 0 || layer.params.Int(4, 0) != 0 || layer.params.Int(5, 0) != 0)
        return -1;
    return factor;
}

int CutForEnlarging(TPlanBuilder& builder, const TModelLayer& layer, int value, int factor,
                    int& margin, int& fullMargin)
{
    // A negative margin means the value's margin is unknown, as for a window, and nothing is cut.
    const int available = builder.MarginOf(value);
    margin = -1;
    fullMargin = -1;
    if (factor <= 0 || available < 0)
        return value;
    // The output's readers need at most the whole enlarged margin. Example: input margin 6, factor
    // 2, readers needing 5 give ceil(5 / 2) = 3 input pixels, so the output keeps 6.
    const int needed = builder.NeededOf(layer.outputs[0], available * factor);
    const int cut = builder.plan.InMargin(value, (needed + factor - 1) / factor);
    margin = builder.MarginOf(cut) * factor;
    fullMargin = builder.FullMarginOf(value) * factor;
    return cut;
}

// Tries denominators from 1 up and takes the first that makes the scale whole, so the fraction is
// in lowest terms: 1.5 gives 3/2, 0.5 gives 1/2, and a scale needing a denominator above 16 gives
// nullopt.
std::optional<TResampling> ResamplingOf(const TModelLayer& layer)
{
    const TLayerParams& params = layer.params;
    const int kind = params.Int(0, 0);
    const float scale = params.Float(1, 1.f);
    // With aligned corners the sampling grid depends on the blob's size, which a cut changes.
    if (layer.type != "Interp" || (kind != 2 && kind != 3) || scale <= 0.f ||
        params.Float(2, 1.f) != scale || params.Int(6, 0) != 0)
        return std::nullopt;
    constexpr int largestDenominator = 16;
    for (int denominator = 1; denominator <= largestDenominator; ++denominator) {
        const float numerator = scale * float(denominator);
        if (numerator == std::round(numerator) && numerator >= 1.f) {
            // A sample's taps reach up to two pixels beyond its own, and the sample itself lies
            // up to a pixel off the one its output pixel starts from.
            return TResampling{int(numerator), denominator, kind == 3 ? 3 : 2};
        }
    }
    return std::nullopt;
}

// WholeMargin passes through unchanged, so it is never multiplied. Example with 3/2 and reach 2:
// output margin 4 needs ceil(8 / 3) = 3 + 2 = 5 input pixels, rounded up to 6 so the denominator
// divides it; OutputMargin(6) = 9.
int TResampling::InputMarginFor(int outputMargin) const
{
    if (outputMargin == WholeMargin)
        return WholeMargin;
    const int margin = (outputMargin * denominator + numerator - 1) / numerator + reach;
    return (margin + denominator - 1) / denominator * denominator;
}

std::vector<int> NeededMargins(const TNcnnModel& model, int border)
{
    // -1 marks blobs that nothing downstream needs.
    std::vector<int> need(model.blobs.size(), -1);
    const std::vector<int> whole(model.blobs.size(), WholeMargin);
    if (border <= 0 || model.output < 0)
        return whole;
    need[std::size_t(model.output)] = 0;
    // Layers come after the layers whose blobs they read, so walking from the last one sees every
    // reader of a blob before its producer.
    for (std::size_t l = model.layers.size(); l-- > 0;) {
        const TModelLayer& layer = model.layers[l];
        int out = -1;
        for (int blob : layer.outputs)
            out = std::max(out, need[std::size_t(blob)]);
        // Layers whose outputs nothing needs are skipped, and their inputs stay as their other
        // readers leave them.
        if (out < 0 || layer.type == "Input")
            continue;
        const TLayerKind* kind = LayerKindOf(layer.type);
        const int in = kind ? kind->inputMargin(layer, out) : -1;
        // One layer whose geometry margins cannot describe makes every blob whole.
        if (in < 0)
            return whole;
        for (int blob : layer.inputs)
            need[std::size_t(blob)] = std::max(need[std::size_t(blob)], in);
    }
    return need;
}

const std::vector<std::size_t>& TNetworkPlan::slotOffsets()
{
    // Computed once and cached; a slot added afterwards forces a new layout.
    if (offsets_.size() == slotBytes.size())
        return offsets_;
    // Largest first, each at the lowest offset that no slot in use at the same time covers:
    // the arena comes close to the most bytes the plan ever has live at once.
    std::vector<std::size_t> order(slotBytes.size());
    for (std::size_t slot = 0; slot < order.size(); ++slot)
        order[slot] = slot;
    // The sort is stable, so slots of equal size keep the order they were made in.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return slotBytes[a] > slotBytes[b]; });
    std::vector<std::size_t> offsets(slotBytes.size(), 0);
    std::vector<std::size_t> laid;
    for (const std::size_t slot : order) {
        const auto [first, end] = slotSteps[slot];
        std::vector<std::pair<std::size_t, std::size_t>> taken; // [start, end) in the arena
        for (const std::size_t other : laid) {
            // Step ranges are half-open, so a slot whose last reader ran just before another's
            // first step shares bytes with it.
            if (slotSteps[other].first < end && first < slotSteps[other].second)
                taken.push_back({offsets[other], offsets[other] + cacheLines(slotBytes[other])});
        }
        std::sort(taken.begin(), taken.end());
        std::size_t at = 0;
        // Scans the gaps in start order for the first one that fits. Example: taken [0, 128) and
        // [256, 512) with a 128-byte slot: the first range pushes it to 128, and the second starts
        // at 256, which leaves room.
        for (const auto& [start, stop] : taken) {
            if (start >= at + cacheLines(slotBytes[slot]))
                break;
            // The max keeps `at` from moving back past a range that lies inside an earlier one.
            at = std::max(at, stop);
        }
        offsets[slot] = at;
        laid.push_back(slot);
    }
    offsets_ = std::move(offsets);
    return offsets_;
}

std::size_t TNetworkPlan::Bytes()
{
    const std::vector<std::size_t>& offsets = slotOffsets();
    std::size_t total = 0;
    // The arena ends where the furthest slot ends, which is often less than the sum of all slots.
    for (std::size_t slot = 0; slot < offsets.size(); ++slot)
        total = std::max(total, offsets[slot] + cacheLines(slotBytes[slot]));
    return total;
}

int TNetworkPlan::takeSlot(std::size_t bytes)
{
    slotBytes.push_back(bytes);
    slotUsers.push_back(0);
    // The slot's use starts at the next step to be added and stays open until Read closes it.
    slotSteps.push_back({steps.size(), std::numeric_limits<std::size_t>::max()});
    return int(slotBytes.size()) - 1;
}

int TNetworkPlan::NewValue(const memory::desc& desc)
{
    const int slot = takeSlot(desc.get_size());
    // The slot counts the new value as live, and only a Read that brings its readers to zero
    // releases it. A value nothing reads, such as the output, keeps its slot to the end.
    ++slotUsers[std::size_t(slot)];
    values.push_back({desc, slot, 0, 0, {}});
    return int(values.size()) - 1;
}

int TNetworkPlan::PlacedValue(const memory::desc& desc, int region, int regionChannels, int channel)
{
    const TBlobShape shape = ShapeOf(desc);
    const std::size_t element = memory::data_type_size(desc.data_type());
    const std::size_t plane = std::size_t(shape.height) * std::size_t(shape.width) * element;
    if (regionSlots.size() <= std::size_t(region))
        regionSlots.resize(std::size_t(region) + 1, -1);
    int& slot = regionSlots[std::size_t(region)];
    // All blobs of one Concat region share one slot holding all of the region's channels.
    if (slot < 0)
        slot = takeSlot(std::size_t(regionChannels) * plane);
    // A region whose first blobs were all read before the next is made stays in use between.
    if (slotUsers[std::size_t(slot)]++ == 0)
        slotSteps[std::size_t(slot)].second = std::numeric_limits<std::size_t>::max();
    // With one image and whole blocks of channels, channel c of a blocked layout starts
    // c planes into the buffer.
    values.push_back({desc, slot, std::size_t(channel) * plane, 0, {}, true});
    return int(values.size()) - 1;
}

int TNetworkPlan::Temporary(const memory::desc& desc)
{
    const int value = NewValue(desc);
    // The step that reads it next calls Read, which frees its slot.
    values[std::size_t(value)].readers = 1;
    return value;
}

void TNetworkPlan::Read(int value)
{
    TValue& read = values[std::size_t(value)];
    // Only a count that reaches exactly 0 releases the slot, and values with slot -1 have no slot
    // to release. The end recorded is one past the reader's step, which has already been pushed.
    if (--read.readers == 0 && read.slot >= 0 && --slotUsers[std::size_t(read.slot)] == 0)
        slotSteps[std::size_t(read.slot)].second = steps.size();
}

int TNetworkPlan::InLayout(int value, const memory::desc& desc)
{
    // A value already in the layout is returned itself, with no step added.
    if (values[std::size_t(value)].desc == desc)
        return value;
    return copied(value, desc, values[std::size_t(value)].margin);
}

int TNetworkPlan::CopyOf(int value, const memory::desc& desc)
{
    const int copy = NewValue(desc);
    TStep step;
    // Only the description is made here; Bind makes the primitive. The copy has no readers until
    // its caller sets them.
    step.described = dnnl::reorder::primitive_desc(cpu, values[std::size_t(value)].desc, cpu, desc);
    step.args = {{DNNL_ARG_FROM, value}, {DNNL_ARG_TO, copy}};
    steps.push_back(std::move(step));
    return copy;
}

int TNetworkPlan::copied(int value, const memory::desc& desc, int margin)
{
    const int copy = CopyOf(value, desc);
    values[std::size_t(copy)].readers = 1;
    values[std::size_t(copy)].margin = margin;
    values[std::size_t(copy)].fullMargin = values[std::size_t(value)].fullMargin;
    return copy;
}

int TNetworkPlan::View(int value, int margin)
{
    const TValue& source = values[std::size_t(value)];
    // The cut is what goes from each side. Example: margin 8 kept to 3 cuts 5, so a 100 x 100 blob
    // gives a 90 x 90 window at (5, 5).
    const int cut = source.margin - margin;
    if (cut <= 0 || margin < 0)
        return value;
    const TBlobShape shape = ShapeOf(source.desc);
    const int view =
        Window(value, {1, shape.channels, shape.height - 2 * cut, shape.width - 2 * cut},
               {0, 0, cut, cut});
    values[std::size_t(view)].margin = margin;
    return view;
}

int TNetworkPlan::Window(int value, const memory::dims& dims, const memory::dims& offsets)
{
    // The submemory desc keeps the parent's strides, so the window is not dense.
    return Alias(value, values[std::size_t(value)].desc.submemory_desc(dims, offsets));
}

int TNetworkPlan::Alias(int value, const memory::desc& desc)
{
    // A copy and not a reference, because the push_back below may reallocate `values`.
    const TValue source = values[std::size_t(value)];
    values.push_back({desc,
                      source.slot,
                      source.offset,
                      0,
                      {},
                      source.placed,
                      -1,
                      source.fullMargin,
                      source.viewOf >= 0 ? source.viewOf : value});
    return int(values.size()) - 1;
}

memory::desc TNetworkPlan::DenseDescOf(int view) const
{
    const TValue& window = values[std::size_t(view)];
    const memory::desc& source =
        values[std::size_t(window.viewOf >= 0 ? window.viewOf : view)].desc;
    const memory::dims kept = window.desc.dims();
    // The copy keeps the layout, so that its reader finds it as it would the whole value.
    const std::optional<Tag> tag = PlainTagOf(source);
    // Example: 32 of a blob's channels in nChw16c keep that layout, but 24 become nchw;
    // channels-last always keeps its layout.
    if (tag && (*tag == Tag::nhwc || kept[1] == source.dims()[1] ||
                kept[1] % (*tag == Tag::nChw16c ? 16 : 8) == 0))
        return memory::desc(kept, source.data_type(), *tag);
    return memory::desc(kept, source.data_type(), Tag::nchw);
}

int TNetworkPlan::InMargin(int value, int margin)
{
    const int view = View(value, margin);
    // A window is never passed on as the result: a dense copy takes its place.
    return view == value ? value : copied(view, DenseDescOf(view), margin);
}

void TNetworkPlan::Bind(char* arena)
{
    // Binding again to the same arena does nothing; Release clears boundTo so that the next Bind
    // redoes all of it.
    if (boundTo == arena)
        return;
    boundTo = arena;
    const std::vector<std::size_t>& offsets = slotOffsets();
    for (TValue& value : values) {
        value.object =
            value.slot >= 0
                ? memory(value.desc, cpu, arena + offsets[std::size_t(value.slot)] + value.offset)
                : memory(value.desc, cpu, DNNL_MEMORY_NONE);
    }
    // Making a primitive compiles its kernels, which takes one core; the first run waits for all
    // of them, so they are made side by side. Not oneDNN's gemm convolutions, which it picks
    // below AVX-512 for a few channels: made side by side with the others, their runs wrote past
    // their buffers now and then. They are made one after the other first.
    const auto make = [this](std::size_t s) {
        TStep& step = steps[s];
        // Primitives already made are skipped: the gemm ones made first, and all of them when a
        // plan is bound again after Release.
        if (!step.custom && !step.primitive)
            step.primitive.emplace(step.described->get());
    };
    const auto shared = [this](std::size_t s) {
        // Custom steps have no description and are never counted as gemm.
        return !steps[s].custom &&
               std::string(steps[s].described->impl_info_str()).find("gemm") != std::string::npos;
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (shared(s))
            make(s);
    }
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic)
    for (std::size_t s = 0; s < steps.size(); ++s) {
        try {
            make(s);
        } catch (...) {
#pragma omp critical
            // An exception must not leave an OpenMP region, so each one is kept and the last one
            // stored is rethrown after the loop.
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    for (TStep& step : steps) {
        if (step.custom)
            continue;
        for (const auto& [arg, value] : step.args)
            step.bound[arg] = values[std::size_t(value)].object;
        // Fixed arguments are bound after the values, so they win where an argument is in both.
        for (const auto& [arg, object] : step.fixedArgs)
            step.bound[arg] = object;
    }
}

void TNetworkPlan::Release()
{
    for (TValue& value : values)
        value.object = memory();
    for (TStep& step : steps)
        step.bound.clear();
    boundTo = nullptr;
}

TPlanBuilder::TPlanBuilder(TNetworkState& networkState, TNetworkPlan& networkPlan)
    : state(networkState), plan(networkPlan), valueOf(networkState.model.blobs.size(), -1),
      readerOf(networkState.model.blobs.size(), -1),
      computed(networkState.model.layers.size(), false),
      prescaled(networkState.model.blobs.size(), false),
      need(NeededMargins(networkState.model, networkPlan.border))
{
    for (std::size_t l = 0; l < Model().layers.size(); ++l) {
        for (int blob : Model().layers[l].inputs)
            readerOf[std::size_t(blob)] = int(l);
    }
}

void TPlanBuilder::Give(int blob, int value)
{
    valueOf[std::size_t(blob)] = value;
    // The output, which no layer reads, gets no reader, so its slot stays in use to the end of the
    // plan.
    if (readerOf[std::size_t(blob)] >= 0)
        ++plan.values[std::size_t(value)].readers;
}

bool TPlanBuilder::Placed(int blob) const
{
    return state.placement.blobs[std::size_t(blob)].region >= 0;
}

std::optional<Tag> PlainTagOf(const memory::desc& desc)
{
    for (const Tag tag : {Tag::nchw, Tag::nhwc, Tag::nChw16c, Tag::nChw8c}) {
        // A desc matches a tag only if rebuilding it from the same dims and type with that tag
        // gives the same desc.
        if (memory::desc(desc.dims(), desc.data_type(), tag) == desc)
            return tag;
    }
    return std::nullopt;
}

memory::desc TPlanBuilder::BlockedDesc(int channels, int height, int width) const
{
    // Block size follows the processor, and the element type follows the precision of the
    // convolutions.
    return memory::desc({1, channels, height, width}, ConvolutionType(),
                        Processor().blockChannels == 16 ? Tag::nChw16c : Tag::nChw8c);
}

void TPlanBuilder::SetMargin(int value, int margin, int fullMargin)
{
    plan.values[std::size_t(value)].margin = margin;
    plan.values[std::size_t(value)].fullMargin = fullMargin;
}

int TPlanBuilder::NeededOf(int blob, int available) const
{
    const int needed = need[std::size_t(blob)];
    // Example: a need of 4 with 10 available gives 4, while -1 or WholeMargin gives all 10.
    return needed < 0 || needed > available ? available : needed;
}

bool TPlanBuilder::InRegion(int value) const
{
    return plan.values[std::size_t(value)].placed;
}

int TPlanBuilder::ValueFor(int blob, const memory::desc& desc)
{
    const TPlace& place = state.placement.blobs[std::size_t(blob)];
    // A layer that could not take the blocked layout keeps its own buffer; its Concat copies.
    const TBlobShape shape = ShapeOf(desc);
    // Any layout other than the blocked one at this shape gets a value of its own, even for a
    // placed blob.
    if (place.region < 0 || desc != BlockedDesc(shape.channels, shape.height, shape.width))
        return plan.NewValue(desc);
    return plan.PlacedValue(desc, place.region,
                            state.placement.regionChannels[std::size_t(place.region)],
                            place.channel);
}

} // namespace engine
