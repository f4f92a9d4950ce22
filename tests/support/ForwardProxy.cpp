/*
 * Accepts clients on one thread and gives each a worker that relays for it. The worker reads the
 * request's head, turns its absolute address into a path, connects to the server named there and
 * from then on copies bytes both ways unchanged. The list of requests is shared with the test's
 * thread under the mutex. Polls of 50 ms let the loops notice the stop flag.
 */
#include "support/ForwardProxy.h"

#include "support/Loopback.h"

#include <QByteArray>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vsu::test {

namespace {

// Returns a connected descriptor that the caller must close, or -1, with nothing left open, when
// the connection fails.
int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // One send may take only part of the data, so the loop goes on from there. MSG_NOSIGNAL
        // turns a vanished peer into an error instead of a SIGPIPE that would end the test
        // program.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

} // namespace

ForwardProxy::ForwardProxy()
{
    m_listen = listenOnLoopback(m_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

ForwardProxy::~ForwardProxy()
{
    // The acceptor is joined first because it alone adds workers; after that the vector stays as
    // it is while they are joined.
    m_stop = true;
    m_acceptor.join();
    for (std::thread &worker : m_workers)
        worker.join();
    ::close(m_listen);
}

QString ForwardProxy::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QStringList ForwardProxy::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ForwardProxy::acceptLoop()
{
    while (!m_stop) {
        const int fd = acceptSoon(m_listen);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] { relay(fd); });
    }
}

void ForwardProxy::relay(int client)
{
    // The request's head: "GET http://host:port/path HTTP/1.1" and fields.
    QByteArray head;
    while (!m_stop && !head.contains("\r\n\r\n") && head.size() < 65536) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, got);
    }
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> words = head.left(lineEnd).split(' ');
    const QUrl target = QUrl::fromEncoded(words.value(1));
    int server = -1;
    // Anything else leaves server at -1 and gets the 502 below without being recorded. A request
    // whose server cannot be reached is recorded and gets the 502 too.
    if (words.size() == 3 && target.scheme() == u"http" && target.host() == u"127.0.0.1") {
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(target.toString());
        }
        server = connectToLoopback(quint16(target.port(80)));
    }
    if (server < 0) {
        static const char refused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, refused, sizeof refused - 1);
        ::close(client);
        return;
    }
    // Origin form to the server; the rest of the head as it came.
    const QByteArray path = target.path(QUrl::FullyEncoded).toLatin1()
        + (target.hasQuery() ? "?" + target.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
    const QByteArray forwarded = words[0] + ' ' + (path.isEmpty() ? QByteArray("/") : path) + ' ' + words[2]
        + head.mid(lineEnd);
    bool open = sendAll(server, forwarded.constData(), size_t(forwarded.size()));
    char buffer[64 * 1024];
    while (open && !m_stop) {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(both, 2, 50) <= 0)
            continue;
        for (int side = 0; side < 2 && open; ++side) {
            // A hang-up or error is read like data: recv first hands over what is still buffered,
            // then returns 0 or an error, which ends the relay for both sides.
            if (!(both[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(both[side].fd, buffer, sizeof buffer, 0);
            open = got > 0 && sendAll(both[1 - side].fd, buffer, size_t(got));
        }
    }
    ::close(server);
    ::close(client);
}

} // namespace vsu::test
