/*
 * Accepts loopback connections on one thread and answers each on a worker of its own, so several
 * floods can run at once. A worker reads the request head, records it, then picks its answer by
 * path. The events and the map of open connections are shared under one mutex, which callers of
 * the methods ending in Locked must already hold. Waits are short, so the loops soon see the stop
 * flag.
 */
#include "support/FloodServer.h"

#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vsu::test {

namespace {

// A blocked recv or send gives up after 100 ms (100 * 1000 microseconds) with EAGAIN, which the
// loops in serve take as a cue to look at m_stop again.
void setTimeouts(int fd)
{
    timeval tv{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

} // namespace

FloodServer::FloodServer(QByteArray picture) : m_picture(std::move(picture))
{
    m_listen = listenOnLoopback(m_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FloodServer::~FloodServer()
{
    // The order matters: once the acceptor has ended, m_workers can no longer grow and is walked
    // without the lock, and nothing polls the listener when it is closed.
    m_stop = true;
    m_acceptor.join();
    for (std::thread &worker : m_workers)
        worker.join();
    ::close(m_listen);
}

QString FloodServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QStringList FloodServer::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

int FloodServer::requestsFor(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    // From section 2 on, "request 3 /a.jpg" gives "/a.jpg"; the whole path must match, query
    // included.
    for (const QString &event : m_events)
        n += event.startsWith(QLatin1String("request ")) && event.section(u' ', 2) == path ? 1 : 0;
    return n;
}

int FloodServer::openConnections() const
{
    std::lock_guard lock(m_mutex);
    // The sweep drops clients that have gone before the count, and may itself add "closed" events.
    const_cast<FloodServer *>(this)->sweepLocked();
    return int(m_open.size());
}

void FloodServer::acceptLoop()
{
    while (!m_stop) {
        const int fd = acceptSoon(m_listen);
        if (fd < 0)
            continue;
        setTimeouts(fd);
        std::lock_guard lock(m_mutex);
        const int id = ++m_nextId;
        m_open[id] = fd;
        m_workers.emplace_back([this, fd, id] { serve(fd, id); });
    }
}

void FloodServer::sweepLocked()
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        char byte;
        // Peeking leaves the byte for the worker. Zero means the client closed, EAGAIN that it is
        // merely quiet. Only the map entry goes here: the worker still owns the descriptor and
        // closes it.
        const ssize_t got = ::recv(it->second, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_events.append(QStringLiteral("closed %1").arg(it->first));
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
}

void FloodServer::closedLocked(int id)
{
    // Erases nothing when a sweep got there first, so an id gets a single "closed" event.
    if (m_open.erase(id))
        m_events.append(QStringLiteral("closed %1").arg(id));
}

void FloodServer::serve(int fd, int id)
{
    QByteArray request;
    while (!m_stop && !request.contains("\r\n\r\n") && request.size() < 65536) {
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        if (got > 0)
            request.append(buffer, got);
    }
    const QString path = QString::fromLatin1(request.left(request.indexOf('\n')).split(' ').value(1));
    {
        std::lock_guard lock(m_mutex);
        // Closings noticed now are recorded ahead of this request. The sweep may also drop this
        // very connection, and then no request is recorded.
        sweepLocked();
        if (!request.contains("\r\n\r\n") || !m_open.count(id)) {
            closedLocked(id);
            ::close(fd);
            return;
        }
        m_events.append(QStringLiteral("request %1 %2").arg(id).arg(path));
    }

    // Sends all of data, or gives up when the client has gone or we stop.
    const auto send = [&](const QByteArray &data) {
        qsizetype at = 0;
        while (at < data.size() && !m_stop) {
            const ssize_t sent = ::send(fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            at += sent > 0 ? sent : 0;
        }
        return !m_stop;
    };

    // "?lento" paces a flood, so that a test can stop it before it is cut.
    const bool slow = path.endsWith(QLatin1String("?lento"));
    const auto pace = [slow] {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    const QString route = path.section(u'?', 0, 0);
    if (route == u"/sin-fin.jpg") {
        const QByteArray piece(64 * 1024, 'x');
        // 65536 bytes give the size line "10000" in hex. The zero-length chunk that would end the
        // body is never sent.
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        if (send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n"))
            while (pace() && send(chunk)) {}
    } else if (route == u"/cabeceras.jpg") {
        if (send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n")) {
            for (quint64 n = 0; pace() && send("X-Relleno-" + QByteArray::number(n) + ": abcdefghijklmnopqrstuvwxyz\r\n"); ++n) {}
        }
    } else if (path == u"/cabecera.jpg") {
        const QByteArray piece(64 * 1024, 'a');
        if (send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nX-Relleno: "))
            while (send(piece)) {}
    } else if (path == u"/basura.jpg") {
        send(QByteArray(3000, '\x7f'));
    } else {
        send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\nContent-Length: "
             + QByteArray::number(m_picture.size()) + "\r\n\r\n" + m_picture);
        ::shutdown(fd, SHUT_WR);
        // Wait for the client to close its side, so that "closed" means it.
        char byte;
        while (!m_stop) {
            const ssize_t got = ::recv(fd, &byte, 1, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
        }
    }
    // The entry goes before the descriptor is closed, under one lock: otherwise the number could
    // be reused while a sweep still peeked at it under the old id.
    std::lock_guard lock(m_mutex);
    closedLocked(id);
    ::close(fd);
}

} // namespace vsu::test
