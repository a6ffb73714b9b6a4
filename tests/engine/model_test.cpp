// Tiny hand-made models against outputs worked out by hand, and models that must be refused.
#include "engine/network.h"
#include "engine/processor.h"
#include "engine/tiledenlarge.h"
#include "handmademodel.h"
#include "hostilemodels.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

using engine::EModelError;
using engine::ParseNcnnModel;
using engine::TLayerParams;
using engine::TNetwork;

namespace
{

// The default side of every case's square, 3-channel input. On a 2 x 2 image a 3x3 kernel padded
// by one reaches every pixel from every output, which several hand-worked expectations below rely
// on.
constexpr int Side = 2;

// Values around zero, different in every channel and pixel, so that mixed-up channels, pixels
// or signs show.
float inputAt(int c, int y, int x)
{
    // Gives 0.1 * (c + 1) * (2y + x - 2). For example, channel 0 at (0, 0) is -0.2 and channel 2
    // at (1, 1) is 0.3. Each channel's four pixels on the 2 x 2 input are -0.2, -0.1, 0 and 0.1
    // times (c + 1).
    return 0.1f * float(c + 1) * float(y * 2 + x - 2);
}

// The sum of a channel over the whole 2 x 2 input.
float channelSum(int c)
{
    // Sums the four pixels directly, so channel c adds up to -0.2 * (c + 1). For channel 0 that is
    // -0.2 - 0.1 + 0 + 0.1 = -0.2.
    float sum = 0.f;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            sum += inputAt(c, y, x);
    return sum;
}

// Only negative values are scaled, and zero passes unchanged. For example, leaky(-0.5, 0.1) is
// -0.05 and leaky(0.3, 0.1) is 0.3.
float leaky(float value, float slope)
{
    return value < 0.f ? value * slope : value;
}

float sigmoid(float value)
{
    // The logistic function, used as the reference for activation 9=4 in the excitation case.
    // sigmoid(0) is 0.5.
    return 1.f / (1.f + std::exp(-value));
}

// One parameterised case. The model is built lazily by its function, and `blobs` goes into the
// .param header. The network must report `scale`. `expected` gives each output value by channel,
// row and column of the kept output.
struct TModelCase {
    const char* name;
    std::function<THandMadeModel()> model;
    // The blob count declared in the .param header: the input blob data plus every blob a layer
    // writes. For example, the 1x1 convolution has data and out, so 2.
    int blobs;
    // The whole enlargement factor the network must report. The size of the checked output follows
    // from it.
    int scale;
    // Takes output coordinates after any border is removed. The returned value is compared within
    // 1e-5.
    std::function<float(int c, int y, int x)> expected;
    // A model that uses up a border gets a larger input and keeps its middle.
    int inputSide = Side;
};

// A squeeze-and-excitation block on the input: each channel times a gate worked out from the
// averages (or maxima) of all channels, through two InnerProducts with the activations given.
THandMadeModel excitation(const std::string& pooling, const std::string& firstActivation,
                          const std::string& secondActivation)
{
    // The blobs are data, a, b, m, h, g and out, which is why the cases using this model declare
    // 7. Each InnerProduct's Tagged block is its weight matrix with outputs as rows, and its Raw
    // block is one bias per output. The final BinaryOp 0=2 multiplies a by g, one gate per
    // channel, as excited() computes.
    return THandMadeModel()
        .Layer("Split s 1 2 data a b")
        .Layer("Pooling gap 1 1 b m " + pooling + " 4=1")
        .Layer("InnerProduct squeeze 1 1 m h 0=2 1=1 2=6 " + firstActivation)
        .Tagged({0.5f, -1.f, 2.f, 1.5f, 0.25f, -0.75f})
        .Raw({0.1f, -0.2f})
        .Layer("InnerProduct excite 1 1 h g 0=3 1=1 2=6 " + secondActivation)
        .Tagged({1.f, -0.5f, 0.25f, 2.f, -1.5f, 0.75f})
        .Raw({0.05f, 0.1f, -0.15f})
        .Layer("BinaryOp gate 2 1 a g out 0=2");
}

// What excitation() gives, by hand.
float excited(int c, int y, int x, const std::function<float(int)>& pooled,
              const std::function<float(float)>& first, const std::function<float(float)>& second)
{
    // These arrays mirror the Tagged and Raw blocks of excitation() in the same order. Row o holds
    // output o's weights over the inputs.
    const float w1[2][3] = {{0.5f, -1.f, 2.f}, {1.5f, 0.25f, -0.75f}};
    const float b1[2] = {0.1f, -0.2f};
    const float w2[3][2] = {{1.f, -0.5f}, {0.25f, 2.f}, {-1.5f, 0.75f}};
    const float b2[3] = {0.05f, 0.1f, -0.15f};
    float h[2];
    // The two hidden values: h[o] = first(b1[o] + sum over i of w1[o][i] * pooled(i)).
    for (int o = 0; o < 2; ++o) {
        float sum = b1[o];
        for (int i = 0; i < 3; ++i)
            sum += w1[o][i] * pooled(i);
        h[o] = first(sum);
    }
    // The gate for channel c mixes both hidden values through row c of the second layer. The same
    // gate multiplies all four of that channel's pixels.
    const float gate = second(b2[c] + w2[c][0] * h[0] + w2[c][1] * h[1]);
    return inputAt(c, y, x) * gate;
}

float channelMax(int c)
{
    // The search starts from a real pixel rather than zero, so a channel whose pixels were all
    // negative would still get its true maximum. Here channel c peaks at 0.1 * (c + 1), at (1, 1).
    float best = inputAt(c, 0, 0);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            best = std::max(best, inputAt(c, y, x));
    return best;
}

std::vector<TModelCase> modelCases()
{
    // A 3x3 identity for 1x1 convolutions of 3 channels to 3. The weights are stored output-major,
    // so weight o * 3 + i links input i to output o.
    const auto identity = std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1};
    return {
        {"convolution 1x1 with bias",
         [] {
             // Each weight row is one output: out0 = in0 + 2 in1, out1 = -in1 and out2 = 0.5 in0 +
             // in2. The Raw block gives the biases, which 5=1 enables.
             return THandMadeModel()
                 .Layer("Convolution c 1 1 data out 0=3 1=1 5=1 6=9")
                 .Tagged({1, 2, 0, 0, -1, 0, 0.5f, 0, 1})
                 .Raw({0.1f, 0.2f, -0.3f});
         },
         2, 1,
         [](int c, int y, int x) {
             // The three input channels at this pixel. A 1x1 kernel mixes only these.
             const float in[3] = {inputAt(0, y, x), inputAt(1, y, x), inputAt(2, y, x)};
             const float sums[3] = {in[0] + 2 * in[1] + 0.1f, -in[1] + 0.2f,
                                    0.5f * in[0] + in[2] - 0.3f};
             return sums[c];
         }},
        {"convolution 3x3 padded, fp16 weights, leaky activation",
         [] {
             // 0.5 (0x3800) from the same channel, -0.25 (0xb400) from the others, at all nine
             // kernel positions: on a 2 x 2 image every output sees every input pixel.
             std::vector<std::uint16_t> halves;
             // The nested loop order (output, input, tap) matches the order the weights are read
             // in. Getting it wrong would swap the 0.5 and -0.25 blocks.
             for (int o = 0; o < 3; ++o)
                 for (int i = 0; i < 3; ++i)
                     for (int k = 0; k < 9; ++k)
                         halves.push_back(o == i ? 0x3800 : 0xb400);
             // 4=1 pads one pixel so the output keeps the 2 x 2 size. 9=2 with the one-item list
             // -23310 applies the 0.1 slope that the expectation passes to leaky().
             return THandMadeModel()
                 .Layer("Convolution c 1 1 data out 0=3 1=3 4=1 6=81 9=2 -23310=1,1.000000e-01")
                 .Half(halves);
         },
         2, 1,
         [](int c, int, int) {
             // The sum depends only on the channel, because every tap sees every pixel. For
             // channel 0: 0.5 * -0.2 - 0.25 * -0.4 - 0.25 * -0.6 = 0.15, which leaky leaves at
             // 0.15.
             float value = 0.5f * channelSum(c);
             for (int i = 0; i < 3; ++i)
                 value -= i == c ? 0.f : 0.25f * channelSum(i);
             return leaky(value, 0.1f);
         }},
        {"convolution with relu activation",
         [identity] {
             // 9=1 is checked against a ReLU. Identity weights keep the channels as they are, so
             // only the activation shows.
             return THandMadeModel()
                 .Layer("Convolution c 1 1 data out 0=3 1=1 6=9 9=1")
                 .Tagged(identity);
         },
         2, 1, [](int c, int y, int x) { return std::max(inputAt(c, y, x), 0.f); }},
        {"split, concat keeps the order of its inputs",
         [] {
             // out[o] = first half[o] - second half[(o + 1) % 3], where the second half is 2 x in.
             std::vector<float> weights(18, 0.f);
             // Output o has 6 inputs: a's three channels, then b2's. o * 6 + o picks a's channel
             // o, and o * 6 + 3 + (o + 1) % 3 picks b2's next channel. For o = 2 that is index 15,
             // which is b2 channel 0.
             for (int o = 0; o < 3; ++o) {
                 weights[std::size_t(o * 6 + o)] = 1.f;
                 weights[std::size_t(o * 6 + 3 + (o + 1) % 3)] = -1.f;
             }
             // Six blobs: data, a, b, b2, ab and out. If Concat put b2 before a, the weights would
             // read the doubled input where they expect the plain one.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("BinaryOp twice 1 1 b b2 0=2 1=1 2=2.0")
                 .Layer("Concat cat 2 1 a b2 ab 0=0")
                 .Layer("Convolution c 1 1 ab out 0=3 1=1 6=18")
                 .Tagged(weights);
         },
         6, 1,
         [](int c, int y, int x) { return inputAt(c, y, x) - 2.f * inputAt((c + 1) % 3, y, x); }},
        {"eltwise sum with coefficients",
         [] {
             // b3 is three times the input. The coefficient list gives 0.5 for a and 2 for b3, so
             // out = 0.5 in + 6 in = 6.5 in. The five blobs are data, a, b, b3 and out.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("BinaryOp thrice 1 1 b b3 0=2 1=1 2=3.0")
                 .Layer("Eltwise e 2 1 a b3 out 0=1 -23301=2,5.000000e-01,2.000000e+00");
         },
         5, 1, [](int c, int y, int x) { return 6.5f * inputAt(c, y, x); }},
        {"eltwise sum of a convolution's result and another blob",
         [] {
             // The coefficients follow the Eltwise inputs in order: 1 for b (the input) and 0.5
             // for conv. A convolution's result is added to a blob that never passed through a
             // convolution.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("Convolution c 1 1 a conv 0=3 1=1 5=1 6=9")
                 .Tagged({1, 2, 0, 0, -1, 0, 0.5f, 0, 1})
                 .Raw({0.1f, 0.2f, -0.3f})
                 .Layer("Eltwise e 2 1 b conv out 0=1 -23301=2,1.000000e+00,5.000000e-01");
         },
         5, 1,
         [](int c, int y, int x) {
             // These mirror the 1x1 convolution's weights and biases, because the same blocks are
             // used here.
             const float in[3] = {inputAt(0, y, x), inputAt(1, y, x), inputAt(2, y, x)};
             const float convolved[3] = {in[0] + 2 * in[1] + 0.1f, -in[1] + 0.2f,
                                         0.5f * in[0] + in[2] - 0.3f};
             return in[c] + 0.5f * convolved[c];
         }},
        {"concats of 16-channel blocks joined in place, a sum after a sum",
         [] {
             // a = 16 copies of the input's channels, b = 2a, d = a - b = -a, all written
             // into the 48 channels of the outer Concat, the inner one being its first 32.
             // e = a + 10b + 100d = -79a; s1 = 0.5e + a = -38.5a; s2 = 0.25 s1 + a = -8.625a.
             std::vector<float> a(16 * 3, 0.f), b(16 * 16, 0.f), d(16 * 32, 0.f);
             std::vector<float> e(16 * 48, 0.f), f(3 * 16, 0.f);
             for (int k = 0; k < 16; ++k) {
                 // a's channel k copies input channel k % 3, so its 16 channels repeat the input's
                 // three.
                 a[std::size_t(k * 3 + k % 3)] = 1.f;
                 b[std::size_t(k * 16 + k)] = 2.f;
                 // d reads ab, which is a's 16 channels and then b's. The +1 on a's channel k and
                 // -1 on b's channel k give a - 2a = -a.
                 d[std::size_t(k * 32 + k)] = 1.f;
                 d[std::size_t(k * 32 + 16 + k)] = -1.f;
                 // e reads abd's 48 channels in Concat order a, b, d, with weights 1, 10 and 100.
                 e[std::size_t(k * 48 + k)] = 1.f;
                 e[std::size_t(k * 48 + 16 + k)] = 10.f;
                 e[std::size_t(k * 48 + 32 + k)] = 100.f;
             }
             // Output c takes channel c of s2. For c < 3 that channel holds input channel c,
             // because c % 3 = c.
             for (int c = 0; c < 3; ++c)
                 f[std::size_t(c * 16 + c)] = 1.f;
             return THandMadeModel()
                 .Layer("Convolution ca 1 1 data a 0=16 1=1 6=48")
                 .Tagged(a)
                 .Layer("Split sa 1 5 a a1 a2 a3 a4 a5")
                 .Layer("Convolution cb 1 1 a1 b 0=16 1=1 6=256")
                 .Tagged(b)
                 .Layer("Split sb 1 2 b b1 b2")
                 .Layer("Concat j1 2 1 a2 b1 ab 0=0")
                 .Layer("Convolution cd 1 1 ab d 0=16 1=1 6=512")
                 .Tagged(d)
                 .Layer("Concat j2 3 1 a3 b2 d abd 0=0")
                 .Layer("Convolution ce 1 1 abd e 0=16 1=1 6=768")
                 .Tagged(e)
                 .Layer("Eltwise s1 2 1 e a4 s1 0=1 -23301=2,5.000000e-01,1.000000e+00")
                 .Layer("Eltwise s2 2 1 s1 a5 s2 0=1 -23301=2,2.500000e-01,1.000000e+00")
                 .Layer("Convolution cf 1 1 s2 out 0=3 1=1 6=48")
                 .Tagged(f);
         },
         17, 1, [](int c, int y, int x) { return -8.625f * inputAt(c, y, x); }},
        {"a blob joined at two offsets is copied into the second place",
         [] {
             // r = (p, q) with p = (a, b) and q = (b, a): a and b cannot sit at both offsets.
             // With b = 2a, out = r[0..16) + 2 r[16..32) + 4 r[32..48) + 8 r[48..64) = 21a.
             std::vector<float> a(16 * 3, 0.f), b(16 * 16, 0.f), out(3 * 64, 0.f);
             // Twelve blobs: data, a, a1 to a3, b, b1, b2, p, q, r and out. The 16-channel blocks
             // of r are a, b, b and a in that order.
             for (int k = 0; k < 16; ++k) {
                 a[std::size_t(k * 3 + k % 3)] = 1.f;
                 b[std::size_t(k * 16 + k)] = 2.f;
             }
             // Output c weighs channel c of r's four blocks by 1, 2, 4 and 8. This gives a + 2(2a)
             // + 4(2a) + 8a = 21a, so a block copied to the wrong offset changes the factor.
             for (int c = 0; c < 3; ++c)
                 for (int block = 0; block < 4; ++block)
                     out[std::size_t(c * 64 + block * 16 + c)] = float(1 << block);
             return THandMadeModel()
                 .Layer("Convolution ca 1 1 data a 0=16 1=1 6=48")
                 .Tagged(a)
                 .Layer("Split sa 1 3 a a1 a2 a3")
                 .Layer("Convolution cb 1 1 a1 b 0=16 1=1 6=256")
                 .Tagged(b)
                 .Layer("Split sb 1 2 b b1 b2")
                 .Layer("Concat p 2 1 a2 b1 p 0=0")
                 .Layer("Concat q 2 1 b2 a3 q 0=0")
                 .Layer("Concat r 2 1 p q r 0=0")
                 .Layer("Convolution co 1 1 r out 0=3 1=1 6=192")
                 .Tagged(out);
         },
         12, 1, [](int c, int y, int x) { return 21.f * inputAt(c, y, x); }},
        {"eltwise product",
         [] {
             // Both Eltwise inputs are the same split blob, so 0=0 must give each value squared.
             // The four blobs are data, a, b and out.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("Eltwise e 2 1 a b out 0=0");
         },
         4, 1, [](int c, int y, int x) { return inputAt(c, y, x) * inputAt(c, y, x); }},
        {"binary subtraction of two blobs",
         [] {
             // 0=1 subtracts the second input from the first: in - 3 in = -2 in. Swapping the
             // operands would give +2 in.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("BinaryOp thrice 1 1 b b3 0=2 1=1 2=3.0")
                 .Layer("BinaryOp minus 2 1 a b3 out 0=1");
         },
         5, 1, [](int c, int y, int x) { return -2.f * inputAt(c, y, x); }},
        {"binary reversed subtraction from a number",
         [] { return THandMadeModel().Layer("BinaryOp r 1 1 data out 0=7 1=1 2=1.0"); }, 2, 1,
         [](int c, int y, int x) { return 1.f - inputAt(c, y, x); }},
        {"binary maximum with a number",
         [] { return THandMadeModel().Layer("BinaryOp m 1 1 data out 0=4 1=1 2=-0.1"); }, 2, 1,
         [](int c, int y, int x) { return std::max(inputAt(c, y, x), -0.1f); }},
        {"nearest interpolation by 2",
         [] { return THandMadeModel().Layer("Interp up 1 1 data out 0=1 1=2.0 2=2.0"); }, 2, 2,
         [](int c, int y, int x) { return inputAt(c, y / 2, x / 2); }},
        {"nearest interpolation by 2, then a 3x3 convolution with bias and leaky activation",
         [] {
             // Each tap its own weight, so that a tap taken for another shows.
             std::vector<float> weights;
             // Tap k lies at row k / 3 and column k % 3. Its weight (k + 1) times 0.1 or -0.05 is
             // what the expectation rebuilds as ky * 3 + kx + 1.
             for (int o = 0; o < 3; ++o)
                 for (int i = 0; i < 3; ++i)
                     for (int k = 0; k < 9; ++k)
                         weights.push_back((o == i ? 0.1f : -0.05f) * float(k + 1));
             // The convolution runs on the 4 x 4 enlarged blob. Three blobs and a scale of 2
             // follow: data, big and out.
             return THandMadeModel()
                 .Layer("Interp up 1 1 data big 0=1 1=2.0 2=2.0")
                 .Layer("Convolution c 1 1 big out 0=3 1=3 4=1 5=1 6=81 9=2 "
                        "-23310=1,1.000000e-01")
                 .Tagged(weights)
                 .Raw({0.1f, -0.2f, 0.3f});
         },
         3, 2,
         [](int c, int y, int x) {
             // The same three biases as the Raw block above, one per output channel.
             const float bias[3] = {0.1f, -0.2f, 0.3f};
             float sum = bias[c];
             for (int i = 0; i < 3; ++i)
                 for (int ky = 0; ky < 3; ++ky)
                     for (int kx = 0; kx < 3; ++kx) {
                         // A tap at kernel row ky reads row y + ky - 1, so tap ky = 1 is centred
                         // on the output pixel.
                         const int u = y + ky - 1;
                         const int v = x + kx - 1;
                         // Taps outside the 4 x 4 enlarged image fall in the one-pixel zero
                         // padding and add nothing. Inside, pixel (u, v) of the nearest
                         // enlargement equals input pixel (u / 2, v / 2).
                         if (u >= 0 && u < 2 * Side && v >= 0 && v < 2 * Side)
                             sum += (c == i ? 0.1f : -0.05f) * float(ky * 3 + kx + 1) *
                                    inputAt(i, u / 2, v / 2);
                     }
             return leaky(sum, 0.1f);
         }},
        {"PReLU with a slope per channel",
         [] {
             // 0=3 gives one slope per channel from the Raw block, so channel c's slope is 0.1 *
             // (c + 1). For example, channel 2's negative values are scaled by 0.3.
             return THandMadeModel().Layer("PReLU p 1 1 data out 0=3").Raw({0.1f, 0.2f, 0.3f});
         },
         2, 1, [](int c, int y, int x) { return leaky(inputAt(c, y, x), 0.1f * float(c + 1)); }},
        {"PReLU with one slope after a convolution",
         [identity] {
             // With 0=1, the single slope 0.25 applies to all three channels of the convolution's
             // identity output. The three blobs are data, t and out.
             return THandMadeModel()
                 .Layer("Convolution c 1 1 data t 0=3 1=1 6=9")
                 .Tagged(identity)
                 .Layer("PReLU p 1 1 t out 0=1")
                 .Raw({0.25f});
         },
         3, 1, [](int c, int y, int x) { return leaky(inputAt(c, y, x), 0.25f); }},
        {"strided 2x2 convolution, then a 2x2 deconvolution with bias and leaky activation",
         [] {
             // The convolution sums each channel's 2 x 2 block with weights 1 to 4; the
             // deconvolution spreads each of those sums over a 2 x 2 block again, mixing channels
             // with weights that differ between output and input, so swapped ones show.
             std::vector<float> down(3 * 3 * 4, 0.f), up;
             // The layout is output, input, tap. Only the output-equals-input blocks are set, so
             // each channel's 2 x 2 block is summed with tap k weighing k + 1 and no channels mix.
             // Stride 2 reduces it to one pixel.
             for (int c = 0; c < 3; ++c)
                 for (int k = 0; k < 4; ++k)
                     down[std::size_t((c * 3 + c) * 4 + k)] = float(k + 1);
             // The weight 0.1 * (1 + o + 3i) * (k + 1) differs when o and i swap. For example, (o
             // 0, i 1) weighs 0.4 per tap step while (o 1, i 0) weighs 0.2.
             for (int o = 0; o < 3; ++o)
                 for (int i = 0; i < 3; ++i)
                     for (int k = 0; k < 4; ++k)
                         up.push_back(0.1f * float(1 + o + 3 * i) * float(k + 1));
             return THandMadeModel()
                 .Layer("Convolution down 1 1 data d 0=3 1=2 3=2 6=36")
                 .Tagged(down)
                 .Layer("Deconvolution up 1 1 d out 0=3 1=2 3=2 5=1 6=36 9=2 -23310=1,0.1")
                 .Tagged(up)
                 .Raw({0.1f, -0.2f, 0.3f});
         },
         3, 1,
         [](int c, int y, int x) {
             const float bias[3] = {0.1f, -0.2f, 0.3f};
             float value = bias[c];
             for (int i = 0; i < 3; ++i) {
                 // The strided convolution's single value for channel i, with taps in row-major
                 // order: (0,0), (0,1), (1,0), (1,1).
                 const float sum = inputAt(i, 0, 0) + 2 * inputAt(i, 0, 1) + 3 * inputAt(i, 1, 0) +
                                   4 * inputAt(i, 1, 1);
                 // Output pixel (y, x) is hit by deconvolution tap y * 2 + x. The 2 x 2 output has
                 // the input's size, so the scale is 1.
                 value += 0.1f * float(1 + c + 3 * i) * float(y * 2 + x + 1) * sum;
             }
             return leaky(value, 0.1f);
         }},
        {"deconvolution 3x3 by 2 with padding and output padding",
         [] {
             // Channel c from channel c alone, tap k weighing k + 1: each output pixel is the
             // sum over the inputs whose kernel reaches it, cut by 1 at the start.
             std::vector<float> weights(3 * 3 * 9, 0.f);
             // Only the blocks from a channel to itself are set, so channels never mix.
             for (int c = 0; c < 3; ++c)
                 for (int k = 0; k < 9; ++k)
                     weights[std::size_t((c * 3 + c) * 9 + k)] = float(k + 1);
             // A 3x3 kernel at stride 2 on 2 pixels spans (2 - 1) * 2 + 3 = 5 pixels. The
             // expectation reads positions 1 to 4 of that span, which is 4 pixels from 2 and hence
             // a scale of 2.
             return THandMadeModel()
                 .Layer("Deconvolution up 1 1 data out 0=3 1=3 3=2 4=1 6=81 18=1")
                 .Tagged(weights);
         },
         2, 2,
         [](int c, int y, int x) {
             // Output pixel (y, x) is pixel (y + 1, x + 1) before the cut.
             float value = 0.f;
             for (int iy = 0; iy < Side; ++iy)
                 for (int ix = 0; ix < Side; ++ix) {
                     // The tap that input row iy lays on output row y. For output row 0 it is tap
                     // row 1 from input row 0, while input row 1 would need tap row -1 and adds
                     // nothing.
                     const int ky = y + 1 - 2 * iy;
                     const int kx = x + 1 - 2 * ix;
                     if (ky >= 0 && ky < 3 && kx >= 0 && kx < 3)
                         value += float(ky * 3 + kx + 1) * inputAt(c, iy, ix);
                 }
             return value;
         }},
        {"deconvolution 2x2 dilated by 2 with a stride of 3 and ReLU",
         [] {
             // Taps 2 pixels apart, blocks 3 apart: every third row and column no tap reaches.
             std::vector<float> weights(3 * 3 * 4, 0.f);
             // The same self-only layout with 2x2 kernels: tap k weighs k + 1.
             for (int c = 0; c < 3; ++c)
                 for (int k = 0; k < 4; ++k)
                     weights[std::size_t((c * 3 + c) * 4 + k)] = float(k + 1);
             // A 2x2 kernel dilated by 2 spans 3 pixels, and with stride 3 two inputs give (2 - 1)
             // * 3 + 3 = 6 output pixels, hence a scale of 3. The Raw block gives biases, and 9=1
             // applies the ReLU in the expectation.
             return THandMadeModel()
                 .Layer("Deconvolution up 1 1 data out 0=3 1=2 2=2 3=3 5=1 6=36 9=1")
                 .Tagged(weights)
                 .Raw({0.5f, -0.5f, 1.f});
         },
         2, 3,
         [](int c, int y, int x) {
             const float bias[3] = {0.5f, -0.5f, 1.f};
             float value = bias[c];
             for (int iy = 0; iy < Side; ++iy)
                 for (int ix = 0; ix < Side; ++ix) {
                     // The offset of the output pixel inside input iy's block. Only offsets 0 and
                     // 2 receive taps, so offset 1 keeps just the bias.
                     const int dy = y - 3 * iy;
                     const int dx = x - 3 * ix;
                     // The tap index is dy / 2 * 2 + dx / 2. For example, offsets (2, 0) are tap
                     // 2, which weighs 3.
                     if ((dy == 0 || dy == 2) && (dx == 0 || dx == 2))
                         value += float(dy / 2 * 2 + dx / 2 + 1) * inputAt(c, iy, ix);
                 }
             return std::max(value, 0.f);
         }},
        {"crop by offsets and sizes",
         [] {
             // The 4 x 4 input loses one pixel on every side, leaving the 2 x 2 middle. The
             // expectation indexes that middle from (1, 1).
             return THandMadeModel().Layer("Crop cut 1 1 data out 0=1 1=1 3=-233 4=-233 6=1 7=1");
         },
         2, 1, [](int c, int y, int x) { return inputAt(c, y + 1, x + 1); }, 4},
        {"crop by starts, ends and axes, channels among them",
         [] {
             // Six channels, the input's and their negatives; the crop keeps the negatives and
             // cuts one pixel from every side.
             std::vector<float> weights(6 * 3, 0.f);
             // Channels 0 to 2 copy the input, and channels 3 to 5 are their negatives.
             for (int c = 0; c < 3; ++c) {
                 weights[std::size_t(c * 3 + c)] = 1.f;
                 weights[std::size_t((c + 3) * 3 + c)] = -1.f;
             }
             // Each list starts with its item count. Starts 3, 1, 1 and ends 6, -1, -1 apply to
             // the listed axes: channels 3 up to 6, and one pixel cut from each end of both
             // spatial axes, as the negated, shifted expectation shows.
             return THandMadeModel()
                 .Layer("Convolution both 1 1 data six 0=6 1=1 6=18")
                 .Tagged(weights)
                 .Layer("Crop cut 1 1 six out -23309=3,3,1,1 -23310=3,6,-1,-1 -23311=3,0,-2,2");
         },
         3, 1, [](int c, int y, int x) { return -inputAt(c, y + 1, x + 1); }, 4},
        {"crop to the size of a reference blob",
         [] {
             // r is b cut by one pixel on each side, so it serves only as a size. cut then takes
             // r's size out of a from offset 2 in both directions. The blobs are data, a, b, r and
             // out.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("Crop small 1 1 b r 0=1 1=1 3=-233 4=-233 6=1 7=1")
                 .Layer("Crop cut 2 1 a r out 0=2 1=2");
         },
         5, 1, [](int c, int y, int x) { return inputAt(c, y + 2, x + 2); }, 6},
        {"squeeze and excitation: average pooling, relu, sigmoid, product by channel",
         [] { return excitation("0=1", "9=1", "9=4"); }, 7, 1,
         [](int c, int y, int x) {
             // Average pooling over the 2 x 2 input divides each channel sum by 4. For channel 0
             // that gives -0.05.
             return excited(
                 c, y, x, [](int i) { return channelSum(i) / float(Side * Side); },
                 [](float v) { return std::max(v, 0.f); }, sigmoid);
         }},
        {"squeeze and excitation: maximum pooling, leaky and clip activations",
         [] { return excitation("0=0", "9=2 -23310=1,0.2", "9=3 -23310=2,-0.5,0.5"); }, 7, 1,
         [](int c, int y, int x) {
             // Max pooling gives 0.1, 0.2 and 0.3. For channel 0: h0 = 0.1 + 0.05 - 0.2 + 0.6 =
             // 0.55, and h1 = -0.225, which leaky turns into -0.045. The gate is 0.05 + 0.55 +
             // 0.0225 = 0.6225, which the clip cuts to 0.5.
             return excited(
                 c, y, x, channelMax, [](float v) { return leaky(v, 0.2f); },
                 [](float v) { return std::clamp(v, -0.5f, 0.5f); });
         }},
        {"scale by weights with bias, then by the channel averages of another blob",
         [] {
             // Two Raw blocks: the per-channel scales, then the biases that 1=1 enables. The
             // second Scale's 0=-233 takes its factors from its second input m, the channel
             // averages of b. Six blobs are declared: data, a, b, w, m and out.
             return THandMadeModel()
                 .Layer("Split s 1 2 data a b")
                 .Layer("Scale weights 1 1 a w 0=3 1=1")
                 .Raw({2.f, -1.f, 0.5f})
                 .Raw({0.1f, 0.2f, 0.3f})
                 .Layer("Pooling gap 1 1 b m 0=1 4=1")
                 .Layer("Scale by 2 1 w m out 0=-233");
         },
         6, 1,
         [](int c, int y, int x) {
             const float scales[3] = {2.f, -1.f, 0.5f};
             const float bias[3] = {0.1f, 0.2f, 0.3f};
             // For example, channel 0 at (0, 0): (2 * -0.2 + 0.1) * -0.2 / 4 = -0.3 * -0.05 =
             // 0.015.
             return (scales[c] * inputAt(c, y, x) + bias[c]) * channelSum(c) / float(Side * Side);
         }},
        {"pixel shuffle by 2",
         [] {
             // Channel k of the convolution is (k + 1) times input channel k / 4.
             std::vector<float> weights(36, 0.f);
             // Index k * 3 + k / 4 links convolution channel k to input channel k / 4, so channels
             // 0 to 3 all come from input channel 0.
             for (int k = 0; k < 12; ++k)
                 weights[std::size_t(k * 3 + k / 4)] = float(k + 1);
             return THandMadeModel()
                 .Layer("Convolution c 1 1 data t 0=12 1=1 6=36")
                 .Tagged(weights)
                 .Layer("PixelShuffle ps 1 1 t out 0=2");
         },
         3, 2,
         [](int c, int y, int x) {
             // The shuffle places channel c * 4 + j at position j of each 2 x 2 output block, in
             // row-major order. For example, channel 1 at (y 1, x 0) is k = 6, which is 7 times
             // input channel 1 at (0, 0).
             const int k = c * 4 + (y % 2) * 2 + x % 2;
             return float(k + 1) * inputAt(c, y / 2, x / 2);
         }},
    };
}

