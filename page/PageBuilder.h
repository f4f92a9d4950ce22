// Builds the rebuilt page from the tokenizer's tokens, as the web's tree
// builder would, in a few shapes and within PageCaps: each block and each
// break is a line of the page (a grid's cells are reserved as lines when
// the grid grows), each change of look or face a run of its block, each
// character counted. Past a cap the rest is left out, reads on as plain
// text, or reads on below a grid.
#pragma once

#include "page/PageCaps.h"
#include "page/PageText.h"
#include "page/PageTokenizer.h"
#include "page/RebuiltPage.h"

#include <optional>

namespace vsu {

class PageBuilder {
public:
    PageBuilder(const PageCaps &caps, const TextFaces &faces);

    // A start tag; returns how the tokenizer is to read its content when
    // that is not markup.
    std::optional<PageTokenizer::Content> startTag(const PageToken &tag);
    void endTag(const PageToken &tag);
    void text(QStringView chunk);
    // Text set as written, in a block of its own (textarea, xmp, text/plain).
    void preformatted(QStringView chunk);

    bool full() const { return m_full; }
    RebuiltPage finish();

private:
    enum class Sink { Page, Skip, Title, Preformatted };
    struct Look {
        int bold = 0, italic = 0, underline = 0, fixed = 0;
        QString href;
        int link = 0;   // changes with every link's start and end
    };
    struct OpenList {
        bool ordered = false;
        int kept = -1;  // the page's list, once it has an item
    };
    struct Grid {
        int index = -1;
        int depth = 0;
        int row = -1;
        int column = -1;
        bool headerCell = false;
        bool cellHasBlock = false;
        qsizetype cost = 0;
        qsizetype lines = 0;
        qsizetype reservedCells = 0;
        int rowsUsed = 0;
    };
    struct RunKey {
        quint8 style = PageRun::Plain;
        int link = 0;
        QString href;
        bool operator==(const RunKey &) const = default;
    };

    // Shapes
    void blockBreak();
    bool openBlock();
    void startGrid();
    void endGrid();
    void nextRow();
    void nextCell();
    bool inGrid() const { return m_grid.index >= 0 && m_tableDepth == m_grid.depth; }
    bool reserveCells(qsizetype cells);
    // Caps
    bool takeLine();
    bool roomFor(qsizetype cost);
    // Text
    RunKey key() const;
    void putGrapheme(QStringView grapheme);
    void putSpace();
    void putMark(char16_t mark);
    bool append(QStringView grapheme, const RunKey &key, bool word);
    void breakLine();
    void bidi(char32_t c, CharKind kind);

    const PageCaps &m_caps;
    const TextFaces &m_faces;
    RebuiltPage m_out;
    bool m_full = false;
    Sink m_sink = Sink::Page;
    qsizetype m_lines = 0;
    qsizetype m_cost = 0;       // characters, each shaped one counted as shapedCharacterCost

    Look m_look;
    quint8 m_heading = 0;
    bool m_item = false;
    int m_pre = 0;
    QList<OpenList> m_lists;
    int m_tableDepth = 0;
    Grid m_grid;

    bool m_needBlock = true;
    bool m_pendingSpace = false;
    RunKey m_spaceKey;          // where the pending space was: in a link or not, bold or not
    bool m_skipNewline = false; // the newline right after <pre>
    bool m_lineStart = false;   // just after a break: spaces there are not kept
    int m_preColumn = 0;        // where a tab in preformatted text goes to
    qsizetype m_wordGraphemes = 0;
    RunKey m_lastKey;
    bool m_plainTail = false;   // the block's runs are used up: the rest of it is plain
    int m_bidiDepth = 0;
    int m_bidiDropped = 0;      // openers past the depth cap, whose closers go too
};

} // namespace vsu
