/*
 * Serves canned or computed replies over HTTP on the loopback address, and misbehaves on request:
 * it can stall, lie about lengths, drip bytes or never end. A connection's bytes are gathered
 * until the headers are complete, then the request is recorded, its handler is looked up by path
 * and the reply is written in its mode. Work is driven by Qt signals, so the event loop of the
 * server's thread must run for a client to be answered.
 */
#include "support/TestServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>

namespace vsu::test {

TestServer::TestServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestServer::onConnection);
    // Port 0 lets the system choose a free port, so servers in parallel tests do not collide.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test server: cannot listen on 127.0.0.1");
}

TestServer::~TestServer()
{
    for (const QPointer<QTcpSocket> &socket : m_sockets) {
        if (socket) {
            // Must come before abort(), which emits disconnected: the handlers would otherwise run
            // during destruction and touch the maps and the event list.
            socket->disconnect(this);
            socket->abort();
            delete socket.data();
        }
    }
}

QString TestServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void TestServer::setReply(const QByteArray &path, Reply reply)
{
    m_handlers[path] = [reply](const Request &) { return reply; };
}

void TestServer::setHandler(const QByteArray &path, std::function<Reply(const Request &)> handler)
{
    // The key is compared with the whole request target, query included, so a handler for /a does
    // not answer /a?x=1.
    m_handlers[path] = std::move(handler);
}

int TestServer::count(const QByteArray &path) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

QByteArray TestServer::statusLine(int status)
{
    static const QMap<int, QByteArray> reasons{
        {200, "OK"}, {301, "Moved Permanently"}, {302, "Found"}, {304, "Not Modified"},
        {404, "Not Found"}, {500, "Internal Server Error"}, {503, "Service Unavailable"}};
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Status") + "\r\n";
}

void TestServer::onConnection()
{
    m_sockets.removeAll(QPointer<QTcpSocket>()); // long runs: forget closed ones
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_sockets.append(socket);
        m_ids.insert(socket, ++m_nextId);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // noteClosedConnections() may have logged this close already; the check keeps it from
            // being listed twice.
            if (!m_closed.contains(socket))
                m_events.append(QStringLiteral("closed %1").arg(m_ids.value(socket)));
            socket->deleteLater();
        });
        // The maps are keyed by address, and a later socket can be given the same one. Entries
        // left behind would pass an old id or closed mark on to it.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_pending.remove(socket);
            m_ids.remove(socket);
            m_closed.remove(socket);
        });
    }
}

void TestServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    // Headers can arrive in several pieces, so nothing is answered before the blank line. Bytes
    // already received after it are dropped with the buffer.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);
    // Runs before the request is logged, so a client that closed one connection before asking on
    // another appears in that order.
    noteClosedConnections();
    m_events.append(QStringLiteral("request %1 %2").arg(m_ids.value(socket)).arg(QString::fromLatin1(request.path)));
    // A copy, so a handler may replace the entry for its own path while it runs.
    const auto handler = m_handlers.value(request.path);
    Reply reply;
    if (handler) {
        reply = handler(request);
    } else {
        reply.status = 404;
        reply.contentType = "text/html";
        reply.body = "<html><body><h1>Not Found</h1></body></html>";
    }
    answer(socket, reply);
}

void TestServer::answer(QTcpSocket *socket, const Reply &reply)
{
    using Mode = Reply::Mode;
    // The connection stays open and silent, which leaves it to the client to give up.
    if (reply.mode == Mode::StallBeforeHeaders)
        return;
    if (reply.mode == Mode::Close) {
        socket->disconnectFromHost();
        return;
    }
    if (reply.mode == Mode::Garbage) {
        socket->write(reply.body);
        socket->disconnectFromHost();
        return;
    }
    if (reply.mode == Mode::HugeHeader) {
        socket->write(statusLine(reply.status) + "X-Relleno: ");
        // No line end is ever sent, so this header grows until the client stops reading or closes.
        pour(socket, QByteArray(64 * 1024, 'a'));
        return;
    }
    QByteArray head = reply.interim + statusLine(reply.status);
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    QByteArray body = reply.body;
    switch (reply.mode) {
    case Mode::LongerLength:
        // Promises more than is sent, even for an empty body: 100 bytes are announced as 300, and
        // the connection closes after 100.
        head += "Content-Length: " + QByteArray::number(body.size() * 2 + 100) + "\r\n";
        break;
    case Mode::ShorterLength:
        head += "Content-Length: " + QByteArray::number(body.size() / 2) + "\r\n";
        break;
    case Mode::Endless:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    case Mode::Chunked: {
        head += "Transfer-Encoding: chunked\r\n";
        QByteArray chunked;
        // A body of 2500 bytes becomes chunks of 1000, 1000 and 500, with sizes 3e8, 3e8 and 1f4
        // in hexadecimal. An empty body gives just the closing zero chunk.
        for (qsizetype at = 0; at < body.size(); at += 1000) {
            const QByteArray piece = body.mid(at, 1000);
            chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        body = chunked + "0\r\n\r\n";
        break;
    }
    default:
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        break;
    }
    head += "\r\n";

    // The full length has been announced but half the body is sent and the connection stays open,
    // so the client keeps waiting for the rest.
    if (reply.mode == Mode::StallMidBody) {
        socket->write(head + body.left(body.size() / 2));
        return;
    }
    if (reply.mode == Mode::Endless) {
        socket->write(head);
        const QByteArray piece = reply.body.isEmpty() ? QByteArray(64 * 1024, 'x') : reply.body;
        pour(socket, QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        return;
    }
    if (reply.mode == Mode::Drip) {
        // The headers are dripped too: 200 bytes at 10 ms take about 2 seconds. The timer is a
        // child of the socket and dies with it if the client leaves early.
        auto *timer = new QTimer(socket);
        auto data = std::make_shared<QByteArray>(head + body);
        auto at = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, data, at] {
            if (*at >= data->size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(data->mid((*at)++, 1));
        });
        timer->start(reply.dripMs);
        return;
    }
    socket->write(head + body);
    socket->disconnectFromHost();
}

// Writes piece again and again for as long as the client takes it, keeping
// at most a few pieces queued, so that only the client's reading sets the pace.
void TestServer::pour(QTcpSocket *socket, const QByteArray &piece)
{
    const auto more = [socket, piece] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * piece.size())
            socket->write(piece);
    };
    // bytesWritten fires only after something has gone out, so the direct call below is needed to
    // start the flow.
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// Asks the system, not the event loop, whether each client has closed: the
// order in events() is then the order in which things really happened.
void TestServer::noteClosedConnections()
{
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || m_closed.contains(socket.data()))
            continue;
        char byte;
        // MSG_PEEK leaves the byte for the socket to read later, and MSG_DONTWAIT keeps the call
        // from blocking. A result of 0 means the client closed in order; an error other than
        // "nothing to read yet" means the connection broke.
        const ssize_t got = ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_closed.insert(socket.data());
            m_events.append(QStringLiteral("closed %1").arg(m_ids.value(socket.data())));
        }
    }
}

int TestServer::openConnections() const
{
    int n = 0;
    for (const QPointer<QTcpSocket> &socket : m_sockets)
        n += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

quint16 closedPort()
{
    // Listening briefly makes the system name a port that was free. After close() a connection to
    // it is refused, as long as no other program takes the port in the meantime.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace vsu::test
