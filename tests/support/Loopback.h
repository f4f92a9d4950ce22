// Sockets for the test servers that run on threads of their own: a listener
// on 127.0.0.1 at a free port, and a wait for the next connection that
// gives up after a moment, so a server's thread can notice it must stop.
#pragma once

#include <QtGlobal>

namespace vsu::test {

// A listening socket on 127.0.0.1; port receives the port it got. Ends the
// test program when none can be had.
int listenOnLoopback(quint16 &port);

// The next connection on listener (close-on-exec), or -1 when none came
// within 50 ms.
int acceptSoon(int listener);

} // namespace vsu::test
