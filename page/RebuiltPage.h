// What a server's page becomes before anything lays it out: its text in a
// handful of shapes (headings, paragraphs, list items, preformatted text,
// plain grids), each piece of text in one look and one face of the fixed
// set. The view sets exactly this into its document and nothing else.
#pragma once

#include "platform/TextFaces.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vsu {

struct PageRun {
    enum Style : quint8 { Plain = 0, Bold = 1, Italic = 2, Underline = 4, Fixed = 8 };
    QString text;
    quint8 style = Plain;
    QString href;     // a link's address (http, https, mailto or within the page); empty for none
    TextFace face = TextFace::View;  // the face of the set that has all of text
    bool shaped = false;  // holds a script or marks that need shaping; else set glyph by glyph, which is faster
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
    QStringList families;       // the family of each TextFace, as the rebuild found them
    qsizetype characters = 0;   // of all runs together
    bool cut = false;           // a cap was reached and the rest left out
};

} // namespace vsu
