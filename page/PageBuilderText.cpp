// The builder's text: each character through the character rule, words
// through the grapheme rule, each grapheme into a run of its look and face,
// and every piece of text written and charged in one place.
#include "page/PageBuilder.h"

#include <QVarLengthArray>

namespace vsu {

namespace {
constexpr qsizetype kMaxTitleRead = 1000;
constexpr int kTabStop = 8;
} // namespace

RunKey PageBuilder::key() const
{
    RunKey k;
    if (m_look.bold > 0 || m_grid.headerCell())
        k.style |= PageRun::Bold;
    if (m_look.italic > 0)
        k.style |= PageRun::Italic;
    if (m_look.underline > 0)
        k.style |= PageRun::Underline;
    if (m_look.fixed > 0 || m_place.pre > 0)
        k.style |= PageRun::Fixed;
    k.link = m_look.link;
    k.href = m_look.href;
    return k;
}

void PageBuilder::preformatted(QStringView chunk)
{
    const Sink sink = std::exchange(m_sink, Sink::Page);
    blockBreak();
    ++m_place.pre;
    m_flow.skipNewline = true;
    text(chunk);
    --m_place.pre;
    blockBreak();
    m_sink = sink;
}

void PageBuilder::text(QStringView chunk)
{
    switch (m_sink) {
    case Sink::Skip:
        return;
    case Sink::Title:
        m_out.title += chunk.left(std::max<qsizetype>(0, kMaxTitleRead - m_out.title.size()));
        return;
    case Sink::Preformatted:
        preformatted(chunk);
        return;
    case Sink::Page:
        break;
    }
    const bool pre = m_place.pre > 0;
    QString letters; // text awaiting its split into graphemes
    const auto flush = [&] {
        forEachGrapheme(letters, [&](QStringView grapheme) {
            if (!m_full)
                putGrapheme(grapheme);
        });
        letters.clear();
    };
    for (qsizetype i = 0; i < chunk.size() && !m_full; ++i) {
        char32_t c = chunk[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < chunk.size() && QChar::isLowSurrogate(chunk[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(chunk[i].unicode(), chunk[i + 1].unicode());
            units = 2;
        }
        const CharKind kind = charKind(c);
        if (kind == CharKind::Text || kind == CharKind::Joiner) {
            letters += chunk.sliced(i, units);
            i += units - 1;
            continue;
        }
        i += units - 1;
        if (!letters.isEmpty())
            flush();
        const bool newline = kind == CharKind::Newline || kind == CharKind::Break;
        if (pre && newline) {
            if (!(std::exchange(m_flow.skipNewline, false) && m_needBlock))
                breakLine();
            continue;
        }
        m_flow.skipNewline = false;
        switch (kind) {
        case CharKind::Space:
        case CharKind::Newline:
        case CharKind::Break:
            if (pre) {
                if (c == u'\r')
                    break;
                const int spaces = c == u'\t' ? kTabStop - m_flow.preColumn % kTabStop : 1;
                for (int s = 0; s < spaces && !m_full; ++s)
                    putGrapheme(u" ");
            } else if (!m_needBlock && !m_flow.pendingSpace && !m_flow.lineStart) {
                m_flow.pendingSpace = true;
                m_flow.spaceKey = key();
            }
            break;
        case CharKind::Opportunity:
            writeMark(kBreakHere);
            break;
        case CharKind::BidiOpen:
        case CharKind::BidiClose:
            bidi(c, kind);
            break;
        case CharKind::Replace:
            putGrapheme(QStringView(&kReplacementMark, 1));
            break;
        case CharKind::Text:
        case CharKind::Joiner:
        case CharKind::Drop:
            break;
        }
    }
    if (!letters.isEmpty())
        flush();
}

void PageBuilder::putGrapheme(QStringView grapheme)
{
    if (!ensureBlock())
        return;
    const bool space = grapheme == u" ";
    if (m_flow.pendingSpace && !space) {
        m_flow.pendingSpace = false;
        if (!writeText(u" ", m_flow.spaceKey))
            return;
    }
    if (!space && m_flow.wordGraphemes >= m_caps.maxWordCharacters && !writeMark(kBreakHere))
        return;
    if (writeText(grapheme, key())) {
        m_flow.lineStart = false;
        ++m_flow.preColumn;
    }
}

// A grapheme or a space, into the block the page's place calls for, in the
// run its look and face call for; its cost asked of the grid's share of
// text where a grid is open (past it the grid ends and the text goes on in
// a block below), then committed.
bool PageBuilder::writeText(QStringView grapheme, const RunKey &look)
{
    if (m_full || !ensureBlock())
        return false;
    RunPlace placed = m_runs.place(m_out.blocks.last(), grapheme, look);
    if (placed.text.isEmpty())
        return true;
    if (m_grid.isOpen() && !m_grid.hasRoomFor(placed.cost)) {
        // A grid is laid out several times over to find its columns: past
        // its share of the text, the rest reads on below it.
        endGrid();
        if (!ensureBlock())
            return false;
        placed = m_runs.place(m_out.blocks.last(), grapheme, look);
    }
    if (placed.overTurns) {
        // Past the block's stretches of script and direction, the text
        // reads on in a block of its own below; where no line is left for
        // one, the page ends here.
        const qsizetype blocks = m_out.blocks.size();
        blockBreak();
        if (!ensureBlock())
            return false;
        if (m_out.blocks.size() == blocks) {
            m_full = true;
            return false;
        }
        return writeText(grapheme, look);
    }
    if (!commit(placed))
        return false;
    m_flow.wordGraphemes = grapheme == u" " ? 0 : m_flow.wordGraphemes + 1;
    return true;
}

// The one place text is charged: asked of the page's budget, written into
// the block it was placed in, and spent of the page's budget and of the
// grid's share (asked before the place was chosen).
bool PageBuilder::commit(const RunPlace &placed)
{
    PageBlock &block = m_out.blocks.last();
    const quint8 style = placed.newRun ? placed.key.style : block.runs.last().style;
    QVarLengthArray<quint64, kMaxGraphemeCodePoints> glyphs;
    forEachCodePointOf(placed.text, [&](char32_t c) {
        const quint64 glyph = glyphOf(block, style, placed.face, placed.shaped, c);
        if (glyph != 0 && !m_budget.hasGlyph(glyph) && !glyphs.contains(glyph))
            glyphs.append(glyph);
    });
    if (!m_budget.hasRoomFor(placed.cost) || !m_budget.hasRoomForGlyphs(glyphs.size())) {
        m_full = true;
        return false;
    }
    for (const quint64 glyph : glyphs)
        m_budget.takeGlyph(glyph);
    m_runs.write(block, placed);
    m_budget.spend(placed.cost);
    if (m_grid.isOpen())
        m_grid.spend(placed.cost);
    m_out.characters += placed.text.size();
    return true;
}

// Makes the block a mark goes into, the grid ended first where its share of
// text has no room for one more character.
bool PageBuilder::blockForMark()
{
    if (m_full)
        return false;
    if (m_grid.isOpen() && !m_grid.hasRoomFor(1))
        endGrid();
    return ensureBlock();
}

// A character drawn as nothing (a break, a place to break, a direction
// control), in the block's last run whatever its face.
bool PageBuilder::writeMark(char16_t mark)
{
    if (!blockForMark())
        return false;
    const RunPlace placed = m_runs.placeMark(m_out.blocks.last(), mark, key());
    if (placed.overTurns)
        return true; // a direction control past the block's stretches is left out, as one past the depth
    if (!commit(placed))
        return false;
    if (mark == kBreakHere || mark == kLineBreak)
        m_flow.wordGraphemes = 0; // a direction control is no place to break
    return true;
}

// A break inside a block while lines remain, else a space. In a grid whose
// lines or text are used up, the grid ends and what follows starts below it.
void PageBuilder::breakLine()
{
    if (!ensureBlock())
        return;
    if (m_grid.isOpen() && (!m_grid.hasLine() || !m_grid.hasRoomFor(1))) {
        endGrid();
        return;
    }
    m_flow.pendingSpace = false;
    if (m_budget.hasLines()) {
        if (!writeMark(kLineBreak))
            return;
        m_budget.takeLines();
        if (m_grid.isOpen())
            m_grid.takeLine();
        m_flow.lineStart = true;
    } else {
        m_flow.pendingSpace = true;
        m_flow.spaceKey = key();
    }
    m_flow.preColumn = 0;
}

// Embeddings, overrides and isolates are kept to a small depth in a block,
// and each is a stretch of the block's; past either an opener and its closer
// are left out (a closer past the stretches leaves its level open to the
// block's end).
void PageBuilder::bidi(char32_t c, CharKind kind)
{
    if (!blockForMark())
        return;
    const bool overTurns = m_runs.placeMark(m_out.blocks.last(), char16_t(c), key()).overTurns;
    if (kind == CharKind::BidiOpen) {
        if (m_flow.bidiDepth >= kMaxBidiDepth || overTurns) {
            ++m_flow.bidiDropped;
            return;
        }
        ++m_flow.bidiDepth;
    } else if (m_flow.bidiDropped > 0) {
        --m_flow.bidiDropped;
        return;
    } else if (m_flow.bidiDepth == 0 || overTurns) {
        return;
    } else {
        --m_flow.bidiDepth;
    }
    writeMark(char16_t(c));
}

} // namespace vsu
