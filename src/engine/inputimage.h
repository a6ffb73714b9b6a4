// How the files given to the engine are opened, and an image weighed before any pixel is decoded:
// only a regular file is opened, so a named pipe or a device never blocks or floods the engine,
// and an image whose result could not be held or written is refused from its header alone.
#pragma once

#include <QFile>
#include <QImageReader>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

namespace engine
{

// The file opened for reading, or why it cannot be: "y.png is a named pipe, not an image file",
// where `what` is "an image file". Never blocks, whatever the path names.
struct TOpenedFile {
    std::unique_ptr<QFile> file;
    QString refusal;
};
TOpenedFile OpenRegularFile(const QString& path, const QString& what);

// Why the image whose header `reader` reads cannot become `scale` times larger in `format` (png,
// jpg or webp) within `memoryBytes`, or an empty string: "too large: 30000 x 30000 would become
// 120000 x 120000, …". Reads the header only.
QString HeaderRefusal(QImageReader& reader, int scale, const QString& format,
                      std::uint64_t memoryBytes);

// The memory this machine has free for an enlargement now.
std::uint64_t AvailableMemoryBytes();

} // namespace engine