// An empty fixture, so that TEST_P can take a TModelCase as its parameter.
class HandMadeModel : public testing::TestWithParam<TModelCase>
{
};

TEST_P(HandMadeModel, GivesTheOutputWorkedOutByHand)
{
    const TModelCase& test = GetParam();
    const THandMadeModel model = test.model();
    // The model text declares test.blobs blobs. Float32 precision is asked for so the 1e-5
    // tolerance is measured against plain float arithmetic.
    TNetwork network(ParseNcnnModel(model.Param(test.blobs), model.Bin()),
                     engine::TPrecision::Float32);
    // This is an ASSERT because every output size below is computed from the scale.
    ASSERT_EQ(network.Scale(), test.scale);
    // The pixels the model uses up on each side. Passing them to Run keeps only the middle, which
    // is (side - 2 * border) * scale on each side.
    const int border = network.Reach();
    std::vector<float> input;
    // The input is planar: channel by channel, then row by row, matching inputAt's indices.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < test.inputSide; ++y)
            for (int x = 0; x < test.inputSide; ++x)
                input.push_back(inputAt(c, y, x));
    const int out = (test.inputSide - 2 * border) * test.scale;
    // The output is read as planar 3 x out x out, indexed (c * out + y) * out + x.
    const float* output = network.Run(test.inputSide, test.inputSide, border, input.data());
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < out; ++y)
            for (int x = 0; x < out; ++x)
                EXPECT_NEAR(output[std::size_t((c * out + y) * out + x)], test.expected(c, y, x),
                            1e-5)
                    << "channel " << c << " at " << x << "," << y;
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example, "eltwise product" becomes "eltwise_product". The cast to unsigned char keeps
// std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Layers, HandMadeModel, testing::ValuesIn(modelCases()),
                         [](const testing::TestParamInfo<TModelCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Bilinear and bicubic resizing as ncnn computes it, on the 2 x 2 input: the weight of each of the
// two input rows (or columns) in each output row (or column), worked out by hand. Bicubic uses
// A = -0.75, and a sample beyond the edge is the edge's own.
TEST(Resize, BilinearAndBicubicWeighTheirSamplesAsNcnnDoes)
{
    using TWeights = std::vector<std::array<double, 2>>;
    // The 4 output rows of a factor-2 enlargement. With half-pixel centres, source = (y + 0.5) / 2
    // - 0.5. For row 1 that is 0.25, giving weights 0.75 and 0.25; for row 0 it is -0.25, which
    // clamps to the edge and gives 1 and 0.
    const TWeights bilinear{{1, 0}, {0.75, 0.25}, {0.25, 0.75}, {0, 1}};
    // One resize under test: its layer lines, its blob count, and the weight pair for each output
    // index, shared by rows and columns.
    const struct {
        const char* name;
        std::vector<std::string> layers;
        int blobs;
        TWeights weights;
    } cases[] = {
        {"bilinear by a factor", {"Interp r 1 1 data out 0=2 1=2.0 2=2.0"}, 2, bilinear},
        {"bilinear with aligned corners",
         {"Interp r 1 1 data out 0=2 1=2.0 2=2.0 6=1"},
         2,
         {{1, 0}, {2 / 3., 1 / 3.}, {1 / 3., 2 / 3.}, {0, 1}}},
        {"bicubic by a factor",
         {"Interp r 1 1 data out 0=3 1=2.0 2=2.0"},
         2,
         {{1.10546875, -0.10546875},
          {0.7734375, 0.2265625},
          {0.2265625, 0.7734375},
          {-0.10546875, 1.10546875}}},
        // As the fast anime model at 2x: its 4x result made smaller.
        {"bicubic down after nearest up",
         {"Interp up 1 1 data big 0=1 1=4.0 2=4.0", "Interp down 1 1 big out 0=3 1=0.5 2=0.5"},
         3,
         {{1, 0}, {1.09375, -0.09375}, {-0.09375, 1.09375}, {0, 1}}},
    };
    // SCOPED_TRACE names the case in any failure, because all four share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THandMadeModel model;
        for (const std::string& line : c.layers)
            model.Layer(line);
        TNetwork network(ParseNcnnModel(model.Param(c.blobs), model.Bin()),
                         engine::TPrecision::Float32);
        // Every case must enlarge 2 x 2 to 4 x 4, including the one that goes up by 4 and back
        // down by 0.5.
        ASSERT_EQ(network.Scale(), 2);
        std::vector<float> input;
        for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    input.push_back(inputAt(ch, y, x));
        // The border is 0, so the whole 4 x 4 output is compared.
        const float* output = network.Run(Side, Side, 0, input.data());
        for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    // The resize is separable: the output at (y, x) sums input (a, b) weighted by
                    // row y's weight for a times column x's weight for b. The sum is accumulated
                    // in double.
                    double expected = 0;
                    for (int a = 0; a < 2; ++a)
                        for (int b = 0; b < 2; ++b)
                            expected += c.weights[std::size_t(y)][std::size_t(a)] *
                                        c.weights[std::size_t(x)][std::size_t(b)] *
                                        inputAt(ch, a, b);
                    EXPECT_NEAR(output[std::size_t((ch * 4 + y) * 4 + x)], expected, 1e-5)
                        << "channel " << ch << " at " << x << "," << y;
                }
    }
}

