#include "tiledenlarge.h"

#include "network.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace engine
{

namespace
{

// Working memory that the tiles may take; the result image comes on top.
constexpr std::size_t TileBudget = std::size_t(640) << 20;
// What one image may take in all: the decoded image twice (as read, and as the tiles read it),
// its result and the tiles, with room left for the program, the weights and the encoder. A
// large result leaves the tiles less, down to a floor below which the border would cost more
// than the memory saved (SmallestTileBytes).
constexpr std::size_t ImageMemoryAim = std::size_t(1792) << 20;

struct TLayout {
    bool deep;  // 16 bits per channel
    bool grey;  // one channel of colour
    bool alpha; // an alpha channel
};

TLayout layoutOf(const QImage& image)
{
    const QImage::Format format = image.format();
    const bool grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
                      ((format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                        format == QImage::Format_MonoLSB) &&
                       image.isGrayscale() && !image.hasAlphaChannel());
    return {HasDeepChannels(format), grey, image.hasAlphaChannel()};
}

// Reads the source's channels (red, green, blue, alpha) in 0..1 whatever its depth.
class TSource
{
public:
    // Without alpha the X formats have the same layout, and one of them is what a 16-bit RGB
    // file decodes to: no copy of a large image beside the one read.
    TSource(const QImage& image, bool deep)
        : image_(image.convertToFormat(
              deep
                  ? (image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                  : (image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888))),
          deep_(deep)
    {
    }

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    float Max() const { return deep_ ? 65535.f : 255.f; }

    // Beyond the edge, the nearest edge pixel.
    float At(int x, int y, int channel) const
    {
        return stored(std::clamp(x, 0, Width() - 1), std::clamp(y, 0, Height() - 1), channel);
    }

    // Beyond the edge, the image mirrored about its edge pixels.
    float Mirrored(int x, int y, int channel) const
    {
        return stored(mirror(x, Width()), mirror(y, Height()), channel);
    }

private:
    static int mirror(int at, int length)
    {
        if (length == 1)
            return 0;
        const int period = 2 * (length - 1);
        at = std::abs(at) % period;
        return at < length ? at : period - at;
    }

    float stored(int x, int y, int channel) const
    {
        if (deep_) {
            const auto* line = reinterpret_cast<const std::uint16_t*>(image_.constScanLine(y));
            return float(line[4 * x + channel]);
        }
        return float(image_.constScanLine(y)[4 * x + channel]);
    }

    QImage image_;
    bool deep_;
};

float cubicWeight(float distance)
{
    // Catmull-Rom: sharp, and exact on straight ramps.
    constexpr float a = -0.5f;
    const float d = std::fabs(distance);
    if (d <= 1.f)
        return ((a + 2.f) * d - (a + 3.f)) * d * d + 1.f;
    if (d < 2.f)
        return ((a * d - 5.f * a) * d + 8.f * a) * d - 4.f * a;
    return 0.f;
}

// The bicubic weights of the four source samples around each output coordinate of a range.
struct TCubicTaps {
    std::vector<int> first;
    std::vector<std::array<float, 4>> weights;
};

TCubicTaps cubicTaps(int from, int count, int scale)
{
    TCubicTaps taps;
    for (int i = 0; i < count; ++i) {
        const float source = (float(from + i) + 0.5f) / float(scale) - 0.5f;
        const float floor = std::floor(source);
        taps.first.push_back(int(floor) - 1);
        std::array<float, 4> weights;
        for (int k = 0; k < 4; ++k)
            weights[std::size_t(k)] = cubicWeight(source - (floor - 1.f + float(k)));
        taps.weights.push_back(weights);
    }
    return taps;
}

template <typename T> T stored(float value, float max)
{
    return T(std::lround(std::clamp(value, 0.f, 1.f) * max));
}

// A tile's input, from (left, top) of the image and `width` x `height` large: 3 planes of values
// in 0..1. Beyond the image's edge the image continues as the model's own program continues it
// (for the outside upscaler's models, mirrored as it does), so both give the same edges.
void fillTile(const TSource& source, bool mirrored, int left, int top, int width, int height,
              float* input)
{
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    const float max = source.Max();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = left + x;
            const int sy = top + y;
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            for (int c = 0; c < 3; ++c)
                input[std::size_t(c) * plane + at] =
                    (mirrored ? source.Mirrored(sx, sy, c) : source.At(sx, sy, c)) / max;
        }
    }
}

// Writes a tile's output, 3 planes of width x height values, into `result` from (left, top), as
// far as the result reaches; alpha comes from the source, enlarged bicubically.
void writeTile(QImage& result, const TLayout& layout, const TSource& source, const float* output,
               int width, int height, int left, int top, int scale)
{
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    const float max = source.Max();
    const int writeW = std::min(width, result.width() - left);
    const int writeH = std::min(height, result.height() - top);
    const TCubicTaps tapsX = cubicTaps(left, writeW, scale);
    const TCubicTaps tapsY = cubicTaps(top, writeH, scale);
    uchar* const bits = result.bits();
    const qsizetype bytesPerLine = result.bytesPerLine();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < writeH; ++y) {
        const float* red = output + std::size_t(y) * std::size_t(width);
        const float* green = red + plane;
        const float* blue = green + plane;
        uchar* line = bits + (top + y) * bytesPerLine;
        for (int x = 0; x < writeW; ++x) {
            const int ox = left + x;
            float alpha = 0.f;
            if (layout.alpha) {
                for (int j = 0; j < 4; ++j) {
                    float across = 0.f;
                    for (int i = 0; i < 4; ++i)
                        across += tapsX.weights[std::size_t(x)][std::size_t(i)] *
                                  source.At(tapsX.first[std::size_t(x)] + i,
                                            tapsY.first[std::size_t(y)] + j, 3);
                    alpha += tapsY.weights[std::size_t(y)][std::size_t(j)] * across;
                }
                alpha /= max;
            }
            if (layout.grey && !layout.alpha) {
                const float grey = (red[x] + green[x] + blue[x]) / 3.f;
                if (layout.deep)
                    reinterpret_cast<std::uint16_t*>(line)[ox] = stored<std::uint16_t>(grey, max);
                else
                    line[ox] = stored<uchar>(grey, max);
            } else if (layout.deep) {
                auto* pixel = reinterpret_cast<std::uint16_t*>(line) + 4 * ox;
                pixel[0] = stored<std::uint16_t>(red[x], max);
                pixel[1] = stored<std::uint16_t>(green[x], max);
                pixel[2] = stored<std::uint16_t>(blue[x], max);
                pixel[3] = layout.alpha ? stored<std::uint16_t>(alpha, max) : 65535;
            } else {
                const int channels = layout.alpha ? 4 : 3;
                uchar* pixel = line + channels * ox;
                pixel[0] = stored<uchar>(red[x], max);
                pixel[1] = stored<uchar>(green[x], max);
                pixel[2] = stored<uchar>(blue[x], max);
                if (layout.alpha)
                    pixel[3] = stored<uchar>(alpha, max);
            }
        }
    }
}

