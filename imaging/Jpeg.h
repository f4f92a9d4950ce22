// The program's one JPEG decoder, on libjpeg-turbo. It takes bytes from
// anywhere, including a server we do not control: it never exits or prints,
// checks the picture's size from the header before allocating any pixels,
// bounds the number of progressive scans, and treats data that libjpeg can
// only decode with a warning as a failure.
#pragma once

#include "imaging/PictureGeometry.h"

#include <atomic>

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace vsu {

struct JpegLimits {
    int maxSide = 8192;              // pixels on either side
    qint64 maxPixels = 40'000'000;   // width × height
    int maxScans = 100;              // progressive scans
    // Set from another thread when nobody wants the picture any more: the
    // decode ends at its next row.
    const std::atomic<bool> *cancelled = nullptr;
};

enum class JpegError {
    None,
    NotJpeg,      // the bytes do not start like a JPEG file
    Corrupt,      // damaged, truncated or otherwise undecodable data
    TooLarge,     // the header declares more pixels than the limits allow
    TooManyScans, // a progressive file with more scans than allowed
    OutOfMemory,
    Cancelled,    // given up on (JpegLimits::cancelled)
};

struct JpegResult {
    QImage image;        // Format_RGB32; null unless error is None
    JpegError error = JpegError::None;
    QSize declaredSize;  // from the header, once it has been read
    QString detail;      // libjpeg's own words, for diagnostics
    bool ok() const { return error == JpegError::None; }
};

bool looksLikeJpeg(QByteArrayView data);

// Decodes data. With an area, the picture comes out at the device pixels it
// covers there (shownPixels): a larger one decoded at 1/8, 1/4 or 1/2 where
// that is about as large (jpegScaleEighths), and shrunk or enlarged the rest
// of the way with bilinear filtering, row by row as it is decoded, so that
// the view draws it as it is. declaredSize stays the picture's own.
JpegResult decodeJpeg(QByteArrayView data, const JpegLimits &limits = {}, const ShowArea &area = {});

struct JpegWriteOptions {
    int quality = 90;
    bool progressive = false;
    bool grayscale = false;
    // Colour kept at every pixel (no 2×2 averaging of the colour planes), for
    // pictures with sharp coloured edges such as lettering.
    bool fullChroma = false;
};

// The JPEG bytes of an image, through libjpeg; empty when libjpeg refuses it
// (an empty image, a size past JPEG's). It never prints or ends the process.
QByteArray encodeJpeg(const QImage &image, const JpegWriteOptions &options = {});

// The eighths (1, 2, 4 or 8) at which a picture of size is decoded to be
// shown at shown pixels: the smallest that comes within a twentieth of them;
// 8 when it is shown at its own size or larger.
int jpegScaleEighths(QSize size, QSize shown);

} // namespace vsu
