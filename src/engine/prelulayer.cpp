// PReLU: a slope per channel for the values below zero, in place over a convolution's
// channels-last result where it can be.
#include "networkplan.h"
#include "processor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <omp.h>

namespace engine
{

namespace
{

// Always inlined, so that the loop compiled for wide vectors vectorizes them too; without a
// branch, which AVX2, having no masks, could not vectorize.
[[gnu::always_inline]] inline float preluOf(float value, float slope)
{
    return std::max(value, 0.f) + std::min(value, 0.f) * slope;
}

// bf16 is the top half of an fp32; results are rounded to nearest, ties to even, as oneDNN
// rounds.
[[gnu::always_inline]] inline std::uint16_t preluOf(std::uint16_t half, float slope)
{
    const std::uint32_t bits = std::uint32_t(half) << 16;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    value = preluOf(value, slope);
    std::uint32_t result;
    std::memcpy(&result, &value, sizeof result);
    result += 0x7fffu + ((result >> 16) & 1u);
    return std::uint16_t(result >> 16);
}

// Rows of `width` values, row r taking the slopes from (r / rowsPerSlopes) * width on: a
// channels-last blob is one row per pixel, a blocked one a row per pixel of each block.
struct TRows {
    std::size_t width;
    std::size_t rowsPerSlopes;
};

// Always inlined, so that each caller compiled for its own vectors vectorizes it for them.
template <typename T>
[[gnu::always_inline]] inline void preluRowsOf(T* __restrict data, std::size_t from, std::size_t to,
                                               TRows rows, const float* __restrict slopes)
{
    for (std::size_t r = from; r < to; ++r) {
        T* __restrict row = data + r * rows.width;
        const float* __restrict slope = slopes + r / rows.rowsPerSlopes * rows.width;
        for (std::size_t c = 0; c < rows.width; ++c)
            row[c] = preluOf(row[c], slope[c]);
    }
}

template <typename T>
void preluRows(T* data, std::size_t from, std::size_t to, TRows rows, const float* slopes)
{
    preluRowsOf(data, from, to, rows, slopes);
}

// The same loop for the vectors of each processor, picked at run time.
template <typename T>
__attribute__((target("avx2,fma"))) void preluRowsAvx2(T* data, std::size_t from, std::size_t to,
                                                       TRows rows, const float* slopes)
{
    preluRowsOf(data, from, to, rows, slopes);
}

template <typename T>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
preluRowsAvx512(T* data, std::size_t from, std::size_t to, TRows rows, const float* slopes)
{
    preluRowsOf(data, from, to, rows, slopes);
}

template <typename T>
void preluInPlace(T* data, std::size_t pixels, std::size_t block, const std::vector<float>& slopes)
{
    const TRows rows{block, pixels};
    const std::size_t count = slopes.size() / block * pixels;
    const float* slope = slopes.data();
    const TProcessor& processor = Processor();
#pragma omp parallel
    {
        const std::size_t threads = std::size_t(omp_get_num_threads());
        const std::size_t thread = std::size_t(omp_get_thread_num());
        const std::size_t from = count * thread / threads;
        const std::size_t to = count * (thread + 1) / threads;
        if (processor.avx512)
            preluRowsAvx512(data, from, to, rows, slope);
        else if (processor.avx2)
            preluRowsAvx2(data, from, to, rows, slope);
        else
            preluRows(data, from, to, rows, slope);
    }
}

} // namespace

void PreluInPlace(float* data, std::size_t pixels, std::size_t block,
                  const std::vector<float>& slopes)
{
    preluInPlace(data, pixels, block, slopes);
}

void PreluInPlace(std::uint16_t* data, std::size_t pixels, std::size_t block,
                  const std::vector<float>& slopes)
{
    preluInPlace(data, pixels, block, slopes);
}

void BuildPrelu(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    NeedInputs(layer, in, 1);
    const memory::desc source = builder.DescOf(in[0]);
    const TBlobShape shape = ShapeOf(source);
    const memory slopes = builder.state.slopes[l];
    const memory::dim count = slopes.get_desc().dims()[1];
    if (count != 1 && count != shape.channels)
        Refuse(layer, std::to_string(count) + " slopes do not fit " +
                          std::to_string(shape.channels) + " channels");

    // oneDNN fuses PReLU into a convolution only with its reference kernel, and its own pass
    // reads and writes a second buffer (below AVX-512 with its reference code too); after a
    // convolution, one pass in place over the result that is still in cache costs far less.
    // Channels-last is one block of every channel; blocked layouts pad the last block, whose
    // padding keeps its zeros under a slope of 1.
    const std::optional<Tag> tag = PlainTagOf(source);
    const std::size_t block = !tag                   ? 0
                              : *tag == Tag::nhwc    ? std::size_t(shape.channels)
                              : *tag == Tag::nChw8c  ? 8
                              : *tag == Tag::nChw16c ? 16
                                                     : 0;
    const bool onlyReader = plan.values[std::size_t(in[0])].readers == 1 &&
                            !plan.values[std::size_t(in[0])].placed && in[0] != plan.input;
    if (block > 0 && onlyReader &&
        (source.data_type() == Type::bf16 || source.data_type() == Type::f32)) {
        TStep step;
        TNetworkPlan* owner = &plan;
        const int value = in[0];
        const auto* perChannel = static_cast<const float*>(slopes.get_data_handle());
        const std::size_t padded = (std::size_t(shape.channels) + block - 1) / block * block;
        std::vector<float> channelSlopes(padded, 1.f);
        for (int c = 0; c < shape.channels; ++c)
            channelSlopes[std::size_t(c)] = perChannel[count == 1 ? 0 : c];
        const std::size_t pixels = std::size_t(shape.height) * std::size_t(shape.width);
        const bool half = source.data_type() == Type::bf16;
        step.custom = [owner, value, channelSlopes, pixels, block, half] {
            void* data = owner->values[std::size_t(value)].object.get_data_handle();
            if (half)
                PreluInPlace(static_cast<std::uint16_t*>(data), pixels, block, channelSlopes);
            else
                PreluInPlace(static_cast<float*>(data), pixels, block, channelSlopes);
        };
        plan.steps.push_back(std::move(step));
        builder.Give(layer.outputs[0], value);
        plan.Read(value);
        return;
    }

    const dnnl::prelu_forward::primitive_desc described(
        dnnl::prelu_forward::desc(dnnl::prop_kind::forward_inference, source, slopes.get_desc()),
        builder.state.cpu);
    const int result = plan.NewValue(described.dst_desc());
    builder.SetMargin(result, builder.MarginOf(in[0]), builder.FullMarginOf(in[0]));
    TStep step;
    step.described = described;
    step.args = {{DNNL_ARG_SRC, in[0]}, {DNNL_ARG_DST, result}};
    step.fixedArgs = {{DNNL_ARG_WEIGHTS, slopes}};
    plan.steps.push_back(std::move(step));
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
