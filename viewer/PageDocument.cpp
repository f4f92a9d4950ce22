#include "viewer/PageDocument.h"

#include "viewer/PageLooks.h"

#include <QFontInfo>
#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace vsu {

namespace {

QTextBlockFormat blockFormat(const PageBlock &block, bool inCell)
{
    QTextBlockFormat format;
    switch (block.kind) {
    case PageBlock::Heading:
        format.setTopMargin(inCell ? 0 : 8);
        format.setBottomMargin(inCell ? 0 : 6);
        break;
    case PageBlock::ListItem:
        break;
    case PageBlock::Paragraph:
        format.setIndent(block.level);
        format.setBottomMargin(inCell ? 0 : 12);
        break;
    case PageBlock::Preformatted:
        format.setIndent(block.level);
        format.setBottomMargin(inCell ? 0 : 12);
        break;
    }
    return format;
}

QTextListFormat listFormat(const PageList &list)
{
    static const QTextListFormat::Style bullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                     QTextListFormat::ListSquare};
    QTextListFormat format;
    format.setStyle(list.ordered ? QTextListFormat::ListDecimal : bullets[(std::max(list.depth, 1) - 1) % 3]);
    format.setIndent(list.depth);
    return format;
}

QTextTableFormat tableFormat()
{
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(0x80, 0x80, 0x80));
    format.setCellPadding(2);
    format.setCellSpacing(0);
    format.setBottomMargin(12);
    return format;
}

} // namespace

void fillDocument(QTextDocument *doc, const RebuiltPage &page, const QColor &linkColour, PageMetrics metrics)
{
    // The old page goes within the same edit as the new one comes: the
    // document then changes from nothing to the whole page, which Qt lays out
    // in steps from the top across turns of the event loop, rather than all
    // at once as a change within a page already there.
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    doc->clear();
    doc->setMetaInformation(QTextDocument::DocumentTitle, page.title);
    const QFont base = doc->defaultFont();
    const int basePx = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
    // Every piece of text, and every empty line and list number, names its
    // face of the set in one of the page's fixed looks (viewer/PageLooks).
    const QTextCharFormat plain = pageLookFormat({}, page.families, basePx, metrics);

    bool fresh = true;             // the cursor's block is empty and has no format of ours yet
    int tableIndex = -1;
    QTextTable *table = nullptr;
    int row = -1;
    int column = -1;
    QHash<int, QTextList *> lists;

    for (const PageBlock &block : page.blocks) {
        if (block.table != tableIndex) {
            if (table) { // the blocks after a grid go below it
                cursor.movePosition(QTextCursor::End);
                fresh = true;
                table = nullptr;
            }
            tableIndex = block.table;
            if (block.table >= 0) {
                const PageTable &shape = page.tables.at(block.table);
                table = cursor.insertTable(std::max(shape.rows, 1), std::max(shape.columns, 1), tableFormat());
                row = column = -1;
            }
        }
        if (table && (block.row != row || block.column != column)) {
            row = block.row;
            column = block.column;
            cursor = table->cellAt(row, column).firstCursorPosition();
            fresh = true;
        }
        const QTextBlockFormat shape = blockFormat(block, table != nullptr);
        if (fresh) {
            cursor.setBlockFormat(shape);
            cursor.setBlockCharFormat(plain);
        } else {
            cursor.insertBlock(shape, plain);
        }
        fresh = false;
        if (block.kind == PageBlock::ListItem && block.list >= 0) {
            if (QTextList *list = lists.value(block.list))
                list->add(cursor.block());
            else
                lists.insert(block.list, cursor.createList(listFormat(page.lists.at(block.list))));
        }
        for (const PageRun &run : block.runs) {
            const PageLook look{run.face, run.shaped, block.kind == PageBlock::Heading ? int(block.level) : 0,
                                (run.style & PageRun::Bold) != 0, (run.style & PageRun::Italic) != 0};
            QTextCharFormat format = pageLookFormat(look, page.families, basePx, metrics);
            if (run.style & PageRun::Underline)
                format.setFontUnderline(true);
            if (!run.href.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(run.href);
                format.setFontUnderline(true);
                format.setForeground(linkColour);
            }
            cursor.insertText(run.text, format);
        }
    }
    cursor.endEditBlock();
}

} // namespace vsu
