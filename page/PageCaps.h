// What a server's page may become, whatever it says: the rebuilt page
// (page/PageRebuild) holds to these figures, so its layout and painting cost
// in proportion to them alone, a few milliseconds at the view's size.
#pragma once

#include <QtGlobal>

namespace vsu {

struct PageCaps {
    qsizetype maxCharacters = 12 * 1024;   // of text kept, breaks included, each shaped one counted as:
    int shapedCharacterCost = 4;           // a script that needs shaping costs the layout four times plain text or more
    qsizetype maxLines = 400;              // blocks (paragraphs, headings, items, cells' blocks) and breaks
    qsizetype maxRunsPerBlock = 64;        // changes of look (bold, link...) within a block
    // What Qt's layout and painting do per piece of text rather than per
    // character, charged as characters: each run (a look, a face) and each
    // stretch of one script and direction is itemized, shaped and drawn
    // apart, and a run of shaped text costs its shaping more.
    int runCost = 12;
    int directionRunCost = 12;
    int shapedRunCost = 8;
    qsizetype maxDirectionRunsPerBlock = 16;  // past it, the block's text reads on in a block below
    qsizetype maxGlyphs = 1024;            // distinct glyphs in distinct looks: each is rendered on its first paint
    qsizetype maxWordCharacters = 16;      // a longer word gets a place to break
    int maxListDepth = 3;
    int maxTables = 2;                     // plain grids (each laid out several times over); more tables read as text
    int maxTableRows = 32;
    int maxTableColumns = 6;
    qsizetype maxTableCharacters = 1000;   // a grid's text, laid out two or three times over to find its columns; the rest reads on below it
    qsizetype maxTableLines = 32;          // a grid's blocks and breaks, each laid out two or three times over
};

} // namespace vsu
