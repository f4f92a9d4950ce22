// How long a fetch may take and how much it may bring. The view applies these
// to every page it loads; they are the viewer's whole defence against a
// server that stalls, drips or floods.
#pragma once

#include "imaging/Jpeg.h"

#include <QtGlobal>

namespace vsu {

struct FetchLimits {
    int inactivityMs = 15'000;                   // no byte moved for this long: give up
    int deadlineMs = 25'000;                     // whole fetch, redirects included
    qint64 maxBodyBytes = 16LL * 1024 * 1024;    // any response body
    // An HTML page is laid out on the window's thread: past these, laying it
    // out can take more than a few tens of milliseconds (a table lays its
    // cells out several times, and a table in a table multiplies that
    // again). Camera servers' pages are small notices.
    qint64 maxPageBytes = 64 * 1024;
    int maxPageElements = 2000;
    int maxTableDepth = 1;
    qint64 maxHeaderBytes = 64 * 1024;           // a response's header block
    int maxRedirects = 5;
    JpegLimits jpeg;                             // pixels and progressive scans
};

} // namespace vsu
