// A block's runs: each grapheme in the first face of the set that has it, in
// a run of one look, face and shaping. A space joins the run it follows when
// that run's face has it, shaped or not, so words of a shaped script and the
// spaces between them are one run. Once a block's looks are used up, the
// rest of it reads on plain (no style, no link), each grapheme still in a
// face that has it: a run opened there is charged as text. Each stretch of
// one script and direction and each shaped run is charged for the work Qt
// does on it apart; past a block's stretches its text reads on in a block of
// its own, so that no block holds more than Qt draws at a glance.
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

// The stretch of text Qt itemizes a character into, given the stretch
// before it (0 at a block's start): a letter opens one of its script and
// direction; digits after right-to-left text, and Arabic digits anywhere,
// are a level of their own; anything else (spaces, marks, punctuation)
// stays in the stretch before. A block's stretches are the changes of this
// value, counted code point by code point.
quint16 directionRunOf(char32_t c, quint16 before);

// A glyph as Qt renders and caches it: the code point in its look (face,
// size, weight, slant, shaping). Marks drawn as nothing are no glyph (0).
quint64 glyphOf(const PageBlock &block, quint8 style, TextFace face, bool shaped, char32_t c);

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
    quint16 directionRun = 0;   // the stretch the block is in after it
    qsizetype turns = 0;        // stretches of script or direction it opens
    bool overTurns = false;     // one stretch past the block's: it goes into a block below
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
    quint16 m_directionRun = 0;
    qsizetype m_turns = 0;  // changes of stretch in the block
};

} // namespace vsu
