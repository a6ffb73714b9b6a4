// libFuzzer target for the header checks that decide, before any pixel is decoded, whether an
// image given to the engine can be enlarged: every input is an image file of any format Qt's
// plugins read, weighed for a few scales, formats and amounts of memory. Whatever a header
// claims, the check must answer without crashing, hanging or allocating what the image claims.
#include "engine/inputimage.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{

QString refusalFor(const QByteArray& bytes, int scale, const char* format,
                   std::uint64_t memoryBytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return engine::HeaderRefusal(reader, scale, QString::fromLatin1(format), memoryBytes);
}

} // namespace

// grandora-enlarge reads its images under a QCoreApplication, which finds the format plugins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    struct TCase {
        int scale;
        const char* format;
    };
    // The scales the program offers and the largest a model may have; the three formats a result
    // is written in, whose limits on a side differ.
    constexpr TCase cases[] = {{2, "png"}, {3, "jpg"}, {4, "webp"}, {16, "png"}};
    constexpr std::uint64_t little = std::uint64_t(64) << 20;
    constexpr std::uint64_t plenty = std::numeric_limits<std::uint64_t>::max();
    for (const TCase& item : cases) {
        const QString withLittle = refusalFor(bytes, item.scale, item.format, little);
        const QString withPlenty = refusalFor(bytes, item.scale, item.format, plenty);
        // More memory never turns an image that fits into one that does not: a sum that wraps
        // around near the top of the range would.
        if (withLittle.isEmpty() && !withPlenty.isEmpty()) {
            std::fprintf(stderr,
                         "Refused at %d x in %s with all the memory there is, not with 64 MB: %s\n",
                         item.scale, item.format, qPrintable(withPlenty));
            std::abort();
        }
    }
    return 0;
}
