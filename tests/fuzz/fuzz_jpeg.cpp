// libFuzzer target: the JPEG decoder on arbitrary bytes, at its own size and
// resized for an area and pixel ratio that vary with the input. Small limits keep each run
// quick; the decoder must refuse or decode, never crash or leak.
#include "imaging/Jpeg.h"
#include "imaging/PictureGeometry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vsu::JpegLimits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 2'000'000;
    limits.maxScans = 100;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const vsu::JpegResult result = vsu::decodeJpeg(bytes, limits);
    if (result.ok() && (result.image.width() > limits.maxSide || result.image.height() > limits.maxSide))
        __builtin_trap();
    const vsu::ShowArea area{QSize(1 + static_cast<int>(size % 317), 1 + static_cast<int>(size % 211)),
                             1 + static_cast<qreal>(size % 5) / 2};
    const vsu::JpegResult shown = vsu::decodeJpeg(bytes, limits, area);
    if (shown.ok() && shown.image.size() != vsu::shownPixels(shown.declaredSize, area))
        __builtin_trap();
    return 0;
}
