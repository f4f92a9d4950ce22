// What a camera of the local camera server sees: a street scene of its own,
// laid out and coloured from the camera's number, with vehicles that move
// from one picture to the next and the camera's caption line burnt in.
// Pure drawing on a QImage; no fonts, no files.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>

namespace camsim {

// The picture size a camera has, as real ones vary: 352×288, 640×480,
// 704×576 or 1280×720.
QSize cameraSize(unsigned number);

// The scene of camera number at picture period (a count of 30-second
// periods), captioned with time.
QImage renderScene(unsigned number, qint64 period, const QDateTime &time);

// The caption line: "15/12/2026 10:04:30 CAMARA 00028".
QString captionText(unsigned number, const QDateTime &time);

} // namespace camsim
