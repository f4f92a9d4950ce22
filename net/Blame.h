// Who let a hop down, and how: the facts the failure's words are made of
// (viewer/FailureText), read from the exchange's record alone.
#pragma once

#include "net/Exchange.h"
#include "net/FetchLimits.h"

namespace vsu {

// The failure of the record's last hop as a transfer: its proxy lookup, its
// connection, its answer cut short or refused. Kind None when it answered
// (what its status means is the exchange's rules).
LoadError blame(const Exchange &exchange, const FetchLimits &limits);

// The hop's proxy could not be reached at all: its name is unknown, or its
// connection was refused or never made.
bool proxyUnreachable(const HopRecord &hop);

// The server a hop went to, when it is not the load's own ("" when it is).
QString otherServer(const Exchange &exchange, const HopRecord &hop);

// Which rule a secure connection broke, from libcurl's result and OpenSSL's
// verification result.
Breakage secureBreakage(CURLcode code, long verifyResult);

} // namespace vsu
