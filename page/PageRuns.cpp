#include "page/PageRuns.h"

namespace vsu {

quint16 directionRunOf(char32_t c, quint16 before)
{
    constexpr quint16 kLeft = 1, kRight = 2, kDigits = 3;
    const auto letter = [&](quint16 direction) {
        const int script = QChar::script(c);
        // Letters of no script of their own take the stretch's.
        if (script <= QChar::Script_Common)
            return quint16((before & ~3u) | direction);
        return quint16(script << 2 | direction);
    };
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return letter(kLeft);
    case QChar::DirR:
    case QChar::DirAL:
        return letter(kRight);
    case QChar::DirAN:
        return kDigits;
    case QChar::DirEN:
        return (before & 3) >= kRight ? kDigits : before;
    default:
        return before;
    }
}

quint64 glyphOf(const PageBlock &block, quint8 style, TextFace face, bool shaped, char32_t c)
{
    switch (charKind(c)) {
    case CharKind::Break:
    case CharKind::Opportunity:
    case CharKind::BidiOpen:
    case CharKind::BidiClose:
        return 0;
    default:
        break;
    }
    const quint64 heading = block.kind == PageBlock::Heading ? block.level : 0;
    const quint64 look = quint64(face) | quint64(shaped) << 3 | heading << 4
        | quint64(style & (PageRun::Bold | PageRun::Italic | PageRun::Fixed)) << 8;
    return look << 32 | c;
}

void BlockRuns::startBlock()
{
    m_lastKey = RunKey{};
    m_tail = false;
    m_directionRun = 0;
    m_turns = 0;
}

bool BlockRuns::joins(const PageRun *last, const Grapheme &drawn, const RunKey &key, bool tail, bool space) const
{
    if (!last || last->face != drawn.face || (!tail && m_lastKey != key))
        return false;
    // A shaped run takes what needs no shaping at the shaped cost: spaces
    // between its words, and in the plain rest anything, which then splits
    // no run more.
    return last->shaped == drawn.shaped || (last->shaped && (space || tail));
}

RunPlace BlockRuns::place(const PageBlock &block, QStringView grapheme, const RunKey &key) const
{
    const PageRun *last = block.runs.isEmpty() ? nullptr : &block.runs.last();
    const bool space = grapheme == u" ";
    bool tail = m_tail;
    RunKey look = tail ? RunKey{} : key;
    Grapheme drawn = drawable(grapheme, faceOrder(look.style & PageRun::Fixed), m_faces);
    if (drawn.text.isEmpty())
        return {};
    // A space, and in the plain rest anything, stays in the face of the run
    // it follows where that face has it: it then splits no run.
    if (last && last->face != drawn.face && (space || tail) && (tail || m_lastKey == key)) {
        Grapheme same = drawable(grapheme, FaceOrder{last->face, last->face}, m_faces);
        const bool has = same.face == last->face
            && (same.text != QStringView(&kReplacementMark, 1) || drawn.text == QStringView(&kReplacementMark, 1));
        if (has)
            drawn = std::move(same);
    }
    bool newRun = !joins(last, drawn, look, tail, space);
    if (newRun && !tail && block.runs.size() >= m_caps.maxRunsPerBlock - 1) {
        // The block's last look: the rest of it reads on plain, in a run
        // of its own, so that no link or style runs on into it.
        tail = true;
        look = RunKey{};
        drawn = drawable(grapheme, faceOrder(false), m_faces);
    }
    RunPlace placed;
    placed.newRun = newRun;
    placed.tail = tail;
    placed.key = look;
    placed.face = drawn.face;
    placed.shaped = newRun ? drawn.shaped : last->shaped;
    placed.cost = drawn.text.size() * (placed.shaped ? m_caps.shapedCharacterCost : 1);
    if (newRun && tail)
        placed.cost += m_caps.shapedCharacterCost; // past the looks, a change of face is paid for as text
    if (newRun && !block.runs.isEmpty())
        placed.cost += m_caps.runCost;
    if (newRun && placed.shaped)
        placed.cost += m_caps.shapedRunCost;
    placed.directionRun = m_directionRun;
    qsizetype turns = 0;
    forEachCodePointOf(drawn.text, [&](char32_t c) {
        const quint16 run = directionRunOf(c, placed.directionRun);
        turns += placed.directionRun != 0 && run != placed.directionRun;
        placed.directionRun = run;
    });
    placed.turns = turns;
    placed.overTurns = turns > 0 && m_turns + turns > m_caps.maxDirectionRunsPerBlock - 1;
    placed.cost += turns * m_caps.directionRunCost;
    placed.text = std::move(drawn.text);
    return placed;
}

RunPlace BlockRuns::placeMark(const PageBlock &block, char16_t mark, const RunKey &key) const
{
    RunPlace placed;
    placed.text = QString(QChar(mark));
    placed.cost = 1;
    placed.tail = m_tail;
    placed.directionRun = m_directionRun;
    // An embedding, override or isolate, opened or closed, is a level of
    // its own: a stretch as any other.
    if (charKind(mark) == CharKind::BidiOpen || charKind(mark) == CharKind::BidiClose) {
        placed.turns = 1;
        placed.overTurns = m_turns + 1 > m_caps.maxDirectionRunsPerBlock - 1;
        placed.cost += m_caps.directionRunCost;
    }
    if (block.runs.isEmpty()) {
        placed.newRun = true;
        placed.key = m_tail ? RunKey{} : key;
        placed.face = faceOrder(placed.key.style & PageRun::Fixed).first;
    } else {
        placed.face = block.runs.last().face;
        placed.shaped = block.runs.last().shaped;
    }
    return placed;
}

void BlockRuns::write(PageBlock &block, const RunPlace &placed)
{
    if (placed.newRun) {
        block.runs.append({QString(), placed.key.style, placed.key.href, placed.face, placed.shaped});
        m_lastKey = placed.key;
    }
    block.runs.last().text += placed.text;
    m_tail = placed.tail;
    m_directionRun = placed.directionRun;
    m_turns += placed.turns;
}

} // namespace vsu
