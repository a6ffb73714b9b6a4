// Whether an image file ends before its image does, as one that is still being written does: a
// folder that is watched waits for such a file instead of handing it to the upscaler, which would
// fail it or enlarge the part that is there.
#pragma once

#include <QString>

// True when the content of `path` shows an image that goes on beyond the file's end: a PNG without
// its IEND chunk, a JPEG without its end-of-image marker, a WebP or BMP shorter than its header
// says, or an image of another format that its decoder cannot read to the end. A file that is no
// image at all is not cut off: waiting would not make it one, and the batch says what is wrong with
// it.
bool ImageCutOff(const QString& path);
