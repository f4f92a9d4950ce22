// A server's page rebuilt into a small, safe document before anything lays
// it out. The page is read by a tokenizer of our own in one pass, linear in
// its length whatever it holds, and only its text survives, in a handful of
// shapes whose layout cost grows with their size alone: headings,
// paragraphs, bold, italic, underline, fixed-width text, links, lists to a
// small depth, preformatted text that wraps, and plain grids without spans.
// No attribute of the page (a size, a span, a spacing, a style, a picture)
// reaches the view, and the result holds to PageCaps whatever was sent.
#pragma once

#include "net/FetchLimits.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace vsu {

struct PageRun {
    enum Style : quint8 { Plain = 0, Bold = 1, Italic = 2, Underline = 4, Fixed = 8 };
    QString text;
    quint8 style = Plain;
    QString href;     // a link's address (http, https, mailto or within the page); empty for none
};

struct PageBlock {
    enum Kind : quint8 { Paragraph, Heading, ListItem, Preformatted };
    Kind kind = Paragraph;
    quint8 level = 0;   // Heading: 1 to 6; ListItem: the list's depth, 1 to PageCaps::maxListDepth
    int list = -1;      // ListItem: which of the page's lists it belongs to
    int table = -1;     // in a grid: which one, and its cell
    int row = 0;
    int column = 0;
    QList<PageRun> runs;
};

struct PageList {
    bool ordered = false;
    int depth = 1;
};

struct PageTable {
    int rows = 0;
    int columns = 0;
};

struct RebuiltPage {
    QString title;
    QList<PageBlock> blocks;    // in reading order; a grid's blocks follow each other
    QList<PageList> lists;
    QList<PageTable> tables;
    qsizetype characters = 0;   // of all runs together
    bool cut = false;           // a cap was reached and the rest left out
};

// The page's text, rebuilt within caps; nullopt-like empty page with
// readable == false when the text is not a page at all (binary bytes).
struct PageRebuildResult {
    bool readable = true;
    RebuiltPage page;
};
PageRebuildResult rebuildPage(QStringView html, const PageCaps &caps);

} // namespace vsu
