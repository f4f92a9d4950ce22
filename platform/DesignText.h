// Text in the design's faces at any device pixel ratio. Qt lays text out in
// window pixels: where each window pixel is two device pixels, the glyphs
// of an 11-pixel face are drawn at 22 pixels but placed at twice the 11-pixel
// advances, which are not the 22-pixel ones ("Cám aras"). These functions
// lay a line out with the face at the device's own pixel size and draw it in
// device pixels, so its gaps are the face's own at that size, as even as at
// 96 dpi. Where a window pixel is one device pixel they are plain drawText.
#pragma once

#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

namespace vsu {

// The font at the device pixel size: every other property kept.
QFont deviceFont(const QFont &font, qreal ratio);

// Where each glyph of one line of text starts, in device pixels from the
// line's start, as drawDesignText places them.
QList<int> deviceGlyphPositions(const QFont &font, const QString &text, qreal ratio);

// The width of one line in window pixels, rounded up: what a box must give
// it so that its device-pixel glyphs stay inside.
int designTextWidth(const QFont &font, const QString &text, qreal ratio);

// What QFontMetrics::boundingRect(rect, flags, text) gives, for the text as
// drawDesignText draws it (wrapped at device widths), in window pixels
// rounded outwards.
QRect designTextBounds(const QFont &font, const QRect &rect, int flags, const QString &text, qreal ratio);

// Draws text in the painter's font as QPainter::drawText(rect, flags, text)
// does, aligned in device pixels; with Qt::AlignTop the baseline stays
// where Qt puts it in window pixels (a window ascent below the top).
void drawDesignText(QPainter *painter, const QRect &rect, int flags, const QString &text);
// One line from a baseline origin in window pixels.
void drawDesignText(QPainter *painter, const QPoint &baseline, const QString &text);

} // namespace vsu