// Model files are C-locale text. A desktop whose decimal sign is a comma, or whose digits are not
// ASCII, sets the C library's locale to its own through Qt; the numbers must read the same.
TEST(ModelText, NumbersReadTheSameInEveryLocale)
{
    // `whole` and `real` are the values Int and Float must return. nullopt means that reading must
    // throw EModelError. "2,5" must fail even in a locale where the C library would read a comma
    // as the decimal sign.
    const struct {
        const char* text;
        std::optional<int> whole;
        std::optional<float> real;
    } cases[] = {
        {"4", 4, 4.f},
        {"-7", -7, -7.f},
        {"+3", 3, 3.f},
        {"4.000000e+00", std::nullopt, 4.f},
        {"2.5", std::nullopt, 2.5f},
        {"-1.000000e-01", std::nullopt, -0.1f},
        {"2,5", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, 99999999999.f},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"1e99", std::nullopt, std::nullopt},
        {"3x", std::nullopt, std::nullopt},
        {"+-3", std::nullopt, std::nullopt},
    };
    // setlocale returns storage that later calls may overwrite, so the old name is copied into a
    // string before the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "scripts/setup-deps generates it";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            TLayerParams params;
            // The text is stored under key 1 and parsed only when Int or Float asks for it. The
            // defaults passed there must not hide a failed parse.
            params.Set(1, c.text);
            if (c.whole)
                EXPECT_EQ(params.Int(1, 0), *c.whole);
            else
                EXPECT_THROW(params.Int(1, 0), EModelError);
            if (c.real)
                EXPECT_FLOAT_EQ(params.Float(1, 0.f), *c.real);
            else
                EXPECT_THROW(params.Float(1, 0.f), EModelError);
        }
        TLayerParams list;
        // The first item of a list is its count. "2" is followed by two values, which must read as
        // 0.2 and -3.5 in every locale.
        list.Set(-23310, "2,2.000000e-01,-3.5");
        EXPECT_EQ(list.Floats(-23310), (std::vector<float>{0.2f, -3.5f}));
        TLayerParams miscounted;
        // The count says 1, but two values follow, so the list must be refused.
        miscounted.Set(-23310, "1,0,5");
        EXPECT_THROW(miscounted.Floats(-23310), EModelError);

        // A whole model is also parsed under each locale, and its factor 4 must survive.
        const THandMadeModel model = NearestFourTimes();
        EXPECT_EQ(TNetwork(ParseNcnnModel(model.Param(2), model.Bin())).Scale(), 4);
    }
    // This restores the locale for later tests, which run in the same process.
    std::setlocale(LC_ALL, saved.c_str());
}

