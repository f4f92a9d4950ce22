// Where and how large a picture is shown: one rule for the decoder, which
// shrinks pictures while decoding, and for the view that places them.
#pragma once

#include <QRect>
#include <QSize>

namespace vsu {

// size shrunk to fit within area, aspect kept; size itself when it fits.
QSize fittedSize(QSize size, QSize area);

// Where a picture goes in an area: centred, shrunk to fit with its aspect
// kept, never enlarged.
QRect fitRect(QSize image, QSize area);

} // namespace vsu
