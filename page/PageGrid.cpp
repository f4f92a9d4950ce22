#include "page/PageGrid.h"

#include <algorithm>

namespace vsu {

PageGrid::PageGrid(const PageCaps &caps, PageBudget &budget, QList<PageTable> &tables)
    : m_caps(caps), m_budget(budget), m_tables(tables)
{
}

void PageGrid::open(int depth)
{
    if (isOpen() || m_tables.size() >= m_caps.maxTables || !m_budget.hasLines(2))
        return;
    m_budget.takeLines(2);
    m_tables.append(PageTable{});
    m = Now{};
    m.state = State::Table;
    m.index = int(m_tables.size() - 1);
    m.depth = depth;
}

void PageGrid::close()
{
    if (isOpen())
        table().rows = std::min(table().rows, m.rowsUsed);
    m = Now{};
}

// Every cell of a grid is a block of the document, text or none: the cells
// a grid's shape calls for are lines of the page, taken as it grows.
bool PageGrid::reserveCells(qsizetype cells)
{
    const qsizetype more = cells - m.reservedCells;
    if (more <= 0)
        return true;
    if (!m_budget.hasLines(more))
        return false;
    m_budget.takeLines(more);
    m.reservedCells = cells;
    return true;
}

void PageGrid::nextRow()
{
    if (!isOpen())
        return;
    if (table().rows >= m_caps.maxTableRows
        || !reserveCells(qsizetype(table().rows + 1) * std::max(table().columns, 1))) {
        close(); // the rest of the table reads on as plain blocks
        return;
    }
    m.row = table().rows++;
    m.column = -1;
    m.headerCell = false;
    m.state = State::Row;
}

PageGrid::CellMove PageGrid::nextCell()
{
    if (m.state == State::Table)
        nextRow();
    if (!isOpen())
        return CellMove::Closed;
    const int wanted = m.column + 1;
    if (wanted < m_caps.maxTableColumns
        && (wanted < table().columns || reserveCells(qsizetype(table().rows) * (wanted + 1)))) {
        m.column = wanted;
        m.cellHasBlock = false;
        table().columns = std::max(table().columns, wanted + 1);
        m.state = State::Cell;
        return CellMove::Next;
    }
    if (m.state == State::Row) {
        m.column = 0; // a row's first cell always has its place
        m.state = State::Cell;
        return CellMove::Next;
    }
    return CellMove::Same;
}

void PageGrid::place(PageBlock &block)
{
    m.cellHasBlock = true;
    m.rowsUsed = m.row + 1;
    block.table = m.index;
    block.row = m.row;
    block.column = m.column;
}

} // namespace vsu
