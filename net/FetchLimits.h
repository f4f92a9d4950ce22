// How long a fetch may take and how much it may bring, and what a server's
// page may become. The loader applies these to every address it loads; they
// are the viewer's whole defence against a server that stalls, drips, floods
// or sends a page built to be costly to show.
#pragma once

#include "imaging/Jpeg.h"

#include <QtGlobal>

namespace vsu {

// What a server's page is rebuilt into (net/PageRebuild) holds to these,
// whatever the page says: its layout and painting then cost in proportion to
// these figures alone, a few milliseconds at the view's size.
struct PageCaps {
    qsizetype maxCharacters = 12 * 1024;   // of text kept, breaks included, each shaped one counted as:
    int shapedCharacterCost = 2;           // a script that needs shaping costs the layout about twice plain text
    qsizetype maxLines = 400;              // blocks (paragraphs, headings, items, cells' blocks) and breaks
    qsizetype maxRunsPerBlock = 64;        // changes of look (bold, link...) within a block
    qsizetype maxWordCharacters = 16;      // a longer word gets a place to break
    int maxListDepth = 3;
    int maxTables = 4;                     // plain grids; more tables read as text
    int maxTableRows = 32;
    int maxTableColumns = 6;
    qsizetype maxTableCharacters = 2000;   // a grid's text; the rest reads on below it
    qsizetype maxTableLines = 64;          // a grid's blocks and breaks
};

struct FetchLimits {
    int inactivityMs = 15'000;                   // no byte moved for this long: give up
    int deadlineMs = 25'000;                     // whole fetch, redirects included
    int proxyLookupMs = 10'000;                  // the desktop's proxy settings, a proxy script included
    qint64 maxBodyBytes = 16LL * 1024 * 1024;    // any response body
    // Camera servers' pages are small notices; a help page is a few KiB.
    qint64 maxPageBytes = 64 * 1024;
    PageCaps page;
    qint64 maxHeaderBytes = 64 * 1024;           // a response's header block
    int maxRedirects = 5;
    JpegLimits jpeg;                             // pixels and progressive scans
};

} // namespace vsu
