// A plain grid as the builder reads a table: its states (a table with no row
// yet, a row with no cell yet, a cell) and the moves between them, each made
// by one call. Every cell is a line of the page, taken from the page's
// budget as the grid grows; a grid has its own share of lines and of text,
// which the builder asks of it before writing and charges after. Past its
// rows the grid closes by itself; past its columns a cell joins the last.
#pragma once

#include "page/PageBudget.h"
#include "page/RebuiltPage.h"

namespace vsu {

class PageGrid {
public:
    enum class State : quint8 { Closed, Table, Row, Cell };
    enum class CellMove : quint8 { Next, Same, Closed };

    PageGrid(const PageCaps &caps, PageBudget &budget, QList<PageTable> &tables);

    State state() const { return m.state; }
    bool isOpen() const { return m.state != State::Closed; }
    int depth() const { return m.depth; }   // the table nesting the grid was opened at
    bool headerCell() const { return m.headerCell; }
    bool inLastColumn() const { return m.column + 1 >= m_caps.maxTableColumns; }

    // Closed → Table, when the page may have one grid more (it takes a line
    // for a block before it and one for the block after it); else it stays
    // Closed.
    void open(int depth);
    // Any → Closed; rows begun but given nothing are not kept.
    void close();
    // → Row, or → Closed past its rows or the lines its cells would take.
    void nextRow();
    // → Cell: the next one (a row begun first where there is none), the
    // same one past the last column or the lines a wider grid would take,
    // or Closed when no row could be begun.
    CellMove nextCell();
    void setHeaderCell(bool header) { m.headerCell = header && isOpen(); }

    // Its shares, asked before anything is written.
    bool hasLine() const { return m.lines < m_caps.maxTableLines; }
    bool hasRoomFor(qsizetype cost) const { return m.cost + cost <= m_caps.maxTableCharacters; }
    // A cell's first block has its line already: it was reserved with the cell.
    bool cellLineReserved() const { return m.state == State::Cell && !m.cellHasBlock; }

    void takeLine() { ++m.lines; }
    void spend(qsizetype cost) { m.cost += cost; }
    // Makes block the current cell's.
    void place(PageBlock &block);

private:
    bool reserveCells(qsizetype cells);
    PageTable &table() { return m_tables[m.index]; }

    const PageCaps &m_caps;
    PageBudget &m_budget;
    QList<PageTable> &m_tables;
    struct Now {
        State state = State::Closed;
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
    Now m;  // the open grid; all of it starts over when one opens
};

} // namespace vsu
