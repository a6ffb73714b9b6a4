#include "outputcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

// A square this dark (0 to 255) ...
constexpr double kDark = 48;
// ... that comes back this bright has been turned into noise.
constexpr double kBright = 128;
// ... or this much more colourful than the input around it has been strewn with colour noise.
// Dark sea and artwork on black that came back whole measured at most 17 above their input; in
// results that the fast model strewed with red noise on the software driver, the worst square
// measured 58 to 230.
constexpr double kColourNoise = 32;

// Premultiplied, so that what a transparent pixel hides counts for nothing.
QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The mean colour of each square of `side` pixels of a comparable image.
struct TBlockMeans {
    int columns = 0;
    int rows = 0;
    std::vector<std::array<double, 4>> means; // red, green, blue, alpha; row by row

    TBlockMeans(const QImage& pixels, int side)
    {
        columns = (pixels.width() + side - 1) / side;
        rows = (pixels.height() + side - 1) / side;
        means.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), {});
        std::vector<int> counts(means.size(), 0);
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                const size_t block = static_cast<size_t>(y / side) * static_cast<size_t>(columns) +
                                     static_cast<size_t>(x / side);
                auto& mean = means[block];
                mean[0] += qRed(line[x]);
                mean[1] += qGreen(line[x]);
                mean[2] += qBlue(line[x]);
                mean[3] += qAlpha(line[x]);
                ++counts[block];
            }
        }
        for (size_t block = 0; block < means.size(); ++block)
            for (double& channel : means[block])
                channel /= counts[block];
    }
};

double brightness(const std::array<double, 4>& colour)
{
    return (colour[0] + colour[1] + colour[2]) / 3;
}

// How colourful the pixels of each square of `side` pixels of an image of `size` are on average in
// `image`, which shows that image at its own size: the spread between each pixel's strongest and
// weakest channel, premultiplied like the comparison. Per pixel and then averaged, because red
// noise on a navy sea raises the sea's weakest channel and so hardly changes its mean colour's
// spread, while every red pixel is far more colourful than the sea.
struct TSquareColourfulness {
    int columns = 0;
    int rows = 0;
    std::vector<double> means; // row by row

    TSquareColourfulness(const QImage& image, QSize size, int side)
    {
        columns = (size.width() + side - 1) / side;
        rows = (size.height() + side - 1) / side;
        means.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
        std::vector<int> counts(means.size(), 0);
        std::vector<int> columnOf(static_cast<size_t>(image.width()));
        for (int x = 0; x < image.width(); ++x)
            columnOf[static_cast<size_t>(x)] =
                static_cast<int>(qint64(x) * size.width() / image.width()) / side;
        // Read in bands where the pixels need converting, so that a large result is never held
        // twice.
        const bool comparableAlready = image.format() == QImage::Format_RGB32 ||
                                       image.format() == QImage::Format_ARGB32_Premultiplied;
        constexpr int band = 64;
        for (int top = 0; top < image.height(); top += band) {
            const int height = std::min(band, image.height() - top);
            const QImage pixels =
                comparableAlready ? image : comparable(image.copy(0, top, image.width(), height));
            const int firstLine = comparableAlready ? top : 0;
            for (int y = 0; y < height; ++y) {
                const int row =
                    static_cast<int>(qint64(top + y) * size.height() / image.height()) / side;
                const auto* line =
                    reinterpret_cast<const QRgb*>(pixels.constScanLine(firstLine + y));
                for (int x = 0; x < image.width(); ++x) {
                    const int red = qRed(line[x]), green = qGreen(line[x]), blue = qBlue(line[x]);
                    const size_t square = static_cast<size_t>(row) * static_cast<size_t>(columns) +
                                          static_cast<size_t>(columnOf[static_cast<size_t>(x)]);
                    means[square] += std::max({red, green, blue}) - std::min({red, green, blue});
                    ++counts[square];
                }
            }
        }
        for (size_t square = 0; square < means.size(); ++square)
            means[square] /= std::max(counts[square], 1);
    }
};

// For each square, the most colourful of it and the squares around it: the model may carry colour
// across an edge, as from a red field into its black outline, but not further.
std::vector<double> mostColourfulAround(const TSquareColourfulness& squares)
{
    const auto colourOf = [&](int row, int column) {
        return squares.means[static_cast<size_t>(row) * static_cast<size_t>(squares.columns) +
                             static_cast<size_t>(column)];
    };
    std::vector<double> most;
    most.reserve(squares.means.size());
    for (int row = 0; row < squares.rows; ++row)
        for (int column = 0; column < squares.columns; ++column) {
            double colour = 0;
            for (int near = std::max(row - 1, 0); near <= std::min(row + 1, squares.rows - 1);
                 ++near)
                for (int beside = std::max(column - 1, 0);
                     beside <= std::min(column + 1, squares.columns - 1); ++beside)
                    colour = std::max(colour, colourOf(near, beside));
            most.push_back(colour);
        }
    return most;
}

