// libFuzzer target: the JPEG decoder on arbitrary bytes. Small limits keep
// each run quick; the decoder must refuse or decode, never crash or leak.
#include "platform/Jpeg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vsu::JpegLimits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 2'000'000;
    limits.maxScans = 100;
    const vsu::JpegResult result =
        vsu::decodeJpeg(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), limits);
    if (result.ok() && (result.image.width() > limits.maxSide || result.image.height() > limits.maxSide))
        __builtin_trap();
    return 0;
}
