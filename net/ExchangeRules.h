// The rules of a load, each read from its record (net/Exchange) in one
// place: what the last hop's end means for the load.
#pragma once

#include "net/Exchange.h"
#include "net/FetchLimits.h"

namespace vsu {

struct Verdict {
    enum Step {
        Interpret,   // a 2xx answer: its body becomes a picture or a page
        Confirmed,   // a 304 to the picture's own validators: the picture is current
        Follow,      // a redirect to next
        NextProxy,   // the hop's proxy cannot be reached: its list's next entry
        Failed,      // error says who failed and how
    };
    Step step = Failed;
    QUrl next;
    LoadError error;
};

// A redirect from the address being left may go to next: the web only, and
// never from https down to plain http.
bool mayFollow(const QUrl &address, const QUrl &next);

// What the load does now that its last hop has ended.
Verdict judge(const Exchange &exchange, const FetchLimits &limits);

// Who failed and how, for the words: the failure judge finds, or kind None.
LoadError failureOf(const Exchange &exchange, const FetchLimits &limits);

// The next hop's record for address: the picture's validators go with it
// only if address is the one that gave them.
HopRecord hopTo(const Exchange &exchange, const QUrl &address);

// The record of a retry of the last hop through its list's next entry.
HopRecord nextProxyHop(const Exchange &exchange);

} // namespace vsu
