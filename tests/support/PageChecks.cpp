// Checks on a rebuilt page: the promises it makes (caps, links, words), in
// the rebuilt model and in the document the view really fills from it.
#include "support/PageChecks.h"

#include "page/PageEncoding.h"
#include "page/PageRebuild.h"
#include "page/PageRuns.h"
#include "page/PageText.h"
#include "platform/Fonts.h"
#include "viewer/PageDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

namespace vsu::test {

namespace {

constexpr QChar kLineBreak(0x2028);
constexpr QChar kBreakHere(0x200B);

bool isBreak(QChar c)
{
    return c == u' ' || c == u'\t' || c == kLineBreak || c == kBreakHere;
}

} // namespace

// The page's text as a reader meets it: one line per block, "|" for a break
// inside a block, the invisible break opportunities left out.
QString readable(const RebuiltPage &page)
{
    QStringList lines;
    for (const PageBlock &block : page.blocks) {
        QString line;
        for (const PageRun &run : block.runs)
            line += run.text;
        line.replace(kLineBreak, u'|');
        line.remove(kBreakHere);
        lines << line;
    }
    return lines.join(u'\n');
}


// Every promise the rebuilt page makes, checked; the first one broken, in words.
QString brokenCap(const RebuiltPage &page, const PageCaps &caps)
{
    qsizetype lines = page.blocks.size();
    QHash<int, qsizetype> tableLines;
    for (const PageBlock &block : page.blocks) {
        qsizetype breaks = 0;
        for (const PageRun &run : block.runs)
            breaks += run.text.count(kLineBreak);
        lines += breaks;
        if (block.table >= 0 && (tableLines[block.table] += 1 + breaks) > caps.maxTableLines)
            return QStringLiteral("table %1 of more than %2 lines").arg(block.table).arg(caps.maxTableLines);
    }
    if (lines > caps.maxLines)
        return QStringLiteral("%1 blocks and breaks").arg(lines);
    if (page.tables.size() > caps.maxTables)
        return QStringLiteral("%1 tables").arg(page.tables.size());
    if (page.title.size() > 200)
        return QStringLiteral("a title of %1").arg(page.title.size());
    for (const PageTable &table : page.tables) {
        if (table.rows > caps.maxTableRows || table.columns > caps.maxTableColumns)
            return QStringLiteral("a table of %1 x %2").arg(table.rows).arg(table.columns);
    }
    qsizetype characters = 0;
    QHash<int, qsizetype> tableCharacters;
    QList<int> tablesSeen;
    int lastTable = -1;
    QSet<quint64> glyphs;
    for (const PageBlock &block : page.blocks) {
        if (block.kind == PageBlock::ListItem
            && (block.level < 1 || block.level > caps.maxListDepth || block.list < 0 || block.list >= page.lists.size()))
            return QStringLiteral("a list item at depth %1 of list %2").arg(block.level).arg(block.list);
        if (block.kind != PageBlock::Heading && block.level > caps.maxListDepth)
            return QStringLiteral("an indent of %1").arg(block.level);
        if (block.table >= 0) {
            if (block.table >= page.tables.size())
                return QStringLiteral("a block in table %1").arg(block.table);
            const PageTable &table = page.tables[block.table];
            if (block.row < 0 || block.row >= table.rows || block.column < 0 || block.column >= table.columns)
                return QStringLiteral("a block in cell %1,%2 of a %3 x %4 table")
                    .arg(block.row).arg(block.column).arg(table.rows).arg(table.columns);
            if (block.table != lastTable && tablesSeen.contains(block.table))
                return QStringLiteral("table %1's blocks apart").arg(block.table);
            tablesSeen << block.table;
        }
        lastTable = block.table;
        // Past its looks a block reads on plain: a run there (one per change
        // of face) holds no style and no link.
        for (qsizetype i = caps.maxRunsPerBlock - 1; i < block.runs.size() && block.runs.size() > caps.maxRunsPerBlock; ++i) {
            if (block.runs[i].style != PageRun::Plain || !block.runs[i].href.isEmpty())
                return QStringLiteral("a block of %1 runs, run %2 with a look").arg(block.runs.size()).arg(i);
        }
        // Each stretch of script and direction (a direction control one of
        // its own) within the block's cap, each glyph in its look counted.
        quint16 stretch = 0;
        qsizetype turns = 0;
        for (const PageRun &run : block.runs) {
            forEachCodePointOf(run.text, [&](char32_t c) {
                const CharKind kind = charKind(c);
                if (kind == CharKind::BidiOpen || kind == CharKind::BidiClose) {
                    ++turns;
                    return;
                }
                const quint16 next = directionRunOf(c, stretch);
                turns += stretch != 0 && next != stretch;
                stretch = next;
                if (const quint64 glyph = glyphOf(block, run.style, run.face, run.shaped, c))
                    glyphs.insert(glyph);
            });
        }
        if (turns > caps.maxDirectionRunsPerBlock - 1)
            return QStringLiteral("a block of %1 stretches of script or direction").arg(turns + 1);
        QString text;
        for (const PageRun &run : block.runs) {
            text += run.text;
            characters += run.text.size();
            if (block.table >= 0 && (tableCharacters[block.table] += run.text.size()) > caps.maxTableCharacters)
                return QStringLiteral("table %1 of more than %2 characters").arg(block.table).arg(caps.maxTableCharacters);
            if (!run.href.isEmpty()) {
                const QString scheme = QUrl(run.href).scheme().toLower();
                if (!scheme.isEmpty() && scheme != u"http" && scheme != u"https" && scheme != u"mailto")
                    return QStringLiteral("a link to %1").arg(run.href);
            }
        }
        // Words are counted in graphemes, and a break is never inside one.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        qsizetype word = 0;
        for (qsizetype from = 0; from < text.size();) {
            const qsizetype to = graphemes.toNextBoundary();
            const QStringView grapheme = QStringView(text).sliced(from, to - from);
            if (grapheme.size() > 1 && (grapheme.contains(kBreakHere) || grapheme.contains(kLineBreak)))
                return QStringLiteral("a break inside a grapheme");
            if (grapheme.size() == 1 && charKind(grapheme[0].unicode()) != CharKind::Text
                && charKind(grapheme[0].unicode()) != CharKind::Joiner && !isBreak(grapheme[0])) {
                from = to;
                continue; // a direction control: neither a letter nor a place to break
            }
            // A space with marks on it is still a place to break (the marks
            // begin the next word).
            word = isBreak(grapheme[0]) ? 0 : word + 1;
            if (word > caps.maxWordCharacters)
                return QStringLiteral("a word of more than %1 graphemes").arg(caps.maxWordCharacters);
            from = to;
        }
    }
    if (glyphs.size() > caps.maxGlyphs)
        return QStringLiteral("%1 glyphs").arg(glyphs.size());
    if (characters != page.characters)
        return QStringLiteral("%1 characters counted as %2").arg(characters).arg(page.characters);
    if (characters > caps.maxCharacters)
        return QStringLiteral("%1 characters").arg(characters);
    return {};
}


// The document the view fills from the page, laid out at the view's width
// as the view would: its blocks and breaks, its characters, what Qt reads as
// structure in its text, and the face of every glyph Qt chose.
QString brokenInDocument(const RebuiltPage &page, const PageCaps &caps, const QFont &viewFont)
{
    QTextDocument doc;
    doc.setDefaultFont(viewFont);
    fillDocument(&doc, page, QColor(0, 0, 255));
    doc.setTextWidth(423);
    (void)doc.documentLayout()->documentSize();
    qsizetype lines = 0;
    qsizetype characters = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        ++lines;
        const QString text = block.text();
        characters += text.size();
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            {
                c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                ++i;
            }
            if (c == kLineBreak.unicode()) {
                ++lines;
                continue;
            }
            const CharKind kind = charKind(c);
            const bool ours = c == kBreakHere.unicode() || c == kReplacementMark;
            if (!ours && (kind == CharKind::Replace || kind == CharKind::Drop || kind == CharKind::Break))
                return QStringLiteral("U+%1 in the document").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
        // The document keeps no glyphs once it has drawn: the block is set
        // again from its own text and formats, as the document sets it.
        QTextLayout layout(text, doc.defaultFont());
        layout.setFormats(block.textFormats());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(423);
        layout.endLayout();
        qsizetype glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            const QString family = run.rawFont().familyName();
            glyphs += run.glyphIndexes().size();
            if (!page.families.contains(family))
                return QStringLiteral("a glyph from %1").arg(family);
            if (run.glyphIndexes().contains(0))
                return QStringLiteral("a missing glyph in %1").arg(family);
        }
        if (glyphs == 0 && !text.trimmed().isEmpty() && text.contains(QRegularExpression(QStringLiteral("\\w"))))
            return QStringLiteral("no glyphs for \"%1\"").arg(text.left(20));
    }
    // The document's first block is there before anything is set into it.
    if (lines > caps.maxLines + 1)
        return QStringLiteral("%1 blocks and breaks in the document").arg(lines);
    if (characters > caps.maxCharacters)
        return QStringLiteral("%1 characters in the document").arg(characters);
    return {};
}