// The part of a tile that is its own along one direction, in pixels of the tile's input: from
// its place up to the next tile's, where the first and last tiles own all beyond the image's
// edges that one pass over the whole image would see (the image continued to whole blocks of the
// alignment, then by the border), and where the whole image's input ends.
struct TOwnPart {
    int from, to, end;
};

TOwnPart ownPart(const std::vector<int>& positions, int length, std::size_t index, int border,
                 int alignment)
{
    const int at = positions[index];
    const bool last = index + 1 == positions.size();
    return {index == 0 ? std::numeric_limits<int>::min() : border,
            last ? std::numeric_limits<int>::max() : border + positions[index + 1] - at,
            last ? (length + alignment - 1) / alignment * alignment - at + 2 * border
                 : std::numeric_limits<int>::max()};
}

} // namespace

bool HasDeepChannels(QImage::Format format)
{
    return format == QImage::Format_Grayscale16 || format == QImage::Format_RGBX64 ||
           format == QImage::Format_RGBA64 || format == QImage::Format_RGBA64_Premultiplied ||
           format == QImage::Format_RGBX16FPx4 || format == QImage::Format_RGBA16FPx4 ||
           format == QImage::Format_RGBA16FPx4_Premultiplied ||
           format == QImage::Format_RGBX32FPx4 || format == QImage::Format_RGBA32FPx4 ||
           format == QImage::Format_RGBA32FPx4_Premultiplied ||
           format == QImage::Format_A2BGR30_Premultiplied ||
           format == QImage::Format_A2RGB30_Premultiplied || format == QImage::Format_BGR30 ||
           format == QImage::Format_RGB30;
}

std::uint64_t EnlargementBytes(QSize size, int scale, QImage::Format format)
{
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    const bool deep = HasDeepChannels(format);
    const bool alpha = pixel.alphaUsage() == QPixelFormat::UsesAlpha;
    // A palette may be grey too, which only the decoded image tells: counted as colour here.
    const bool grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
    const std::uint64_t decoded = std::max(pixel.bitsPerPixel() / 8, 1);
    const std::uint64_t copy = deep ? 8 : 4;
    const std::uint64_t result = alpha ? copy : grey ? (deep ? 2 : 1) : (deep ? 8 : 3);
    const std::uint64_t pixels =
        std::uint64_t(std::max(size.width(), 0)) * std::uint64_t(std::max(size.height(), 0));
    return pixels * (decoded + copy + std::uint64_t(scale) * std::uint64_t(scale) * result);
}

int TileBorder(const TNetwork& network)
{
    return network.Reach() > 0 ? network.Reach() : TileOverlap;
}