// A model with every layer kind whose geometry margins describe: convolutions before and after
// both enlargements, a sum with the input, and the input enlarged on its own to be added last.
THandMadeModel everyMarginLayer()
{
    // A fixed seed and a linear congruential step give weights that are varied but the same on
    // every run.
    unsigned state = 12345;
    const auto weights = [&state](int count) {
        std::vector<float> values;
        for (int i = 0; i < count; ++i) {
            state = state * 1103515245u + 12345u;
            // Bits 16 and up of the state, mod 1000, are scaled to [-0.5, 0.499].
            values.push_back(float((state >> 16) % 1000) / 1000.f - 0.5f);
        }
        return values;
    };
    THandMadeModel model;
    // Fifteen blobs: data, a, b, c, x1 to x9, up and out. Weight counts follow outputs × inputs ×
    // 9, for example 108 = 4 × 3 × 9. c3's 12 channels shuffle by 2 into 3 channels, and Interp
    // doubles again, so the main path is 4x, matching the c branch enlarged 4x before the final
    // add.
    model.Layer("Split split 1 3 data a b c")
        .Layer("Convolution c1 1 1 a x1 0=4 1=3 4=1 5=1 6=108 9=2 -23310=1,1.000000e-01")
        .Tagged(weights(108))
        .Raw(weights(4))
        .Layer("PReLU p1 1 1 x1 x2 0=4")
        .Raw(weights(4))
        .Layer("Convolution c2 1 1 x2 x3 0=3 1=3 4=1 5=1 6=108")
        .Tagged(weights(108))
        .Raw(weights(3))
        .Layer("Eltwise e1 2 1 x3 b x4 0=1")
        .Layer("Convolution c3 1 1 x4 x5 0=12 1=3 4=1 5=1 6=324")
        .Tagged(weights(324))
        .Raw(weights(12))
        .Layer("PixelShuffle ps 1 1 x5 x6 0=2")
        .Layer("Convolution c4 1 1 x6 x7 0=3 1=3 4=1 5=1 6=81")
        .Tagged(weights(81))
        .Raw(weights(3))
        .Layer("Interp i1 1 1 x7 x8 0=1 1=2.0 2=2.0")
        .Layer("Convolution c5 1 1 x8 x9 0=3 1=3 4=1 5=1 6=81")
        .Tagged(weights(81))
        .Raw(weights(3))
        .Layer("Interp i2 1 1 c up 0=1 1=4.0 2=4.0")
        .Layer("BinaryOp add 2 1 x9 up out 0=0");
    return model;
}

