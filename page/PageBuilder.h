// Builds the rebuilt page from the tokenizer's tokens, as the web's tree
// builder would, in a few shapes and within PageCaps: each block and each
// break is a line of the page (a grid's cells are reserved as lines when
// the grid grows, page/PageGrid), each change of look or face a run of its
// block (page/PageRuns), each character counted (page/PageBudget). Past a
// cap the rest is left out, reads on as plain text, or reads on below a grid.
#pragma once

#include "page/PageBudget.h"
#include "page/PageCaps.h"
#include "page/PageGrid.h"
#include "page/PageRuns.h"
#include "page/PageText.h"
#include "page/PageTokenizer.h"
#include "page/RebuiltPage.h"

#include <optional>

namespace vsu {

class PageBuilder {
public:
    PageBuilder(const PageCaps &caps, const TextFaces &faces);
    PageBuilder(const PageBuilder &) = delete;
    PageBuilder &operator=(const PageBuilder &) = delete;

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
    // Where the page's reader is: what the next block will be.
    struct Place {
        quint8 heading = 0;
        bool item = false;
        int pre = 0;
        QList<OpenList> lists;
        int tableDepth = 0;
    };
    // How text runs on within a block.
    struct Flow {
        bool pendingSpace = false;
        RunKey spaceKey;          // where the pending space was: in a link or not, bold or not
        bool skipNewline = false; // the newline right after <pre>
        bool lineStart = false;   // just after a break: spaces there are not kept
        int preColumn = 0;        // where a tab in preformatted text goes to
        qsizetype wordGraphemes = 0;
        int bidiDepth = 0;
        int bidiDropped = 0;      // openers past the depth cap, whose closers go too
    };

    // Shapes (page/PageBuilder.cpp)
    void blockBreak();
    bool ensureBlock();
    PageBlock nextBlock();
    bool inGrid() const { return m_grid.isOpen() && m_place.tableDepth == m_grid.depth(); }
    void endGrid();
    void gridRow();
    PageGrid::CellMove gridCell();
    // Text (page/PageBuilderText.cpp)
    RunKey key() const;
    void putGrapheme(QStringView grapheme);
    bool writeText(QStringView grapheme, const RunKey &key);
    bool writeMark(char16_t mark);
    bool commit(const RunPlace &placed);
    bool blockForMark();
    void breakLine();
    void bidi(char32_t c, CharKind kind);

    const PageCaps &m_caps;
    const TextFaces &m_faces;
    RebuiltPage m_out;
    PageBudget m_budget;
    PageGrid m_grid;
    BlockRuns m_runs;
    Sink m_sink = Sink::Page;
    Look m_look;
    Place m_place;
    Flow m_flow;
    bool m_needBlock = true;
    bool m_full = false;
};

} // namespace vsu
