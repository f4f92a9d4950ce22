#include "page/PageRuns.h"

namespace vsu {

void BlockRuns::startBlock()
{
    m_lastKey = RunKey{};
    m_tail = false;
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
    placed.text = std::move(drawn.text);
    return placed;
}

RunPlace BlockRuns::placeMark(const PageBlock &block, char16_t mark, const RunKey &key) const
{
    RunPlace placed;
    placed.text = QString(QChar(mark));
    placed.cost = 1;
    placed.tail = m_tail;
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
}

} // namespace vsu
