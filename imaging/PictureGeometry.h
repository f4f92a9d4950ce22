// Where and how large a picture is shown: one rule for the decoder, which
// brings pictures to their shown size while decoding, and for the view that
// places them.
#pragma once

#include <QRect>
#include <QSize>

namespace vsu {

// The area a picture is shown in: its size in window pixels, and how many
// device pixels a window pixel is.
struct ShowArea {
    QSize size;
    qreal devicePixelRatio = 1;
    bool isEmpty() const { return size.isEmpty(); }
};

// size shrunk to fit within area, aspect kept; size itself when it fits.
QSize fittedSize(QSize size, QSize area);

// Where a picture goes in an area: centred, shrunk to fit with its aspect
// kept, never enlarged.
QRect fitRect(QSize image, QSize area);

// The device pixels a picture covers where fitRect places it in area (one
// picture pixel is one window pixel, unless the picture is shrunk to fit);
// the picture's own size when area is empty.
QSize shownPixels(QSize picture, const ShowArea &area);

} // namespace vsu
