// A block's runs: each grapheme in the first face of the set that has it, in
// a run of one look, face and shaping. A space joins the run it follows when
// that run's face has it, shaped or not, so words of a shaped script and the
// spaces between them are one run. Once a block's looks are used up, the
// rest of it reads on plain (no style, no link), each grapheme still in a
// face that has it: a run opened there is charged as text.
#pragma once

#include "page/PageCaps.h"
#include "page/PageText.h"
#include "page/RebuiltPage.h"

namespace vsu {

struct RunKey {
    quint8 style = PageRun::Plain;
    int link = 0;   // changes with every link's start and end
    QString href;
    bool operator==(const RunKey &) const = default;
};

// Where a piece of text goes in a block and what it costs, decided before
// anything is written.
struct RunPlace {
    QString text;               // as drawn; empty: nothing to write
    TextFace face = TextFace::View;
    bool shaped = false;        // of the run it goes into
    bool newRun = false;
    bool tail = false;          // in the block's plain rest, past its looks
    RunKey key;                 // of a new run
    qsizetype cost = 0;
};

class BlockRuns {
public:
    BlockRuns(const PageCaps &caps, const TextFaces &faces) : m_caps(caps), m_faces(faces) {}

    void startBlock();
    // A grapheme (or a space) of the given look at the end of block.
    RunPlace place(const PageBlock &block, QStringView grapheme, const RunKey &key) const;
    // A character drawn as nothing (a break, a place to break, a direction
    // control): in the block's last run whatever its face.
    RunPlace placeMark(const PageBlock &block, char16_t mark, const RunKey &key) const;
    void write(PageBlock &block, const RunPlace &place);

private:
    bool joins(const PageRun *last, const Grapheme &drawn, const RunKey &key, bool tail, bool space) const;

    const PageCaps &m_caps;
    const TextFaces &m_faces;
    RunKey m_lastKey;     // the look of the block's last run
    bool m_tail = false;  // the block's looks are used up
};

} // namespace vsu
