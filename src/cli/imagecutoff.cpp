#include "imagecutoff.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <iterator>
#include <string_view>

namespace
{

using namespace std::string_view_literals;

constexpr std::string_view PngSignature = "\x89PNG\r\n\x1a\n"sv;
constexpr std::string_view JpegStart = "\xff\xd8\xff"sv;
constexpr std::string_view TiffStarts[] = {"II*\0"sv, "MM\0*"sv};

// Whether `head` begins with `signature`, or with as much of it as has been written so far.
bool startsAs(const QByteArray& head, std::string_view signature)
{
    const std::size_t compared = std::min<std::size_t>(signature.size(), head.size());
    return std::string_view(head.constData(), compared) == signature.substr(0, compared);
}

quint32 bigEndian32(const char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// The chunks are walked by their lengths, so that a chunk's data that happens to hold the bytes
// "IEND" does not end the image early; only their headers are read.
bool pngCutOff(QFile& file)
{
    qint64 at = qint64(PngSignature.size());
    const qint64 size = file.size();
    for (;;) {
        if (at + 8 > size || !file.seek(at))
            return true;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return true;
        const qint64 end = at + 12 + qint64(bigEndian32(header.constData()));
        if (end > size)
            return true;
        if (header.mid(4) == "IEND")
            return false;
        at = end;
    }
}

bool isStuffingOrRestart(uchar marker)
{
    return marker == 0x00 || (marker >= 0xd0 && marker <= 0xd7);
}

// The segments are walked by their lengths and the compressed data by its markers: an EXIF
// thumbnail near the start carries an end-of-image marker of its own, and some cameras pad the
// file after the real one.
bool jpegCutOff(const uchar* data, qint64 size)
{
    qint64 at = 2;
    for (;;) {
        if (at >= size)
            return true;
        if (data[at] != 0xff)
            return false; // not a JPEG as it should be; the upscaler says what is wrong
        while (at < size && data[at] == 0xff)
            ++at;
        if (at >= size)
            return true;
        const uchar marker = data[at++];
        if (marker == 0xd9)
            return false;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (at + 2 > size)
            return true;
        const qint64 length = qint64(data[at]) << 8 | data[at + 1];
        if (length < 2)
            return false;
        at += length;
        if (at > size)
            return true;
        if (marker != 0xda)
            continue;
        // Compressed data: a 0xff in it is followed by 0x00, a restart marker, or another 0xff.
        while (at + 1 < size &&
               !(data[at] == 0xff && !isStuffingOrRestart(data[at + 1]) && data[at + 1] != 0xff))
            ++at;
        if (at + 1 >= size)
            return true;
    }
}

// Read, not mapped: a writer that truncates the file while it is looked at would end a mapping's
// reader with SIGBUS.
bool jpegCutOff(QFile& file)
{
    if (!file.seek(0))
        return true;
    const QByteArray all = file.readAll();
    return jpegCutOff(reinterpret_cast<const uchar*>(all.constData()), all.size());
}

} // namespace

bool ImageCutOff(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.isEmpty())
        return true;
    if (startsAs(head, PngSignature))
        return head.size() < qsizetype(PngSignature.size()) || pngCutOff(file);
    if (startsAs(head, JpegStart))
        return head.size() < qsizetype(JpegStart.size()) || jpegCutOff(file);
    if (startsAs(head, "RIFF"sv) && startsAs(head.mid(8), "WEBP"sv))
        return head.size() < 12 ||
               file.size() < 8 + qint64(qFromLittleEndian<quint32>(head.constData() + 4));
    // A BMP decoder leaves missing rows blank, so only the size in its header tells.
    if (startsAs(head, "BM"sv))
        return head.size() < 6 ||
               file.size() < qint64(qFromLittleEndian<quint32>(head.constData() + 2));
    // Too little of it for a decoder to know it.
    if (head.size() < 4 &&
        std::any_of(std::begin(TiffStarts), std::end(TiffStarts),
                    [&head](std::string_view start) { return startsAs(head, start); }))
        return true;
    file.close();
    // Any other format: what its decoder cannot read to the end is taken to be on its way. One that
    // no decoder knows is left to the batch to refuse.
    QImageReader reader(path);
    return reader.canRead() && reader.read().isNull();
}
