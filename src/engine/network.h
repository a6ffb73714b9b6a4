// A model turned into oneDNN primitives that enlarge one tile: the weights are reordered once for
// the convolution kernels oneDNN picks, and each tile size gets a plan of primitives whose
// intermediate blobs share buffers as soon as their last reader has run (networkplan.h; one
// file per layer kind builds its steps).
#pragma once

#include "ncnnmodel.h"

#include <functional>
#include <memory>

namespace engine
{

struct TNetworkState;
struct TNetworkPlan;

// The number type of the convolutions. bf16 halves the memory traffic and doubles the arithmetic
// rate on processors that compute it natively; on the provisioned models its output agrees with
// fp32's far above the 40 dB that counts as the same picture (the tests measure it).
enum class TPrecision { Float32, Bfloat16 };

// Bfloat16 where the processor computes it natively, else Float32.
TPrecision NativePrecision();

class TNetwork
{
public:
    explicit TNetwork(TNcnnModel model, TPrecision precision = NativePrecision());
    ~TNetwork();
    TNetwork(const TNetwork&) = delete;
    TNetwork& operator=(const TNetwork&) = delete;

    // How many times larger the output is in each direction; throws EModelError when the model
    // does not enlarge by one whole factor or cannot be built.
    int Scale() const { return scale_; }
    // Input pixels on each side that the model uses up: a model whose convolutions pad nothing
    // gives the enlargement of its input less this border. A tile's border must be at least
    // this; 0 for models that keep the size.
    int Reach() const { return reach_; }
    // The kept part of a tile, in input pixels, must be a multiple of this: strided layers
    // halve it, and their transposes double it again.
    int Alignment() const { return alignment_; }
    // How the image continues beyond its edges for this model, as the program it was made for
    // fed it: mirrored about the edge pixels, or with the edge pixels repeated.
    enum class TEdge { Mirrored, Repeated };
    TEdge Edge() const { return edge_; }
    TPrecision Precision() const { return precision_; }

    // Enlarges one tile: `input` holds 3 planes of height x width values in 0..1 (red, green,
    // blue), whose outer `border` pixels on every side only give the rest its surroundings;
    // `border` is at least Reach(), and the rest a multiple of Alignment().
    // Returns 3 planes of ((height - 2 border) * Scale()) x ((width - 2 border) * Scale()):
    // the rest, enlarged. They stay valid until the next call. Layers compute only as much of
    // the border as the part kept still depends on. `stepsDone`, when given, hears the fraction of
    // the tile's steps done after each one: a preview is one tile, and its user waits for it.
    const float* Run(int height, int width, int border, const float* input,
                     const std::function<void(double)>& stepsDone = {});

    // Poolings over a whole blob, which over a tiled image must pool the whole image: the tiles
    // run once up to each, in order, then once more for the output. 0 for most models.
    int WholeImagePools() const;
    // From now on Run() stops after pooling `index`, adding to it the part of the pooled blob
    // that the tile owns: the pixels that begin in [left, right) x [top, bottom) of its input,
    // where the whole image's input ends at endX, endY.
    void CollectPool(int index);
    void SetOwnPart(int left, int top, int right, int bottom, int endX, int endY);
    // The pooling collected is done: later runs use its whole-image values.
    void FinishPool();
    // Back to pooling each tile by itself, for the next image.
    void ForgetPools();

    // The bytes of intermediate buffers a tile of this size needs, border and all.
    std::size_t WorkspaceBytes(int height, int width);

    // The convolutions a tile of this size computes, for measuring what oneDNN achieves on
    // them: each turns `inputs` channels into `outputs` channels of height x width, moving by
    // `stride` with `padding` on every side (-1: half the kernel).
    struct TConvolutionShape {
        int inputs, outputs, kernel, height, width;
        int stride = 1;
        int padding = -1;
    };
    std::vector<TConvolutionShape> ConvolutionShapes(int height, int width, int border = 0);

private:
    TNetworkPlan& planFor(int height, int width, int border);
    std::unique_ptr<TNetworkPlan> buildPlan(int height, int width, int border);
    // A last step that adds the input, enlarged by repeating pixels, to the output.
    void addNearest(TNetworkPlan& plan);
    // Lays the plan's buffers out in the arena, which it first sizes to fit.
    void bind(TNetworkPlan& plan);

    // Learns scale, reach and alignment from the output sizes of a few tile sizes, the first
    // ones `grid` apart: the step that keeps tiles on every blob's grid.
    void measureGeometry(int grid);

    std::unique_ptr<TNetworkState> state_;
    int scale_ = 0;
    int reach_ = 0;
    int alignment_ = 1;
    TEdge edge_ = TEdge::Mirrored;
    // The model gives the difference from the input enlarged by repeating pixels.
    bool addsNearest_ = false;
    TPrecision precision_;
};

} // namespace engine