// Every pixel of a comparable image has the same colour.
bool isFlat(const QImage& pixels)
{
    const QRgb first = pixels.pixel(0, 0) & 0xffffffu;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if ((line[x] & 0xffffffu) != first)
                return false;
    }
    return true;
}

} // namespace

void AllowLargeImages()
{
    // A 4x result of a 100-megapixel photo in 16-bit colour; a header that claims more than the
    // machine can hold fails its allocation and reads as no image.
    constexpr int largestImageMegabytes = 16384;
    static const bool allowed = [] {
        if (QImageReader::allocationLimit() != 0)
            QImageReader::setAllocationLimit(largestImageMegabytes);
        return true;
    }();
    (void)allowed;
}

QImage StoredPixels(const QString& path)
{
    AllowLargeImages();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    return reader.read();
}

QSize ImageSizeOf(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

bool ImageFileIsComplete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(12);
    QByteArray tail;
    if (size >= 12 && file.seek(size - 12))
        tail = file.read(12);

    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return tail == QByteArrayView("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (head.startsWith("\xff\xd8\xff"))
        return tail.endsWith("\xff\xd9");
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8) == "WEBP") {
        const quint32 riffSize = qFromLittleEndian<quint32>(head.constData() + 4);
        return qint64(riffSize) + 8 == size;
    }
    return !StoredPixels(path).isNull();
}

bool OutputIsEnlarged(const QString& input, const QString& output)
{
    const QFileInfo info(output);
    if (!info.isFile() || info.size() <= 0)
        return false;
    const QSize enlarged = ImageSizeOf(output);
    if (!enlarged.isValid() || !ImageFileIsComplete(output))
        return false;
    const QSize original = ImageSizeOf(input);
    if (!original.isValid())
        return true;
    return enlarged.width() > original.width() && enlarged.height() > original.height();
}

TLikenessFigures MeasureLikeness(const QImage& input, const QImage& enlarged)
{
    // Scaled back by averaging, a good enlargement gives the input again up to its edges, which
    // the model sharpens; the means of small squares leave those out and keep what an image shows.
    const QImage given = comparable(input);
    const QImage back =
        comparable(enlarged.scaled(input.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    TLikenessFigures figures;
    figures.flat = isFlat(back) && !isFlat(given);

    const int side = std::clamp(std::min(given.width(), given.height()) / 4, 1, 4);
    const TBlockMeans wanted(given, side);
    const TBlockMeans made(back, side);
    double squares = 0;
    for (size_t block = 0; block < wanted.means.size(); ++block)
        for (size_t channel = 0; channel < 4; ++channel)
            squares += std::pow(wanted.means[block][channel] - made.means[block][channel], 2);
    const double meanSquare = squares / (4.0 * static_cast<double>(wanted.means.size()));
    figures.likeness =
        meanSquare > 0 ? 10 * std::log10(255.0 * 255.0 / meanSquare) : TLikenessFigures::Identical;

    // The fast model turns dark areas into bright noise on some drivers, often in an image that
    // otherwise resembles its input; in good results no dark square came back bright. On the
    // software driver it also strews red noise over dark sea that stays dark on the whole.
    const TBlockMeans darkWanted(given, 2);
    const TBlockMeans darkMade(back, 2);
    const std::vector<double> colourAllowed =
        mostColourfulAround(TSquareColourfulness(given, given.size(), 2));
    const TSquareColourfulness colourMade(enlarged, given.size(), 2);
    for (size_t block = 0; block < darkWanted.means.size(); ++block) {
        const auto& colour = darkWanted.means[block];
        if (brightness(colour) >= kDark || colour[3] <= 128)
            continue;
        ++figures.darkSquares;
        if (brightness(darkMade.means[block]) > kBright)
            ++figures.turnedBright;
        if (colourMade.means[block] - colourAllowed[block] > kColourNoise)
            ++figures.turnedColourful;
    }
    return figures;
}

TLikeness JudgeLikeness(const TLikenessFigures& figures)
{
    if (figures.flat)
        return TLikeness::Empty;
    if (figures.likeness < LeastLikeness)
        return TLikeness::Damaged;
    // More than one in a hundred, either way.
    const auto many = [&](int squares) { return squares * 100 > figures.darkSquares; };
    return many(figures.turnedBright) || many(figures.turnedColourful) ? TLikeness::Damaged
                                                                       : TLikeness::Alike;
}

TLikeness CompareWithInput(const QImage& input, const QImage& enlarged)
{
    return JudgeLikeness(MeasureLikeness(input, enlarged));
}
