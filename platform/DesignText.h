// Text in the design's faces at any device pixel ratio. Qt lays text out in
// window pixels: where each window pixel is two device pixels, the glyphs
// of an 11-pixel face are drawn at 22 pixels but placed at twice the 11-pixel
// advances, which are not the 22-pixel ones ("Cám aras"). These functions
// lay a line out with the face at the device's own pixel size and draw it in
// device pixels, so its gaps are the face's own at that size, as even as at
// 96 dpi. Where a window pixel is one device pixel they are plain drawText.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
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

// Runs of glyphs Qt laid out in window pixels (a rich-text document's),
// made again for a device of a ratio: the face at the device pixel size,
// each line of a run starting at its first glyph's place in device pixels
// and going on at the face's own advances there. A run Qt placed otherwise
// than glyph by glyph at its advances (shaped, justified) is given back
// empty: it is drawn as Qt laid it out. The faces at the device size are
// kept, so that their glyphs are rendered once, not at every paint.
class DeviceGlyphs {
public:
    // Where the last run ended, in the runs' coordinates: a run that starts
    // on the same line where the one before it ended in window pixels goes
    // on from where that one ended in device pixels (a word in bold within
    // a sentence), so that runs of one line are spaced as one.
    struct Pen {
        bool valid = false;
        QPointF windowEnd;
        QPointF deviceEnd;
    };
    QGlyphRun run(const QGlyphRun &windowRun, qreal ratio, Pen &pen);

private:
    qreal m_ratio = 0;
    QHash<QRawFont, QRawFont> m_faces; // a face in window pixels, at the device size
};

} // namespace vsu
