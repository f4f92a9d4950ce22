#include "viewer/PageDocument.h"

#include <QFontInfo>
#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace vsu {

namespace {

// Headings as Qt draws HTML's: each level a fifth larger than the next.
double headingScale(int level)
{
    return std::pow(1.2, 4 - std::clamp(level, 1, 6));
}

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

void fillDocument(QTextDocument *doc, const RebuiltPage &page, const QColor &linkColour)
{
    doc->clear();
    doc->setMetaInformation(QTextDocument::DocumentTitle, page.title);
    const QFont base = doc->defaultFont();
    const int basePx = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
    // Every piece of text, and every empty line and list number, names its
    // face of the set with Qt's merging off: Qt never looks further for a
    // glyph. Text in a script that needs it (Arabic's joining, marks on
    // letters) is shaped and kerned as the face asks; the rest is set glyph
    // by glyph at whole-pixel advances, as the window's own words are, which
    // costs a third of shaping.
    const auto faceFormat = [&page](TextFace face, bool shaped) {
        QTextCharFormat format;
        const qsizetype index = static_cast<qsizetype>(face);
        if (index < page.families.size())
            format.setFontFamilies({page.families.at(index)});
        format.setFontStyleStrategy(shaped ? QFont::NoFontMerging
                                           : QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
        format.setFontHintingPreference(shaped ? QFont::PreferDefaultHinting : QFont::PreferFullHinting);
        format.setFontKerning(shaped);
        return format;
    };
    const QTextCharFormat plain = faceFormat(TextFace::View, false);

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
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
            QTextCharFormat format = faceFormat(run.face, run.shaped);
            if (block.kind == PageBlock::Heading) {
                format.setFontWeight(QFont::Bold);
                format.setProperty(QTextFormat::FontPixelSize, int(std::lround(basePx * headingScale(block.level))));
            }
            if (run.style & PageRun::Bold)
                format.setFontWeight(QFont::Bold);
            if (run.style & PageRun::Italic)
                format.setFontItalic(true);
            if (run.style & PageRun::Underline)
                format.setFontUnderline(true);
            if (run.style & PageRun::Fixed)
                format.setFontFixedPitch(true);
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
