// The builder's text: each character through the character rule, words
// through the grapheme rule, each grapheme into a run of its look and face.
#include "page/PageBuilder.h"

namespace vsu {

namespace {
constexpr qsizetype kMaxTitleRead = 1000;
constexpr int kTabStop = 8;
constexpr FaceOrder kBroadOnly{TextFace::Broad, TextFace::Broad};
} // namespace

PageBuilder::RunKey PageBuilder::key() const
{
    RunKey k;
    if (m_look.bold > 0 || m_grid.headerCell)
        k.style |= PageRun::Bold;
    if (m_look.italic > 0)
        k.style |= PageRun::Italic;
    if (m_look.underline > 0)
        k.style |= PageRun::Underline;
    if (m_look.fixed > 0 || m_pre > 0)
        k.style |= PageRun::Fixed;
    k.link = m_look.link;
    k.href = m_look.href;
    return k;
}

void PageBuilder::preformatted(QStringView chunk)
{
    const Sink sink = std::exchange(m_sink, Sink::Page);
    blockBreak();
    ++m_pre;
    m_skipNewline = true;
    text(chunk);
    --m_pre;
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
    const bool pre = m_pre > 0;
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
            if (!(std::exchange(m_skipNewline, false) && m_needBlock))
                breakLine();
            continue;
        }
        m_skipNewline = false;
        switch (kind) {
        case CharKind::Space:
        case CharKind::Newline:
        case CharKind::Break:
            if (pre) {
                if (c == u'\r')
                    break;
                const int spaces = c == u'\t' ? kTabStop - m_preColumn % kTabStop : 1;
                for (int s = 0; s < spaces; ++s)
                    putGrapheme(u" ");
            } else if (!m_needBlock && !m_pendingSpace && !m_lineStart) {
                m_pendingSpace = true;
                m_spaceKey = key();
            }
            break;
        case CharKind::Opportunity:
            putMark(kBreakHere);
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
    if (!openBlock())
        return;
    const bool space = grapheme == u" ";
    if (m_pendingSpace && !space) {
        m_pendingSpace = false;
        if (!append(u" ", m_spaceKey, false))
            return;
    }
    if (!space && m_wordGraphemes >= m_caps.maxWordCharacters)
        putMark(kBreakHere);
    if (append(grapheme, key(), !space)) {
        m_lineStart = false;
        ++m_preColumn;
    }
}

// One grapheme into the block's last run when its look and face are the
// run's, else into a new run; once the block's runs are used up, the rest
// of the block is one plain run in the broad face.
bool PageBuilder::append(QStringView grapheme, const RunKey &key, bool word)
{
    const qsizetype block = m_out.blocks.size();
    Grapheme drawn = drawable(grapheme, m_plainTail ? kBroadOnly : faceOrder(key.style & PageRun::Fixed), m_faces);
    if (drawn.text.isEmpty())
        return true;
    const QList<PageRun> &runs = m_out.blocks.last().runs;
    const bool newRun = runs.isEmpty() || runs.last().face != drawn.face
        || (!m_plainTail && (runs.last().shaped != drawn.shaped || m_lastKey != key));
    const bool tail = newRun && !m_plainTail && runs.size() >= m_caps.maxRunsPerBlock - 1;
    if (tail)
        drawn = drawable(grapheme, kBroadOnly, m_faces);
    const bool shaped = drawn.shaped && !tail && !m_plainTail;
    const qsizetype cost = drawn.text.size() * (shaped ? m_caps.shapedCharacterCost : 1);
    if (!roomFor(cost))
        return false;
    if (m_out.blocks.size() != block)
        return append(grapheme, key, word); // the grid ended: the text goes on in a block below it
    PageBlock &last = m_out.blocks.last();
    if (tail) {
        // Past its last look the block reads on plain and unshaped, so that
        // nothing more splits it.
        m_plainTail = true;
        last.runs.append({QString(), PageRun::Plain, QString(), TextFace::Broad, false});
    } else if (newRun && !m_plainTail) {
        last.runs.append({QString(), key.style, key.href, drawn.face, drawn.shaped});
        m_lastKey = key;
    }
    last.runs.last().text += drawn.text;
    m_out.characters += drawn.text.size();
    m_cost += cost;
    if (m_grid.index >= 0)
        m_grid.cost += cost;
    m_wordGraphemes = word ? m_wordGraphemes + 1 : 0;
    return true;
}

// A character drawn as nothing (a break, a place to break, a direction
// control), in the block's last run whatever its face.
void PageBuilder::putMark(char16_t mark)
{
    if (!openBlock() || !roomFor(1))
        return;
    PageBlock &last = m_out.blocks.last();
    if (last.runs.isEmpty()) {
        const RunKey k = key();
        last.runs.append({QString(), k.style, k.href, faceOrder(k.style & PageRun::Fixed).first, false});
        m_lastKey = k;
    }
    last.runs.last().text += QChar(mark);
    ++m_out.characters;
    ++m_cost;
    if (m_grid.index >= 0)
        ++m_grid.cost;
    if (mark == kBreakHere || mark == kLineBreak)
        m_wordGraphemes = 0; // a direction control is no place to break
}

// A break inside a block while lines remain, else a space.
void PageBuilder::breakLine()
{
    if (!openBlock())
        return;
    const int grid = m_grid.index;
    const bool line = takeLine();
    if (grid != m_grid.index)
        return; // the grid is over: what follows starts below it
    m_pendingSpace = false;
    if (line) {
        putMark(kLineBreak);
        m_lineStart = true;
    } else {
        m_pendingSpace = true;
        m_spaceKey = key();
    }
    m_preColumn = 0;
}

// Embeddings, overrides and isolates are kept to a small depth in a block;
// past it an opener and its closer are left out.
void PageBuilder::bidi(char32_t c, CharKind kind)
{
    if (!openBlock())
        return;
    if (kind == CharKind::BidiOpen) {
        if (m_bidiDepth >= kMaxBidiDepth) {
            ++m_bidiDropped;
            return;
        }
        ++m_bidiDepth;
    } else if (m_bidiDropped > 0) {
        --m_bidiDropped;
        return;
    } else if (m_bidiDepth == 0) {
        return;
    } else {
        --m_bidiDepth;
    }
    putMark(char16_t(c));
}

} // namespace vsu
