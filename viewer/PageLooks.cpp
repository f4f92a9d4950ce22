#include "viewer/PageLooks.h"

#include <QChar>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QSet>

#include <cmath>

namespace vsu {

PageMetrics pageMetricsFor(qreal devicePixelRatio)
{
    return devicePixelRatio == 1.0 ? PageMetrics::WholePixels : PageMetrics::Design;
}

QFont pageBaseFont(QFont viewFont, PageMetrics metrics)
{
    if (metrics == PageMetrics::Design)
        viewFont.setHintingPreference(QFont::PreferNoHinting);
    return viewFont;
}

int headingPixelSize(int basePx, int level)
{
    return int(std::lround(basePx * std::pow(1.2, 4 - std::clamp(level, 1, 6))));
}

QTextCharFormat pageLookFormat(const PageLook &look, const QStringList &families, int basePx, PageMetrics metrics)
{
    QTextCharFormat format;
    const qsizetype index = static_cast<qsizetype>(look.face);
    if (index < families.size())
        format.setFontFamilies({families.at(index)});
    // Qt's merging off: Qt never looks further for a glyph. Text in a
    // script that needs it (Arabic's joining, marks on letters) is shaped
    // and kerned as the face asks; the rest is set glyph by glyph, which
    // costs a third of shaping.
    format.setFontStyleStrategy(look.shaped ? QFont::NoFontMerging
                                            : QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
    if (metrics == PageMetrics::Design)
        format.setFontHintingPreference(QFont::PreferNoHinting);
    else
        format.setFontHintingPreference(look.shaped ? QFont::PreferDefaultHinting : QFont::PreferFullHinting);
    format.setFontKerning(look.shaped);
    if (look.heading > 0) {
        format.setFontWeight(QFont::Bold);
        format.setProperty(QTextFormat::FontPixelSize, headingPixelSize(basePx, look.heading));
    }
    if (look.bold)
        format.setFontWeight(QFont::Bold);
    if (look.italic)
        format.setFontItalic(true);
    // Said of the face, not of the text: a font that differs in nothing
    // else is one more engine for Qt to make and keep for every look.
    if (look.face == TextFace::Fixed)
        format.setFontFixedPitch(true);
    return format;
}

PageLooks::PageLooks(const TextFaces &faces, const QFont &viewFont, PageMetrics metrics) : m_metrics(metrics)
{
    QStringList families;
    for (int face = 0; face < kTextFaceCount; ++face)
        families << faces.family(TextFace(face));
    const QFont base = pageBaseFont(viewFont, metrics);
    const int basePx = base.pixelSize() > 0 ? base.pixelSize() : int(std::lround(QFontInfo(base).pixelSize()));
    // The document's own font too: list marks are drawn in it.
    QSet<QFont> seen{base};
    m_fonts << base;
    for (int face = 0; face < kTextFaceCount; ++face) {
        for (const bool shaped : {false, true}) {
            for (int heading = 0; heading <= 6; ++heading) {
                for (const int style : {0, 1, 2, 3}) {
                    const PageLook look{TextFace(face), shaped, heading, (style & 1) != 0, (style & 2) != 0};
                    const QFont font = pageLookFormat(look, families, basePx, metrics).font().resolve(base);
                    if (!seen.contains(font)) {
                        seen.insert(font);
                        m_fonts << font;
                    }
                }
            }
        }
    }
    // A letter of each script the faces have: Qt keeps a font's engine for
    // each script apart, and looks each up the first time it meets it. (A
    // walk over every code point the faces have: the set is made on a worker.)
    QSet<int> scripts;
    m_letters << U'0'; // the common script: digits, punctuation, spaces
    for (int face = 0; face < kTextFaceCount; ++face) {
        for (const auto &[first, last] : faces.coverage(TextFace(face)).ranges()) {
            for (char32_t c = std::max<char32_t>(first, 0x21); c <= last; ++c) {
                const int script = QChar::script(c);
                if (script > QChar::Script_Common && !scripts.contains(script)) {
                    scripts.insert(script);
                    m_letters << c;
                }
            }
        }
    }
}

bool PageLooks::resolveSome()
{
    // A few milliseconds a turn, whatever one match costs on this system.
    QElapsedTimer turn;
    turn.start();
    while (m_next < m_fonts.size() && turn.elapsed() < 4) {
        // Asking whether the font has a letter makes Qt find its engine for
        // the letter's script (the fontconfig match) without loading a
        // glyph: a glyph's hinting and shaping data are the face's own
        // work, bounded by the page's glyph cap, and are made only for the
        // looks and scripts a page uses.
        const QFontMetricsF metrics(m_fonts.at(m_next));
        for (const char32_t letter : std::as_const(m_letters))
            (void)metrics.inFontUcs4(letter);
        ++m_next;
    }
    return m_next < m_fonts.size();
}

void PageLooks::resolveAll()
{
    while (resolveSome()) {
    }
}

} // namespace vsu
