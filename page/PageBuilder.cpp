#include "page/PageBuilder.h"

#include <QHash>

#include <algorithm>

namespace vsu {

namespace {

enum class Tag {
    Other, Block, Heading, Br, List, OrderedList, Item, Pre, Table, Row, Cell, HeaderCell,
    Bold, Italic, Underline, Fixed, Link, Image, Skipped, Title, TextArea, Xmp, PlainText,
};

Tag tagOf(const QString &name)
{
    static const QHash<QString, Tag> tags = [] {
        QHash<QString, Tag> t;
        const auto add = [&t](std::initializer_list<const char *> list, Tag tag) {
            for (const char *entry : list)
                t.insert(QString::fromLatin1(entry), tag);
        };
        add({"p", "div", "address", "article", "aside", "blockquote", "center", "dd", "dl", "dt", "fieldset",
             "figcaption", "figure", "footer", "form", "header", "hr", "main", "nav", "section", "summary",
             "details", "caption", "legend", "body", "html", "head", "menu", "dir", "hgroup", "option",
             "tbody", "thead", "tfoot"}, Tag::Block);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, Tag::Heading);
        add({"br"}, Tag::Br);
        add({"ul"}, Tag::List);
        add({"ol"}, Tag::OrderedList);
        add({"li"}, Tag::Item);
        add({"pre", "listing"}, Tag::Pre);
        add({"table"}, Tag::Table);
        add({"tr"}, Tag::Row);
        add({"td"}, Tag::Cell);
        add({"th"}, Tag::HeaderCell);
        add({"b", "strong"}, Tag::Bold);
        add({"i", "em", "cite", "var", "dfn"}, Tag::Italic);
        add({"u", "ins"}, Tag::Underline);
        add({"code", "tt", "kbd", "samp"}, Tag::Fixed);
        add({"a"}, Tag::Link);
        add({"img"}, Tag::Image);
        add({"script", "style", "template", "iframe", "noembed", "noframes", "object", "svg", "math"}, Tag::Skipped);
        add({"title"}, Tag::Title);
        add({"textarea"}, Tag::TextArea);
        add({"xmp"}, Tag::Xmp);
        add({"plaintext"}, Tag::PlainText);
        return t;
    }();
    return tags.value(name, Tag::Other);
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// An address a link may keep: the web, mail, or a place in the page.
QString safeHref(const QString &raw)
{
    const QString href = raw.trimmed();
    if (href.isEmpty())
        return {};
    qsizetype at = 0;
    while (at < href.size() && (isAsciiAlnum(href[at]) || href[at] == u'+' || href[at] == u'-' || href[at] == u'.'))
        ++at;
    const bool hasScheme = at > 0 && at < href.size() && href[at] == u':' && href[0].isLetter();
    if (!hasScheme)
        return href.contains(u'\\') ? QString() : href; // relative to the page's own address
    const QString scheme = href.left(at).toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" ? href : QString();
}

constexpr qsizetype kMaxTitle = 200;

} // namespace

PageBuilder::PageBuilder(const PageCaps &caps, const TextFaces &faces) : m_caps(caps), m_faces(faces)
{
    for (int face = 0; face < kTextFaceCount; ++face)
        m_out.families << faces.family(TextFace(face));
}

RebuiltPage PageBuilder::finish()
{
    if (m_grid.index >= 0)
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
        m_heading = quint8(tag.name[1].unicode() - u'0');
        break;
    case Tag::Br:
        breakLine();
        break;
    case Tag::List:
    case Tag::OrderedList:
        blockBreak();
        m_lists.append({kind == Tag::OrderedList, -1});
        break;
    case Tag::Item:
        blockBreak();
        m_item = !m_lists.isEmpty();
        break;
    case Tag::Pre:
        blockBreak();
        ++m_pre;
        m_skipNewline = true;
        break;
    case Tag::Table:
        blockBreak();
        ++m_tableDepth;
        startGrid();
        break;
    case Tag::Row:
        if (inGrid())
            nextRow();
        blockBreak();
        break;
    case Tag::Cell:
    case Tag::HeaderCell:
        if (inGrid()) {
            const int before = m_grid.column;
            nextCell();
            m_grid.headerCell = kind == Tag::HeaderCell && m_grid.index >= 0;
            if (m_grid.column != before || m_grid.row < 0)
                blockBreak();
            else
                m_pendingSpace = !m_needBlock; // a cell past the last column joins it
        } else {
            m_pendingSpace = !m_needBlock;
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
        m_grid.headerCell = false;
        if (inGrid() && m_grid.column + 1 < m_caps.maxTableColumns)
            blockBreak();
        else
            m_pendingSpace = !m_needBlock; // cells outside a grid, or past its last column, read on
        break;
    case Tag::Block:
    case Tag::Row:
        blockBreak();
        break;
    case Tag::Heading:
        m_heading = 0;
        blockBreak();
        break;
    case Tag::Br:
        breakLine(); // browsers read </br> as <br>
        break;
    case Tag::List:
    case Tag::OrderedList:
        if (!m_lists.isEmpty())
            m_lists.removeLast();
        m_item = false;
        blockBreak();
        break;
    case Tag::Item:
        m_item = false;
        blockBreak();
        break;
    case Tag::Pre:
        m_pre = std::max(0, m_pre - 1);
        blockBreak();
        break;
    case Tag::Table:
        if (m_tableDepth == 0)
            break;
        if (inGrid())
            endGrid();
        --m_tableDepth;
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
    m_pendingSpace = false;
    m_wordGraphemes = 0;
}

// Makes the block that text goes into, as the page's place calls for.
bool PageBuilder::openBlock()
{
    if (!m_needBlock)
        return true;
    if (m_grid.index >= 0 && (m_grid.row < 0 || m_grid.column < 0))
        nextCell();
    if (m_grid.index >= 0 && m_grid.lines >= m_caps.maxTableLines)
        endGrid();
    // A cell's first block has its line already: it was reserved with the cell.
    const bool reserved = m_grid.index >= 0 && !m_grid.cellHasBlock;
    if (reserved)
        ++m_grid.lines;
    if (!reserved && !takeLine()) {
        // No more lines: what follows reads on in the last block, unless
        // that is a grid's, which has had its share.
        if (m_out.blocks.isEmpty() || m_out.blocks.last().table >= 0) {
            m_full = true;
            return false;
        }
        m_needBlock = false;
        m_pendingSpace = true;
        m_spaceKey = RunKey{};
        return true;
    }
    PageBlock block;
    if (m_heading > 0) {
        block.kind = PageBlock::Heading;
        block.level = m_heading;
    } else if (m_pre > 0 || m_sink == Sink::Preformatted) {
        block.kind = PageBlock::Preformatted;
    } else if (m_item) {
        // The lists kept are the outer ones: deeper items join the deepest.
        const qsizetype index = std::min<qsizetype>(m_lists.size(), m_caps.maxListDepth) - 1;
        block.kind = PageBlock::ListItem;
        block.level = quint8(index + 1);
        if (m_lists[index].kept < 0) {
            m_out.lists.append(PageList{m_lists[index].ordered, int(index) + 1});
            m_lists[index].kept = int(m_out.lists.size() - 1);
        }
        block.list = m_lists[index].kept;
        m_item = false;
    }
    if (block.kind != PageBlock::Heading && block.kind != PageBlock::ListItem)
        block.level = quint8(std::min<qsizetype>(m_lists.size(), m_caps.maxListDepth));
    // Everything read while a grid is open belongs to its cell, a table
    // inside the cell included: a grid's blocks follow each other.
    if (m_grid.index >= 0) {
        m_grid.cellHasBlock = true;
        m_grid.rowsUsed = m_grid.row + 1;
        block.table = m_grid.index;
        block.row = m_grid.row;
        block.column = m_grid.column;
    }
    m_out.blocks.append(std::move(block));
    m_needBlock = false;
    m_plainTail = false;
    m_lastKey = RunKey{};
    m_bidiDepth = m_bidiDropped = 0;
    m_preColumn = 0;
    return true;
}

void PageBuilder::startGrid()
{
    // A grid takes a line for the block after it and one for a block before
    // it, whether or not text fills them.
    if (m_grid.index >= 0 || m_out.tables.size() >= m_caps.maxTables || m_lines + 2 > m_caps.maxLines)
        return;
    m_lines += 2;
    m_out.tables.append(PageTable{});
    m_grid = Grid{};
    m_grid.index = int(m_out.tables.size() - 1);
    m_grid.depth = m_tableDepth;
}

void PageBuilder::endGrid()
{
    // Rows begun but given nothing before the grid ended are not kept.
    PageTable &table = m_out.tables[m_grid.index];
    table.rows = std::min(table.rows, m_grid.rowsUsed);
    m_grid = Grid{};
    blockBreak();
}

// Every cell of a grid is a block of the document, text or none: the cells
// a grid's shape calls for are lines of the page, taken as it grows.
bool PageBuilder::reserveCells(qsizetype cells)
{
    const qsizetype more = cells - m_grid.reservedCells;
    if (more <= 0)
        return true;
    if (m_lines + more > m_caps.maxLines)
        return false;
    m_lines += more;
    m_grid.reservedCells = cells;
    return true;
}

void PageBuilder::nextRow()
{
    PageTable &table = m_out.tables[m_grid.index];
    if (table.rows >= m_caps.maxTableRows || !reserveCells(qsizetype(table.rows + 1) * std::max(table.columns, 1))) {
        endGrid(); // the rest of the table reads on as plain blocks
        return;
    }
    m_grid.row = table.rows++;
    m_grid.column = -1;
    m_grid.headerCell = false;
}

void PageBuilder::nextCell()
{
    if (m_grid.row < 0)
        nextRow();
    if (m_grid.index < 0)
        return;
    PageTable &table = m_out.tables[m_grid.index];
    const int wanted = m_grid.column + 1;
    // Cells past the last column, or past the lines a wider grid would take, join the last one.
    if (wanted < m_caps.maxTableColumns && (wanted < table.columns || reserveCells(qsizetype(table.rows) * (wanted + 1)))) {
        m_grid.column = wanted;
        m_grid.cellHasBlock = false;
        table.columns = std::max(table.columns, wanted + 1);
    } else if (m_grid.column < 0) {
        m_grid.column = 0;
    }
}

// ---- Caps ---------------------------------------------------------------

// Each block and each break inside one is a line for the layout to place: a
// page has so many, and a grid a smaller share, past which the rest of the
// grid reads on below it.
bool PageBuilder::takeLine()
{
    if (m_grid.index >= 0 && m_grid.lines >= m_caps.maxTableLines)
        endGrid();
    if (m_lines >= m_caps.maxLines)
        return false;
    ++m_lines;
    if (m_grid.index >= 0)
        ++m_grid.lines;
    return true;
}

bool PageBuilder::roomFor(qsizetype cost)
{
    if (m_cost + cost > m_caps.maxCharacters) {
        m_full = true;
        return false;
    }
    if (m_grid.index >= 0 && m_grid.cost + cost > m_caps.maxTableCharacters) {
        // A grid is laid out several times over to find its columns: past
        // its share of the text, the rest reads on below it.
        endGrid();
        return openBlock() && roomFor(cost);
    }
    return true;
}

} // namespace vsu
