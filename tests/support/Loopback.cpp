/*
 * Makes the listener and takes connections from it with a bounded wait, so an accept loop can test
 * its stop flag between calls.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vsu::test {

int listenOnLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind lets the system choose a free one; getsockname then
    // reads it back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("test server: cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

int acceptSoon(int listener)
{
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0)
        return -1;
    // Also -1 when the accept itself fails.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace vsu::test
