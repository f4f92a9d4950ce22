// How long a fetch may take and how much it may bring, and what a server's
// page may become. The loader applies these to every address it loads; they
// are the viewer's whole defence against a server that stalls, drips, floods
// or sends a page built to be costly to show.
#pragma once

#include "imaging/Jpeg.h"
#include "page/PageCaps.h"

#include <QtGlobal>

namespace vsu {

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
