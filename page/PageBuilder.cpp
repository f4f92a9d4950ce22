#include "page/PageBuilder.h"

#include "page/PageTags.h"

#include <algorithm>

namespace vsu {

namespace {

constexpr qsizetype kMaxTitle = 200;

} // namespace

PageBuilder::PageBuilder(const PageCaps &caps, const TextFaces &faces)
    : m_caps(caps), m_faces(faces), m_budget(caps), m_grid(caps, m_budget, m_out.tables), m_runs(caps, faces)
{
    for (int face = 0; face < kTextFaceCount; ++face)
        m_out.families << faces.family(TextFace(face));
}

RebuiltPage PageBuilder::finish()
{
    if (m_grid.isOpen())
        endGrid();
    m_out.title = shownServerText(m_out.title, kMaxTitle, m_faces);
    m_out.cut = m_full;
    return std::move(m_out);
}

std::optional<PageTokenizer::Content> PageBuilder::startTag(const PageToken &tag)
{
    using Content = PageTokenizer::Content;
    const Tag kind = tagOf(tag.name);
    switch (kind) {
    case Tag::Other:
        break;
    case Tag::Block:
        blockBreak();
        break;
    case Tag::Heading:
        blockBreak();
        m_place.heading = quint8(tag.name[1].unicode() - u'0');
        break;
    case Tag::Br:
        breakLine();
        break;
    case Tag::List:
    case Tag::OrderedList:
        blockBreak();
        m_place.lists.append({kind == Tag::OrderedList, -1});
        break;
    case Tag::Item:
        blockBreak();
        m_place.item = !m_place.lists.isEmpty();
        break;
    case Tag::Pre:
        blockBreak();
        ++m_place.pre;
        m_flow.skipNewline = true;
        break;
    case Tag::Table:
        blockBreak();
        ++m_place.tableDepth;
        m_grid.open(m_place.tableDepth);
        break;
    case Tag::Row:
        if (inGrid())
            gridRow();
        blockBreak();
        break;
    case Tag::Cell:
    case Tag::HeaderCell:
        if (inGrid()) {
            const PageGrid::CellMove move = gridCell();
            m_grid.setHeaderCell(kind == Tag::HeaderCell);
            if (move != PageGrid::CellMove::Same)
                blockBreak();
            else
                m_flow.pendingSpace = !m_needBlock; // a cell past the last column joins it
        } else {
            m_flow.pendingSpace = !m_needBlock;
        }
        break;
    case Tag::Bold: ++m_look.bold; break;
    case Tag::Italic: ++m_look.italic; break;
    case Tag::Underline: ++m_look.underline; break;
    case Tag::Fixed: ++m_look.fixed; break;
    case Tag::Link: {
        const QString href = safeHref(tag.href);
        if (href != m_look.href) {
            m_look.href = href;
            ++m_look.link;
        }
        break;
    }
    case Tag::Image:
        if (!tag.alt.isEmpty())
            text(tag.alt);
        break;
    case Tag::Skipped:
        m_sink = Sink::Skip;
        return Content::RawText;
    case Tag::Title:
        m_sink = m_out.title.isEmpty() ? Sink::Title : Sink::Skip;
        return Content::EscapableRawText;
    case Tag::TextArea:
        m_sink = Sink::Preformatted;
        return Content::EscapableRawText;
    case Tag::Xmp:
        m_sink = Sink::Preformatted;
        return Content::RawText;
    case Tag::PlainText:
        m_sink = Sink::Preformatted;
        return Content::PlainText;
    }
    return std::nullopt;
}

void PageBuilder::endTag(const PageToken &tag)
{
    m_sink = Sink::Page;
    switch (tagOf(tag.name)) {
    case Tag::Cell:
    case Tag::HeaderCell:
        m_grid.setHeaderCell(false);
        if (inGrid() && !m_grid.inLastColumn())
            blockBreak();
        else
            m_flow.pendingSpace = !m_needBlock; // cells outside a grid, or past its last column, read on
        break;
    case Tag::Block:
    case Tag::Row:
        blockBreak();
        break;
    case Tag::Heading:
        m_place.heading = 0;
        blockBreak();
        break;
    case Tag::Br:
        breakLine(); // browsers read </br> as <br>
        break;
    case Tag::List:
    case Tag::OrderedList:
        if (!m_place.lists.isEmpty())
            m_place.lists.removeLast();
        m_place.item = false;
        blockBreak();
        break;
    case Tag::Item:
        m_place.item = false;
        blockBreak();
        break;
    case Tag::Pre:
        m_place.pre = std::max(0, m_place.pre - 1);
        blockBreak();
        break;
    case Tag::Table:
        if (m_place.tableDepth == 0)
            break;
        if (inGrid())
            endGrid();
        --m_place.tableDepth;
        blockBreak();
        break;
    case Tag::Bold: m_look.bold = std::max(0, m_look.bold - 1); break;
    case Tag::Italic: m_look.italic = std::max(0, m_look.italic - 1); break;
    case Tag::Underline: m_look.underline = std::max(0, m_look.underline - 1); break;
    case Tag::Fixed: m_look.fixed = std::max(0, m_look.fixed - 1); break;
    case Tag::Link:
        if (!m_look.href.isEmpty()) {
            m_look.href.clear();
            ++m_look.link;
        }
        break;
    default:
        break;
    }
}

// ---- Shapes -------------------------------------------------------------

void PageBuilder::blockBreak()
{
    m_needBlock = true;
    m_flow.pendingSpace = false;
    m_flow.wordGraphemes = 0;
}

void PageBuilder::endGrid()
{
    m_grid.close();
    blockBreak();
}

void PageBuilder::gridRow()
{
    m_grid.nextRow();
    if (!m_grid.isOpen())
        blockBreak(); // past its rows: the rest of the table reads on below it
}

PageGrid::CellMove PageBuilder::gridCell()
{
    const PageGrid::CellMove move = m_grid.nextCell();
    if (move == PageGrid::CellMove::Closed)
        blockBreak();
    return move;
}

// Makes the block that text goes into when the page's place calls for one:
// in the grid's current cell (a cell begun first where text comes before
// any), or below the grid once it has used its lines. False when the page
// has no line left and the text cannot read on in the last block.
bool PageBuilder::ensureBlock()
{
    if (!m_needBlock)
        return true;
    if (m_grid.isOpen() && m_grid.state() != PageGrid::State::Cell)
        gridCell();
    if (m_grid.isOpen() && !m_grid.hasLine())
        endGrid();
    const bool reserved = m_grid.cellLineReserved();
    if (!reserved && !m_budget.hasLines()) {
        // No more lines: what follows reads on in the last block, unless
        // that is a grid's, which has had its share.
        if (m_out.blocks.isEmpty() || m_out.blocks.last().table >= 0) {
            m_full = true;
            return false;
        }
        m_needBlock = false;
        m_flow.pendingSpace = true;
        m_flow.spaceKey = RunKey{};
        return true;
    }
    if (!reserved)
        m_budget.takeLines();
    PageBlock block = nextBlock();
    // Everything read while a grid is open belongs to its cell, a table
    // inside the cell included: a grid's blocks follow each other.
    if (m_grid.isOpen()) {
        m_grid.takeLine();
        m_grid.place(block);
    }
    m_out.blocks.append(std::move(block));
    m_needBlock = false;
    m_runs.startBlock();
    m_flow.bidiDepth = m_flow.bidiDropped = 0;
    m_flow.preColumn = 0;
    return true;
}

// The block the page's place calls for: a heading, preformatted text, a
// list's item or a paragraph, indented by the lists around it.
PageBlock PageBuilder::nextBlock()
{
    PageBlock block;
    const qsizetype depth = std::min<qsizetype>(m_place.lists.size(), m_caps.maxListDepth);
    if (m_place.heading > 0) {
        block.kind = PageBlock::Heading;
        block.level = m_place.heading;
        return block;
    }
    if (m_place.pre > 0 || m_sink == Sink::Preformatted) {
        block.kind = PageBlock::Preformatted;
    } else if (m_place.item) {
        // The lists kept are the outer ones: deeper items join the deepest.
        OpenList &list = m_place.lists[depth - 1];
        block.kind = PageBlock::ListItem;
        if (list.kept < 0) {
            m_out.lists.append(PageList{list.ordered, int(depth)});
            list.kept = int(m_out.lists.size() - 1);
        }
        block.list = list.kept;
        m_place.item = false;
    }
    block.level = quint8(depth);
    return block;
}

} // namespace vsu
