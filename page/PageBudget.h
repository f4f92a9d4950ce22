// What a rebuilt page has left of its caps: lines for its blocks and breaks,
// characters, each weighed by what it costs the layout, and distinct glyphs
// (page/PageRuns glyphOf). Asking never spends; the builder spends once it
// has written.
#pragma once

#include "page/PageCaps.h"

#include <QSet>

namespace vsu {

class PageBudget {
public:
    explicit PageBudget(const PageCaps &caps) : m_caps(caps) {}

    bool hasLines(qsizetype lines = 1) const { return m_lines + lines <= m_caps.maxLines; }
    void takeLines(qsizetype lines = 1) { m_lines += lines; }
    bool hasRoomFor(qsizetype cost) const { return m_cost + cost <= m_caps.maxCharacters; }
    void spend(qsizetype cost) { m_cost += cost; }
    bool hasGlyph(quint64 glyph) const { return m_glyphs.contains(glyph); }
    bool hasRoomForGlyphs(qsizetype glyphs) const { return m_glyphs.size() + glyphs <= m_caps.maxGlyphs; }
    void takeGlyph(quint64 glyph) { m_glyphs.insert(glyph); }

private:
    const PageCaps &m_caps;
    qsizetype m_lines = 0;
    qsizetype m_cost = 0;
    QSet<quint64> m_glyphs;
};

} // namespace vsu