TEST(TileBorder, LayersLeaveOutWhatTheKeptPartDoesNotDependOn)
{
    // As the fast anime models end at 2x and 3x: the 4x result made smaller, bilinearly or
    // bicubically, with a factor that is not whole.
    const struct {
        const char* tail;
        int scale;
    } cases[] = {
        {"", 4},
        {"Interp down 1 1 out small 0=2 1=0.5 2=0.5", 2},
        {"Interp down 1 1 out small 0=3 1=0.75 2=0.75", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        THandMadeModel model = everyMarginLayer();
        // An empty tail leaves the model at 4x. Otherwise the extra layer adds a sixteenth blob,
        // small, as the Param count below reflects.
        if (*c.tail)
            model.Layer(c.tail);
        TNetwork network(ParseNcnnModel(model.Param(*c.tail ? 16 : 15), model.Bin()),
                         engine::TPrecision::Float32);
        ASSERT_EQ(network.Scale(), c.scale);
        // A 20-pixel input with a 5-pixel border keeps a 10-pixel middle. At scale 3 that is 30
        // output pixels, which start 15 pixels into the whole result.
        constexpr int side = 20;
        constexpr int border = 5;
        std::vector<float> input;
        for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    input.push_back(std::sin(0.7f * float(x) + 1.3f * float(y) + float(ch)));
        const int whole = side * c.scale;
        const float* output = network.Run(side, side, 0, input.data());
        // The full result is copied, so the comparison does not depend on Run's earlier output
        // still being readable after the second Run.
        const std::vector<float> wholeTile(output, output + 3 * whole * whole);
        const int kept = (side - 2 * border) * c.scale;
        const int offset = border * c.scale;
        // The same input is run again, asking for the border to be left out. Each kept pixel must
        // match the pixel at the same place in the full result.
        output = network.Run(side, side, border, input.data());
        for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < kept; ++y)
                for (int x = 0; x < kept; ++x)
                    ASSERT_NEAR(
                        output[std::size_t((ch * kept + y) * kept + x)],
                        wholeTile[std::size_t((ch * whole + y + offset) * whole + x + offset)],
                        1e-4)
                        << "channel " << ch << " at " << x << "," << y;

        // Sums the pixels of every convolution's output shape for the given border. Leaving the
        // border out must make this total smaller.
        const auto area = [&network](int withBorder) {
            long pixels = 0;
            for (const auto& shape : network.ConvolutionShapes(side, side, withBorder))
                pixels += long(shape.height) * shape.width;
            return pixels;
        };
        EXPECT_LT(area(border), area(0)) << "the border's outer ring is still computed";
    }
}

