// The inside of a network: the state kept from load to load of a tile size, the plan of
// primitives for one tile size, and what the builder of each layer kind is handed. Only the
// engine's own files include it.
#pragma once

#include "concatplacement.h"
#include "layerkinds.h"
#include "network.h"

#include <dnnl.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace engine
{

using dnnl::memory;
using Tag = memory::format_tag;
using Type = memory::data_type;

[[noreturn]] void Refuse(const TModelLayer& layer, const std::string& what);
// Refuses a layer without `count` input blobs and one output.
void NeedInputs(const TModelLayer& layer, const std::vector<int>& in, std::size_t count);

struct TBlobShape {
    int channels, height, width;
};
TBlobShape ShapeOf(const memory::desc& desc);
// The tag of a whole blob's layout among the dense ones the engine meets: channels first or
// last, or in blocks of 8 or 16 channels; nullopt for any other (a window, say).
std::optional<Tag> PlainTagOf(const memory::desc& desc);
memory::desc PlainDesc(int channels, int height, int width);

struct TAlignedFree {
    void operator()(void* pointer) const;
};
using TBuffer = std::unique_ptr<void, TAlignedFree>;
TBuffer AllocateBuffer(std::size_t bytes);

// The reach of a convolution that keeps its input's size (stride 1, as much padding on every
// side as the kernel reaches beyond its centre); -1 for any other geometry.
int SameConvolutionRadius(const TLayerParams& params);
// The whole factor by which an Interp (nearest) or a PixelShuffle enlarges; -1 for any other.
int WholeResizeFactor(const TModelLayer& layer);

// A bilinear or bicubic Interp by the same factor across and down, as a fraction in lowest terms
// with a small denominator, and how far beyond a sample's own pixel its taps reach. A margin of
// the input that the denominator divides gives a whole margin of the output on the same grid.
struct TResampling {
    int numerator = 1;
    int denominator = 1;
    int reach = 0; // input pixels
    // The input margin that gives `outputMargin` output pixels computed as from the whole tile.
    int InputMarginFor(int outputMargin) const;
    bool Divides(int inputMargin) const { return inputMargin % denominator == 0; }
    int OutputMargin(int inputMargin) const { return inputMargin / denominator * numerator; }
};
std::optional<TResampling> ResamplingOf(const TModelLayer& layer);

// A convolution's weights after the one reorder into the layout oneDNN's kernel wants.
struct TConvolutionWeights {
    memory weights;
    memory bias;
};

// A blob's value in a plan: its layout and where it lives (slot -1: the caller's input).
struct TValue {
    memory::desc desc;
    int slot = -1;
    std::size_t offset = 0; // bytes into the slot's buffer
    int readers = 0;
    memory object;
    bool placed = false; // inside a Concat's buffer
    // Pixels on each side beyond the part of the tile that is kept, in the blob's own pixels,
    // and how many the blob would have if no layer before it had left any out.
    int margin = 0;
    int fullMargin = 0;
    int viewOf = -1; // a window onto another value's buffer, which it never frees
};

// A margin that readers leave to the layer before: as wide as its inputs allow.
constexpr int WholeMargin = std::numeric_limits<int>::max();

struct TStep {
    // What the primitive computes; the primitive itself, whose making costs most of a plan's
    // building, is made when the plan first runs, so that plans built only to learn the model's
    // geometry never pay for it.
    std::optional<dnnl::primitive_desc_base> described;
    std::optional<dnnl::primitive> primitive;
    std::vector<std::pair<int, int>> args; // oneDNN argument -> value index
    std::vector<std::pair<int, memory>> fixedArgs;
    std::function<void()> custom;
    std::unordered_map<int, memory> bound;
};

struct TNetworkPlan {
    dnnl::engine cpu;
    int height = 0;
    int width = 0;
    int border = 0; // input pixels on each side that only feed the kept part
    std::vector<TValue> values;
    std::vector<TStep> steps;
    // Each buffer of the plan is a slot: its bytes, its live values, and the steps that use it,
    // from the first that may write it to the one after its last reader.
    std::vector<std::size_t> slotBytes;
    std::vector<int> slotUsers;
    std::vector<std::pair<std::size_t, std::size_t>> slotSteps;
    std::vector<int> regionSlots; // by Concat region, -1 until its first blob is computed
    std::vector<TNetwork::TConvolutionShape> convolutions;
    int input = -1;
    int output = -1;
    int outputChannels = 0;
    int outputHeight = 0;
    int outputWidth = 0;

    // The bytes of the arena that the slots are laid out in, once the plan is complete.
    std::size_t Bytes();
    // A value in a buffer of its own.
    int NewValue(const memory::desc& desc);
    // A value `channel` channels into a Concat region of `regionChannels` channels, in the
    // blocked layout `desc` has.
    int PlacedValue(const memory::desc& desc, int region, int regionChannels, int channel);
    // A value that only the next step reads.
    int Temporary(const memory::desc& desc);
    // One reader of the value is done; its buffer is free once no live value uses it.
    void Read(int value);
    // The value in the layout `desc`, reordered into a temporary when it is in another.
    int InLayout(int value, const memory::desc& desc);
    // A window onto the value that leaves out all but `margin` of its margin.
    int View(int value, int margin);
    // The value with only `margin` of its margin, copied into a temporary when it has more.
    int InMargin(int value, int margin);
    // A window onto the part of the value that starts at `offsets` (n, c, h, w) and has `dims`;
    // its margin is unknown.
    int Window(int value, const memory::dims& dims, const memory::dims& offsets);
    // The value's buffer seen through another desc, such as one that names its elements in
    // another order; its margin is unknown.
    int Alias(int value, const memory::desc& desc);
    // The layout of a dense copy of a window: its value's, where the window's channels allow.
    memory::desc DenseDescOf(int view) const;
    // A new value that a reorder fills from the value, in `desc`.
    int CopyOf(int value, const memory::desc& desc);
    // Lays the slots out in `arena` (at least Bytes() long) and binds every step's arguments.
    void Bind(char* arena);
    // Forgets the arena while the plan waits for its size to come again.
    void Release();

private:
    char* boundTo = nullptr;
    int takeSlot(std::size_t bytes);
    // Where each slot starts in the arena, worked out once the plan is complete: slots that are
    // never in use at once may overlap.
    const std::vector<std::size_t>& slotOffsets();
    std::vector<std::size_t> offsets_;
    // A temporary that a reorder fills from the value, in `desc`, with `margin` of its margin.
    int copied(int value, const memory::desc& desc, int margin);
};

// The part of a tile that is its own, in pixels of the tile's input: [left, right) x
// [top, bottom), and where the whole image's input ends beyond it; the whole tile unless told.
struct TOwnRegion {
    int left = std::numeric_limits<int>::min();
    int top = std::numeric_limits<int>::min();
    int right = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::max();
    int endX = std::numeric_limits<int>::max();
    int endY = std::numeric_limits<int>::max();
};

// The poolings over a whole blob, taken over the whole image when it is enlarged in tiles: the
// tiles run once for each such pooling, up to it, and each adds up the part of the pooled blob
// that is its own; the last run uses every value so found.
struct TWholeImagePools {
    std::vector<std::size_t> layers; // in the order they run
    // By pooling layer: input pixels per pixel of the blob it pools.
    std::map<std::size_t, TStride> strides;
    // By pooling (index into layers): the whole image's values once known; empty before.
    std::vector<std::vector<float>> known;
    int collecting = -1;      // the pooling the tiles add up now, -1 for none
    std::vector<double> sums; // by channel: its sum, or its maximum
    double count = 0;
    TOwnRegion own;         // of the tile that runs now
    bool collected = false; // the tile has run as far as it needs
};

struct TNetworkState {
    TNcnnModel model;
    TWholeImagePools pools;
    TPrecision precision = TPrecision::Float32;
    TConcatPlacement placement;
    dnnl::engine cpu{dnnl::engine::kind::cpu, 0};
    dnnl::stream stream{cpu};
    std::map<std::size_t, TConvolutionWeights> weights; // by layer index
    // Convolutions in parts: one computed on its input before an enlargement, by layer index
    // and by the position in each block of output pixels that the weights give; a
    // deconvolution's contributions, by layer index and phase of output pixels.
    std::map<std::pair<std::size_t, int>, TConvolutionWeights> phaseWeights;
    std::map<std::size_t, memory> slopes;             // PReLU slopes, plain
    std::vector<std::unique_ptr<TNetworkPlan>> plans; // the one in use first
    // One buffer that the plan in use lays its slots out in. It only grows, so that images of
    // another size do not pay for fresh pages.
    TBuffer arena;
    std::size_t arenaBytes = 0;
};

// What building one tile size's plan keeps across layers.
struct TPlanBuilder {
    TNetworkState& state;
    TNetworkPlan& plan;
    std::vector<int> valueOf;    // by blob
    std::vector<int> readerOf;   // by blob: the one layer that reads it, -1 for none
    std::vector<bool> computed;  // by layer: done by another layer's step (a fused sum)
    std::vector<bool> prescaled; // by blob: a sum's weight already inside its convolution
    // By blob: the margin its readers need for the kept part to come out as with the whole
    // margin; WholeMargin where a reader's geometry is not one that margins describe.
    std::vector<int> need;

    TPlanBuilder(TNetworkState& networkState, TNetworkPlan& networkPlan);

    const TNcnnModel& Model() const { return state.model; }
    Type ConvolutionType() const
    {
        return state.precision == TPrecision::Bfloat16 ? Type::bf16 : Type::f32;
    }
    const memory::desc& DescOf(int value) const { return plan.values[std::size_t(value)].desc; }
    // The blob's value from now on; it counts one reader when some layer reads the blob.
    void Give(int blob, int value);
    // Whether the blob lives inside a Concat's buffer, where it must take the blocked layout.
    bool Placed(int blob) const;
    memory::desc BlockedDesc(int channels, int height, int width) const;
    // Whether the value lives inside a Concat's buffer.
    bool InRegion(int value) const;
    // A new value for the blob: at its place in its Concat's buffer, or `desc` in its own.
    int ValueFor(int blob, const memory::desc& desc);
    // The margin a value has, and the one it would have had with the whole margin.
    int MarginOf(int value) const { return plan.values[std::size_t(value)].margin; }
    int FullMarginOf(int value) const { return plan.values[std::size_t(value)].fullMargin; }
    void SetMargin(int value, int margin, int fullMargin);
    // The margin a blob's readers need, no more than `available`.
    int NeededOf(int blob, int available) const;
};

// By blob, the margin its readers need so that the output's kept part, with no margin left,
// comes out as from the whole tile; WholeMargin everywhere when `border` is 0 or some layer's
// geometry is not one that margins describe.
std::vector<int> NeededMargins(const TNcnnModel& model, int border);

// The input of a layer that enlarges by a whole `factor`, cut to the margin its output's readers
// need; the output's margin and whole margin come back in `margin` and `fullMargin` (-1 where
// they are not known).
int CutForEnlarging(TPlanBuilder& builder, const TModelLayer& layer, int value, int factor,
                    int& margin, int& fullMargin);

// The builders of each layer kind: each adds the steps that compute the layer, gives its output
// blobs their values and reads its inputs. `in` are the values of the layer's input blobs.
void BuildSplit(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildConvolution(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildConcat(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
// Eltwise and BinaryOp.
void BuildElementwise(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildPrelu(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildInterp(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildPixelShuffle(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildDeconvolution(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildCrop(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildPooling(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildInnerProduct(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
void BuildScale(TPlanBuilder& builder, std::size_t layer, const std::vector<int>& in);
// The channels a Crop keeps of its inputs' channels; -1 where they do not tell.
int CropChannels(const TModelLayer& layer, const std::vector<int>& in);

// A nearest 2x Interp together with the 3 x 3 convolution that alone reads its result; false,
// with nothing built, where the pair is not one it computes.
bool BuildResizedConvolution(TPlanBuilder& builder, std::size_t interp, const std::vector<int>& in);

// Whether `perChannel` holds one value for each channel of `blob`.
bool PerChannelOf(const memory::desc& blob, const memory::desc& perChannel);
// A new value: each channel of `value` combined with that channel's number in `perChannel`.
int ChannelBroadcast(TPlanBuilder& builder, int value, int perChannel, dnnl::algorithm algorithm);

// Whether oneDNN took its reference code for the primitive: correct, but tens of times slower
// than a kernel of its own for the processor.
inline bool IsReferenceCode(const dnnl::primitive_desc_base& described)
{
    return std::string(described.impl_info_str()).rfind("ref", 0) == 0;
}

// A primitive described for the layout its weights were reordered into for an earlier tile size,
// so that every size shares the one reorder, unless only oneDNN's slow reference code takes that
// layout at this size; else for the layout oneDNN picks. nullopt where neither is possible.
template <typename TPrimitiveDesc, typename TDescribe>
std::optional<TPrimitiveDesc> PreferringStoredWeights(const std::optional<memory::desc>& stored,
                                                      const memory::desc& any,
                                                      const TDescribe& describe)
{
    if (stored) {
        try {
            TPrimitiveDesc described = describe(*stored);
            if (!IsReferenceCode(described))
                return described;
        } catch (const dnnl::error&) {
        }
    }
    try {
        return describe(any);
    } catch (const dnnl::error&) {
        return std::nullopt;
    }
}

// The activation that a layer's 9= and -23310= ask for, as a function of one value, for the
// steps of our own.
std::function<float(float)> ActivationFunction(const TModelLayer& layer);
// The activation that a Convolution's 9= and -23310= ask for, as a post-op.
void AppendActivation(const TModelLayer& layer, dnnl::post_ops& postOps);
// How many of the sums that follow a convolution its own pass could take in.
std::size_t FoldableSums(const TNcnnModel& model, const std::vector<int>& readerOf,
                         std::size_t convolution);
// Plain fp32 weights of `dims` (oihw) and their bias, both times `scale`, reordered once into
// the layout `wanted`.
TConvolutionWeights ReorderedWeights(TNetworkState& state, const std::vector<float>& oihw,
                                     const memory::dims& dims, const memory::desc& wanted,
                                     const std::vector<float>* bias, float scale);

// PReLU in place, a slope per channel, over values in blocks of `block` channels (channels-last:
// one block of all), `slopes` padded to whole blocks.
void PreluInPlace(float* data, std::size_t pixels, std::size_t block,
                  const std::vector<float>& slopes);
void PreluInPlace(std::uint16_t* data, std::size_t pixels, std::size_t block,
                  const std::vector<float>& slopes);

} // namespace engine