QString brokenByFuzzInput(const QByteArray &input)
{
    if (input.isEmpty())
        return {};
    static const char *const labels[] = {"text/html", "text/html; charset=windows-1252", "text/html; charset=utf-16",
                                         "text/html; charset=shift_jis", "text/plain", "text/html; charset=x-nada"};
    const uchar first = uchar(input[0]);
    const char *label = labels[first % 6];
    const QByteArray body = input.sliced(1);
    PageCaps caps;
    if (first & 0x80) {
        caps.maxCharacters = 300;
        caps.maxLines = 12;
        caps.maxTableLines = 6;
        caps.maxRunsPerBlock = 4;
        caps.maxTableCharacters = 100;
        caps.maxWordCharacters = 6;
        caps.maxTables = 1;
        caps.maxTableRows = 3;
        caps.maxTableColumns = 2;
        caps.maxDirectionRunsPerBlock = 3;
        caps.maxGlyphs = 40;
    }
    const bool plain = label == labels[4];
    const QString text = decodePageBytes(body, label, !plain);
    const PageRebuildResult result = plain ? rebuildPlainText(text, caps) : rebuildPage(text, caps);
    const QString broken = brokenCap(result.page, caps);
    return broken.isEmpty() ? brokenInDocument(result.page, caps, designFont(QStringLiteral("Tahoma"), 11)) : broken;
}

} // namespace vsu::test