int AutomaticTileSize(TNetwork& network, std::size_t imageBytes)
{
    const int alignment = network.Alignment();
    const int probe = 2 * network.Reach() + (64 + alignment - 1) / alignment * alignment;
    const double bytesPerPixel =
        double(network.WorkspaceBytes(probe, probe)) / (double(probe) * double(probe));
    const std::size_t budget = imageBytes + SmallestTileBytes < ImageMemoryAim
                                   ? std::min(TileBudget, ImageMemoryAim - imageBytes)
                                   : SmallestTileBytes;
    const int side = int(std::sqrt(double(budget) / bytesPerPixel)) - 2 * TileBorder(network);
    return std::clamp(side, 32, 512) / alignment * alignment;
}

QImage EnlargeImage(TNetwork& network, const QImage& image, int tileSize,
                    const std::function<void(double)>& progress)
{
    const TLayout layout = layoutOf(image);
    const TSource source(image, layout.deep);
    const int width = source.Width();
    const int height = source.Height();
    const int scale = network.Scale();
    QImage::Format format;
    if (layout.alpha)
        format = layout.deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
    else if (layout.grey)
        format = layout.deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    else
        format = layout.deep ? QImage::Format_RGBX64 : QImage::Format_RGB888;
    QImage result(width * scale, height * scale, format);
    if (result.isNull())
        throw std::bad_alloc();

    if (tileSize <= 0)
        tileSize =
            AutomaticTileSize(network, EnlargementBytes(image.size(), scale, image.format()));
    // Every tile has the same size, so one plan of primitives serves them all. The image is split
    // evenly, so tiles are no larger than needed, and the last one in a row or column moves back
    // by the few pixels that the split leaves over, to end at the image's edge.
    // A model that takes only some tile sizes gets the next one up; where that is wider than
    // the image, the tile reaches beyond its far edge, and only the image's part is kept.
    const int alignment = network.Alignment();
    const auto evenTile = [tileSize, alignment](int length) {
        const int tiles = (length + tileSize - 1) / tileSize;
        const int even = (length + tiles - 1) / tiles;
        return (even + alignment - 1) / alignment * alignment;
    };
    const int tileW = evenTile(width);
    const int tileH = evenTile(height);
    // A model that uses up a border keeps every tile on the whole image's grid, the last one
    // reaching beyond the far edge, so that its strided layers see what the whole image's would.
    const bool onGrid = network.Reach() > 0;
    const auto starts = [onGrid](int length, int tile) {
        std::vector<int> positions;
        for (int at = 0; at < length; at += tile)
            positions.push_back(onGrid ? at : std::max(0, std::min(at, length - tile)));
        return positions;
    };
    const std::vector<int> columns = starts(width, tileW);
    const std::vector<int> rows = starts(height, tileH);
    const int border = TileBorder(network);
    const bool mirrored = network.Edge() == TNetwork::TEdge::Mirrored;
    const int inW = tileW + 2 * border;
    const int inH = tileH + 2 * border;
    std::vector<float> input(3 * std::size_t(inW) * std::size_t(inH));
    const int keepW = tileW * scale;
    const int keepH = tileH * scale;

    // Poolings over a whole blob take the whole image: a run of the tiles up to each of them
    // comes before the one that gives the output. One tile is the whole image already.
    const std::size_t tiles = columns.size() * rows.size();
    network.ForgetPools(); // what an image that failed half-way left
    const int pools = tiles > 1 ? network.WholeImagePools() : 0;
    std::size_t done = 0;
    const std::size_t total = tiles * std::size_t(pools + 1);
    // Within a tile as well as after it, but no oftener than each hundredth of the whole: a
    // large model takes hundreds of steps per tile.
    double told = 0;
    const auto tell = [&](double fraction) {
        if (progress && (fraction >= told + 0.01 || (fraction >= 1.0 && told < 1.0))) {
            told = fraction;
            progress(fraction);
        }
    };
    const auto tellSteps = [&](double steps) { tell((double(done) + steps) / double(total)); };
    for (int pass = 0; pass <= pools; ++pass) {
        const bool collecting = pass < pools;
        if (collecting)
            network.CollectPool(pass);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const int y0 = rows[row];
            for (std::size_t column = 0; column < columns.size(); ++column) {
                const int x0 = columns[column];
                fillTile(source, mirrored, x0 - border, y0 - border, inW, inH, input.data());
                if (collecting) {
                    const TOwnPart across = ownPart(columns, width, column, border, alignment);
                    const TOwnPart down = ownPart(rows, height, row, border, alignment);
                    network.SetOwnPart(across.from, down.from, across.to, down.to, across.end,
                                       down.end);
                }
                const float* output = network.Run(inH, inW, border, input.data(),
                                                  progress ? std::function<void(double)>(tellSteps)
                                                           : std::function<void(double)>());
                if (!collecting)
                    writeTile(result, layout, source, output, keepW, keepH, x0 * scale, y0 * scale,
                              scale);
                ++done;
                tell(double(done) / double(total));
            }
        }
        if (collecting)
            network.FinishPool();
    }
    network.ForgetPools();
    result.setColorSpace(image.colorSpace());
    return result;
}

} // namespace engine