// Models that pad nothing are measured: the pixels they use up on each side, and the step of tile
// sizes that they take whole, including where it is not the step of their strided layers.
TEST(Geometry, ScaleReachAndAlignmentAreMeasured)
{
    // The weights for 3 to 3 channels: 81 = 3 × 3 × 9 taps and 36 = 3 × 3 × 4. They all have the
    // same value, since only the geometry is checked.
    const std::vector<float> nine(81, 0.1f);
    const std::vector<float> four(36, 0.1f);
    const struct {
        const char* name;
        THandMadeModel model;
        // The expected reach is the pixels used up on each side, and the expected alignment is the
        // step that tile sides must keep to.
        int blobs, scale, reach, alignment;
    } cases[] = {
        {"a convolution without padding",
         THandMadeModel().Layer("Convolution c 1 1 data out 0=3 1=3 6=81").Tagged(nine), 2, 1, 1,
         1},
        {"a strided convolution and its transpose",
         THandMadeModel()
             .Layer("Convolution down 1 1 data d 0=3 1=2 3=2 6=36")
             .Tagged(four)
             .Layer("Deconvolution up 1 1 d out 0=3 1=2 3=2 6=36")
             .Tagged(four),
         3, 1, 0, 2},
        {"a halving that no stride shows",
         THandMadeModel()
             .Layer("Interp half 1 1 data h 0=2 1=0.5 2=0.5")
             .Layer("Interp double 1 1 h d 0=1 1=2.0 2=2.0")
             .Layer("Convolution c 1 1 d out 0=3 1=3 6=81")
             .Tagged(nine),
         4, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is const, because Scale, Reach and Alignment are read without running anything.
        const TNetwork network(ParseNcnnModel(c.model.Param(c.blobs), c.model.Bin()),
                               engine::TPrecision::Float32);
        EXPECT_EQ(network.Scale(), c.scale);
        EXPECT_EQ(network.Reach(), c.reach);
        EXPECT_EQ(network.Alignment(), c.alignment);
    }
}

// Every step's buffers are free for the later steps once their last reader has run: a chain of
// six layers of one kind needs no more memory than a chain of three.
TEST(Workspace, DoesNotGrowWithTheLengthOfAChain)
{
    // One layer kind for a chain: its parameters and how many weights each layer takes, behind a
    // tag and plain.
    const struct {
        const char* type;
        const char* params;
        std::size_t tagged; // weights behind a tag, then plain ones
        std::size_t plain;
    } kinds[] = {
        {"Convolution", "0=3 1=3 4=1 5=1 6=81", 81, 3},
        {"Deconvolution", "0=3 1=3 4=1 5=1 6=81 9=1", 81, 3}, // blocks that overlap
        {"Deconvolution", "0=3 1=1 5=1 6=9 9=1", 9, 3},       // a block per pixel
        {"PReLU", "0=3", 0, 3},
        {"Scale", "0=3 1=1", 0, 6},
        {"BinaryOp", "0=2 1=1 2=0.5", 0, 0},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(std::string(kind.type) + " " + kind.params);
        // Builds a chain of `length` layers from data through b0, b1 and so on to out, with length
        // + 1 blobs. It returns the workspace needed for a 64 x 64 tile.
        const auto chainBytes = [&kind](int length) {
            THandMadeModel model;
            for (int i = 0; i < length; ++i) {
                const std::string from = i == 0 ? "data" : "b" + std::to_string(i - 1);
                const std::string to = i == length - 1 ? "out" : "b" + std::to_string(i);
                model.Layer(std::string(kind.type) + " l" + std::to_string(i) + " 1 1 " + from +
                            " " + to + " " + kind.params);
                // Only kinds with tagged weights write a tag. BinaryOp takes no weights at all, so
                // it writes an empty Raw block.
                if (kind.tagged > 0)
                    model.Tagged(std::vector<float>(kind.tagged, 0.1f));
                model.Raw(std::vector<float>(kind.plain, 0.1f));
            }
            TNetwork network(ParseNcnnModel(model.Param(length + 1), model.Bin()),
                             engine::TPrecision::Float32);
            return network.WorkspaceBytes(64, 64);
        };
        // With each buffer freed after its last reader, a longer chain reuses the same space. Six
        // layers must need exactly as many bytes as three.
        EXPECT_EQ(chainBytes(6), chainBytes(3));
    }
}

// The same fields as THostileModel, so hostile models can join these cases unchanged.
struct TBrokenCase {
    const char* name;
    std::string param;
    std::string bin;
    const char* named; // what the message must name
};

std::vector<TBrokenCase> brokenCases()
{
    // A 1x1 convolution from 3 channels to 3, with the given 9 weights behind a tag.
    const auto conv = [](const std::vector<float>& weights) {
        return THandMadeModel().Layer("Convolution c 1 1 data out 0=3 1=1 6=9").Tagged(weights);
    };
    // A valid model. Several cases below keep one of its two files and damage the other.
    const THandMadeModel good = conv(std::vector<float>(9, 1.f));
    std::vector<TBrokenCase> cases;
    // The hostile models come first, each keeping its own expected wording.
    for (const THostileModel& hostile : HostileModels())
        cases.push_back({hostile.name, hostile.param, hostile.bin, hostile.named});
    // Eight zero bytes after the last weight must be named as "8 bytes more".
    std::string oversized = good.Bin() + std::string(8, '\0');
    std::string badTag = good.Bin();
    // Overwrites the first four bytes, the tag of the only weight block, with 0x12345678 written
    // least significant byte first. The message must name that value.
    badTag[0] = 0x78;
    badTag[1] = 0x56;
    badTag[2] = 0x34;
    badTag[3] = 0x12;
    // Each case below breaks one thing and names the words the refusal must contain, such as a
    // layer, a parameter, a blob or a count.
    cases.insert(
        cases.end(),
        {
            {"an unknown layer type",
             THandMadeModel().Layer("Deconvolution d 1 1 data out 0=3").Param(2), "",
             "Deconvolution"},
            {"an unknown parameter",
             THandMadeModel().Layer("Convolution c 1 1 data out 0=3 1=1 6=9 7=1").Param(2),
             good.Bin(), "parameter 7"},
            {"a cut-off weights file", good.Param(2), good.Bin().substr(0, 20), "cut off"},
            // Two billion weights declared beside a file of 700 bytes: refused before the eight
            // gigabytes they would take are allocated.
            {"a layer that declares more weights than the file holds",
             THandMadeModel()
                 .Layer("Convolution huge 1 1 data out 0=3 1=1 5=1 6=2000000000")
                 .Param(2),
             THandMadeModel().Tagged(std::vector<float>(174, 1.f)).Bin(), "\"huge\"'s next block"},
            {"blobs that form a cycle",
             THandMadeModel()
                 .Layer("Convolution a 1 1 b a2 0=3 1=1 6=9")
                 .Layer("Convolution b 1 1 a2 b 0=3 1=1 6=9")
                 .Param(3),
             "", "which no earlier layer gives"},
            {"a weights file with bytes to spare", good.Param(2), oversized, "8 bytes more"},
            {"an unknown weight tag", good.Param(2), badTag, "0x12345678"},
            {"a blob no layer gives",
             THandMadeModel().Layer("Interp up 1 1 dta out 0=1 1=2.0 2=2.0").Param(2), "",
             "\"dta\""},
            {"a wrong blob count", NearestFourTimes().Param(3), "", "3 blobs"},
            {"an unsupported parameter value",
             THandMadeModel().Layer("Interp up 1 1 data out 0=4 1=2.0 2=2.0").Param(2), "", "0=4"},
            {"weights that do not fit the input's channels",
             THandMadeModel()
                 .Layer("Convolution c 1 1 data out 0=3 1=1 6=12")
                 .Tagged(std::vector<float>(12, 1.f))
                 .Param(2),
             THandMadeModel().Tagged(std::vector<float>(12, 1.f)).Bin(), "6=12"},
            {"a model that does not give an RGB image",
             THandMadeModel().Layer("Convolution c 1 1 data out 0=2 1=1 6=6").Param(2),
             THandMadeModel().Tagged(std::vector<float>(6, 1.f)).Bin(), "2 channels"},
            {"a value that is no number of its kind",
             THandMadeModel().Layer("Interp up 1 1 data out 0=1.5 1=2.0 2=2.0").Param(2), "",
             "0=1.5 is not a whole number"},
            {"a factor beyond every real model's",
             THandMadeModel().Layer("Interp up 1 1 data out 0=1 1=32.0 2=32.0").Param(2), "",
             "1=32.0 is outside 0.015625 to 16"},
            {"a whole number beyond 64 bits",
             THandMadeModel().Layer("PixelShuffle ps 1 1 data out 0=99999999999999999999").Param(2),
             "", "is outside 1 to 16"},
            {"a list longer than its key takes",
             THandMadeModel()
                 .Layer("Convolution c 1 1 data out 0=3 1=1 6=9 9=2 -23310=3,0.1,0.2,0.3")
                 .Param(2),
             good.Bin(), "more than 2 items"},
        });
    // This vector is built once, when the suite is instantiated.
    return cases;
}

// An empty fixture, so that TEST_P can take a TBrokenCase as its parameter.
class BrokenModel : public testing::TestWithParam<TBrokenCase>
{
};

TEST_P(BrokenModel, IsRefusedWithAMessageThatNamesTheFault)
{
    const TBrokenCase& test = GetParam();
    try {
        // Both parsing and building the network are inside the try, so a refusal from either one
        // counts.
        TNetwork network(ParseNcnnModel(test.param, test.bin));
        // Reached only when nothing threw, so the test fails. An exception other than EModelError
        // is not caught here and fails the test as well.
        FAIL() << "the model was accepted";
    } catch (const EModelError& error) {
        const std::string message = error.what();
        // The name of the fault must appear somewhere in the message, not only its general kind.
        EXPECT_NE(message.find(test.named), std::string::npos) << "message: " << message;
        // The user's words, not a library's.
        EXPECT_EQ(message.find("descriptor"), std::string::npos) << "message: " << message;
    }
}

// The same name cleaning as for the hand-made models, since brokenCases names contain spaces,
// quotes and digits.
INSTANTIATE_TEST_SUITE_P(Models, BrokenModel, testing::ValuesIn(brokenCases()),
                         [](const testing::TestParamInfo<TBrokenCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The engine runs as on the processor that the environment makes of this one: the CTest entries
// engine_tests_avx2 and engine_tests_avx512 run it so.
TEST(Processor, TheNumberTypeAndTheBlocksFollowTheInstructionSet)
{
    // The processor the engine chose, which the checks below compare with the environment.
    const engine::TProcessor& processor = engine::Processor();
    // Either the engine's own variable forces an instruction set, or oneDNN's limit caps it. Each
    // is checked in its own spelling.
    const QByteArray forced = qgetenv("GRANDORA_ENGINE_ISA");
    const QByteArray limited = qgetenv("ONEDNN_MAX_CPU_ISA");
    // Capped at AVX2, the engine must name avx2 and must not claim AVX-512.
    if (forced == "avx2" || limited == "AVX2") {
        EXPECT_EQ(processor.name, "avx2");
        EXPECT_FALSE(processor.avx512);
    } else if (forced == "avx512_core" || limited == "AVX512_CORE") {
        EXPECT_EQ(processor.name, "avx512_core");
    } else if (forced.isEmpty() && limited.isEmpty()) {
        EXPECT_EQ(processor.bfloat16, bool(__builtin_cpu_supports("avx512bf16")));
    }
    // bf16 only where oneDNN computes it natively; 16-channel blocks only with AVX-512.
    EXPECT_EQ(engine::NativePrecision() == engine::TPrecision::Bfloat16,
              processor.name == "avx512_core_bf16" || processor.name == "avx512_core_amx");
    // rfind with position 0 tests for a prefix, so every name starting with avx512 needs blocks of
    // 16 channels, and all other names need 8.
    EXPECT_EQ(processor.blockChannels, processor.name.rfind("avx512", 0) == 0 ? 16 : 8);
}

} // namespace
