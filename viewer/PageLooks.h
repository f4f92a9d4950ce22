// The looks a server's text takes in the view, and the fonts behind them
// resolved once. A look is a face of the fixed set in one of a handful of
// sizes and styles; the set is small and fixed, so every font a page can ask
// for is matched against the system's fonts (fontconfig, for Qt) ahead of
// any page, a few per turn of the event loop, and kept: a page, however many
// looks it mixes, then costs the same whatever fonts are installed.
#pragma once

#include "platform/TextFaces.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

namespace vsu {

struct PageLook {
    TextFace face = TextFace::View;
    bool shaped = false;  // shaped and kerned as the face asks; else glyph by glyph
    int heading = 0;      // 1 to 6, 0 for body text
    bool bold = false;
    bool italic = false;
    // Fixed-width text has no field of its own: it is in the fixed-width
    // face, or where that lacks a character in the broad one, and its
    // format says it is fixed-pitch exactly where its face is.
};

// How a page's text is measured. Where a window pixel is one device pixel,
// at the faces' whole-pixel hinted advances, as the window's own words are.
// Where it is more (scale 2), Qt draws every glyph at the device size from
// the layout's places, so the layout must be the device's: unhinted, at the
// faces' design advances, which scale exactly, so that what is drawn is what
// is laid out, selected, hit-tested and focused.
enum class PageMetrics : quint8 { WholePixels, Design };
PageMetrics pageMetricsFor(qreal devicePixelRatio);

// The document's own font (list numbers, empty lines, our help pages) for
// the metrics.
QFont pageBaseFont(QFont viewFont, PageMetrics metrics);

// The character format of a look: its face (families[face]) with Qt's font
// merging off, its size from basePx, its weight and slant, and its hinting.
// The one definition both the document and the resolved set read.
QTextCharFormat pageLookFormat(const PageLook &look, const QStringList &families, int basePx, PageMetrics metrics);

// Heading levels 1 to 6 as Qt draws HTML's: each a fifth larger than the next.
int headingPixelSize(int basePx, int level);

// Every look's font, resolved against the system's fonts once and kept, in
// every script the faces draw, so that no page makes Qt look for a font.
class PageLooks {
public:
    // Made anywhere (a worker: it reads the faces' coverage); resolved on the
    // thread that lays pages out, whose font caches are its own.
    PageLooks() = default;
    PageLooks(const TextFaces &faces, const QFont &viewFont, PageMetrics metrics);

    PageMetrics metrics() const { return m_metrics; }
    // Resolves the next few looks; false once all are.
    bool resolveSome();
    void resolveAll();
    bool resolved() const { return m_next >= m_fonts.size(); }
    qsizetype count() const { return m_fonts.size(); }

private:
    PageMetrics m_metrics = PageMetrics::WholePixels;
    QList<QFont> m_fonts;  // every distinct font a look can be in
    QList<char32_t> m_letters; // a letter of each script the faces have
    qsizetype m_next = 0;
};

} // namespace vsu
